/*
 * Tests the shell from its plain functions up to the whole interface. Tables cover the system
 * language, the scale, the geometric choice of the next item and the mapping of Back keys. Scene
 * loads a small QML page with a bare Shell and an input filter to test focus moves with the
 * arrows. AppRun builds a real Application over a temporary settings file, and Shown adds the
 * start, the window and a ready home page. Tests on these send keys and clicks to the window and
 * then read the focused item's name and the navigator's depth.
 */
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/application.h"
#include "core/epg.h"
#include "core/i18n.h"
#include "core/store.h"
#include "platform/locales.h"
#include "shell/dialogs.h"
#include "shell/input_filter.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "shell/spatial_focus.h"
#include "state/app_state.h"
#include "state/qml_objects.h"
#include "support/quick_items.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

namespace spatial = vesko::spatial;

using testutil::waitFor;
using namespace Qt::Literals::StringLiterals;
using namespace vesko;

// The first preferred language that is one of ru, uk or en wins, even if it is not first in the
// list. The primary locale decides when the list is empty, and English is the last resort.
TEST(SystemLang, PicksTheFirstKnownPreferredLanguage)
{
    struct Case {
        QStringList preferred;
        QString primary;
        QString expected;
    };
    // With de-DE and uk-UA the German entry is passed over and the result is uk. Region, encoding,
    // modifier and letter case do not matter: "UK" gives uk and "uk_UA.UTF-8" gives uk as well.
    const Case cases[] = {
        {{u"de-DE"_s, u"uk-UA"_s}, u"de_DE"_s, u"uk"_s},
        {{u"de-DE"_s}, u"de_DE"_s, u"en"_s},
        {{u"ru-RU"_s, u"uk-UA"_s}, u"ru_RU"_s, u"ru"_s},
        {{u"en-GB"_s, u"uk-UA"_s}, u"en_GB"_s, u"en"_s},
        {{u"UK"_s}, u"C"_s, u"uk"_s},
        {{}, u"uk_UA.UTF-8"_s, u"uk"_s},
        {{}, u"ru_RU"_s, u"ru"_s},
        {{}, u"C"_s, u"en"_s},
        {{u"fr_FR@euro"_s}, u"fr_FR"_s, u"en"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vesko::systemLang(c.preferred, c.primary), c.expected) << c.preferred.join(u',').toStdString();
}

// A scale step outside 0 to 2 is clamped to the nearest end, so 7 gives 980 and -3 gives 1280.
TEST(Scale, DesignWidthAndCanvas)
{
    EXPECT_EQ(Shell::designWidthFor(0), 1280);
    EXPECT_EQ(Shell::designWidthFor(1), 1120);
    EXPECT_EQ(Shell::designWidthFor(2), 980);
    EXPECT_EQ(Shell::designWidthFor(7), 980);
    EXPECT_EQ(Shell::designWidthFor(-3), 1280);

    EXPECT_EQ(Shell::canvasFor({1920, 1080}, 1120), QSizeF(1120, 630));
    // The canvas takes the design width and keeps the window's proportions: 980 × 720 / 1280 =
    // 551.25. The height is not rounded.
    EXPECT_EQ(Shell::canvasFor({1280, 720}, 980), QSizeF(980, 551.25));
    // A minimised window shows the content unscaled instead of dividing by zero.
    EXPECT_EQ(Shell::canvasFor({0, 0}, 1120), QSizeF(0, 0));
    // One zero side is enough to get the window's size back unchanged.
    EXPECT_EQ(Shell::canvasFor({800, 0}, 1120), QSizeF(800, 0));
}

// pick() returns the index of the chosen candidate, or -1 when none lies in that direction. It
// needs no items or window, so the rules can be checked with bare rectangles.
TEST(SpatialPick, GeometryTable)
{
    using spatial::Direction;
    // The start covers x 100 to 200 and y 100 to 150, with its centre at (150, 125); the cases
    // below are laid out around it.
    const QRectF from(100, 100, 100, 50);
    struct Case {
        const char *what;
        QList<QRectF> candidates;
        Direction dir;
        int expected;
    };
    // Sideways, sharing the row counts more than distance: the item at (300, 110) overlaps y 100
    // to 150 and beats the one at (230, 180), though that is 70 pixels closer in x. Up and down,
    // the nearer line wins: a gap of 20 pixels beats one of 550, even out of the column. On the
    // same line the centre decides: 200 is 50 away from 150, while 90 is 60 away. Sideways moves
    // also have a limit: an item 50 pixels to the right but 400 above is refused.
    const Case cases[] = {
        {"nothing to the right", {QRectF(0, 100, 50, 50)}, Direction::Right, -1},
        {"nearest in the row", {QRectF(400, 100, 50, 50), QRectF(250, 100, 50, 50)}, Direction::Right, 1},
        {"row beats a nearer diagonal", {QRectF(230, 180, 50, 50), QRectF(300, 110, 50, 50)}, Direction::Right, 1},
        {"next row beats a far overlapping one",
         {QRectF(100, 700, 100, 50), QRectF(230, 170, 100, 50)},
         Direction::Down,
         1},
        {"column below, nearer centre", {QRectF(40, 200, 100, 50), QRectF(150, 200, 100, 50)}, Direction::Down, 1},
        {"up and down: an item wholly nearer beats the far column",
         {QRectF(100, 400, 100, 50), QRectF(210, 160, 100, 30)},
         Direction::Down,
         1},
        {"up ignores items below", {QRectF(100, 300, 100, 50), QRectF(100, 20, 100, 50)}, Direction::Up, 1},
        {"left, overlapping counts", {QRectF(0, 0, 90, 400)}, Direction::Left, 0},
        {"same spot is not a move", {QRectF(100, 100, 100, 50)}, Direction::Right, -1},
        {"sideways within 45 degrees of the row", {QRectF(300, 200, 50, 50)}, Direction::Right, 0},
        {"sideways far above the row is not a move", {QRectF(250, -400, 100, 50)}, Direction::Right, -1},
        {"left far below the row is not a move", {QRectF(0, 500, 50, 50)}, Direction::Left, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spatial::pick(from, c.candidates, c.dir), c.expected) << c.what;
}

namespace {

// A page with a 3 × 2 grid on the left, a column of three on the right, a hidden page's tile and
// a scrolling list below the grid.
const char kScene[] = R"(
import QtQuick
import Vesko.Shell
Item {
    width: 1000; height: 700
    Navigator {
        id: nav
        objectName: "nav"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (e) => { if (nav.moveFocus(e.key)) e.accepted = true }
        Component.onCompleted: { Shell.navigator = nav; nav.push(pageC) }
    }
    Component {
        id: pageC
        Route {
            page: true
            Grid {
                x: 20; y: 20; columns: 3; spacing: 10
                Repeater { model: 6; Tile { required property int index; objectName: "g" + index; width: 100; height: 60; autofocus: index === 0 } }
            }
            Column {
                x: 500; y: 20; spacing: 10
                Repeater { model: 3; Tile { required property int index; objectName: "c" + index; width: 200; height: 80 } }
            }
            Item {
                visible: false
                Tile { objectName: "hidden"; x: 360; y: 20; width: 60; height: 60 }
            }
            ListView {
                objectName: "list"
                x: 20; y: 200; width: 320; height: 200
                clip: true; spacing: 10
                model: 30
                delegate: Tile { required property int index; objectName: "l" + index; width: 300; height: 50 }
            }
        }
    }
    Component {
        id: dialogC
        Route {
            dismissible: true
            Tile { objectName: "d0"; x: 300; y: 300; width: 100; height: 50; autofocus: true }
            Tile { objectName: "d1"; x: 420; y: 300; width: 100; height: 50 }
        }
    }
    function openDialog() { return nav.push(dialogC) }
}
)";

// Holds the scene above with no Application: a Shell without dependencies, an engine, a window and
// the input filter. Tests steer it with press() and must check root first, because it stays null
// if the QML fails to load.
struct Scene {
    // The shell is declared first so that it is destroyed last; the engine and the filter both
    // refer to it.
    Shell shell{Shell::Deps{}};
    QQmlEngine engine;
    QQuickWindow window;
    InputFilter input{&shell};
    QQuickItem *root = nullptr;

    Scene()
    {
        // This has to come before create(): the scene assigns Shell.navigator and pushes its page
        // as soon as it is complete.
        qml::provide(&engine, &shell);
        window.installEventFilter(&input);
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent c(&engine);
        c.setData(kScene, QUrl::fromLocalFile(QDir::tempPath() + u"/scene.qml"_s));
        root = qobject_cast<QQuickItem *>(c.create());
        if (!root) {
            ADD_FAILURE() << c.errorString().toStdString();
            return;
        }
        root->setParentItem(window.contentItem());
        window.resize(1000, 700);
        window.show();
        // The focus arrives on g0 through the tile's autofocus. A timeout is not reported here, so
        // a test that relies on the starting point checks it itself.
        waitFor([&] { return focused() == u"g0"; }, std::chrono::seconds(5));
    }
    // The object made by create() belongs to the caller. The destructor's body runs before the
    // members go, so the items are deleted while the window and the engine still exist.
    ~Scene() { delete root; }
    QString focused() const { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); }
    // Pending events are handled before the name is read, so the result is where the focus has
    // settled after the key. An empty string means that nothing has the focus.
    QString press(Qt::Key key)
    {
        QTest::keyClick(&window, key);
        QCoreApplication::processEvents();
        return focused();
    }
};

} // namespace

