/*
 * Tests the announcements, inbox messages, news list and update offers that a service bulletin
 * brings, first on bare controllers and then through the real interface. In both halves a test
 * passes a JSON bulletin to AppState::takeBulletin and watches what follows from it. The
 * controller tests use scratch folders, hand-moved time, a fake server and recorded launch and
 * exit calls, so no installer is started and the process goes on. The interface tests build a
 * whole Application on a window, send it keys and clicks, and wait for dialogs and focus, which
 * may settle only after some turns of the event loop.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/application.h"
#include "core/epg.h"
#include "core/store.h"
#include "home/header_ads.h"
#include "home/home_controller.h"
#include "home/update_controller.h"
#include "platform/installer_check.h"
#include "shell/dialogs.h"
#include "shell/navigator.h"
#include "shell/route.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/fake_vendor.h"
#include "support/manual_time.h"
#include "support/offline_services.h"
#include "support/qt_print.h"
#include "support/quick_items.h"
#include "support/wait_for.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::FakeVendor;
using testutil::waitFor;

namespace {

Json ad(const char *text, const char *url = "", const char *linkText = "")
{
    return Json{{"text", text}, {"url", url}, {"link_text", linkText}};
}

// The items end up as the list at ads.header, beside the ok flag. Other placements use other keys
// under ads, as the ticker does in the news list test.
Json headerBulletin(std::initializer_list<Json> items)
{
    return Json{{"ok", true}, {"ads", {{"header", Json(items)}}}};
}

// A message longer than the screen.
std::string longText()
{
    // The first word is what the inbox test recognises the message by; the thirty repeats make it
    // tall enough to scroll.
    std::string text = "Первое.";
    for (int i = 0; i < 30; ++i)
        text += " Новая версия уже здесь, и в ней много интересного.";
    return text;
}

// The system's temporary folder, pointed at a scratch folder of this test while it lives, so
// installers saved there meet nobody else's.
struct ScratchTemp {
    QTemporaryDir dir;
    // Members are initialised before the constructor body runs, so this holds the value from
    // before the variable is redirected.
    QByteArray saved = qgetenv("TMPDIR");
    ScratchTemp() { qputenv("TMPDIR", dir.path().toLocal8Bit()); }
    ~ScratchTemp()
    {
        // An unset variable and an empty one both read back as empty, and both end up unset. The
        // body runs before the members are destroyed, so the variable stops pointing at the
        // scratch folder before that folder is removed.
        if (saved.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved);
    }
};

// A state of its own on a scratch folder, for the controllers tested without the interface.
struct ScratchState {
    // The order of the members matters: the store needs the folder's path and the state needs the
    // store, and they are destroyed the other way round.
    QTemporaryDir dir;
    Store store{dir.path()};
    AppState state{&store, AppState::Deps{}};
};

// --- the announcement bar's rotation ---

TEST(HeaderAds, RotatesEveryPeriodAndHoldsWhileFocusedOrHidden)
{
    ScratchState s;
    s.state.takeBulletin(ServiceBulletin{headerBulletin({ad("A"), ad("B"), ad("C")})});
    // Declared before the bar, so the time source outlives the model that takes its timers from
    // it.
    testutil::ManualTime time;
    HeaderAdsModel bar(&s.state, nullptr, {12s, [&] { return time.make(); }});
    QStringList seen{bar.text()};
    // Three periods over three items pass B and C and come back to A, which covers the wrap at the
    // end of the list.
    for (int i = 0; i < 3; ++i) {
        time.advance(12s);
        seen << bar.text();
    }
    EXPECT_EQ(seen, (QStringList{u"A"_s, u"B"_s, u"C"_s, u"A"_s}));
    time.advance(11s);
    EXPECT_EQ(bar.text(), u"A") << "before its period";

    struct Case {
        const char *what;
        std::function<void(bool)> hold;
    };
    const Case cases[] = {
        {"focused", [&](bool on) { bar.setFocused(on); }},
        {"hidden", [&](bool on) { bar.setShown(!on); }},
    };
    for (const Case &c : cases) {
        // Sixty seconds are five periods, and five steps over three items would land on a
        // different one. A bar that failed to hold could therefore not pass by having come full
        // circle.
        const QString before = bar.text();
        c.hold(true);
        time.advance(60s);
        EXPECT_EQ(bar.text(), before) << c.what;
        c.hold(false);
        time.advance(12s);
        EXPECT_NE(bar.text(), before) << c.what << ": rotates again once released";
    }
}

TEST(HeaderAds, OneItemNeverChangesAndNoneShowsNothing)
{
    ScratchState s;
    testutil::ManualTime time;
    HeaderAdsModel bar(&s.state, nullptr, {12s, [&] { return time.make(); }});
    EXPECT_EQ(bar.count(), 0) << "a bulletin without keys";
    EXPECT_EQ(bar.text(), QString());
    time.advance(24s);

    // Watching starts after this bulletin, so the change from nothing to the single item is not
    // counted. The 120 seconds that follow are ten periods, each a chance for a needless change
    // signal.
    s.state.takeBulletin(ServiceBulletin{headerBulletin({ad("Only", "https://v.example/x")})});
    QSignalSpy changed(&bar, &HeaderAdsModel::itemChanged);
    time.advance(120s);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(bar.text(), u"Only");
    EXPECT_EQ(bar.url(), u"https://v.example/x");
}

// --- the update download ---

struct FakeCheck : platform::InstallerCheck {
    bool answer = true;
    // Shared pointers, because the controller gets a copy of this check: what the copy records is
    // then visible through the original that the test kept. They also let the const verify() write
    // its record.
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
    std::shared_ptr<QByteArray> contents = std::make_shared<QByteArray>();
    bool verify(const QString &path) const override
    {
        *asked << path;
        // Read at the moment of checking, since a refused file is gone by the time the test looks.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            *contents = f.readAll();
        return answer;
    }
};

struct Launched {
    QString program;
    QStringList arguments;
    // -1 means that exit was not called. The download helper takes any value from 0 up as the end
    // of a run, so this has to be reset before another run on the same record.
    int exitCode = -1;
    int launches = 0;
};

// Runs UpdateController against a fake server with the check, the launcher and the exit replaced
// by recorders. A test serves a file, offers it in a bulletin, builds a controller from deps() and
// calls run(), then reads launched and m_check to see how far the download got.
class UpdateDownload : public ::testing::Test
{
protected:
    QByteArray installer()
    {
        QByteArray b;
        // The repeating alphabet makes a lost or misplaced piece show up when the saved bytes are
        // compared, which a single repeated character would hide.
        for (int i = 0; i < 4000; ++i)
            b += char('a' + i % 26);
        return b;
    }

    UpdateController::Deps deps(bool accept)
    {
        UpdateController::Deps d;
        auto check = std::make_shared<FakeCheck>();
        check->answer = accept;
        m_check = check;
        // Each request for a check gets a fresh copy with the same answer, and all copies share
        // the records of the one in m_check.
        d.makeCheck = [check] { return std::make_unique<FakeCheck>(*check); };
        d.launch = [this](const QString &program, const QStringList &args) {
            launched.program = program;
            launched.arguments = args;
            ++launched.launches;
            return true;
        };
        // Only notes the code, so the test continues past the point where the program would end.
        d.exit = [this](int code) { launched.exitCode = code; };
        d.site = u"https://vesko.example"_s;
        return d;
    }

    // The offer travels inside a bulletin as the update object. A size of 0 stands for an offer
    // that does not tell its size.
    void offer(const QString &version, const QString &url, qint64 size = 0, bool force = false)
    {
        s.state.takeBulletin(ServiceBulletin{
            Json{{"update", {{"version", toStd(version)}, {"url", toStd(url)}, {"size", size}, {"force", force}}}}});
    }

    // Runs a download to its end; the progress values seen on the way.
    QList<double> run(UpdateController &c)
    {
        QList<double> seen;
        // Only for this run: the same controller may be run again once `seen` is gone.
        const QMetaObject::Connection watch = QObject::connect(&c, &UpdateController::progressChanged, [&] {
            // Progress signalled once the download is over, such as a reset, is left out of the
            // list.
            if (c.downloading())
                seen << c.progress();
        });
        c.start();
        // start() has to set the downloading state before it returns; the wait below would
        // otherwise be over at once.
        EXPECT_TRUE(c.downloading());
        // A failure ends the download, while a success may show only as a recorded exit code, so
        // either one ends the wait.
        EXPECT_TRUE(waitFor([&] { return !c.downloading() || launched.exitCode >= 0; }));
        QObject::disconnect(watch);
        return seen;
    }

    // Comes first so that the temporary folder is redirected before the other members are built
    // and put back only after they are gone.
    ScratchTemp temp;
    ScratchState s;
    FakeVendor vendor;
    Launched launched;
    // Replaced by each call of deps(), so it shows the checks made for the latest one.
    std::shared_ptr<FakeCheck> m_check;
};

TEST_F(UpdateDownload, SavesChecksStartsTheInstallerAndEnds)
{
    struct Case {
        const char *what;
        QString path; // on the fake
        // Whether the server announces the length. Without it the offer's size is the only total
        // that progress can be measured against.
        bool withLength;
        qint64 offerSize;
        QString version;
        QString fileName;
        bool progressMoves;
    };
    const qint64 n = installer().size();
    // The file name is built from the version and the extension in the address. For example,
    // ../../evil leaves evil, ..\x/y z leaves xyz, and /../ leaves nothing, so the name falls back
    // to update. An extension is put in lower case with the query ignored, and an address without
    // a known one gives exe.
    const Case cases[] = {
        {"content length", u"/dl/VeskoTV.exe"_s, true, 0, u"2.1.0"_s, u"VeskoTV-2.1.0.exe"_s, true},
        {"no length, the offer's size", u"/dl/VeskoTV.exe"_s, false, n, u"2.1.0"_s, u"VeskoTV-2.1.0.exe"_s, true},
        {"no length, no size", u"/dl/VeskoTV.exe"_s, false, 0, u"2.1.0"_s, u"VeskoTV-2.1.0.exe"_s, false},
        {"upper-case MSI before a query", u"/dl/VeskoTV.MSI?x=1"_s, true, 0, u"3"_s, u"VeskoTV-3.msi"_s, true},
        {"no known extension", u"/download/latest"_s, true, 0, u"3"_s, u"VeskoTV-3.exe"_s, true},
        {"a version that climbs out", u"/dl/a.exe"_s, true, 0, u"../../evil"_s, u"VeskoTV-evil.exe"_s, true},
        {"separators and spaces", u"/dl/a.deb"_s, true, 0, u"..\\x/y z"_s, u"VeskoTV-xyz.deb"_s, true},
        {"nothing safe left", u"/dl/a.AppImage"_s, true, 0, u"/../"_s, u"VeskoTV-update.appimage"_s, true},
    };
    for (const Case &c : cases) {
        // The exit code 0 of the previous row would otherwise end the next wait before its
        // download had finished.
        launched = {};
        // The file is served under the bare path, while the offered address keeps the query.
        const QString served = c.path.section(u'?', 0, 0);
        vendor.serveFile(served, installer(), c.withLength, 5ms);
        offer(c.version, vendor.url(c.path), c.offerSize);
        const QString target = QDir::tempPath() + u"/"_s + c.fileName;
        // An older file of the same name is replaced, not appended to.
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly)) << c.what;
            // Longer than the 4000 bytes of the installer, so a file that was overwritten but not
            // cut short would fail the comparison of contents. The inner scope closes it before
            // the download begins.
            old.write(QByteArray(10000, 'x'));
        }
        UpdateController controller(&s.state, deps(true));
        EXPECT_EQ(UpdateController::targetPath(c.version, vendor.url(c.path)), target) << c.what;
        const QList<double> seen = run(controller);
        ASSERT_EQ(launched.exitCode, 0) << c.what << " " << controller.error().toStdString();
        EXPECT_EQ(launched.program, target) << c.what;
        // Compares the folder itself, so a version that brought a separator into the name would be
        // caught even if both paths agreed.
        EXPECT_EQ(QFileInfo(launched.program).absolutePath(), QFileInfo(temp.dir.path()).absoluteFilePath())
            << c.what << ": inside the temporary folder";
        EXPECT_EQ(launched.arguments, (QStringList{u"/SILENT"_s, u"/SP-"_s, u"/NOCANCEL"_s})) << c.what;
        EXPECT_EQ(*m_check->asked, QStringList{target}) << c.what << ": checked before it was started";
        EXPECT_EQ(*m_check->contents, installer()) << c.what;
        ASSERT_FALSE(seen.isEmpty()) << c.what;
        EXPECT_EQ(seen.first(), 0.0) << c.what;
        // With a known total the values run from 0.0 to 1.0 without falling back. Without one, the
        // opening 0.0 is the only value.
        if (c.progressMoves) {
            EXPECT_GE(seen.size(), 3) << c.what << ": progress after each piece";
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << c.what;
            EXPECT_DOUBLE_EQ(seen.last(), 1.0) << c.what;
        } else {
            EXPECT_EQ(seen, QList<double>{0.0}) << c.what << ": no movement without any size";
        }
        QFile::remove(target);
    }
}

TEST_F(UpdateDownload, FailuresShowTheErrorAndAllowAnotherTry)
{
    const QString error = u"Не удалось скачать. Попробуйте ещё раз или скачайте на сайте https://vesko.example/apps"_s;
    vendor.serveFile(u"/dl/VeskoTV.exe"_s, installer(), true);

    // A 404.
    vendor.setStatus(u"/dl/VeskoTV.exe"_s, 404);
    offer(u"2.0"_s, vendor.url(u"/dl/VeskoTV.exe"_s));
    // The same controller is used for the failed and the repeated attempt, since what matters is
    // that an error leaves it ready for another start.
    UpdateController controller(&s.state, deps(true));
    run(controller);
    EXPECT_FALSE(controller.downloading());
    EXPECT_EQ(controller.error(), error);
    EXPECT_EQ(launched.launches, 0);
    EXPECT_TRUE(m_check->asked->isEmpty());

    // The button works again, and the error goes with the new attempt.
    vendor.setStatus(u"/dl/VeskoTV.exe"_s, 200);
    run(controller);
    // One request for the 404 and one for the retry, so the failed attempt was not repeated behind
    // the scenes.
    EXPECT_EQ(vendor.count(u"/dl/VeskoTV.exe"_s), 2);
    EXPECT_EQ(controller.error(), QString());
    EXPECT_EQ(launched.exitCode, 0);

    // A server that is not there.
    launched = {};
    // Here the connection itself fails, unlike the 404 above, where a server did answer; both have
    // to give the same message.
    offer(u"2.0"_s, u"http://127.0.0.1:9/VeskoTV.exe"_s);
    UpdateController refused(&s.state, deps(true));
    run(refused);
    EXPECT_EQ(refused.error(), error);
    EXPECT_EQ(launched.launches, 0);

    // A launcher that could not start the file.
    launched = {};
    offer(u"2.0"_s, vendor.url(u"/dl/VeskoTV.exe"_s));
    // The check accepts, which leaves the launcher as the only step that can fail. The exit code
    // must stay -1, because the program may end only once the installer has started.
    UpdateController::Deps d = deps(true);
    d.launch = [](const QString &, const QStringList &) { return false; };
    UpdateController unstarted(&s.state, d);
    run(unstarted);
    EXPECT_EQ(unstarted.error(), error);
    EXPECT_EQ(launched.exitCode, -1);
}

TEST_F(UpdateDownload, AFileTheSystemDoesNotVouchForIsDeletedAndNeverStarted)
{
    vendor.serveFile(u"/dl/VeskoTV.exe"_s, installer(), true);
    offer(u"2.0"_s, vendor.url(u"/dl/VeskoTV.exe"_s));
    // Worked out beforehand by the function the first test holds to the launched path, since a
    // refused download launches nothing that would tell the path.
    const QString target = UpdateController::targetPath(u"2.0"_s, vendor.url(u"/dl/VeskoTV.exe"_s));
    struct Case {
        const char *what;
        QString publisher;
    };
    // On this system there is no signature an installer could carry; an empty publisher refuses
    // everywhere.
    const Case cases[] = {{"the system's check", u"Vesko Software"_s}, {"no publisher set", QString()}};
    for (const Case &c : cases) {
        launched = {};
        UpdateController::Deps d = deps(true);
        // Only the check is swapped for the platform's own; the launcher and the exit stay
        // recorders.
        d.makeCheck = [p = c.publisher] { return platform::systemInstallerCheck(p); };
        UpdateController controller(&s.state, d);
        run(controller);
        EXPECT_FALSE(QFile::exists(target)) << c.what;
        EXPECT_FALSE(controller.error().isEmpty()) << c.what;
        EXPECT_EQ(launched.launches, 0) << c.what;
        EXPECT_EQ(launched.exitCode, -1) << c.what;
    }
    // The same through a check that refuses.
    launched = {};
    // This call of deps() also brings new records, so the contents compared below come from this
    // run alone.
    UpdateController refused(&s.state, deps(false));
    run(refused);
    EXPECT_EQ(*m_check->contents, installer()) << "the whole file was checked";
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(launched.launches, 0);
}

// --- the real interface ---

struct Ui {
    // The folder and the window are declared before the application that uses them, so they are
    // destroyed after it.
    QTemporaryDir dir;
    QQuickWindow window;
    std::unique_ptr<Application> app;

    Ui()
    {
        // Done before the application is built, so that nothing it starts on the way up can reach
        // a real service.
        testutil::keepServicesOffline();
        vesko::epgEnv().defaultSources.clear();
        // The settings must be on disk before the application is given this folder. Russian is
        // chosen because the tests compare Russian labels.
        QFile f(dir.path() + u"/settings.json"_s);
        if (f.open(QIODevice::WriteOnly))
            f.write(R"({"lang":"ru","lang_set":true,"intro_ok":true})");
        f.close();
        window.resize(1280, 720);
        app =
            std::make_unique<Application>(&window, QStringList{u"vesko_tv"_s}, Application::Options{dir.path(), false});
        // A constructor cannot use the fatal assertions of GoogleTest, so the failure is recorded
        // and the test goes on.
        if (!app->start().isEmpty())
            ADD_FAILURE() << "the interface did not start";
        window.show();
        // The navigator may not exist yet, hence the null test before its depth. The results of
        // these waits are not checked; a timeout shows in the assertions of the test itself.
        waitFor([&] { return nav() && nav()->depth() == 1; });
        app->state()->init();
        waitFor([&] { return focusedName() == u"section0"; });
        // Laid out on the window's size, so the arrows find their way.
        waitFor([&] { return find(u"mainView"_s) && find(u"mainView"_s)->width() > 0; });
    }
    AppState *state() const { return app->state(); }
    Navigator *nav() const { return app->shell()->navigator(); }
    Route *top() const { return nav()->topRoute(); }
    QString focusedName() const
    {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString();
    }
    QQuickItem *find(const QString &name) const { return testutil::findItem(app->rootItem(), name); }
    // A part of the announcement now shown (the other line holds the one fading out).
    QQuickItem *shownAd(const QString &name) const { return testutil::findItem(find(u"adLine"_s), name); }
    QQuickItem *inTop(const QString &name) const { return testutil::findItem(top(), name); }
    void key(int k)
    {
        // sendEvent delivers at once, so the press and the release are handled in order before the
        // call returns. Work they queue gets one round of processEvents(), and anything slower
        // needs waitFor.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    // The point is in the item's own coordinates and may lie outside it: (-30, -30) is above and
    // to the left of its corner, which is how the tests click beside a panel.
    void clickIn(QQuickItem *item, QPointF at)
    {
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
        QCoreApplication::processEvents();
    }
    bool topIs(const char *name) const { return top() && top()->objectName() == QLatin1String(name); }
};

TEST(NoticesUi, TheHeaderBarShowsTheAnnouncementAndOpensItsLink)
{
    Ui ui;
    ASSERT_TRUE(ui.find(u"adsBar"_s));
    ASSERT_FALSE(ui.find(u"adsBar"_s)->isVisible()) << "a bulletin without keys shows nothing";
    ui.state()->takeBulletin(
        ServiceBulletin{headerBulletin({ad("Скидка на фильмы", "https://v.example/a", "Смотреть")})});
    ASSERT_TRUE(waitFor([&] { return ui.find(u"adsBar"_s)->isVisible(); }));
    ASSERT_TRUE(ui.shownAd(u"adText"_s) && ui.shownAd(u"adLink"_s));
    EXPECT_EQ(ui.shownAd(u"adText"_s)->property("text").toString(), u"📢 Скидка на фильмы");
    EXPECT_EQ(ui.shownAd(u"adLink"_s)->property("text").toString(), u"Смотреть ›");

    // Down from the first section reaches the bar only while it is visible, which is why the wait
    // above comes first.
    ui.key(Qt::Key_Down);
    ASSERT_EQ(ui.focusedName(), u"headerAds");
    auto *model = ui.find(u"headerAds"_s)->property("model").value<HeaderAdsModel *>();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->focused()) << "the rotation holds while the bar has the focus";
    ui.key(Qt::Key_Return);
    ASSERT_EQ(ui.nav()->depth(), 2);
    EXPECT_EQ(ui.top()->property("title").toString(), u"Скидка на фильмы");
    EXPECT_EQ(ui.top()->property("address").toString(), u"https://v.example/a");
    ui.key(Qt::Key_Escape);
    ASSERT_EQ(ui.nav()->depth(), 1);

    // Without an address: no link label, and OK opens nothing.
    ui.state()->takeBulletin(ServiceBulletin{headerBulletin({ad("Просто новость")})});
    ASSERT_TRUE(waitFor([&] { return !ui.shownAd(u"adLink"_s)->isVisible(); }));
    EXPECT_EQ(ui.shownAd(u"adText"_s)->property("text").toString(), u"📢 Просто новость");
    // The one before fades out beneath it.
    auto *before = testutil::findItem(ui.find(u"adLineBack"_s), u"adText"_s);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->property("text").toString(), u"📢 Скидка на фильмы");
    // The focus is still on the bar, so the Return below really is an OK on an item without a
    // link.
    EXPECT_EQ(ui.focusedName(), u"headerAds");
    ui.key(Qt::Key_Return);
    EXPECT_EQ(ui.nav()->depth(), 1);
}

TEST(NoticesUi, InboxMessagesComeOneAtATimeAndGoHoweverClosed)
{
    Ui ui;
    ui.state()->takeBulletin(ServiceBulletin{
        Json{{"inbox",
              {Json{{"id", 1}, {"text", longText()}},
               Json{{"id", 2}, {"text", "Второе"}, {"url", "https://v.example/m"}, {"link_text", "На сайт"}},
               Json{{"id", 3}, {"text", "Третье"}}}}}});
    ASSERT_TRUE(waitFor([&] { return ui.topIs("inboxDialog"); }));
    EXPECT_EQ(ui.nav()->depth(), 2) << "one message at a time";
    EXPECT_TRUE(ui.top()->property("message").toString().startsWith(u"Первое"));
    EXPECT_FALSE(ui.inTop(u"linkButton"_s)->isVisible());
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"closeButton"; }));
    // A long message scrolls with the arrows, and the focus stays on the button.
    auto *scroll = ui.inTop(u"messageScroll"_s);
    ASSERT_TRUE(scroll);
    ui.key(Qt::Key_Down);
    ui.key(Qt::Key_Down);
    // Each press moves the text by 80: two Downs give 160, and one Up leaves 80.
    EXPECT_EQ(scroll->property("contentY").toReal(), 160);
    ui.key(Qt::Key_Up);
    EXPECT_EQ(scroll->property("contentY").toReal(), 80);
    EXPECT_EQ(ui.focusedName(), u"closeButton");
    ui.key(Qt::Key_Return);

    // The next one, with its link button focused; the link dialog opens over the message.
    ASSERT_TRUE(waitFor([&] { return ui.topIs("inboxDialog") && ui.top()->property("message") == u"Второе"_s; }));
    // Closing a message removes it from the state, so two of the three are left.
    EXPECT_EQ(ui.state()->inbox().size(), 2);
    // A message with a link starts on its link button, one without starts on the close button, as
    // the first message did.
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"linkButton"; }));
    EXPECT_TRUE(ui.inTop(u"linkButton"_s)->property("label").toString().startsWith(u"На сайт"));
    ui.key(Qt::Key_Return);
    ASSERT_EQ(ui.nav()->depth(), 3);
    EXPECT_EQ(ui.top()->property("address").toString(), u"https://v.example/m");
    EXPECT_EQ(ui.top()->property("title").toString(), u"Второе");
    ui.key(Qt::Key_Escape);
    ASSERT_EQ(ui.nav()->depth(), 2);
    EXPECT_EQ(ui.top()->property("message").toString(), u"Второе") << "still there beneath";

    // Closed with Back: the message goes all the same.
    ui.key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return ui.topIs("inboxDialog") && ui.top()->property("message") == u"Третье"_s; }));
    // Closed by a click outside.
    auto *panel = ui.inTop(u"panel"_s);
    ASSERT_TRUE(panel);
    ui.clickIn(panel, QPointF(-30, -30));
    ASSERT_TRUE(waitFor([&] { return ui.nav()->depth() == 1 && ui.state()->inbox().isEmpty(); }));
    // The condition cannot come true, so this simply lets the event loop run for 100 ms, time
    // enough for an unwanted dialog to appear.
    waitFor([] { return false; }, 100ms);
    EXPECT_EQ(ui.nav()->depth(), 1) << "nothing more to show";
}

TEST(NoticesUi, MandatoryAndOptionalOffers)
{
    for (const bool force : {true, false}) {
        // Each round needs an interface of its own, because an offer is shown once per run.
        Ui ui;
        FakeVendor vendor;
        ui.state()->takeBulletin(ServiceBulletin{
            Json{{"update", {{"version", "2.5"}, {"url", toStd(vendor.url(u"/VeskoTV.exe"_s))}, {"force", force}}}}});
        ASSERT_TRUE(waitFor([&] { return ui.topIs("updateDialog"); })) << force;
        ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"updateButton"; })) << force;
        EXPECT_EQ(ui.inTop(u"laterButton"_s)->isVisible(), !force);
        EXPECT_EQ(ui.top()->dismissible(), !force);
        ui.clickIn(ui.inTop(u"panel"_s), QPointF(-30, -30));
        if (force) {
            EXPECT_TRUE(ui.topIs("updateDialog")) << "a click outside does not close a mandatory offer";
            continue;
        }
        EXPECT_EQ(ui.nav()->depth(), 1);
        EXPECT_TRUE(ui.state()->updateOffered());
        // Shown once per run: a later bulletin with the same offer does not bring it back.
        ui.state()->takeBulletin(ServiceBulletin{ui.state()->bulletin()});
        waitFor([] { return false; }, 100ms);
        EXPECT_EQ(ui.nav()->depth(), 1);
    }
}

TEST(NoticesUi, UpdateDialogDownloadsWithProgressAndReportsFailure)
{
    // Declared before the interface, so the download goes to the scratch folder and the variable
    // is restored after the interface is gone.
    ScratchTemp temp;
    Ui ui;
    FakeVendor vendor;
    // The file is large and slow enough for the test to catch the download halfway. The 404 set
    // next hides it until the second attempt.
    vendor.serveFile(u"/VeskoTV.exe"_s, QByteArray(40000, 'v'), true, 40ms);
    vendor.setStatus(u"/VeskoTV.exe"_s, 404);
    ui.state()->takeBulletin(ServiceBulletin{
        Json{{"update", {{"version", "2.5"}, {"url", toStd(vendor.url(u"/VeskoTV.exe"_s))}, {"notes", "Быстрее"}}}}});
    ASSERT_TRUE(waitFor([&] { return ui.topIs("updateDialog") && ui.focusedName() == u"updateButton"; }));
    auto *updater = ui.top()->findChild<UpdateController *>(u"updater"_s);
    ASSERT_TRUE(updater);
    Launched launched;
    UpdateController::Deps d;
    d.makeCheck = [] {
        auto check = std::make_unique<FakeCheck>();
        check->answer = true;
        return check;
    };
    d.launch = [&](const QString &p, const QStringList &a) {
        launched.program = p;
        launched.arguments = a;
        return true;
    };
    d.exit = [&](int code) { launched.exitCode = code; };
    d.site = u"https://vesko.example"_s;
    // Has to happen before the first Return, or the dialog would work with its real check,
    // launcher and exit.
    updater->setDeps(d);

    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.inTop(u"errorText"_s)->isVisible(); }));
    EXPECT_TRUE(ui.inTop(u"errorText"_s)->property("text").toString().endsWith(u"https://vesko.example/apps"));
    EXPECT_FALSE(ui.inTop(u"progress"_s)->isVisible());
    // The focus is back on the button, so the next Return is a second attempt with no arrow key in
    // between.
    EXPECT_EQ(ui.focusedName(), u"updateButton");
    EXPECT_TRUE(ui.topIs("updateDialog"));

    vendor.setStatus(u"/VeskoTV.exe"_s, 200);
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return updater->percent() > 0 && updater->percent() < 100; }));
    EXPECT_TRUE(ui.inTop(u"progress"_s)->isVisible());
    EXPECT_FALSE(ui.inTop(u"errorText"_s)->isVisible());
    // Nothing runs the event loop between the wait and this line, so the label and percent()
    // belong to the same moment.
    EXPECT_EQ(ui.inTop(u"progressText"_s)->property("text").toString(),
              u"Скачиваю… "_s + QString::number(updater->percent()) + u"%"_s);
    ui.key(Qt::Key_Return); // does nothing while the download runs
    ASSERT_TRUE(waitFor([&] { return launched.exitCode == 0; }));
    // The 404 and the successful try make two; a third request would mean that the Return pressed
    // during the download had started another.
    EXPECT_EQ(vendor.count(u"/VeskoTV.exe"_s), 2);
    EXPECT_EQ(launched.arguments, UpdateController::installerArguments());
    QFile::remove(launched.program);
}

TEST(NoticesUi, TheNewsListShowsLinkedTickerItems)
{
    Ui ui;
    // With no news yet the list does not open: the depth stays at 1 and a toast tells that the
    // news is loading.
    ui.app->shell()->openTickerList();
    EXPECT_EQ(ui.nav()->depth(), 1);
    EXPECT_TRUE(ui.app->dialogs()->toastShown());
    EXPECT_EQ(ui.app->dialogs()->toastText(), u"Новости загружаются…");

    // The bulletin names the news first, but the list puts the advertisement on top, each kind
    // with its own sign before the text.
    ui.state()->takeBulletin(
        ServiceBulletin{Json{{"news", {Json{{"title", "Новая версия"}, {"url", "https://v.example/n"}}}},
                             {"ads", {{"ticker", {ad("Подписка", "https://v.example/s")}}}}}});
    ui.app->shell()->openTickerList();
    ASSERT_TRUE(waitFor([&] { return ui.topIs("tickerListDialog"); }));
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"newsItem0"; }));
    auto *first = ui.inTop(u"newsItem0"_s);
    auto *second = ui.inTop(u"newsItem1"_s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->property("modelData").toMap().value(u"text"_s).toString(), u"📢 Подписка");
    EXPECT_TRUE(first->property("modelData").toMap().value(u"ad"_s).toBool());
    EXPECT_EQ(second->property("modelData").toMap().value(u"text"_s).toString(), u"📰 Новая версия");
    ui.key(Qt::Key_Down);
    EXPECT_EQ(ui.focusedName(), u"newsItem1");
    ui.key(Qt::Key_Return);
    // Home, the list and the link dialog make three. Each Escape closes one of them, so the list
    // is still there after the first.
    ASSERT_EQ(ui.nav()->depth(), 3);
    EXPECT_EQ(ui.top()->property("address").toString(), u"https://v.example/n");
    ui.key(Qt::Key_Escape);
    ASSERT_TRUE(ui.topIs("tickerListDialog"));
    ui.key(Qt::Key_Escape);
    EXPECT_EQ(ui.nav()->depth(), 1);
}

} // namespace
