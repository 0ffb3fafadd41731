// From the TV page to the picture and back, the way a person with a remote goes: the real
// interface (the composition root with its own player services, real libmpv in the page's video
// surface) on a cached playlist whose channels live on a loopback HTTP server. The test program
// runs offscreen, where there is no OpenGL, so the test starts this program again under Xvfb and
// checks the outcome there.

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "app/application.h"
#include "core/channels/update.h"
#include "core/epg.h"
#include "core/json.h"
#include "core/radio.h"
#include "platform/media_player.h"
#include "platform/video_surface.h"
#include "player/player_controller.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/quick_items.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/qt_print.h"
#include "support/wait_for.h"
#include "support/xvfb_child.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::waitFor;

namespace {

// A 30-second MPEG-TS stream with a moving picture and a tone.
QString transportStream()
{
    return mediatest::make(u"e2e_30.ts"_s,
                           {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x240:rate=25:duration=30"_s, u"-f"_s,
                            u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=30"_s, u"-c:v"_s, u"mpeg2video"_s,
                            u"-q:v"_s, u"5"_s, u"-c:a"_s, u"mp2"_s, u"-f"_s, u"mpegts"_s});
}

// Share of pixels in `rect` that are clearly not black.
double litShare(const QImage &img, const QRect &rect)
{
    qint64 lit = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            lit += (c.red() + c.green() + c.blue()) > 60;
            ++all;
        }
    }
    return all ? double(lit) / double(all) : 0;
}

// The whole program as the host starts it, on a data directory with a cached playlist. The
// player page gets the composition root's own services: the real player, the real timers.
struct Ui {
    QTemporaryDir dir;
    QQuickWindow window;
    std::unique_ptr<Application> app;

    // Without a playlist the program starts as it does the first time: no channels, no sources.
    explicit Ui(const QByteArray &playlist)
    {
        Json settings = {{"lang", "ru"},
                         {"lang_set", true},
                         {"intro_ok", true},
                         {"auto_update_h", 0},
                         {"resume_tv", false},
                         {"news_on", false},
                         {"epg_time", QDateTime::currentSecsSinceEpoch()}};
        if (!playlist.isEmpty()) {
            settings["sources"] = {"http://127.0.0.1:9/list.m3u"};
            write(u"playlist_tv.m3u8"_s, playlist);
        }
        write(u"settings.json"_s, QByteArray::fromStdString(settings.dump()));
        window.resize(1280, 720);
        app =
            std::make_unique<Application>(&window, QStringList{u"vesko_tv"_s}, Application::Options{dir.path(), false});
        if (!app->start().isEmpty()) {
            ADD_FAILURE() << "the interface did not start";
            return;
        }
        window.show();
        // No guide download: the test has no guide to offer.
        epgEnv().defaultSources.clear();
        app->state()->init();
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << name.toStdString();
    }

    Navigator *nav() const { return app->shell()->navigator(); }
    QString focused() const { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); }
    QQuickItem *find(const QString &name) const { return testutil::findItem(window.contentItem(), name); }
    PlayerController *player() const
    {
        Route *top = nav()->topRoute();
        return top ? top->findChild<PlayerController *>() : nullptr;
    }
    // A press and a release, as the remote sends them.
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    // The next frames are on the screen (the views have laid out what the last key changed).
    bool drawn(int frames = 2)
    {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.update();
        return waitFor([&] { return swapped.count() >= frames; }, 20s);
    }
};

const QByteArray kUserAgent = "VeskoE2E/2.0 (remote)";
const QByteArray kReferer = "http://referer.example/tv/";

} // namespace