TEST(SpatialFocus, MovesThroughGridColumnsAndLists)
{
    Scene s;
    ASSERT_TRUE(s.root);
    ASSERT_EQ(s.focused(), u"g0");
    struct Step {
        Qt::Key key;
        const char *expected;
    };
    // The grid's rows cover y 20 to 80 and 90 to 150, and the tiles on the right cover 20 to 100,
    // 110 to 190 and 200 to 280. Left from c1 therefore reaches only the second row, whose nearest
    // tile is g5. The hidden tile at x 360 lies between g2, which ends at 340, and c0, which
    // starts at 500.
    const Step steps[] = {
        {Qt::Key_Right, "g1"},
        {Qt::Key_Right, "g2"},
        // The hidden page's tile lies between the grid and the column; it must be skipped.
        {Qt::Key_Right, "c0"},
        {Qt::Key_Down, "c1"},
        // The second grid row shares c1's row; the first does not.
        {Qt::Key_Left, "g5"},
        {Qt::Key_Left, "g4"},
        {Qt::Key_Down, "l0"},
        {Qt::Key_Up, "g4"},
        {Qt::Key_Up, "g1"},
        // Nothing above: the focus stays.
        {Qt::Key_Up, "g1"},
    };
    for (const Step &st : steps)
        EXPECT_EQ(s.press(st.key), QString::fromLatin1(st.expected));
}

