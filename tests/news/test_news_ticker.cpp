/*
 * Checks the news ticker in three layers: the motion arithmetic, the composing of entries into one
 * rich-text line, and the QML item in a real window. The motion tests pass elapsed times by hand,
 * so no clock is involved. The line and item tests feed a NewsState, whose setters emit the change
 * signals the ticker reacts to. Scene builds the item with its state and translations in place
 * before the QML is created; each test must check its root before using it, because a failed load
 * leaves it null.
 */
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "news/news_ticker_line.h"
#include "news/ticker_motion.h"
#include "shell/i18n_qml.h"
#include "state/app_state.h"
#include "state/qml_objects.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;

namespace {

class NewsState : public AppState
{
public:
    using AppState::AppState;
    // Announces even when the items equal the old ones, which lets a test show that the line
    // itself filters out changes without effect.
    void setNews(const QList<NewsItem> &items)
    {
        m_news = items;
        announce(&AppState::newsChanged);
    }
    void setBulletin(const char *json)
    {
        m_bulletin.data = Json::parse(json);
        announce(&AppState::statusChanged); // any slice: the ticker listens to all of them
    }
};

// Where the line stands after `seconds` of frames at `fps`, never wrapping.
double runFrames(double fps, double seconds)
{
    TickerMotion motion;
    // Rounded because fps * seconds may land just beside a whole number; 60 fps for 2.5 s gives
    // 150 frames. The line width of 1e9 passed to each step is far more than any run covers, so
    // the offset never wraps.
    const int frames = int(std::lround(fps * seconds));
    for (int i = 0; i < frames; ++i)
        motion.advance(1.0 / fps, 1e9, 1280);
    return motion.offset();
}

} // namespace

TEST(TickerMotion, SameSpeedAtAnyFrameRate)
{
    struct Case {
        double fps;
        double seconds;
    };
    const Case cases[] = {{30, 10}, {144, 10}, {30, 1}, {144, 1}, {60, 2.5}};
    for (const Case &c : cases)
        EXPECT_NEAR(runFrames(c.fps, c.seconds), -73.6 * c.seconds, 1e-6) << c.fps << " fps";
}

TEST(TickerMotion, ALineThatLeftComesBackFromBeyondTheRightEdge)
{
    struct Case {
        double lineWidth;
        double stripWidth;
        double elapsed; // one frame
        double expected;
    };
    const Case cases[] = {
        {100, 1280, 1.0, -73.6}, // still partly in
        {50, 1280, 1.0, 1280},   // out: back at the strip's right edge
        {50, 0, 1.0, 1000},      // strip not laid out yet
        {0, 1280, 10.0, -736},   // line not measured yet: nothing to wrap
        {100, 1280, -1.0, 0},    // a clock that went back does not move the line
    };
    for (const Case &c : cases) {
        TickerMotion m;
        m.advance(c.elapsed, c.lineWidth, c.stripWidth);
        EXPECT_NEAR(m.offset(), c.expected, 1e-9) << c.lineWidth << " " << c.stripWidth << " " << c.elapsed;
    }
    // After the jump it moves on from there.
    TickerMotion m;
    // The first step leaves the 50 wide line out of sight and puts it at 800; the half second
    // after it takes off 36.8, giving 763.2.
    m.advance(1.0, 50, 800);
    m.advance(0.5, 50, 800);
    EXPECT_NEAR(m.offset(), 800 - 36.8, 1e-9);
}

