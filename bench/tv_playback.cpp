// Playback figures of the TV in the real interface (run it under Xvfb, see bench/tv_playback.sh):
//   1. OK on a card to the first video frame of that channel on the screen, for a loopback MPEG-TS
//      stream and a loopback HLS stream (median of N), each beside the mpv command-line player
//      opening the same address to its first frame in the same run;
//   2. zapping: ▼ in the player to the next channel's first frame (median of N), MPEG-TS and HLS;
//   3. resident memory over 200 zaps: after 50 and after 200, each after media::waitForDisposals.
//
// "The first frame of that channel" is read from the window itself: after every frame the scene
// graph draws, a few pixels of the window's framebuffer (clear of the overlays) are read back, and
// each channel has a picture of its own solid colour, so the first frame in which those pixels
// take the channel's colour is the one that shows it. The clock stops when that frame is swapped.
//
// mpv is timed the same way at its end: it runs with its embedded defaults matched to the
// program's (no config, no scripts, no youtube-dl hook, sound to the null output, software
// decoding, OpenGL on the same X server, a 1280 × 720 window) and logs, verbose for its core only
// and with time stamps, the line "first video frame after restart shown" when the first frame has
// been presented. Two figures: from starting the process to that line arriving on its pipe
// (includes starting a process and loading its libraries), and mpv's own time stamp of that line
// (from mpv's start of initialisation, so without exec and dynamic linking). The program's figure
// includes making the player page and a new libmpv core, as every channel opened from the grid
// does; it compares with the second, which the ratio uses.
//
//   tv_playback [runs, default 10] [zaps for the memory figure, default 200]

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "app/application.h"
#include "core/assets.h"
#include "core/epg.h"
#include "platform/media_player.h"
#include "player/player_controller.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/offline_services.h"
#include "support/quick_items.h"
#include "support/http_server.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testutil::waitFor;

