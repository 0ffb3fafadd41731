// The TV page inside the real interface, driven by keys: the group column, the channel grid, the
// player opened on a card (a stand-in page takes the player's place), the empty texts and the
// no-channels panel during an update, and the reopening of the last channel at start.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "app/application.h"
#include "core/channels/update.h"
#include "core/epg.h"
#include "core/radio.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/quick_items.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"
#include "tv/tv_controller.h"

using testutil::waitFor;
using namespace Qt::Literals::StringLiterals;
using namespace vesko;

namespace {

// The player's contract: a page made with the group key and the index.
const char kStandInPlayer[] = R"(
import QtQuick
import Vesko.Shell
Route {
    objectName: "standInPlayer"
    page: true
    required property string groupKey
    required property int index
    Tile { objectName: "playerTile"; width: 100; height: 100; autofocus: true }
}
)";

// Ten popular channels (two full rows of four and two more), three news channels, one sports
// channel; nothing recent, no favourites. Every logo is a loopback address that refuses, so the
// channel catalogue fills in none from the internet.
QByteArray playlist()
{
    QByteArray out = "#EXTM3U\n";
    auto add = [&](const QByteArray &name, const QByteArray &group) {
        out += "#EXTINF:-1 tvg-logo=\"http://127.0.0.1:9/logo.png\" group-title=\"" + group + "\"," + name
               + "\nhttp://127.0.0.1:9/" + name.toHex() + "\n";
    };
    for (int i = 1; i <= 10; ++i)
        add("Pop " + QByteArray::number(i), "General");
    add("News A", "News");
    add("News B", "News");
    add("News C", "News");
    add("Sport A", "Sport");
    return out;
}

// The real interface on an offscreen window, started on its own data directory.
struct TvRun {
    QTemporaryDir dir;
    QTemporaryDir pages;
    QQuickWindow window;
    std::unique_ptr<Application> app;

    // `settings` are merged over a base that keeps the run on this machine.
    explicit TvRun(const QByteArray &settings, bool withPlaylist = true, const QByteArray &guide = {})
    {
        Json s = Json::parse(R"({"lang":"ru","lang_set":true,"intro_ok":true,"auto_update_h":0,"resume_tv":false,
                                 "news_on":false,"sources":["http://127.0.0.1:9/list.m3u"]})");
        s.update(Json::parse(settings.toStdString()));
        write(dir.path() + u"/settings.json"_s, QByteArray::fromStdString(s.dump()));
        if (withPlaylist)
            write(dir.path() + u"/playlist_tv.m3u8"_s, playlist());
        if (!guide.isEmpty())
            write(dir.path() + u"/epg.json"_s, guide);
        write(pages.path() + u"/PlayerPage.qml"_s, kStandInPlayer);
        window.resize(1280, 720);
        app =
            std::make_unique<Application>(&window, QStringList{u"vesko_tv"_s}, Application::Options{dir.path(), false});
        if (!app->start().isEmpty()) {
            ADD_FAILURE() << "the interface did not start";
            return;
        }
        window.show();
        waitFor([&] { return nav() && nav()->depth() == 1; });
        if (!controller()) {
            ADD_FAILURE() << "no TV page";
            return;
        }
        controller()->setPlayerPage(QUrl::fromLocalFile(pages.path() + u"/PlayerPage.qml"_s));
        vesko::epgEnv().defaultSources.clear();
        app->state()->init();
        waitFor([&] { return app->state()->ready(); });
    }
    // The home screen's main view up and drawn, with the focus on the TV section's button.
    bool atHome()
    {
        if (!waitFor([&] { return focusedName() == u"section0"; }))
            return false;
        // Views make their delegates when they are laid out, before a frame is drawn.
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.update();
        return waitFor([&] { return frames.count() >= 1; });
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
    }

    Navigator *nav() const { return app->shell()->navigator(); }
    QString focusedName() const
    {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString();
    }
    QQuickItem *find(const QString &name) const { return testutil::findItem(app->rootItem(), name); }
    TvController *controller() const
    {
        QQuickItem *page = find(u"tvPage"_s);
        return page ? page->findChild<TvController *>() : nullptr;
    }
    QQuickItem *grid() const { return find(u"grid"_s); }
    int gridIndex() const { return grid()->property("currentIndex").toInt(); }
    bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    QString text(const QString &name) const { return find(name)->property("text").toString(); }
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
};

