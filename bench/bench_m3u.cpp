// Playlist parsing and tagging, the catalogue load, and the liveness check at scale.
//
//   python3 bench/gen_m3u.py /tmp/vesko_bench/m3u_100k.m3u      (the generated playlist)
//   build/bench/bench_m3u [--benchmark_filter=...]
//   VESKO_BENCH_M3U=<file> selects another generated playlist.
//   build/bench/bench_m3u --load <file> [--whole]   the program's load of a cached playlist alone,
//                                                    its peak memory against the file's size

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/assets.h"
#include "core/channels/catalogue.h"
#include "core/channels/m3u.h"
#include "core/channels/update.h"
#include "core/radio.h"

using namespace Qt::StringLiterals;

using namespace vesko;

namespace {

// Times playlist parsing, tagging, radio list handling, the catalogue load and the liveness check,
// and with --load measures one cached playlist load instead. Inputs come from function-local
// statics that are built on first use and then shared, so a benchmark that is filtered out costs
// nothing to prepare. File problems surface late: a file that cannot be opened reads as an empty
// string, and parseAndTag turns that into a skipped benchmark. main must set the asset root before
// anything calls catalogue(), because the static keeps whatever it read first.
QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Joins the playlists in name order, so the text is the same on each run over the same folder. A
// missing folder yields an empty text.
const QString &realPlaylists()
{
    static const QString text = [] {
        QString out;
        const QDir dir(QString::fromUtf8(VESKO_SHARED_DATA "/iptv/streams"));
        for (const QString &f : dir.entryList({u"*.m3u"_s}, QDir::Files, QDir::Name))
            out += readFile(dir.filePath(f));
        return out;
    }();
    return text;
}

const QString &generated()
{
    static const QString text = [] {
        const char *env = std::getenv("VESKO_BENCH_M3U");
        return readFile(env ? QString::fromLocal8Bit(env) : u"/tmp/vesko_bench/m3u_100k.m3u"_s);
    }();
    return text;
}

const ChannelDb &catalogue()
{
    static const ChannelDb db(assets::readText(u"assets/channels_db.json"_s).value_or(u"{}"_s));
    return db;
}

// Items are counted as #EXTINF marks, not resulting channels, so the rate stays tied to input size
// even when entries merge. With `tag` off the same loop gives the parse alone, and the difference
// between the two runs is the cost of tagging.
void parseAndTag(benchmark::State &state, const QString &text, bool tag)
{
    if (text.isEmpty()) {
        state.SkipWithError("input missing (see the header of bench_m3u.cpp)");
        return;
    }
    // Fetched before the loop so that the first call, which loads the catalogue, is not timed.
    const ChannelDb &db = catalogue();
    const qsizetype entries = text.count(u"#EXTINF"_s);
    qsizetype channels = 0;
    for (auto _ : state) {
        QList<Channel> list = parseM3u(text, {}, {}, u"Канал"_s);
        if (tag)
            db.tagAll(list);
        channels = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["entries"] = double(entries);
    state.counters["channels"] = double(channels);
    state.counters["MB"] = double(text.toUtf8().size()) / 1e6;
    state.SetItemsProcessed(state.iterations() * entries);
}

void BM_ParseTagReal(benchmark::State &s)
{
    parseAndTag(s, realPlaylists(), true);
}
void BM_ParseReal(benchmark::State &s)
{
    parseAndTag(s, realPlaylists(), false);
}
void BM_ParseTag100k(benchmark::State &s)
{
    parseAndTag(s, generated(), true);
}
void BM_Parse100k(benchmark::State &s)
{
    parseAndTag(s, generated(), false);
}

// `n` entries of one name, each with its own address (a channel with many mirrors, or a list
// without titles), against `n` entries of distinct names: merging must cost the same per entry
// at every size, so the two figures keep one ratio as `n` grows.
QString sameNameEntries(int n)
{
    QString out = u"#EXTM3U\n"_s;
    for (int i = 0; i < n; ++i)
        out += u"#EXTINF:-1,Mirror\nhttp://m.example/live/%1/index.m3u8\n"_s.arg(i);
    return out;
}

// One arg() call fills both %1 marks, so entry 7 becomes Chan7 at /live/7/index.m3u8.
QString distinctEntries(int n)
{
    QString out = u"#EXTM3U\n"_s;
    for (int i = 0; i < n; ++i)
        out += u"#EXTINF:-1,Chan%1\nhttp://m.example/live/%1/index.m3u8\n"_s.arg(i);
    return out;
}

// `text` must hold exactly state.range(0) entries, since the per-entry figure divides by that
// number and not by a count of its own.
void parseEntries(benchmark::State &state, const QString &text, qsizetype wantChannels)
{
    qsizetype channels = 0;
    for (auto _ : state) {
        QList<Channel> list = parseM3u(text, {}, {}, u"Канал"_s);
        channels = list.size();
        benchmark::DoNotOptimize(list);
    }
    // Guards the meaning of the timing: mirrors must collapse into one channel and distinct names
    // must all survive, otherwise the two benchmarks no longer compare merging with not merging.
    if (channels != wantChannels)
        state.SkipWithError("unexpected channel count");
    state.counters["entries"] = double(state.range(0));
    // The invariant rate multiplies the entries by the iterations and divides by time; kInvert
    // flips that into seconds per entry. At 10,000 entries and 20 ms per iteration it reads 2 µs.
    state.counters["s_per_entry"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MergeMirrors(benchmark::State &s)
{
    parseEntries(s, sameNameEntries(int(s.range(0))), 1);
}

void BM_DistinctChannels(benchmark::State &s)
{
    const int n = int(s.range(0));
    parseEntries(s, distinctEntries(n), n);
}

// A downloaded radio list of about 17 MB (M3U, relative addresses resolved against the list's
// own): the parse runs on a worker, the de-duplication of its stations on the calling thread.
const QString &radioList()
{
    static const QString text = [] {
        QString out = u"#EXTM3U\n"_s;
        // The limit counts UTF-16 units, which equal bytes here because the text is plain ASCII.
        // The quoted group title holds a comma, so the first comma on the line is not the one
        // before the station name.
        for (int i = 0; out.size() < 17'000'000; ++i)
            out += u"#EXTINF:-1 group-title=\"Pop, Rock\" tvg-logo=\"http://l.example/%1.png\","
                   "Station %1\nlive/station%1/stream.mp3\n"_s.arg(i);
        return out;
    }();
    return text;
}

QString radioBase()
{
    return u"http://r.example/lists/all.m3u"_s;
}

void BM_RadioListParse(benchmark::State &state)
{
    qsizetype stations = 0;
    for (auto _ : state) {
        const QList<Station> list = radio::parseRadioPlaylist(radioList(), radioBase());
        stations = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["stations"] = double(stations);
}

void BM_RadioListDedupe(benchmark::State &state)
{
    // Parsed once outside the loop, so only the de-duplication is timed. The counter below reports
    // the stations going in, not those kept.
    const QList<Station> list = radio::parseRadioPlaylist(radioList(), radioBase());
    for (auto _ : state) {
        const QList<Station> kept = radio::dedupeStations(list);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["stations"] = double(list.size());
}

void BM_CatalogueLoad(benchmark::State &state)
{
    const QString text = assets::readText(u"assets/channels_db.json"_s).value_or(QString());
    for (auto _ : state) {
        ChannelDb db(text);
        benchmark::DoNotOptimize(db);
    }
    state.counters["KB"] = double(text.toUtf8().size()) / 1e3;
}

// A stream server on its own thread: every connection gets a short answer after a fixed delay,
// so the checker's time is all waiting and its pool size decides the total.
class DelayServer : public QThread
{
public:
    explicit DelayServer(int delayMs) : m_delay(delayMs) {}
    quint16 port() const { return m_port.load(); }

protected:
    void run() override
    {
        // Created inside run() so the server and its sockets belong to this thread and are served
        // by its exec() loop.
        QTcpServer server;
        server.setMaxPendingConnections(1024);
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                // The socket is the timer's context, so if the client leaves first and the socket
                // is deleted, the pending answer is dropped with it.
                QTimer::singleShot(m_delay, s, [s] {
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndata");
                    s->disconnectFromHost();
                });
            }
        });
        // Published only after listen(), so a non-zero port tells the waiting benchmark thread
        // that it can connect.
        m_port = server.serverPort();
        exec();
    }

private:
    int m_delay;
    std::atomic<quint16> m_port{0};
};

// Reports two things: the total time against the ideal for the pool, and how long the calling
// thread's event loop went without running. The second shows whether checking would freeze an
// interface on that thread.
void BM_CheckAll5000(benchmark::State &state)
{
    const int delayMs = int(state.range(0));
    const int n = 5000, workers = 64;
    DelayServer server(delayMs);
    server.start();
    while (server.port() == 0)
        QThread::msleep(1);
    QList<UrlEntry> entries;
    for (int i = 0; i < n; ++i)
        entries.append({u"http://127.0.0.1:%1/s/%2"_s.arg(server.port()).arg(i), std::nullopt});

    double seconds = 0, stall = 0, stallAt = 0, longGaps = 0;
    qsizetype live = 0;
    for (auto _ : state) {
        qint64 worst = 0;
        QElapsedTimer gap, total;
        QTimer beat;
        // The timer should fire about every 2 ms, so a long gap between beats means something held
        // this thread. Gaps above 50 ms are counted, and the worst is kept with the time at which
        // it ended.
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 g = gap.restart();
            longGaps += g > 50;
            if (g > worst) {
                worst = g;
                stallAt = double(total.elapsed()) / 1000.0;
            }
        });
        gap.start();
        beat.start(2);
        total.start();
        QFuture<QSet<QString>> f = checkAll(entries, workers, {});
        // A real event loop, as the interface thread runs: spinning processEvents() never sleeps
        // (it drops WaitForMoreEvents) and kept the thread busy polling its sockets.
        QEventLoop loop;
        QFutureWatcher<QSet<QString>> watcher;
        // Connected before setFuture() so the finished signal cannot be missed. The watcher
        // delivers it through this thread's events, so quit() cannot run before exec() has
        // started.
        QObject::connect(&watcher, &QFutureWatcher<QSet<QString>>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(f);
        if (!f.isFinished())
            loop.exec();
        seconds = double(total.elapsed()) / 1000.0;
        live = f.result().size();
        // The stretch since the last beat has no tick to record it, so it is added here.
        worst = std::max(worst, gap.elapsed());
        stall = double(worst);
        state.SetIterationTime(seconds);
    }
    // The thread must have ended before `server` goes out of scope, as destroying a running
    // QThread aborts the program.
    server.quit();
    server.wait();
    // The pool spends only waiting time in the ideal case: 5000 / 64 * 100 / 1000 = 7.81 s for a
    // 100 ms delay. A run of 8.6 s then shows a ratio of about 1.10.
    const double ideal = double(n) / workers * delayMs / 1000.0;
    state.counters["live"] = double(live);
    state.counters["seconds"] = seconds;
    state.counters["ideal_s"] = ideal;
    state.counters["ratio"] = seconds / ideal;
    state.counters["max_stall_ms"] = stall;
    state.counters["max_stall_at_s"] = stallAt;
    state.counters["stalls_over_50ms"] = longGaps;
}

} // namespace

BENCHMARK(BM_ParseTagReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTag100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeMirrors)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctChannels)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadioListParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadioListDedupe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMillisecond);
// The argument is the server's delay in milliseconds. Manual time takes the figure passed to
// SetIterationTime, which leaves the server's start and stop out, and one pass is enough as it
// lasts several seconds.
BENCHMARK(BM_CheckAll5000)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The program's load of a cached playlist, on its own: read, parse, tag and index by name, as the
// state's worker does. Prints the peak resident memory it added against the file's size.
// `whole` reads it the former way: all bytes, then all text, then the parse.
qint64 heapInUse()
{
#ifdef __GLIBC__
    // Large blocks that malloc maps directly are counted only in hblkhd, so both fields are needed
    // for the total.
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#else
    return 0;
#endif
}