TEST(TvEndToEnd, FromACardToThePictureFallbacksADeadChannelAndTheChannelsHeaders)
{
    RUN_UNDER_XVFB();
    const QString ts = transportStream();
    ASSERT_FALSE(ts.isEmpty());
    const QByteArray stream = mediatest::readAll(ts);
    testutil::HttpServer server;
    server.route(u"/first-404"_s, HttpResponse::error(404));
    server.route(u"/silent"_s, HttpResponse::silent());
    server.route(u"/live.ts"_s, HttpResponse::text(stream, 200, "video/mp2t"));
    server.route(u"/gone"_s, HttpResponse::error(404));
    server.route(u"/headers.ts"_s, HttpResponse::text(stream, 200, "video/mp2t"));

    testutil::useSoftwareOpenGl();
    // Three entries of one name are one channel with two fallback addresses. All three channels
    // are in the popular group, in this order.
    const QByteArray playlist =
        "#EXTM3U\n"
        "#EXTINF:-1 tvg-logo=\"http://127.0.0.1:9/a.png\" group-title=\"General\",Fallback Test\n"
        + server.url(u"/first-404"_s).toUtf8()
        + "\n"
          "#EXTINF:-1 tvg-logo=\"http://127.0.0.1:9/a.png\" group-title=\"General\",Fallback Test\n"
        + server.url(u"/silent"_s).toUtf8()
        + "\n"
          "#EXTINF:-1 tvg-logo=\"http://127.0.0.1:9/a.png\" group-title=\"General\",Fallback Test\n"
        + server.url(u"/live.ts"_s).toUtf8()
        + "\n"
          "#EXTINF:-1 tvg-logo=\"http://127.0.0.1:9/b.png\" group-title=\"General\",Dead Test\n"
        + server.url(u"/gone"_s).toUtf8()
        + "\n"
          "#EXTINF:-1 tvg-logo=\"http://127.0.0.1:9/c.png\" group-title=\"General\",Headers Test\n"
          "#EXTVLCOPT:http-user-agent="
        + kUserAgent + "\n#EXTVLCOPT:http-referrer=" + kReferer + "\n" + server.url(u"/headers.ts"_s).toUtf8() + "\n";
    Ui ui(playlist);
    ASSERT_EQ(ui.window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    ASSERT_TRUE(waitFor([&] { return ui.app->state()->ready() && ui.app->state()->channelCount() == 3; }, 30s));
    ASSERT_TRUE(waitFor([&] { return ui.focused() == u"section0"; }, 30s)) << ui.focused().toStdString();
    ASSERT_TRUE(ui.drawn());

    // Down into the page (the selected group's row), Right into the grid, OK on the first card.
    ui.key(Qt::Key_Down);
    ASSERT_EQ(ui.focused(), u"group:Популярные");
    ui.key(Qt::Key_Right);
    ASSERT_EQ(ui.focused(), u"card0");
    ui.key(Qt::Key_Return);
    ASSERT_EQ(ui.nav()->depth(), 2);
    PlayerController *ctl = ui.player();
    ASSERT_TRUE(ctl);
    ASSERT_EQ(ctl->channelName(), u"Fallback Test");
    ASSERT_EQ(ctl->channelList().first().urls.size(), 3);
    QStringList toasts;
    QObject::connect(ctl, &PlayerController::toastChanged, ctl, [&] {
        if (!ctl->toastText().isEmpty())
            toasts << ctl->toastText();
    });

    // The 404 and the silent address (the player's own watchdog or network time-out) give way
    // to the stream that plays.
    ASSERT_TRUE(waitFor([&] { return ctl->started(); }, 120s)) << toasts.join(u" | "_s).toStdString();
    EXPECT_EQ(toasts, (QStringList{u"Пробую запасной адрес (2 из 3)"_s, u"Пробую запасной адрес (3 из 3)"_s}));
    EXPECT_EQ(server.count(u"/first-404"_s), 1);
    EXPECT_EQ(server.count(u"/silent"_s), 1);
    EXPECT_FALSE(ui.app->state()->isDead(u"Fallback Test"_s));

    // The page's surface draws the moving picture: frames keep coming, and the window read back
    // shows it (a 4:3 picture fitted in the middle, above the information box).
    auto *surface = qobject_cast<media::VideoSurface *>(ui.find(u"video"_s));
    ASSERT_TRUE(surface);
    auto *mpv = qobject_cast<media::MpvPlayer *>(ctl->player());
    ASSERT_TRUE(mpv);
    EXPECT_EQ(surface->player(), mpv);
    ASSERT_TRUE(waitFor([&] { return mpv->videoWidth() == 320; }, 30s));
    const quint64 frames = surface->framesRendered();
    ASSERT_TRUE(waitFor([&] { return surface->framesRendered() > frames + 5; }, 30s));
    const QImage shot = ui.window.grabWindow();
    ASSERT_FALSE(shot.isNull());
    const double scale = shot.width() / 1280.0;
    const QRect middle(int(220 * scale), int(180 * scale), int(840 * scale), int(230 * scale));
    EXPECT_GT(litShare(shot, middle), 0.3);
    // The sides outside the picture stay black.
    EXPECT_LT(litShare(shot, QRect(0, int(200 * scale), int(140 * scale), int(200 * scale))), 0.05);

    // Down zaps to the next channel; its only address fails and it is marked dead. What the
    // player reports meanwhile goes into the failure message.
    QStringList reports;
    QObject::connect(mpv, &media::Player::positionChanged, ctl,
                     [&](qint64 ms) { reports << u"position %1"_s.arg(ms); });
    QObject::connect(mpv, &media::Player::videoWidthChanged, ctl, [&](int w) { reports << u"width %1"_s.arg(w); });
    QObject::connect(mpv, &media::Player::errorOccurred, ctl, [&](const QString &e) { reports << u"error "_s + e; });
    ui.key(Qt::Key_Down);
    ASSERT_EQ(ctl->channelName(), u"Dead Test");
    ASSERT_TRUE(waitFor([&] { return ui.app->state()->isDead(u"Dead Test"_s); }, 60s))
        << "started " << ctl->started() << ", failed " << ctl->failed() << ", requests " << server.count(u"/gone"_s)
        << "; reports: " << reports.mid(0, 20).join(u", "_s).toStdString();
    EXPECT_EQ(ctl->error(), u"Канал сейчас не работает.\n▲ ▼ — другой канал");
    EXPECT_EQ(server.count(u"/gone"_s), 1);

    // Back closes the player; its libmpv core goes with it. The grid shows the dead channel
    // dimmed and the live one as it was.
    QPointer<media::MpvPlayer> gone = mpv;
    ui.key(Qt::Key_Back);
    ASSERT_EQ(ui.nav()->depth(), 1);
    EXPECT_TRUE(waitFor([&] { return gone.isNull(); }, 30s));
    ASSERT_TRUE(ui.drawn());
    EXPECT_EQ(ui.focused(), u"card0");
    QQuickItem *deadCard = ui.find(u"card1"_s);
    ASSERT_TRUE(deadCard);
    EXPECT_DOUBLE_EQ(deadCard->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(ui.find(u"card0"_s)->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(ui.find(u"card2"_s)->opacity(), 1.0);

    // Past the dead card to the channel with its own headers: OK, it plays.
    ui.key(Qt::Key_Right);
    ui.key(Qt::Key_Right);
    ASSERT_EQ(ui.focused(), u"card2");
    ui.key(Qt::Key_Return);
    ASSERT_EQ(ui.nav()->depth(), 2);
    ctl = ui.player();
    ASSERT_TRUE(ctl);
    ASSERT_EQ(ctl->channelName(), u"Headers Test");
    ASSERT_TRUE(waitFor([&] { return ctl->started(); }, 60s)) << ctl->error().toStdString();
    ASSERT_GE(server.count(u"/headers.ts"_s), 1);

    // The server saw the playlist's user agent and referer on that channel only; the others went
    // out with the default user agent and no referer.
    for (const testutil::HttpRequest &r : server.requests()) {
        if (r.path == u"/headers.ts") {
            EXPECT_EQ(r.header("User-Agent"), kUserAgent);
            EXPECT_EQ(r.header("Referer"), kReferer);
        } else {
            EXPECT_EQ(r.header("User-Agent"), "VLC/3.0.20 LibVLC/3.0.20") << r.path.toStdString();
            EXPECT_FALSE(r.hasHeader("Referer")) << r.path.toStdString();
        }
    }

    // OK opens the channel panel; Up leads out of its list to the buttons above it. The favourite
    // button's message shows over the video beside the panel, not under the panel.
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.focused() == u"row2"; })) << ui.focused().toStdString();
    for (int i = 0; i < 6 && !ui.focused().endsWith(u"Button"); ++i)
        ui.key(Qt::Key_Up);
    if (ui.focused() == u"programmeButton")
        ui.key(Qt::Key_Left);
    ASSERT_EQ(ui.focused(), u"favButton");
    ui.key(Qt::Key_Return);
    EXPECT_EQ(ui.app->state()->favorites(), QStringList{u"Headers Test"_s});
    QQuickItem *toast = ui.find(u"toastBox"_s);
    QQuickItem *panel = ui.find(u"channelPanel"_s);
    ASSERT_TRUE(toast && panel);
    ASSERT_TRUE(toast->isVisible());
    EXPECT_GE(toast->mapToScene(QPointF(0, 0)).x(), panel->mapToScene(QPointF(panel->width(), 0)).x());

    // Back closes the panel, then the player.
    ui.key(Qt::Key_Back);
    EXPECT_EQ(ui.nav()->depth(), 2);
    EXPECT_FALSE(ctl->panelOpen());
    ui.key(Qt::Key_Back);
    EXPECT_EQ(ui.nav()->depth(), 1);
    EXPECT_EQ(ui.focused(), u"card2");
    ui.app.reset();
    EXPECT_TRUE(media::waitForDisposals(60000));
}