const QString kHint = u"Здесь будут любимые каналы.\nВо время просмотра нажмите ОК → ❤"_s;

} // namespace

TEST(TvPage, FocusOnAGroupRowSelectsIt)
{
    TvRun ui(R"({"last_group":"Популярные"})");
    ASSERT_TRUE(ui.controller());
    ASSERT_TRUE(ui.atHome());
    ASSERT_EQ(ui.controller()->selected(), u"Популярные");
    struct Step {
        int key;
        const char *focused;
        const char *selected;
    };
    // Rows: favourites (always), popular, news, sport, all channels.
    const Step steps[] = {
        {Qt::Key_Down, "group:Популярные", "Популярные"}, // entered at the selected row
        {Qt::Key_Down, "group:Новостные", "Новостные"},
        {Qt::Key_Down, "group:Спортивные", "Спортивные"},
        {Qt::Key_Up, "group:Новостные", "Новостные"},
        {Qt::Key_Up, "group:Популярные", "Популярные"},
        {Qt::Key_Up, "group:__fav__", "__fav__"},
        {Qt::Key_Up, "section0", "__fav__"}, // out of the top row to the section buttons
    };
    for (const Step &st : steps) {
        ui.key(st.key);
        EXPECT_EQ(ui.focusedName(), QString::fromUtf8(st.focused));
        EXPECT_EQ(ui.controller()->selected(), QString::fromUtf8(st.selected));
        EXPECT_EQ(ui.app->store()->getText(keys::lastGroup), QString::fromUtf8(st.selected));
        EXPECT_EQ(ui.controller()->channels()->groupKey(), QString::fromUtf8(st.selected));
    }
    // Favourites are empty: the hint in place of the grid, not the no-channels panel.
    EXPECT_FALSE(ui.shown(u"grid"_s));
    EXPECT_FALSE(ui.shown(u"noChannels"_s));
    ASSERT_TRUE(ui.shown(u"emptyText"_s));
    EXPECT_EQ(ui.text(u"emptyText"_s), kHint);
    // OK on a row selects it as well.
    ui.key(Qt::Key_Down);
    ui.key(Qt::Key_Down);
    ASSERT_EQ(ui.focusedName(), u"group:Популярные");
    ui.key(Qt::Key_Return);
    EXPECT_EQ(ui.controller()->selected(), u"Популярные");
    EXPECT_TRUE(ui.shown(u"grid"_s));
    EXPECT_FALSE(ui.shown(u"emptyText"_s));
}

TEST(TvPage, ArrowsMoveInTheGridAndOkOpensThePlayer)
{
    TvRun ui(R"({"last_group":"Популярные"})");
    ASSERT_TRUE(ui.controller());
    ASSERT_TRUE(ui.atHome());
    ui.key(Qt::Key_Down);
    ASSERT_EQ(ui.focusedName(), u"group:Популярные");
    const int columns = ui.grid()->property("columns").toInt();
    ASSERT_EQ(columns, 4) << "the layout this test walks";
    struct Step {
        int key;
        const char *focused;
        int index;
    };
    const Step steps[] = {
        {Qt::Key_Right, "card0", 0}, // into the grid at its current index
        {Qt::Key_Right, "card1", 1}, {Qt::Key_Down, "card5", 5},
        {Qt::Key_Down, "card9", 9},  {Qt::Key_Down, "card9", 9}, // the last row: nothing below
        {Qt::Key_Up, "card5", 5},    {Qt::Key_Left, "card4", 4},
    };
    for (const Step &st : steps) {
        ui.key(st.key);
        EXPECT_EQ(ui.focusedName(), QString::fromUtf8(st.focused));
        EXPECT_EQ(ui.gridIndex(), st.index);
    }

    // OK: the player page with the group and the position; the group is stored first.
    ui.app->store()->set(keys::lastGroup, "__all__");
    ui.key(Qt::Key_Return);
    ASSERT_EQ(ui.nav()->depth(), 2);
    Route *player = ui.nav()->topRoute();
    EXPECT_EQ(player->objectName(), u"standInPlayer");
    EXPECT_EQ(player->property("groupKey").toString(), u"Популярные");
    EXPECT_EQ(player->property("index").toInt(), 4);
    EXPECT_EQ(ui.app->store()->getText(keys::lastGroup), u"Популярные");
    // Closing it returns to the card.
    ui.key(Qt::Key_Back);
    ASSERT_EQ(ui.nav()->depth(), 1);
    EXPECT_EQ(ui.focusedName(), u"card4");
}