namespace {

struct Colour {
    const char *name;
    const char *hex; // ffmpeg's colour source
    int r, g, b;     // as it reaches the screen, give or take the tolerance
};
const Colour kGreen{"green", "0x00B050", 0, 176, 80};
const Colour kMagenta{"magenta", "0xC000C0", 192, 0, 192};

QTemporaryDir g_media;

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(u"ffmpeg"_s, QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s} + args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// 60 s of one colour with a tone, H.264 and AAC as IPTV sends them, a key frame every 2 s.
QStringList source(const Colour &c)
{
    return {u"-f"_s,
            u"lavfi"_s,
            u"-i"_s,
            u"color=c=%1:size=1280x720:rate=25:duration=60"_s.arg(QLatin1String(c.hex)),
            u"-f"_s,
            u"lavfi"_s,
            u"-i"_s,
            u"sine=frequency=440:duration=60"_s,
            u"-c:v"_s,
            u"libx264"_s,
            u"-preset"_s,
            u"veryfast"_s,
            u"-pix_fmt"_s,
            u"yuv420p"_s,
            u"-g"_s,
            u"50"_s,
            u"-sc_threshold"_s,
            u"0"_s,
            u"-c:a"_s,
            u"aac"_s,
            u"-b:a"_s,
            u"96k"_s};
}

qint64 rssKb()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

QString loadAverage()
{
    QFile f(u"/proc/loadavg"_s);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : u"?"_s;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString list(const std::vector<double> &v)
{
    QStringList parts;
    for (double x : v)
        parts << QString::number(x, 'f', 0);
    return parts.join(u' ');
}

// Watches the window's frames for a colour at a few points clear of the overlays (the information
// box at the bottom, the page message and Back at the top, the spinner in the middle).
class FrameProbe
{
public:
    explicit FrameProbe(QQuickWindow &window) : m_window(window)
    {
        m_clock.start();
        QObject::connect(
            &window, &QQuickWindow::afterRendering, &window, [this] { look(); }, Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                if (m_seen.load() && m_shownAt.load() < 0)
                    m_shownAt = m_clock.nsecsElapsed();
            },
            Qt::DirectConnection);
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    void expect(const Colour &c)
    {
        m_target = &c;
        m_shownAt = -1;
        m_seen = false;
    }
    // Nanoseconds on this probe's clock of the swap that first showed the colour, or -1.
    qint64 shownAt() const { return m_shownAt.load(); }

private:
    void look()
    {
        const Colour *c = m_target.load();
        if (!c || m_seen.load())
            return;
        QOpenGLContext *gl = QOpenGLContext::currentContext();
        if (!gl)
            return;
        const qreal dpr = m_window.effectiveDevicePixelRatio();
        const int h = int(m_window.height() * dpr);
        const QPoint points[] = {{340, 260}, {940, 260}, {640, 200}, {1200, 420}};
        for (const QPoint &p : points) {
            unsigned char px[4] = {0, 0, 0, 0};
            gl->functions()->glReadPixels(int(p.x() * dpr), h - 1 - int(p.y() * dpr), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                          px);
            if (std::abs(px[0] - c->r) > 40 || std::abs(px[1] - c->g) > 40 || std::abs(px[2] - c->b) > 40)
                return;
        }
        m_seen = true;
    }

    QQuickWindow &m_window;
    QElapsedTimer m_clock;
    std::atomic<const Colour *> m_target{nullptr};
    std::atomic<bool> m_seen{false};
    std::atomic<qint64> m_shownAt{-1};
};

struct MpvFigure {
    double fromSpawnMs = -1; // process start to the line on the pipe
    double ownMs = -1;       // mpv's own time stamp of the line
};

MpvFigure mpvFirstFrame(const QString &url)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    MpvFigure fig;
    QElapsedTimer t;
    QByteArray seen;
    QObject::connect(&p, &QProcess::readyRead, [&] {
        seen += p.readAll();
        const qsizetype at = seen.indexOf("first video frame after restart shown");
        if (at < 0 || fig.fromSpawnMs >= 0)
            return;
        fig.fromSpawnMs = double(t.nsecsElapsed()) / 1e6;
        const qsizetype open = seen.lastIndexOf('[', seen.lastIndexOf("[cplayer]", at) - 1);
        const qsizetype close = seen.indexOf(']', open);
        if (open >= 0 && close > open)
            fig.ownMs = seen.mid(open + 1, close - open - 1).trimmed().toDouble() * 1000;
    });
    const QStringList args{u"--no-config"_s,
                           u"--load-scripts=no"_s,
                           u"--ytdl=no"_s,
                           u"--osc=no"_s,
                           u"--input-default-bindings=no"_s,
                           u"--ao=null"_s,
                           u"--vo=gpu"_s,
                           u"--gpu-api=opengl"_s,
                           u"--gpu-context=x11egl"_s,
                           u"--hwdec=no"_s,
                           u"--geometry=1280x720"_s,
                           u"--user-agent=VLC/3.0.20 LibVLC/3.0.20"_s,
                           u"--frames=1"_s,
                           u"--msg-level=all=warn,cplayer=v"_s,
                           u"--msg-time"_s,
                           url};
    t.start();
    p.start(u"mpv"_s, args);
    if (!p.waitForStarted(10000))
        return fig;
    waitFor([&] { return p.state() == QProcess::NotRunning; }, 60s);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    return fig;
}

} // namespace

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    testutil::keepServicesOffline();
    const QStringList args = QCoreApplication::arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 10;
    const int zaps = args.size() > 2 ? std::max(50, args[2].toInt()) : 200;
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);

    // The streams: one MPEG-TS file and one live-style HLS playlist (the last six 2-second segments,
    // no end tag) per colour.
    std::map<QString, QByteArray> files;
    for (const Colour *c : {&kGreen, &kMagenta}) {
        const QString name = QString::fromLatin1(c->name);
        const QString ts = g_media.filePath(name + u".ts"_s);
        const QString hls = g_media.filePath(name + u".m3u8"_s);
        if (!ffmpeg(source(*c) + QStringList{u"-f"_s, u"mpegts"_s, ts})
            || !ffmpeg(source(*c)
                       + QStringList{u"-f"_s, u"hls"_s, u"-hls_time"_s, u"2"_s, u"-hls_list_size"_s, u"6"_s,
                                     u"-hls_flags"_s, u"omit_endlist"_s, u"-hls_segment_filename"_s,
                                     g_media.filePath(name + u"_%03d.ts"_s), hls}))
            return 1;
    }
    for (const QString &name : QDir(g_media.path()).entryList(QDir::Files)) {
        QFile f(g_media.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            files[u"/"_s + name] = f.readAll();
    }

    // The server answers on a thread of its own.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    testutil::HttpServer *server = nullptr;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new testutil::HttpServer;
            server->handle([&files](const testutil::HttpRequest &r) -> std::optional<testutil::HttpResponse> {
                const auto it = files.find(r.path);
                if (it == files.end())
                    return testutil::HttpResponse::error(404);
                const QByteArray type = r.path.endsWith(u".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t";
                return testutil::HttpResponse::text(it->second, 200, type);
            });
        },
        Qt::BlockingQueuedConnection);
    auto url = [&](const QString &path) { return server->url(path); };

    // Two MPEG-TS channels in the popular group, two HLS channels in the news group.
    QTemporaryDir data;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QByteArray playlist = "#EXTM3U\n";
    const std::pair<const char *, QString> channels[] = {
        {"General\",TS Green", url(u"/green.ts"_s)},
        {"General\",TS Magenta", url(u"/magenta.ts"_s)},
        {"News\",HLS Green", url(u"/green.m3u8"_s)},
        {"News\",HLS Magenta", url(u"/magenta.m3u8"_s)},
    };
    for (const auto &[title, address] : channels)
        playlist += "#EXTINF:-1 tvg-logo=\"http://127.0.0.1:9/x.png\" group-title=\"" + QByteArray(title) + "\n"
                    + address.toUtf8() + "\n";
    QFile settings(data.filePath(u"settings.json"_s));
    QFile cache(data.filePath(u"playlist_tv.m3u8"_s));
    if (!settings.open(QIODevice::WriteOnly) || !cache.open(QIODevice::WriteOnly))
        return 1;
    settings.write(
        R"({"lang":"en","lang_set":true,"intro_ok":true,"auto_update_h":0,"resume_tv":false,"news_on":false,)"
        R"("sources":["http://127.0.0.1:9/list.m3u"],"epg_time":)"
        + QByteArray::number(now) + "}");
    cache.write(playlist);
    settings.close();
    cache.close();

    QQuickWindow window;
    window.setTitle(u"Vesko TV"_s);
    window.resize(1280, 720);
    vesko::Application ui(&window, {u"tv_playback"_s}, vesko::Application::Options{data.path(), false});
    if (const QString error = ui.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    vesko::media::setAudioOutput(u"null"_s);
    window.show();
    vesko::epgEnv().defaultSources.clear();
    ui.state()->init();
    vesko::Navigator *nav = ui.shell()->navigator();
    auto focused = [&] { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); };
    if (!waitFor([&] { return ui.state()->ready() && focused() == u"section0"; }, 60s)) {
        std::fprintf(stderr, "the interface did not come up\n");
        return 1;
    }
    waitFor([] { return false; }, 1000ms);
    FrameProbe probe(window);

    qint64 sentAt = 0;
    auto press = [&](int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        sentAt = probe.now();
        QCoreApplication::sendEvent(&window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &up);
        QCoreApplication::processEvents();
    };
    int misses = 0;
    auto settle = [&](std::chrono::milliseconds ms) { waitFor([] { return false; }, ms); };
    // From wherever the focus is on the TV page to a card of a group.
    auto toCard = [&](const QString &group, int index) {
        for (int i = 0; i < 6 && !focused().startsWith(u"group:"); ++i)
            press(focused().startsWith(u"section") ? Qt::Key_Down : Qt::Key_Left);
        for (int i = 0; i < 12 && focused() != u"group:"_s + group; ++i)
            press(group == u"Популярные" ? Qt::Key_Up : Qt::Key_Down);
        press(Qt::Key_Right);
        for (int i = 0; i < index; ++i)
            press(Qt::Key_Right);
        settle(300ms);
        return focused() == u"card%1"_s.arg(index);
    };
    // The key that starts it was pressed at sentAt; milliseconds to the swap that showed `c`.
    auto until = [&]() -> double {
        if (!waitFor([&] { return probe.shownAt() >= 0; }, 30s))
            return -1;
        return double(probe.shownAt() - sentAt) / 1e6;
    };
    auto record = [&](std::vector<double> &into, double ms) {
        if (ms < 0)
            ++misses;
        else
            into.push_back(ms);
    };
    auto closePlayer = [&] {
        press(Qt::Key_Back);
        waitFor([&] { return nav->depth() == 1; }, 10s);
        vesko::media::waitForDisposals(30000);
        settle(500ms);
    };

    // 1. OK on a card to its first frame, beside mpv.
    struct Kind {
        const char *what;
        QString group;
        QString path;
        std::vector<double> ours, mpvSpawn, mpvOwn;
        std::vector<double> zaps;
    };
    Kind kinds[] = {{"MPEG-TS", u"Популярные"_s, u"/green.ts"_s, {}, {}, {}, {}},
                    {"HLS", u"Новостные"_s, u"/green.m3u8"_s, {}, {}, {}, {}}};
    for (int run = 0; run < runs; ++run) {
        for (Kind &k : kinds) {
            if (!toCard(k.group, 0)) {
                std::fprintf(stderr, "could not reach the card (%s)\n", qPrintable(focused()));
                return 1;
            }
            probe.expect(kGreen);
            press(Qt::Key_Return);
            record(k.ours, until());
            closePlayer();
            const MpvFigure m = mpvFirstFrame(url(k.path));
            if (m.fromSpawnMs >= 0) {
                k.mpvSpawn.push_back(m.fromSpawnMs);
                k.mpvOwn.push_back(m.ownMs);
            } else {
                ++misses;
            }
        }
    }

    // 2. Zapping: the player on the green channel of each kind, ▼ to the magenta one and back.
    for (Kind &k : kinds) {
        toCard(k.group, 0);
        probe.expect(kGreen);
        press(Qt::Key_Return);
        until();
        for (int i = 0; i < runs; ++i) {
            settle(1500ms);
            const Colour &next = i % 2 ? kGreen : kMagenta;
            probe.expect(next);
            press(Qt::Key_Down);
            record(k.zaps, until());
        }
        closePlayer();
    }

    // 3. Memory over many zaps between the two MPEG-TS channels, each waited for until it shows.
    toCard(u"Популярные"_s, 0);
    probe.expect(kGreen);
    press(Qt::Key_Return);
    until();
    vesko::media::waitForDisposals(30000);
    const qint64 rssStart = rssKb();
    qint64 rss50 = -1;
    int zapMisses = 0;
    for (int i = 1; i <= zaps; ++i) {
        const Colour &next = i % 2 ? kMagenta : kGreen;
        probe.expect(next);
        press(Qt::Key_Down);
        if (until() < 0)
            ++zapMisses;
        if (i == 50) {
            vesko::media::waitForDisposals(30000);
            rss50 = rssKb();
        }
    }
    vesko::media::waitForDisposals(30000);
    const qint64 rssEnd = rssKb();
    closePlayer();

    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    std::printf("platform %s; %d runs; frames missed (30 s without the colour): %d\n",
                qPrintable(QGuiApplication::platformName()), runs, misses);
    for (const Kind &k : kinds) {
        const double ours = median(k.ours), own = median(k.mpvOwn), spawn = median(k.mpvSpawn);
        std::printf("%s, OK on a card to the first frame: median %.0f ms  [%s]\n", k.what, ours,
                    qPrintable(list(k.ours)));
        std::printf("  mpv to its first frame, own clock: median %.0f ms  [%s]\n", own, qPrintable(list(k.mpvOwn)));
        std::printf("  mpv to its first frame, from process start: median %.0f ms  [%s]\n", spawn,
                    qPrintable(list(k.mpvSpawn)));
        std::printf("  ratio program / mpv (own clock): %.2f; / mpv (from process start): %.2f\n",
                    own > 0 ? ours / own : 0.0, spawn > 0 ? ours / spawn : 0.0);
        std::printf("%s, zap to the next channel's first frame: median %.0f ms  [%s]\n", k.what, median(k.zaps),
                    qPrintable(list(k.zaps)));
    }
    std::printf("memory over %d zaps (MPEG-TS): RSS at the start %lld kB, after 50 %lld kB, after %d %lld kB "
                "(%+lld kB from 50 to %d); zaps without a frame in 30 s: %d\n",
                zaps, static_cast<long long>(rssStart), static_cast<long long>(rss50), zaps,
                static_cast<long long>(rssEnd), static_cast<long long>(rssEnd - rss50), zaps, zapMisses);

    QMetaObject::invokeMethod(
        &serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