// Returns 0 on success, 1 when no channels came out and 2 when the file cannot be opened.
int runLoad(const char *path, bool whole)
{
    const auto peakKb = [] {
        // ru_maxrss is a high-water mark in kilobytes on Linux and never falls, so the growth is
        // meaningful only in a process that has done little else before.
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    };
    // Loaded before the baselines are taken, so the catalogue's own memory is not charged to the
    // playlist.
    const ChannelDb &db = catalogue();
    const QString untitled = u"Канал"_s;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 2;
    }
    const double fileMb = file.size() / 1048576.0;
    const long before = peakKb();
    const qint64 heapBefore = heapInUse();
    QElapsedTimer timer;
    timer.start();
    QList<Channel> channels;
    if (whole) {
        // `bytes` lives until the block ends, so the raw bytes, the decoded text and the growing
        // channel list all overlap at the peak.
        const QByteArray bytes = file.readAll();
        channels = parseM3u(QString::fromUtf8(bytes), {}, {}, untitled);
    } else {
        channels = parseM3uFile(file, {}, {}, untitled).value_or(QList<Channel>());
    }
    const qint64 heapParsed = heapInUse();
    db.tagAll(channels);
    // Taken after tagging despite its name, which is why the output labels it parse_tag.
    const long parsed = peakKb();
    const qint64 heapTagged = heapInUse();
    QHash<QString, Channel> byName;
    byName.reserve(channels.size());
    // insert() replaces an existing key, so the last channel of a repeated name wins.
    for (const Channel &ch : channels)
        byName.insert(ch.name, ch);
    const double secs = timer.nsecsElapsed() / 1e9;
    const double toParsed = (parsed - before) / 1024.0, toIndexed = (peakKb() - before) / 1024.0;
    std::printf("file=%s file_mb=%.1f way=%s channels=%lld seconds=%.3f peak_growth_mb_parse_tag=%.1f "
                "ratio_parse_tag=%.2f peak_growth_mb_with_index=%.1f ratio_with_index=%.2f\n",
                path, fileMb, whole ? "whole" : "pieces", qlonglong(channels.size()), secs, toParsed, toParsed / fileMb,
                toIndexed, toIndexed / fileMb);
    // Keeps the divisions below valid for an empty list. The three heap figures share one baseline
    // and are cumulative: 900, 1000 and 1150 would mean 100 bytes for tags and 150 for the index.
    const qint64 n = std::max<qint64>(1, channels.size());
    std::printf("heap bytes per channel: parsed %lld, tagged %lld, indexed %lld\n",
                qlonglong((heapParsed - heapBefore) / n), qlonglong((heapTagged - heapBefore) / n),
                qlonglong((heapInUse() - heapBefore) / n));
    return channels.isEmpty() ? 1 : 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    // The bound requires an argument after --load. --whole is accepted in any position.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--load") == 0) {
            bool whole = false;
            for (int j = 1; j < argc; ++j)
                whole = whole || std::strcmp(argv[j], "--whole") == 0;
            return runLoad(argv[i + 1], whole);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