TEST(TvPage, CardsShowTheirChannel)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The guide cache has Pop 1 on air now and Pop 2 only later.
    const QByteArray guide = "{\"Pop 1\":[[" + QByteArray::number(now - 600) + "," + QByteArray::number(now + 600)
                             + ",\"Вечерние новости\",\"\"]],\"Pop 2\":[[" + QByteArray::number(now + 3600) + ","
                             + QByteArray::number(now + 7200) + ",\"Позже\",\"\"]]}";
    TvRun ui(R"({"last_group":"Популярные","favorites":["Pop 2"],"epg_time":)" + QByteArray::number(now) + "}",
             /*withPlaylist=*/true, guide);
    ASSERT_TRUE(ui.controller());
    ASSERT_TRUE(ui.atHome());
    ASSERT_TRUE(waitFor([&] { return !ui.app->state()->epg().isEmpty(); }));
    auto part = [&](int card, const QString &name) {
        return ui.find(u"card%1"_s.arg(card))->findChild<QQuickItem *>(name);
    };
    struct Case {
        int card;
        const char *name;
        bool heart;
        const char *now;
    };
    const Case cases[] = {
        {0, "Pop 1", false, "Вечерние новости"},
        {1, "Pop 2", true, ""}, // nothing on air: a blank line
        {2, "Pop 3", false, ""},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(part(c.card, u"name"_s)) << c.card;
        EXPECT_EQ(part(c.card, u"name"_s)->property("text").toString(), QString::fromUtf8(c.name));
        EXPECT_EQ(part(c.card, u"heart"_s)->isVisible(), c.heart) << c.name;
        EXPECT_EQ(part(c.card, u"now"_s)->property("text").toString(), QString::fromUtf8(c.now)) << c.name;
        EXPECT_EQ(part(c.card, u"now"_s)->height(), part(0, u"now"_s)->height()) << c.name << ": the line stays";
        // The logo's address refuses: the television glyph.
        EXPECT_TRUE(waitFor([&] { return part(c.card, u"logo"_s)->property("showsFallback").toBool(); })) << c.name;
        EXPECT_EQ(ui.find(u"card%1"_s.arg(c.card))->opacity(), 1.0) << c.name;
    }
    // A channel that failed to play in this run is dimmed.
    ui.app->state()->markDead(u"Pop 2"_s);
    EXPECT_DOUBLE_EQ(ui.find(u"card1"_s)->opacity(), 0.4);
    EXPECT_EQ(ui.find(u"card0"_s)->opacity(), 1.0);
}