TEST(TvEndToEnd, TheTestPlaylistFromAnEmptyStartLeavesTheArrowsOnThePage)
{
    // The index's three lists with two channels each; every address answers the liveness check.
    testutil::HttpServer server;
    const auto list = [&](const QByteArray &a, const QByteArray &b) {
        QByteArray out = "#EXTM3U\n";
        for (const QByteArray &name : {a, b})
            out += "#EXTINF:-1 group-title=\"General\"," + name + "\n" + server.url(u"/"_s).toUtf8() + name + "\n";
        return out;
    };
    server.route(u"/iptv/countries/ua.m3u"_s, HttpResponse::text(list("One", "Two")));
    server.route(u"/iptv/languages/ukr.m3u"_s, HttpResponse::text(list("Three", "Four")));
    server.route(u"/iptv/index.m3u"_s, HttpResponse::text(list("Five", "Six")));
    for (const char *name : {"One", "Two", "Three", "Four", "Five", "Six"})
        server.route(u"/"_s + QLatin1String(name), HttpResponse::text("not empty", 200, "video/mp2t"));
    // The radio list that the switch reloads comes from the same server (nothing there).
    server.handle([](const testutil::HttpRequest &) { return std::optional(HttpResponse::json("[]")); });
    const UpdateConfig savedUpdate = updateConfig();
    const radio::Directory savedRadio = radio::directory();
    updateConfig().indexHost = server.url();
    radio::directory().mirrors = {server.url()};
    {
        Ui ui({});
        ASSERT_TRUE(waitFor([&] { return ui.app->state()->ready() && ui.focused() == u"section0"; }, 30s));
        ASSERT_TRUE(ui.drawn());
        ui.key(Qt::Key_Down);
        ASSERT_EQ(ui.focused(), u"enableTest");
        ui.key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !ui.app->state()->updating() && ui.app->state()->channelCount() == 6; }, 60s))
            << ui.app->state()->status().toStdString();
        // The panel and its button went with the channels' arrival; the focus is on the selected
        // group's row, and the arrows lead on from there.
        ASSERT_TRUE(waitFor([&] { return ui.focused() == u"group:Популярные"; })) << ui.focused().toStdString();
        ui.key(Qt::Key_Right);
        EXPECT_EQ(ui.focused(), u"card0");
        ui.key(Qt::Key_Right);
        EXPECT_EQ(ui.focused(), u"card1");
    }
    updateConfig() = savedUpdate;
    radio::directory() = savedRadio;
}