TEST(TickerLine, StylesOfTheEntries)
{
    // The first entry has no link and gets weight 500, the linked ones get 700, and the flag on
    // the third selects the second colour. Markup characters are escaped, and the double space
    // becomes two non-breaking ones because rich text would collapse it.
    const QString html = NewsTickerLine::compose({{u"09:00  <plain> & news"_s, {}, false},
                                                  {u"📰 site"_s, u"https://s"_s, false},
                                                  {u"📢 ad"_s, u"https://a"_s, true}},
                                                 QColor(u"#ffffff"), QColor(u"#ffc21a"), QColor(u"#808080"));
    EXPECT_TRUE(html.contains(
        u"<span style=\"color:#ffffff;font-weight:500\">09:00&nbsp;&nbsp;&lt;plain&gt; &amp; news</span>"_s))
        << html.toStdString();
    EXPECT_TRUE(html.contains(u"<span style=\"color:#ffffff;font-weight:700\">📰 site</span>"_s));
    EXPECT_TRUE(html.contains(u"<span style=\"color:#ffc21a;font-weight:700\">📢 ad</span>"_s));
    const QString sep = u"<span style=\"color:#808080\">"_s + QString(u"&nbsp;"_s).repeated(6) + u"•"_s
                        + QString(u"&nbsp;"_s).repeated(6) + u"</span>"_s;
    // Three entries have two separators: they stand between entries only, not at the ends.
    EXPECT_EQ(html.count(sep), 2);
    EXPECT_EQ(NewsTickerLine::compose({}, Qt::white, Qt::yellow, Qt::gray), QString());
}