TEST(TvPage, EachGroupKeepsItsPosition)
{
    TvRun ui(R"({"last_group":"Популярные"})");
    ASSERT_TRUE(ui.controller());
    ASSERT_TRUE(ui.atHome());
    ui.key(Qt::Key_Down);
    for (int k : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right})
        ui.key(k);
    ASSERT_EQ(ui.focusedName(), u"card9");
    auto contentY = [&] { return ui.grid()->property("contentY").toReal(); };
    const qreal top = ui.grid()->property("originY").toReal();
    const qreal scrolled = contentY();
    ASSERT_GT(scrolled, top + 1) << "the third row needs scrolling";
    // Out of the grid to the column, which is entered at the selected group: selecting it again
    // leaves the grid where it was.
    ui.key(Qt::Key_Left);
    ui.key(Qt::Key_Left);
    ASSERT_EQ(ui.focusedName(), u"group:Популярные");
    EXPECT_EQ(contentY(), scrolled);
    EXPECT_EQ(ui.gridIndex(), 8);

    ui.key(Qt::Key_Down);
    ASSERT_EQ(ui.controller()->selected(), u"Новостные");
    EXPECT_EQ(ui.gridIndex(), 0) << "a first visit starts at the top";
    EXPECT_EQ(contentY(), top);
    ui.key(Qt::Key_Right);
    ui.key(Qt::Key_Right);
    ASSERT_EQ(ui.focusedName(), u"card1");
    ui.key(Qt::Key_Left);
    ui.key(Qt::Key_Left);
    ui.key(Qt::Key_Up);
    ASSERT_EQ(ui.controller()->selected(), u"Популярные");
    EXPECT_EQ(ui.gridIndex(), 8) << "back where the person left the popular group";
    ui.key(Qt::Key_Right);
    EXPECT_EQ(ui.focusedName(), u"card8");
    QQuickItem *card = ui.window.activeFocusItem();
    const QRectF r = card->mapRectToItem(ui.grid(), QRectF(0, 0, card->width(), card->height()));
    EXPECT_GE(r.top(), -1.0);
    EXPECT_LE(r.bottom(), ui.grid()->height() + 1.0) << "the remembered card is in view";
}

TEST(TvPage, NoChannelsPanelFollowsTheUpdate)
{
    testutil::HttpServer server;
    // Every list and the radio directory answer 404 after a moment: the update fails.
    server.handle([](const testutil::HttpRequest &) {
        testutil::HttpResponse r = testutil::HttpResponse::text("gone", 404);
        r.headDelay = std::chrono::milliseconds(200);
        return std::optional(r);
    });
    const UpdateConfig savedUpdate = updateConfig();
    const radio::Directory savedRadio = radio::directory();
    updateConfig().indexHost = server.url();
    radio::directory().mirrors = {server.url()};
    {
        TvRun ui(R"({"sources":[]})", /*withPlaylist=*/false);
        ASSERT_TRUE(ui.controller());
        ASSERT_TRUE(ui.atHome());
        const QString none = u"Каналов нет.\nВключите тестовый плейлист или добавьте свой в Настройках."_s;
        ASSERT_TRUE(ui.shown(u"noChannels"_s));
        EXPECT_FALSE(ui.shown(u"grid"_s));
        EXPECT_EQ(ui.text(u"panelText"_s), none);
        EXPECT_TRUE(ui.shown(u"enableTest"_s));
        EXPECT_FALSE(ui.shown(u"updateNow"_s));

        // The panel has the page to itself: Down leads straight to its button.
        EXPECT_FALSE(ui.shown(u"groups"_s));
        ui.key(Qt::Key_Down);
        ASSERT_EQ(ui.focusedName(), u"enableTest");
        ui.key(Qt::Key_Return);
        ASSERT_TRUE(ui.app->state()->updating());
        EXPECT_TRUE(ui.app->state()->testOn());
        // While it runs: the progress in place of the text, and no buttons.
        EXPECT_EQ(ui.text(u"panelText"_s), ui.app->state()->status());
        EXPECT_FALSE(ui.app->state()->status().isEmpty());
        EXPECT_FALSE(ui.shown(u"enableTest"_s));
        EXPECT_FALSE(ui.shown(u"updateNow"_s));

        ASSERT_TRUE(waitFor([&] { return !ui.app->state()->updating(); }));
        EXPECT_EQ(ui.text(u"panelText"_s), none);
        EXPECT_FALSE(ui.shown(u"enableTest"_s));
        EXPECT_TRUE(ui.shown(u"updateNow"_s));

        // The focus stayed in the panel and moved to the button that appeared: OK runs it.
        ASSERT_EQ(ui.focusedName(), u"updateNow");
        ui.key(Qt::Key_Return);
        EXPECT_TRUE(ui.app->state()->updating());
        EXPECT_FALSE(ui.shown(u"updateNow"_s));
        // With no button to hold it, the arrows still lead out of the panel.
        ui.key(Qt::Key_Up);
        EXPECT_TRUE(ui.focusedName().startsWith(u"section")) << ui.focusedName().toStdString();
        ASSERT_TRUE(waitFor([&] { return !ui.app->state()->updating(); }));
        EXPECT_TRUE(ui.shown(u"updateNow"_s));
    }
    updateConfig() = savedUpdate;
    radio::directory() = savedRadio;
}