TEST(SpatialFocus, HoldingDownScrollsAListWithoutSkipping)
{
    Scene s;
    ASSERT_TRUE(s.root);
    // From g0 the first Down goes to g3 in the second grid row and the next one enters the list.
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focused(), u"l0");
    auto *list = s.root->findChild<QQuickItem *>(u"list"_s);
    ASSERT_TRUE(list);
    // Only about three of the 30 rows fit in the 200 pixel view, so most targets start out of
    // sight. Every press must move by exactly one row and scroll that row fully into view.
    for (int i = 1; i < 30; ++i) {
        ASSERT_EQ(s.press(Qt::Key_Down), u"l%1"_s.arg(i));
        QQuickItem *item = s.window.activeFocusItem();
        // The rectangle is mapped to the view and not to its moving content, so 0 to the view's
        // height is the visible part.
        const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        // Within a pixel: the list's own follow animation may have moved it by a fraction since.
        EXPECT_GE(r.top(), -1.0) << i;
        EXPECT_LE(r.bottom(), list->height() + 1.0) << i;
    }
    // Rows take 50 pixels plus 10 of spacing, so the last one ends at 29 × 60 + 50 = 1790. Showing
    // it in a view of 200 needs a contentY of about 1590, which proves that the list really
    // scrolled.
    EXPECT_GT(list->property("contentY").toReal(), 1000);
}

