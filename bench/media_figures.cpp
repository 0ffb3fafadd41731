// Whole-program figures of the playback layer, with the real libmpv and loopback servers:
//   1. time from open to the first position report, for a local file and a loopback HTTP stream;
//   2. the interface thread's longest stall while the level meter is polled at 25 Hz for 30 s;
//   3. resident memory after 200 zaps between two loopback streams, compared with after 10.
// Usage: media_figures [seconds of polling, default 30] [zaps, default 200]
// Sound goes to libmpv's null output, so the figures do not depend on a sound device.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <vector>

#include "core/assets.h"
#include "core/store.h"
#include "music/music_engine.h"
#include "platform/media_player.h"
#include "support/http_server.h"
#include "support/wait_for.h"

namespace media = vesko::media;

using namespace std::chrono_literals;

namespace {

QTemporaryDir g_dir;

QString make(const QString &name, const QStringList &args)
{
    const QString out = g_dir.filePath(name);
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                  QStringLiteral("error"), QStringLiteral("-y")}
                                          + args + QStringList{out});
    p.waitForFinished(120000);
    return out;
}

QString sine(int hz, int seconds, const QString &ext, const QStringList &codec = {})
{
    return make(QStringLiteral("s%1_%2.%3").arg(hz).arg(seconds).arg(ext),
                QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=%1:duration=%2").arg(hz).arg(seconds), QStringLiteral("-ac"),
                            QStringLiteral("2")}
                    + codec);
}

qint64 rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

