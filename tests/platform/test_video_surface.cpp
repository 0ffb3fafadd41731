// The video surface in a real OpenGL window (each test reruns itself under Xvfb).

#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include "support/media_fixtures.h"
#include "platform/media_player.h"
#include "platform/video_surface.h"
#include "support/wait_for.h"
#include "support/xvfb_child.h"

namespace media = vesko::media;

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

namespace {

struct Window {
    Window()
    {
        testutil::useSoftwareOpenGl();
        window = std::make_unique<QQuickWindow>();
        window->setColor(Qt::black);
        window->resize(640, 360);
        window->show();
    }
    std::unique_ptr<QQuickWindow> window;
};

media::VideoSurface *surfaceIn(QQuickWindow &w)
{
    auto *s = new media::VideoSurface(w.contentItem());
    s->setSize(QSizeF(w.width(), w.height()));
    return s;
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

} // namespace

TEST(VideoSurface, ShowsTheVideoFittedOnBlack)
{
    RUN_UNDER_XVFB();
    const QString video = mediatest::testPatternVideo(20);
    ASSERT_FALSE(video.isEmpty());
    Window w;
    ASSERT_EQ(w.window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    media::VideoSurface *surface = surfaceIn(*w.window);
    media::MpvPlayer player;
    surface->setPlayer(&player);
    ASSERT_TRUE(testutil::waitFor([&] { return surface->renderReady(); }, 20s)) << "no render context";

    testutil::await(player.open(video));
    ASSERT_TRUE(testutil::waitFor([&] { return player.videoWidth() == 320 && player.position() > 500; }, 20s));
    const quint64 frames = surface->framesRendered();
    ASSERT_TRUE(testutil::waitFor([&] { return surface->framesRendered() > frames + 5; }, 20s));

    const QImage shot = w.window->grabWindow();
    ASSERT_EQ(shot.size(), QSize(640, 360));
    // A 4:3 picture in a 16:9 window: 480 wide in the middle, black bars of 80 on both sides.
    EXPECT_GT(litShare(shot, QRect(100, 20, 440, 320)), 0.5);
    EXPECT_LT(litShare(shot, QRect(0, 0, 70, 360)), 0.01);
    EXPECT_LT(litShare(shot, QRect(570, 0, 70, 360)), 0.01);

    // Detached, the surface draws black.
    surface->setPlayer(nullptr);
    testutil::waitFor([] { return false; }, 300ms);
    EXPECT_LT(litShare(w.window->grabWindow(), QRect(100, 20, 440, 320)), 0.01);

    // Everything ends before the process does (the leak check runs at exit).
    player.dispose();
    w.window.reset();
    EXPECT_TRUE(media::waitForDisposals(60000));
}

TEST(VideoSurface, SurvivesItemsAndPlayersComingAndGoing)
{
    RUN_UNDER_XVFB();
    const QString video = mediatest::testPatternVideo(20);
    Window w;
    const int coresBefore = media::liveCores();

    // The item is destroyed while its player plays and frames are being drawn.
    for (int i = 0; i < 5; ++i) {
        media::MpvPlayer player;
        media::VideoSurface *surface = surfaceIn(*w.window);
        surface->setPlayer(&player);
        ASSERT_TRUE(testutil::waitFor([&] { return surface->renderReady(); }, 20s));
        player.open(video);
        ASSERT_TRUE(testutil::waitFor([&] { return surface->framesRendered() > 3; }, 20s));
        delete surface;
        testutil::waitFor([] { return false; }, 30ms);
    }

    // Zapping: 50 players made, shown and disposed one after another on one surface. Each opens
    // at once, before the surface has a render context for it, as a channel switch does.
    media::VideoSurface *surface = surfaceIn(*w.window);
    for (int i = 0; i < 50; ++i) {
        auto player = std::make_unique<media::MpvPlayer>();
        surface->setPlayer(player.get());
        player->open(video);
        ASSERT_TRUE(testutil::waitFor([&] { return player->videoWidth() > 0; }, 20s)) << i;
        if (i % 2)
            player->dispose(); // disposed first, deleted later
        player.reset();
    }
    delete surface;
    // The last render context goes with the window's scene graph; only then may its core end.
    w.window.reset();
    ASSERT_TRUE(media::waitForDisposals(60000));
    EXPECT_EQ(media::liveCores(), coresBefore);
}