TEST(SpatialFocus, DialogTrapsTheFocusAndReturnsItOnClose)
{
    Scene s;
    ASSERT_TRUE(s.root);
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focused(), u"g1");
    auto *nav = s.root->findChild<Navigator *>(u"nav"_s);
    ASSERT_TRUE(nav);
    // A direct call, so the dialog has been pushed when it returns; only the focus is waited for.
    QMetaObject::invokeMethod(s.root, "openDialog", Qt::DirectConnection);
    ASSERT_TRUE(waitFor([&] { return s.focused() == u"d0"; }));
    EXPECT_EQ(s.press(Qt::Key_Right), u"d1");
    EXPECT_EQ(s.press(Qt::Key_Up), u"d1"); // the page below is out of reach
    EXPECT_EQ(s.press(Qt::Key_Left), u"d0");
    EXPECT_EQ(nav->depth(), 2);
    // There is no wait after this: the route is gone and the focus is back on g1, where it was
    // before the dialog, by the time dismiss() returns.
    EXPECT_TRUE(nav->dismiss());
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(s.focused(), u"g1");
    // The page is not dismissible and the home-like page stays.
    EXPECT_FALSE(nav->dismiss());
}

namespace {

// An Application over its own temporary directory, built but not started. Each test calls start()
// itself, so it can check the returned error text, which is empty on success. The order of the
// members matters: the application is destroyed before the window and the directory that it uses.
struct AppRun {
    QTemporaryDir dir;
    QQuickWindow window;
    std::unique_ptr<Application> app;

    explicit AppRun(const QByteArray &settings)
    {
        QFile f(dir.path() + u"/settings.json"_s);
        if (f.open(QIODevice::WriteOnly))
            f.write(settings);
        f.close();
        window.resize(1280, 720);
        app =
            std::make_unique<Application>(&window, QStringList{u"vesko_tv"_s}, Application::Options{dir.path(), false});
    }
    // Collects the text of every Text item, going through childItems() from the root, each parent
    // before its children. Hidden items are included, so a match says that the text exists in the
    // tree, not that it can be seen. The lambda captures itself by reference, which is what lets
    // it recurse.
    QStringList texts() const
    {
        QStringList out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->inherits("QQuickText"))
                out << item->property("text").toString();
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(app->rootItem());
        return out;
    }
};

} // namespace

TEST(Shell, StartsInTheChosenLanguageAndReloads)
{
    AppRun run(R"({"lang":"uk","lang_set":true,"intro_ok":true})");
    ASSERT_EQ(run.app->start(), QString());
    run.window.show();
    EXPECT_EQ(i18n::currentLang(), u"uk");
    const QString tvUk = i18n::tr(u"Телевизор"_s);
    // tr() gives the source text back when there is no entry. Without this check a missing
    // translation would let the search below succeed on the Russian text.
    ASSERT_NE(tvUk, u"Телевизор") << "the Ukrainian dictionary has no entry for the TV section";
    ASSERT_TRUE(waitFor([&] { return run.texts().contains(u"📺 "_s + tvUk); })) << run.texts().join(u'|').toStdString();

    // The settings page stores a language and calls the reload hook: the tree is rebuilt.
    run.app->store()->set(u"lang"_s, "en");
    // The spy is connected before reload(), and its count is read straight after it without an
    // event loop, so the signal has to be sent during the call, and only once.
    QSignalSpy rebuilt(run.app->shell(), &Shell::generationChanged);
    run.app->shell()->reload();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(i18n::currentLang(), u"en");
    const QString tvEn = i18n::tr(u"Телевизор"_s);
    EXPECT_NE(tvEn, tvUk);
    EXPECT_TRUE(waitFor([&] { return run.texts().contains(u"📺 "_s + tvEn); })) << run.texts().join(u'|').toStdString();
}

// A stored language is kept only when lang_set is true; otherwise start() replaces it in the store
// with the system's. Each block has its own AppRun, so the first application is gone before the
// second one starts.
TEST(Shell, SystemLanguageOnlyWhileTheUserHasNotChosen)
{
    {
        AppRun run(R"({"lang":"ru","lang_set":true})");
        ASSERT_EQ(run.app->start(), QString());
        EXPECT_EQ(run.app->store()->getText(u"lang"_s), u"ru");
    }
    {
        AppRun run(R"({"lang":"ru","lang_set":false})");
        ASSERT_EQ(run.app->start(), QString());
        EXPECT_EQ(run.app->store()->getText(u"lang"_s), vesko::systemLang());
        // The detected language is not written until something saves.
        QFile f(run.dir.path() + u"/settings.json"_s);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("\"ru\""));
    }
}