TEST(TickerLine, ComposedAgainOnlyWhenTheEntriesChange)
{
    QTemporaryDir dir;
    Store store(dir.path());
    store.load();
    NewsState state(&store);
    NewsTickerLine line;
    line.setState(&state);
    // Attached after setState, so the counts below cover only what the later setters cause.
    QSignalSpy text(&line, &NewsTickerLine::textChanged);
    EXPECT_EQ(line.entryCount(), 0);
    EXPECT_TRUE(line.newsOn());

    state.setNews({{u"First"_s, 0}});
    EXPECT_EQ(text.count(), 1);
    EXPECT_TRUE(line.text().contains(u"First"_s));
    state.setNews({{u"First"_s, 0}});
    EXPECT_EQ(text.count(), 1) << "the same entries: nothing to lay out";
    state.setBulletin(R"({"news": [{"title": "Vendor", "url": "https://v"}]})");
    EXPECT_EQ(text.count(), 2);
    // The bulletin's item joins the news already set instead of replacing it: "First" and
    // "Vendor".
    EXPECT_EQ(line.entryCount(), 2);
    // A new composition keeps the line where it was.
    line.advance(1.0, 1e6, 1280);
    state.setNews({{u"Second"_s, 0}});
    EXPECT_NEAR(line.offset(), -73.6, 1e-9);
}

namespace {

// Member order matters: members are destroyed in reverse, so the window and engine go before the
// state they show, and the store goes before its directory.
struct Scene {
    QTemporaryDir dir;
    Store store{dir.path()};
    std::unique_ptr<NewsState> state;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *root = nullptr;
    QQuickItem *ticker = nullptr;

    explicit Scene(bool interactive)
    {
        // The language has to be chosen before the component is created, since the waiting text is
        // compared in Russian.
        i18n::setupLang(u"ru"_s, std::nullopt);
        store.load();
        state = std::make_unique<NewsState>(&store);
        qml::provide(&engine, state.get());
        qml::provide(&engine, new I18nQml(&engine));
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent c(&engine);
        // The "other" item holds the initial focus, so the ticker has it only when a test gives
        // it, and Tab has a place to start from.
        c.setData(QStringLiteral(R"(
import QtQuick
import Vesko.State
import Vesko.News
Item {
    width: 1000; height: 200
    property int chosen: 0
    Item { objectName: "other"; width: 10; height: 10; activeFocusOnTab: true; focus: true }
    NewsTicker {
        objectName: "ticker"
        y: 100; width: 1000
        appState: AppState
        interactive: %1
        strength: %2
        onChosen: parent.chosen++
    }
})")
                      .arg(interactive ? u"true"_s : u"false"_s, interactive ? u"1.0"_s : u"0.9"_s)
                      .toUtf8(),
                  QUrl::fromLocalFile(QDir::tempPath() + u"/ticker_scene.qml"_s));
        root = qobject_cast<QQuickItem *>(c.create());
        // A constructor cannot return a failure, so the error is recorded here and root stays null
        // for the test's own ASSERT_TRUE to stop on.
        if (!root) {
            ADD_FAILURE() << c.errorString().toStdString();
            return;
        }
        root->setParentItem(window.contentItem());
        ticker = root->findChild<QQuickItem *>(u"ticker"_s);
        window.resize(1000, 200);
        window.show();
    }
    // setParentItem sets only the visual parent, so the created root is still owned here. It is
    // deleted before the members, while window, engine and state are alive.
    ~Scene() { delete root; }
    QString lineText() const { return root->findChild<QQuickItem *>(u"tickerLine"_s)->property("text").toString(); }
    qreal lineX() const { return root->findChild<QQuickItem *>(u"tickerLine"_s)->x(); }
};

} // namespace

TEST(NewsTicker, WaitsForNewsThenShowsThemAndMoves)
{
    Scene s(true);
    ASSERT_TRUE(s.root);
    EXPECT_EQ(s.ticker->height(), 46);
    EXPECT_EQ(s.lineText(), u"Новости загружаются…"_s);
    s.state->setNews({{u"Headline one"_s, 0}});
    EXPECT_TRUE(s.lineText().contains(u"Headline one"_s));
    // The frame clock moves it to the left.
    EXPECT_TRUE(testutil::waitFor([&] { return s.lineX() < -5; }, std::chrono::seconds(10))) << s.lineX();
}

TEST(NewsTicker, OnTheHomeScreenItTakesTheFocusAndReportsOk)
{
    Scene s(true);
    ASSERT_TRUE(s.root);
    // The focus line is recognised by its height of 3, so a change of that height in the QML must
    // be made here too.
    QQuickItem *focusLine = nullptr;
    for (QQuickItem *child : s.ticker->childItems())
        if (child->height() == 3)
            focusLine = child;
    ASSERT_TRUE(focusLine);
    EXPECT_FALSE(focusLine->isVisible());
    s.ticker->forceActiveFocus();
    ASSERT_TRUE(s.ticker->hasActiveFocus());
    EXPECT_TRUE(focusLine->isVisible());
    QTest::keyClick(&s.window, Qt::Key_Return);
    EXPECT_EQ(s.root->property("chosen").toInt(), 1);

    // With the home screen's hook installed, OK opens the list for the state.
    QObject *context = nullptr;
    AppState *asked = nullptr;
    // The hook is static and captures locals by reference, so it must be cleared before they go
    // out of scope.
    NewsTickerLine::setListHook([&](QObject *c, AppState *state) {
        context = c;
        asked = state;
    });
    QTest::keyClick(&s.window, Qt::Key_Return);
    NewsTickerLine::setListHook({});
    EXPECT_EQ(context, s.ticker);
    EXPECT_EQ(asked, s.state.get());
    // The signal is emitted with a hook installed as well, so the count goes from 1 to 2.
    EXPECT_EQ(s.root->property("chosen").toInt(), 2);
}

TEST(NewsTicker, OverThePlayerItIsNeverFocused)
{
    Scene s(false);
    ASSERT_TRUE(s.root);
    EXPECT_FALSE(s.ticker->activeFocusOnTab());
    bool opened = false;
    NewsTickerLine::setListHook([&](QObject *, AppState *) { opened = true; });
    // Tab starts from the "other" item; the Return after it must reach neither the signal nor the
    // hook.
    QTest::keyClick(&s.window, Qt::Key_Tab);
    EXPECT_FALSE(s.ticker->hasActiveFocus());
    QTest::keyClick(&s.window, Qt::Key_Return);
    NewsTickerLine::setListHook({});
    EXPECT_EQ(s.root->property("chosen").toInt(), 0);
    EXPECT_FALSE(opened);
    EXPECT_NEAR(s.ticker->property("strength").toReal(), 0.9, 1e-9);
}
