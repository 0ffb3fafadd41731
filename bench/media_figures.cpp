// Whole-program figures of the playback layer, with the real libmpv and loopback servers:
//   1. time from open to the first position report, for a local file and a loopback HTTP stream;
//   2. the interface thread's longest stall while the level meter is polled at 25 Hz for 30 s;
//   3. resident memory after 200 zaps between two loopback streams, compared with after 10;
//   4. resident memory over 500 players made, opened and ended one after another, after cycle 500
//      compared with after cycle 100;
//   5. the same as 4 straight over libmpv's C API (off unless asked for).
// Usage: media_figures [seconds of polling, default 30] [zaps, default 200] [player cycles, default 500]
//                      [bare libmpv cycles, default 0]
// A count of 0 leaves that figure out. 4 and 5 run first; for figures that do not shape each other
// run them in separate processes (media_figures 0 0 500 0, then media_figures 0 0 0 500).
// Sound goes to libmpv's null output, so the figures do not depend on a sound device.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <mpv/client.h>

#include "core/assets.h"
#include "core/store.h"
#include "music/music_engine.h"
#include "platform/media_player.h"
#include "support/http_server.h"
#include "support/wait_for.h"

namespace media = vesko::media;

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

namespace {

QTemporaryDir g_dir;

QString make(const QString &name, const QStringList &args)
{
    const QString out = g_dir.filePath(name);
    QProcess p;
    p.start(u"ffmpeg"_s, QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s} + args + QStringList{out});
    p.waitForFinished(120000);
    return out;
}

QString sine(int hz, int seconds, const QString &ext, const QStringList &codec = {})
{
    return make(u"s%1_%2.%3"_s.arg(hz).arg(seconds).arg(ext),
                QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=%1:duration=%2"_s.arg(hz).arg(seconds),
                            u"-ac"_s, u"2"_s}
                    + codec);
}

qint64 rssKb()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

struct Stats {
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
    icy.titles = {u"Artist - Song"_s};
    icy.audio = mp3;
    icy.pace = 100ms; // 160 kB/s: faster than the 128 kbit/s it carries, as a station's burst
    return testutil::HttpResponse::radio(icy);
}

// Resident memory, and how much of the heap glibc holds free (kept for reuse, not returned).
struct Memory {
    qint64 rssKb = 0;
    qint64 freeHeapKb = -1;
};

Memory memoryNow()
{
    Memory m;
    m.rssKb = rssKb();
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    m.freeHeapKb = qint64(mallinfo2().fordblks / 1024);
#endif
    return m;
}

// Makes, opens and ends one player on `url`; whether it played past 0.3 s.
using Cycle = std::function<bool(const QString &url)>;

// Memory over `cycles` players made, opened and ended one after another, measured after 10, after
// a fifth of them and after all, each time once every ended core has been torn down. The figure
// is the change from a fifth to all; the first 10 show what the start costs.
void cycleFigure(const char *what, testutil::HttpServer &server, int cycles, const Cycle &cycle)
{
    const int base = std::max(1, cycles / 5);
    std::vector<std::pair<int, Memory>> marks;
    int failed = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= cycles; ++i) {
        if (!cycle(server.url(i % 2 ? u"/a"_s : u"/b"_s)))
            ++failed;
        // The loopback server keeps every request it saw; only the players are measured.
        server.clearRequests();
        if ((i == 10 && base > 10) || i == base || i == cycles) {
            if (!media::waitForDisposals())
                std::fprintf(stderr, "cores still ending after cycle %d\n", i);
            // Let the loopback server drop the closed connections first.
            testutil::waitFor([&] { return server.openConnections() == 0; }, 5s);
            marks.push_back({i, memoryNow()});
        }
    }
    const Memory &atBase =
        std::find_if(marks.begin(), marks.end(), [&](const auto &m) { return m.first == base; })->second;
    const Memory &atEnd = marks.back().second;
    std::printf("RSS over %d %s:", cycles, what);
    for (const auto &[i, m] : marks)
        std::printf(" after %d %lld kB (glibc keeps %lld kB free);", i, (long long)m.rssKb, (long long)m.freeHeapKb);
    std::printf(" %d to %d: %+.1f%% (%+.1f kB per player); did not start: %d; %.0f s\n", base, cycles,
                100.0 * double(atEnd.rssKb - atBase.rssKb) / double(atBase.rssKb),
                double(atEnd.rssKb - atBase.rssKb) / double(std::max(1, cycles - base)), failed,
                double(t.elapsed()) / 1000.0);
    std::fflush(stdout);
}

bool playerCycle(const QString &url)
{
    media::PlayerConfig config;
    config.bufferBytes = 50331648;
    media::MpvPlayer p(config);
    bool started = false;
    QObject::connect(&p, &media::Player::positionChanged, [&](qint64 v) { started = started || v > 300; });
    p.open(url);
    return testutil::waitFor([&] { return started; }, 20s);
}