TEST(Shell, BackFromTheMouseAndEscape)
{
    AppRun run(R"({"lang":"ru","lang_set":true,"intro_ok":true})");
    ASSERT_EQ(run.app->start(), QString());
    run.window.show();
    Navigator *nav = run.app->shell()->navigator();
    ASSERT_TRUE(nav);
    ASSERT_TRUE(waitFor([&] { return nav->depth() == 1; }));
    QQmlComponent dialog(run.app->engine());
    dialog.setData("import QtQuick\nimport Vesko.Shell\nRoute { dismissible: true\n"
                   " Tile { width: 50; height: 50; autofocus: true } }",
                   QUrl::fromLocalFile(QDir::tempPath() + u"/d.qml"_s));
    ASSERT_TRUE(nav->push(&dialog)) << dialog.errorString().toStdString();
    ASSERT_EQ(nav->depth(), 2);
    // The point is the middle of the window, away from the 50 pixel tile in the corner, and the
    // click still closes the dialog: the right button means Back wherever it is pressed.
    QTest::mouseClick(&run.window, Qt::RightButton, {}, QPoint(640, 360));
    EXPECT_EQ(nav->depth(), 1);
    // push() makes a new route from the component each time, so the same component can be pushed
    // again after its first route was closed.
    ASSERT_TRUE(nav->push(&dialog));
    QTest::keyClick(&run.window, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
    // On the bare home page a right click runs the home page's own Back: the exit question.
    QTest::mouseClick(&run.window, Qt::RightButton, {}, QPoint(640, 360));
    // The depth rises here instead of falling: with nothing to close, Back adds the question as a
    // route. The ASSERT also guards the next line, which reads a property of that route.
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->topRoute()->property("question").toString(), u"Выйти из программы?");
    QTest::keyClick(&run.window, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
}

// backKeyFor() decides from its arguments alone, so the whole mapping can be tested without a
// window.
TEST(BackKeys, KeyboardMapping)
{
    struct Case {
        const char *what;
        int key;
        Qt::KeyboardModifiers mods;
        bool inTextField;
        bool dismissibleOnTop;
        BackKey expected;
    };
    // Dismiss comes only from Escape with a dismissible route on top; the other Back keys give
    // Back even then. The text field matters for Backspace alone, which has to go on deleting
    // there, while Escape, the remote's Back and Alt+Left work the same inside it. Modifiers count
    // too: Left needs Alt to be Back, and Ctrl takes that meaning from Backspace.
    const Case cases[] = {
        {"remote Back", Qt::Key_Back, Qt::NoModifier, false, false, BackKey::Back},
        {"remote Back in a field", Qt::Key_Back, Qt::NoModifier, true, true, BackKey::Back},
        {"Escape with a dialog", Qt::Key_Escape, Qt::NoModifier, false, true, BackKey::Dismiss},
        {"Escape in a dialog's field", Qt::Key_Escape, Qt::NoModifier, true, true, BackKey::Dismiss},
        {"Escape on a page", Qt::Key_Escape, Qt::NoModifier, false, false, BackKey::Back},
        {"Backspace on a page", Qt::Key_Backspace, Qt::NoModifier, false, false, BackKey::Back},
        {"Backspace over a dialog", Qt::Key_Backspace, Qt::NoModifier, false, true, BackKey::Back},
        {"Backspace in a field deletes", Qt::Key_Backspace, Qt::NoModifier, true, true, BackKey::None},
        {"Ctrl+Backspace is not Back", Qt::Key_Backspace, Qt::ControlModifier, false, false, BackKey::None},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, false, false, BackKey::Back},
        {"Alt+Left in a field", Qt::Key_Left, Qt::AltModifier, true, true, BackKey::Back},
        {"Left alone moves", Qt::Key_Left, Qt::NoModifier, false, false, BackKey::None},
        {"Alt+Right is nothing", Qt::Key_Right, Qt::AltModifier, false, false, BackKey::None},
        {"OK is nothing", Qt::Key_Return, Qt::NoModifier, false, true, BackKey::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(backKeyFor(c.key, c.mods, c.inTextField, c.dismissibleOnTop), c.expected) << c.what;
}

namespace {

// The real interface started and shown, with the home page up.
struct Shown : AppRun {
    // The settings carry an accepted intro and a chosen language, so the home page comes up first
    // and its texts are in Russian, as the tests expect.
    Shown() : AppRun(R"({"lang":"ru","lang_set":true,"intro_ok":true})")
    {
        if (!app->start().isEmpty())
            ADD_FAILURE() << "the interface did not start";
        window.show();
        waitFor([&] { return nav() && nav()->depth() == 1; });
        // The home page leaves its splash once the state is ready. The state starts for real, with
        // no playlist and no guide source, so nothing leaves this machine.
        vesko::epgEnv().defaultSources.clear();
        // The default guide sources are cleared before this call because init() starts the state
        // for real. The focus reaches section0 only after the splash has gone, so the wait that
        // follows makes the page ready for keys.
        app->state()->init();
        waitFor([&] { return focusedName() == u"section0"; });
    }
    Navigator *nav() const { return app->shell()->navigator(); }
    QString focusedName() const
    {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString();
    }
    // Repeaters' items are not QObject children of the tree, so the visual tree is walked.
    QQuickItem *find(const QString &name) const { return testutil::findItem(app->rootItem(), name); }
    // Sends a press and a release straight to the window, since QTest::keyClick() cannot mark a
    // key as auto-repeated. The events carry no text, so this is for command keys; tests that type
    // into a field use QTest. sendEvent() returns after the key was handled, and processEvents()
    // then runs what it left queued.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    // A left click at a point of `item`, in the window's pixels.
    void clickIn(QQuickItem *item, QPointF at)
    {
        // mapToScene() applies the positions and any scaling of the parents, so the point can be
        // given in the item's own units.
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(Shell, KeyboardBackOnTheHomeScreen)
{
    struct Case {
        const char *what;
        int key;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier},
    };
    for (const Case &c : cases) {
        // Every key gets a fresh interface, so the selection and focus left by one case do not
        // reach the next.
        Shown ui;
        ASSERT_EQ(ui.focusedName(), u"section0") << c.what;
        // On a section other than TV, Back returns to TV; there it asks to quit.
        ui.key(Qt::Key_Right);
        ui.key(Qt::Key_Right);
        ui.key(Qt::Key_Right);
        ASSERT_EQ(ui.focusedName(), u"section3") << c.what;
        // The arrows have moved only the focus so far. Return selects section3, and without it the
        // first Back would find TV still selected and ask to quit at once.
        ui.key(Qt::Key_Return);
        ui.key(c.key, c.mods);
        // The first Back must only change the selection, so no route may have been added by now.
        EXPECT_EQ(ui.nav()->depth(), 1) << c.what;
        EXPECT_TRUE(ui.find(u"section0"_s)->property("selected").toBool()) << c.what;
        ui.key(c.key, c.mods);
        ASSERT_EQ(ui.nav()->depth(), 2) << c.what;
        EXPECT_EQ(ui.nav()->topRoute()->property("question").toString(), u"Выйти из программы?") << c.what;
        // With the question open, Escape only dismisses it.
        ui.key(Qt::Key_Escape);
        EXPECT_EQ(ui.nav()->depth(), 1) << c.what;
    }
}

// Selection and focus are separate states. Back has to move both of them, or the next arrow key
// would start from the button that was left.
TEST(Shell, BackFromASectionMovesTheFocusWithTheSelection)
{
    Shown ui;
    ui.key(Qt::Key_Right);
    ui.key(Qt::Key_Right);
    ui.key(Qt::Key_Right);
    ui.key(Qt::Key_Return);
    ASSERT_EQ(ui.focusedName(), u"section3");
    ASSERT_TRUE(ui.find(u"section3"_s)->property("selected").toBool());
    ui.key(Qt::Key_Back);
    EXPECT_TRUE(ui.find(u"section0"_s)->property("selected").toBool());
    EXPECT_FALSE(ui.find(u"section3"_s)->property("selected").toBool());
    EXPECT_EQ(ui.focusedName(), u"section0") << "the ring stayed on the button that was left";
}

TEST(Shell, HoldingBackOpensTheExitQuestionOnce)
{
    Shown ui;
    // Created after the page is up, so only changes made by the Back keys are counted.
    QSignalSpy depth(ui.nav(), &Navigator::depthChanged);
    ui.key(Qt::Key_Back);
    for (int i = 0; i < 12; ++i)
        ui.key(Qt::Key_Back, Qt::NoModifier, /*autoRepeat=*/true);
    EXPECT_EQ(ui.nav()->depth(), 2);
    // The depth alone would not prove it: if each of the 13 events counted as a Back, the question
    // would open and close in turn and still be open after the last one. One change of depth means
    // that the repeats did nothing.
    EXPECT_EQ(depth.count(), 1) << "auto-repeats opened or closed the question";
    // A new press is a new Back: the question closes.
    ui.key(Qt::Key_Back);
    EXPECT_EQ(ui.nav()->depth(), 1);
}

// Only a click outside the panel may cancel. The future shows this best: it stays unfinished while
// the dialog is open, has the text after "done" and is nullopt after a click on the backdrop.
TEST(Shell, ClicksInsideADialogDoNotCloseIt)
{
    Shown ui;
    Dialogs::AskOptions options;
    QFuture<std::optional<QString>> answer = ui.app->dialogs()->askText(u"Адрес"_s, options);
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"field"; }));
    for (char ch : std::string("http://a"))
        QTest::keyClick(&ui.window, ch);
    auto *dialog = ui.nav()->topRoute();
    auto *panel = dialog->findChild<QQuickItem *>(u"panel"_s);
    ASSERT_TRUE(panel);
    // On the title, on a blank corner, on the field: the dialog stays with what was typed.
    for (QPointF at : {QPointF(60, 40), QPointF(8, panel->height() - 8), QPointF(panel->width() - 8, 8),
                       QPointF(panel->width() / 2, panel->height() / 2)}) {
        // The points are in the panel's own coordinates. Two lie 8 pixels from its edges, where no
        // control is hit and a click could most easily fall through to the backdrop.
        ui.clickIn(panel, at);
        EXPECT_EQ(ui.nav()->depth(), 2) << at.x() << "," << at.y();
        EXPECT_FALSE(answer.isFinished());
    }
    // The buttons still work by click.
    QQuickItem *done = dialog->findChild<QQuickItem *>(u"done"_s);
    ASSERT_TRUE(done);
    ui.clickIn(done, QPointF(done->width() / 2, done->height() / 2));
    ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }));
    // The full text also shows that the earlier clicks, including the one in the field, changed
    // nothing that was typed.
    EXPECT_EQ(answer.result(), std::optional<QString>(u"http://a"_s));

    // A click on the backdrop outside the panel dismisses.
    answer = ui.app->dialogs()->askText(u"Адрес"_s, options);
    ASSERT_TRUE(waitFor([&] { return ui.nav()->depth() == 2; }));
    // The second question is a new route with its own panel; the earlier pointer belonged to the
    // route that has closed.
    panel = ui.nav()->topRoute()->findChild<QQuickItem *>(u"panel"_s);
    // The point is 30 pixels above and to the left of the panel's corner, so it falls on the
    // backdrop.
    ui.clickIn(panel, QPointF(-30, -30));
    ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }));
    EXPECT_EQ(answer.result(), std::nullopt);
    EXPECT_EQ(ui.nav()->depth(), 1);
}

// push() must return null and leave the stack as it was for both kinds of failure: a component
// with an error, which creates nothing, and a valid one whose root is a plain Item and not a
// Route.
TEST(Shell, ARouteThatCannotBeMadeIsRefused)
{
    Shown ui;
    for (const char *source : {"import QtQuick\nimport Vesko.Shell\nRoute { nonsense: 1 }", // an error
                               "import QtQuick\nItem {}"}) {                                // not a route
        QQmlComponent broken(ui.app->engine());
        broken.setData(source, QUrl::fromLocalFile(QDir::tempPath() + u"/broken.qml"_s));
        EXPECT_EQ(ui.nav()->push(&broken), nullptr) << source;
        // A refused route must not stay on the stack, where it would cover the home page and take
        // the next Back.
        EXPECT_EQ(ui.nav()->depth(), 1) << source;
    }
}