struct Stats
{
    double median, min, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Open to first position report, one fresh player per run.
Stats firstPosition(const QString &url, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        media::MpvPlayer player;
        bool got = false;
        QObject::connect(&player, &media::Player::positionChanged, [&](qint64) { got = true; });
        QElapsedTimer t;
        t.start();
        player.open(url);
        if (!testutil::waitFor([&] { return got; }, 20s)) {
            std::fprintf(stderr, "no position from %s\n", qPrintable(url));
            continue;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms.empty() ? Stats{-1, -1, -1} : stats(ms);
}

testutil::HttpResponse radio(const QByteArray &mp3)
{
    testutil::IcyStream icy;
    icy.metaInt = 16000;
    icy.titles = {QStringLiteral("Artist - Song")};
    icy.audio = mp3;
    icy.pace = 100ms; // 160 kB/s: faster than the 128 kbit/s it carries, as a station's burst
    return testutil::HttpResponse::radio(icy);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    media::initialize();
    media::setAudioOutput(QStringLiteral("null"));
    vesko::assets::setRoot(QStringLiteral(VESKO_SOURCE_DIR));
    const int pollSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int zaps = argc > 2 ? std::atoi(argv[2]) : 200;

    const QString wav = sine(440, 60, QStringLiteral("wav"));
    const QByteArray mp3a = [&] {
        QFile f(sine(440, 20, QStringLiteral("mp3"), {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                                      QStringLiteral("-b:a"), QStringLiteral("128k")}));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QByteArray mp3b = [&] {
        QFile f(sine(660, 20, QStringLiteral("mp3"), {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                                      QStringLiteral("-b:a"), QStringLiteral("128k")}));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    testutil::HttpServer server;
    server.route(QStringLiteral("/a"), [&](const testutil::HttpRequest &) { return radio(mp3a); });
    server.route(QStringLiteral("/b"), [&](const testutil::HttpRequest &) { return radio(mp3b); });

    // 1. Open to first position.
    const Stats local = firstPosition(wav, 15);
    const Stats stream = firstPosition(server.url(QStringLiteral("/a")), 15);
    std::printf("open -> first position, local WAV file:      median %.1f ms (min %.1f, max %.1f), 15 runs\n",
                local.median, local.min, local.max);
    std::printf("open -> first position, loopback MP3 stream: median %.1f ms (min %.1f, max %.1f), 15 runs\n",
                stream.median, stream.min, stream.max);
    std::fflush(stdout);

    // 2. Longest interface-thread stall while the visualiser polls levels at 25 Hz.
    {
        QTemporaryDir data;
        vesko::Store store(data.path());
        store.load();
        store.set(QStringLiteral("mu_af"), true);
        vesko::MusicEngine engine(store, vesko::MusicEngine::defaultDeps());
        vesko::Song song;
        song.path = wav;
        song.title = QStringLiteral("tone");
        testutil::await(engine.play({vesko::MusicItem(song)}, 0));
        testutil::waitFor([&] { return engine.started(); }, 20s);

        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        poll.setInterval(40);
        qint64 longestPoll = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QElapsedTimer t;
            t.start();
            engine.pollLevels();
            longestPoll = std::max(longestPoll, t.nsecsElapsed());
        });
        // A 2 ms heartbeat: the largest gap between beats is the longest time the loop was busy.
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(2);
        QElapsedTimer clock;
        qint64 last = -1, longestGap = 0;
        std::vector<double> gaps;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) {
                longestGap = std::max(longestGap, now - last);
                gaps.push_back(double(now - last) / 1e6);
            }
            last = now;
        });
        int changes = 0;
        QObject::connect(&engine, &vesko::MusicEngine::levelsChanged, [&] { ++changes; });
        clock.start();
        poll.start();
        beat.start();
        testutil::waitFor([] { return false; }, std::chrono::seconds(pollSeconds));
        poll.stop();
        beat.stop();
        const Stats g = stats(gaps);
        std::printf("pollLevels at 25 Hz for %d s: longest event-loop gap %.2f ms (2 ms heartbeat; median %.2f), "
                    "longest pollLevels call %.3f ms, level updates %d, read failures now %d, filter %s\n",
                    pollSeconds, double(longestGap) / 1e6, g.median, double(longestPoll) / 1e6, changes,
                    engine.levelFailures(), engine.filterOn() ? "on" : "off");
        std::fflush(stdout);
    }

    // 3. Memory over zapping between two streams on one player, as the video page zaps.
    {
        media::PlayerConfig config;
        config.bufferBytes = 50331648;
        media::MpvPlayer player(config);
        player.setProp(QStringLiteral("network-timeout"), QStringLiteral("15"));
        player.setProp(QStringLiteral("demuxer-readahead-secs"), QStringLiteral("20"));
        qint64 after10 = 0;
        int failed = 0;
        for (int i = 1; i <= zaps; ++i) {
            bool started = false;
            auto c = QObject::connect(&player, &media::Player::positionChanged, [&](qint64 p) { started = started || p > 300; });
            player.open(server.url(i % 2 ? QStringLiteral("/a") : QStringLiteral("/b")));
            if (!testutil::waitFor([&] { return started; }, 20s))
                ++failed;
            QObject::disconnect(c);
            if (i == 10)
                after10 = rssKb();
        }
        const qint64 afterAll = rssKb();
        std::printf("RSS after 10 zaps %lld kB, after %d zaps %lld kB (%+.1f%%), zaps that did not start: %d\n",
                    (long long)after10, zaps, (long long)afterAll, 100.0 * double(afterAll - after10) / double(after10),
                    failed);

        // The same with a new player for every zap (player pages opened and closed).
        qint64 fresh10 = 0;
        for (int i = 1; i <= zaps; ++i) {
            media::MpvPlayer p(config);
            bool started = false;
            QObject::connect(&p, &media::Player::positionChanged, [&](qint64 v) { started = started || v > 300; });
            p.open(server.url(i % 2 ? QStringLiteral("/a") : QStringLiteral("/b")));
            testutil::waitFor([&] { return started; }, 20s);
            p.dispose();
            if (i == 10) {
                media::waitForDisposals();
                fresh10 = rssKb();
            }
        }
        media::waitForDisposals();
        const qint64 freshAll = rssKb();
        std::printf("RSS with a new player per zap: after 10 %lld kB, after %d %lld kB (%+.1f%%)\n",
                    (long long)fresh10, zaps, (long long)freshAll, 100.0 * double(freshAll - fresh10) / double(fresh10));
#ifdef __GLIBC__
        // Freed but kept by the allocator, or still held? Trimming returns what is free.
        malloc_trim(0);
        std::printf("  the same after returning free heap to the system: %lld kB (%+.1f%% over 10 zaps)\n",
                    (long long)rssKb(), 100.0 * double(rssKb() - fresh10) / double(fresh10));
#endif
    }
    return 0;
}