// The same straight over libmpv's C API with the player's options: none of our code in between,
// so what grows here grows inside libmpv, ffmpeg or the C library.
bool bareCycle(const QString &url)
{
    mpv_handle *h = mpv_create();
    const std::pair<const char *, const char *> options[] = {{"config", "no"},
                                                             {"load-scripts", "no"},
                                                             {"ytdl", "no"},
                                                             {"osc", "no"},
                                                             {"input-default-bindings", "no"},
                                                             {"input-vo-keyboard", "no"},
                                                             {"load-stats-overlay", "no"},
                                                             {"load-osd-console", "no"},
                                                             {"load-auto-profiles", "no"},
                                                             {"terminal", "no"},
                                                             {"vo", "libmpv"},
                                                             {"ao", "null"},
                                                             {"demuxer-max-bytes", "50331648"},
                                                             {"demuxer-max-back-bytes", "50331648"},
                                                             {"network-timeout", "5"},
                                                             {"cache", "yes"},
                                                             {"keep-open", "yes"},
                                                             {"idle", "yes"},
                                                             {"audio-display", "no"}};
    for (const auto &[name, value] : options)
        mpv_set_option_string(h, name, value);
    mpv_initialize(h);
    mpv_observe_property(h, 0, "time-pos", MPV_FORMAT_DOUBLE);
    const QByteArray u = url.toUtf8();
    const char *load[] = {"loadfile", u.constData(), nullptr};
    mpv_command(h, load);
    bool started = false;
    testutil::waitFor(
        [&] {
            for (mpv_event *e = mpv_wait_event(h, 0); e->event_id != MPV_EVENT_NONE; e = mpv_wait_event(h, 0)) {
                const auto *p = static_cast<mpv_event_property *>(e->data);
                if (e->event_id == MPV_EVENT_PROPERTY_CHANGE && p->format == MPV_FORMAT_DOUBLE)
                    started = started || *static_cast<double *>(p->data) > 0.3;
            }
            return started;
        },
        20s);
    // Ended on a thread of its own while the loopback server, on this thread, goes on serving.
    std::atomic<bool> ended{false};
    std::thread end([&] {
        mpv_terminate_destroy(h);
        ended = true;
    });
    testutil::waitFor([&] { return ended.load(); }, 30s);
    end.join();
    return started;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    media::initialize();
    media::setAudioOutput(u"null"_s);
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    const int pollSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int zaps = argc > 2 ? std::atoi(argv[2]) : 200;
    const int cycles = argc > 3 ? std::atoi(argv[3]) : 500;
    const int bareCycles = argc > 4 ? std::atoi(argv[4]) : 0;

    const QString wav = sine(440, 60, u"wav"_s);
    const QByteArray mp3a = [&] {
        QFile f(sine(440, 20, u"mp3"_s, {u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s}));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QByteArray mp3b = [&] {
        QFile f(sine(660, 20, u"mp3"_s, {u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s}));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    testutil::HttpServer server;
    server.route(u"/a"_s, [&](const testutil::HttpRequest &) { return radio(mp3a); });
    server.route(u"/b"_s, [&](const testutil::HttpRequest &) { return radio(mp3b); });

    // 4. and 5. first, while nothing else has shaped the heap: memory over players made, opened and
    //    ended one after another (a player page opened and closed, or a player per zap), through
    //    the player and over the bare libmpv C API.
    if (cycles > 0)
        cycleFigure("players made, opened and ended", server, cycles, playerCycle);
    if (bareCycles > 0)
        cycleFigure("bare libmpv cores made, opened and ended", server, bareCycles, bareCycle);

    // 1. Open to first position.
    const Stats local = firstPosition(wav, 15);
    const Stats stream = firstPosition(server.url(u"/a"_s), 15);
    std::printf("open -> first position, local WAV file:      median %.1f ms (min %.1f, max %.1f), 15 runs\n",
                local.median, local.min, local.max);
    std::printf("open -> first position, loopback MP3 stream: median %.1f ms (min %.1f, max %.1f), 15 runs\n",
                stream.median, stream.min, stream.max);
    std::fflush(stdout);

    // 2. Longest interface-thread stall while the visualiser polls levels at 25 Hz.
    if (pollSeconds > 0) {
        QTemporaryDir data;
        vesko::Store store(data.path());
        store.load();
        store.set(u"mu_af"_s, true);
        vesko::MusicEngine engine(store, vesko::MusicEngine::defaultDeps());
        vesko::Song song;
        song.path = wav;
        song.title = u"tone"_s;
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
    if (zaps > 0) {
        media::PlayerConfig config;
        config.bufferBytes = 50331648;
        media::MpvPlayer player(config);
        player.setProp(u"network-timeout"_s, u"15"_s);
        player.setProp(u"demuxer-readahead-secs"_s, u"20"_s);
        qint64 after10 = 0;
        int failed = 0;
        for (int i = 1; i <= zaps; ++i) {
            bool started = false;
            auto c = QObject::connect(&player, &media::Player::positionChanged,
                                      [&](qint64 p) { started = started || p > 300; });
            player.open(server.url(i % 2 ? u"/a"_s : u"/b"_s));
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
    }

    return 0;
}