TEST(TvPage, UpdateProgressUnderTheGroupRows)
{
    testutil::HttpServer server;
    server.route(u"/list.m3u"_s, [](const testutil::HttpRequest &) {
        testutil::HttpResponse r = testutil::HttpResponse::text("gone", 404);
        r.headDelay = std::chrono::milliseconds(200);
        return r;
    });
    TvRun ui(R"({"last_group":"Популярные","sources":[")" + server.url(u"/list.m3u"_s).toUtf8() + R"("]})");
    ASSERT_TRUE(ui.controller());
    ASSERT_TRUE(ui.atHome());
    EXPECT_FALSE(ui.shown(u"status"_s));
    ui.app->state()->updateLists();
    ASSERT_TRUE(ui.app->state()->updating());
    ASSERT_TRUE(ui.shown(u"status"_s));
    EXPECT_FALSE(ui.app->state()->status().isEmpty());
    EXPECT_EQ(ui.text(u"status"_s), ui.app->state()->status());
    // Progress is not the grid's business: the cards stay as they were.
    EXPECT_TRUE(ui.shown(u"grid"_s));
    ASSERT_TRUE(waitFor([&] { return !ui.app->state()->updating(); }));
    EXPECT_FALSE(ui.shown(u"status"_s));
    EXPECT_TRUE(ui.shown(u"grid"_s));
}

TEST(TvPage, ResumesTheLastChannelAtStart)
{
    struct Case {
        const char *what;
        QByteArray settings;
        QString groupKey; // empty: the player does not open
        int index;
    };
    const Case cases[] = {
        {"in the last group", R"({"resume_tv":true,"last_channel":"News B","last_group":"Новостные"})", u"Новостные"_s,
         1},
        {"in all channels", R"({"resume_tv":true,"last_channel":"News B","last_group":"__all__"})", u"__all__"_s, 11},
        {"the last group lacks it: its own group",
         R"({"resume_tv":true,"last_channel":"Pop 3","last_group":"Новостные"})", u"Популярные"_s, 2},
        {"switched off", R"({"resume_tv":false,"last_channel":"News B","last_group":"Новостные"})", QString(), 0},
        {"a channel that is gone", R"({"resume_tv":true,"last_channel":"Gone","last_group":"Новостные"})", QString(),
         0},
    };
    for (const Case &c : cases) {
        TvRun ui(c.settings);
        ASSERT_TRUE(ui.controller()) << c.what;
        const QString lastGroup = ui.app->store()->getText(keys::lastGroup);
        // The reopening is tried once, after the first frame drawn after "ready".
        QSignalSpy frames(&ui.window, &QQuickWindow::frameSwapped);
        ui.window.update();
        ASSERT_TRUE(waitFor([&] { return frames.count() >= 2; })) << c.what;
        QCoreApplication::processEvents();
        if (c.groupKey.isEmpty()) {
            EXPECT_EQ(ui.nav()->depth(), 1) << c.what;
            continue;
        }
        ASSERT_EQ(ui.nav()->depth(), 2) << c.what;
        Route *player = ui.nav()->topRoute();
        EXPECT_EQ(player->property("groupKey").toString(), c.groupKey) << c.what;
        EXPECT_EQ(player->property("index").toInt(), c.index) << c.what;
        // Which group was last is the person's choice; the reopening does not change it.
        EXPECT_EQ(ui.app->store()->getText(keys::lastGroup), lastGroup) << c.what;
    }
}
