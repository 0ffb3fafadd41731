// The player page end to end: real libmpv drawing into the page's video surface in an OpenGL
// window, live channels served by a loopback HTTP server (a real MPEG-TS stream, an address that
// answers 404 and one that never answers). The test program runs offscreen, where there is no
// OpenGL, so each test starts this program again under Xvfb and checks the outcome there.

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include "platform/media_player.h"
#include "platform/video_surface.h"
#include "player/player_controller.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/qt_print.h"
#include "support/wait_for.h"
#include "support/xvfb_child.h"
#include "player_page_run.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using namespace playertest;
using testutil::HttpResponse;
using testutil::waitFor;

namespace {

// A 20-second MPEG-TS stream with a moving picture and a tone.
QString transportStream()
{
    return mediatest::make(u"live_20.ts"_s,
                           {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x240:rate=25:duration=20"_s, u"-f"_s,
                            u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=20"_s, u"-c:v"_s, u"mpeg2video"_s,
                            u"-q:v"_s, u"5"_s, u"-c:a"_s, u"mp2"_s, u"-f"_s, u"mpegts"_s});
}

player::Deps realDeps()
{
    player::Deps d = player::defaultDeps();
    // The silent address holds the test for the watchdog's whole period.
    d.startWatchdog = 3s;
    d.setFullScreen = [](bool) {};
    return d;
}

} // namespace

TEST(PlayerLive, FallsBackToTheAddressThatPlaysAndMarksDeadChannels)
{
    RUN_UNDER_XVFB();
    const QString ts = transportStream();
    ASSERT_FALSE(ts.isEmpty());
    testutil::HttpServer server;
    server.route(u"/dead"_s, HttpResponse::error(404));
    server.route(u"/gone"_s, HttpResponse::error(404));
    server.route(u"/silent"_s, HttpResponse::silent());
    server.route(u"/live.ts"_s, HttpResponse::text(mediatest::readAll(ts), 200, "video/mp2t"));

    testutil::useSoftwareOpenGl();
    const QString options =
        u"#EXTVLCOPT:http-user-agent=VeskoTest/1.0\n#EXTVLCOPT:http-referrer=http://ref.example/\n"_s;
    PageRun run({{u"Fallback Test"_s, server.url(u"/dead"_s), options},
                 {u"Fallback Test"_s, server.url(u"/silent"_s), {}},
                 {u"Fallback Test"_s, server.url(u"/live.ts"_s), {}},
                 {u"Dead Test"_s, server.url(u"/gone"_s), {}}},
                {}, realDeps());
    ASSERT_EQ(run.window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    ASSERT_EQ(run.state()->channelCount(), 2);

    ASSERT_TRUE(run.openLive(u"__all__"_s, 0));
    PlayerController *ctl = run.controller();
    ASSERT_TRUE(ctl);
    ASSERT_EQ(ctl->channelList().first().urls.size(), 3);
    QStringList toasts;
    QObject::connect(ctl, &PlayerController::toastChanged, [&] {
        if (!ctl->toastText().isEmpty())
            toasts << ctl->toastText();
    });

    ASSERT_TRUE(waitFor([&] { return ctl->started(); }, 60s)) << toasts.join(u" | "_s).toStdString();
    EXPECT_EQ(toasts, (QStringList{u"Пробую запасной адрес (2 из 3)"_s, u"Пробую запасной адрес (3 из 3)"_s}));
    EXPECT_FALSE(run.state()->isDead(u"Fallback Test"_s));
    EXPECT_TRUE(ctl->error().isEmpty());
    EXPECT_EQ(server.count(u"/dead"_s), 1);
    EXPECT_EQ(server.count(u"/silent"_s), 1);

    // The stream was asked for with the channel's own headers.
    bool sawLive = false;
    for (const testutil::HttpRequest &r : server.requests()) {
        if (r.path != u"/live.ts" && r.path != u"/dead")
            continue;
        sawLive = sawLive || r.path == u"/live.ts";
        EXPECT_EQ(r.header("User-Agent"), "VeskoTest/1.0") << r.path.toStdString();
        EXPECT_EQ(r.header("Referer"), "http://ref.example/") << r.path.toStdString();
    }
    EXPECT_TRUE(sawLive);

    // The page's surface draws the picture.
    auto *surface = qobject_cast<media::VideoSurface *>(run.find(u"video"_s));
    ASSERT_TRUE(surface);
    auto *mpv = qobject_cast<media::MpvPlayer *>(ctl->player());
    ASSERT_TRUE(mpv);
    EXPECT_EQ(surface->player(), mpv);
    ASSERT_TRUE(waitFor([&] { return mpv->videoWidth() == 320; }, 30s));
    const quint64 frames = surface->framesRendered();
    EXPECT_TRUE(waitFor([&] { return surface->framesRendered() > frames + 5; }, 30s));
    // The engine runs with the page's configuration.
    EXPECT_EQ(testutil::await(mpv->getProp(u"demuxer-max-bytes"_s)).toLongLong(), 50331648);
    EXPECT_EQ(testutil::await(mpv->getProp(u"network-timeout"_s)).toDouble(), 15.0);
    EXPECT_EQ(testutil::await(mpv->getProp(u"demuxer-readahead-secs"_s)).toDouble(), 20.0);

    // A channel whose only address is gone is marked dead and says so.
    run.key(Qt::Key_Down);
    ASSERT_EQ(ctl->channelName(), u"Dead Test");
    ASSERT_TRUE(waitFor([&] { return run.state()->isDead(u"Dead Test"_s); }, 30s));
    EXPECT_EQ(ctl->error(), u"Канал сейчас не работает.\n▲ ▼ — другой канал");
    EXPECT_TRUE(run.find(u"errorBox"_s)->isVisible());
    EXPECT_EQ(server.count(u"/gone"_s), 1);

    // Back leaves; the player goes with the page.
    QPointer<media::MpvPlayer> gone = mpv;
    run.key(Qt::Key_Back);
    EXPECT_EQ(run.nav()->depth(), 1);
    EXPECT_TRUE(waitFor([&] { return gone.isNull(); }));
    run.app.reset();
    EXPECT_TRUE(media::waitForDisposals(60000));
}
