// Guide parsing throughput.
//
//   bench_xmltv                         Google Benchmark cases on an in-memory guide
//   bench_xmltv --file guide.xml[.gz]   one streaming pass over a file (gzip by signature):
//                                       decompressed MB/s, programmes kept, peak memory, heap
//                                       bytes per kept programme
//   bench_xmltv --real guide.xml        the same on a real guide, with its own channel ids as the
//                                       channel list and "now" by its first programme
//   --repeat N                          with --file/--real: N passes, seconds per pass (as
//                                       `xmllint --repeat` does 100)
//   bench_xmltv --url http://...        the whole refresh path (download, decode, parse) on a
//                                       worker, with the longest stall of this thread's loop
//
// The channel list and "now" fit the guides of gen_xmltv.py: 2,000 channels, even ones known
// by tvg-id, odd ones by display name; now = 2025-01-02 00:00 UTC.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>

#include "core/epg.h"
#include "core/net.h"

namespace net = vesko::net;

using namespace Qt::StringLiterals;

using namespace vesko;

namespace {

constexpr qint64 kNow = 1735776000; // 2025-01-02 00:00:00 UTC

QList<Channel> benchChannels()
{
    QList<Channel> list;
    for (int i = 0; i < 2000; ++i) {
        Channel c;
        const QString n = QString::number(i).rightJustified(4, u'0');
        c.name = u"Канал "_s + n;
        c.urls = {u"http://stream.example/"_s + n};
        if (i % 2 == 0)
            c.tvgId = u"ch%1.ua@HD"_s.arg(n);
        list.append(c);
    }
    return list;
}

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A guide of the generator's shape, made in memory.
QString makeGuide(int channels, int progsPerChannel)
{
    QString s = u"<?xml version=\"1.0\"?>\n<tv>\n"_s;
    for (int i = 0; i < channels; ++i) {
        const QString n = QString::number(i).rightJustified(4, u'0');
        s += u"<channel id=\"ch%1.ua\"><display-name lang=\"ru\">Канал %1 HD</display-name>"
             "<display-name lang=\"en\">Channel %1</display-name></channel>\n"_s.arg(n);
    }
    for (int i = 0; i < channels; ++i) {
        const QString n = QString::number(i).rightJustified(4, u'0');
        for (int k = 0; k < progsPerChannel; ++k) {
            const qint64 t = kNow - 86400 + k * 1800;
            const auto ts = [](qint64 v) {
                return QDateTime::fromSecsSinceEpoch(v, Qt::UTC).toString(u"yyyyMMddHHmmss") + u" +0000"_s;
            };
            s += u"<programme start=\"%1\" stop=\"%2\" channel=\"ch%3.ua\">\n"
                 "<title lang=\"ru\">Новости дня &amp; погода</title><title lang=\"en\">News</title>\n"
                 "<desc lang=\"ru\">Утренний выпуск программы о жизни города, спорте и погоде на "
                 "неделю, с обзором событий мира и интервью с гостями студии.</desc>\n"
                 "<category lang=\"ru\">новости</category></programme>\n"_s.arg(ts(t), ts(t + 1800), n);
        }
    }
    return s + u"</tv>\n"_s;
}

void BM_ParseXmltv(benchmark::State &state)
{
    const QString guide = makeGuide(200, 144); // 3 days of half hours; a third in the window
    const QList<Channel> channels = benchChannels();
    const auto ids = epgIdMap(channels);
    const auto names = epgNameMap(channels);
    const QByteArray utf8 = guide.toUtf8();
    const qint64 bytes = utf8.size();
    for (auto _ : state) {
        Guide g;
        XmltvParser p(ids, names, g, kNow);
        for (qsizetype at = 0; at < utf8.size(); at += 65536)
            p.feed(QByteArrayView(utf8).sliced(at, std::min<qsizetype>(65536, utf8.size() - at)));
        p.finish();
        benchmark::DoNotOptimize(p.count());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParseXmltv)->Unit(benchmark::kMillisecond);

Guide benchGuide()
{
    Guide g;
    for (int i = 0; i < 2000; ++i) {
        QList<Prog> list;
        for (int k = 0; k < 80; ++k)
            list.append({kNow + k * 1800, kNow + k * 1800 + 1800, u"Новости дня"_s,
                         u"Утренний выпуск программы о жизни города, спорте и погоде "
                         "на неделю, с обзором событий мира."_s});
        g.insert(u"Канал "_s + QString::number(i), list);
    }
    return g;
}

void BM_EpgToJson(benchmark::State &state)
{
    const Guide g = benchGuide();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString json = epgToJson(g);
        bytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_EpgToJson)->Unit(benchmark::kMillisecond);

void BM_EpgFromJson(benchmark::State &state)
{
    const QByteArray json = epgToJson(benchGuide()).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(epgFromJson(json));
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_EpgFromJson)->Unit(benchmark::kMillisecond);

// Heap bytes in use now (glibc), to tell what the kept guide costs per programme.
qint64 heapInUse()
{
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#else
    return 0;
#endif
}

// A real guide's own channel ids as the channel list (every one known by tvg-id), and "now" an
// hour after its first programme, as the guide tests read them.
std::pair<QList<Channel>, qint64> realChannels(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll();
    QList<Channel> list;
    QSet<QString> seen;
    for (qsizetype at = text.indexOf("<channel id=\""); at >= 0; at = text.indexOf("<channel id=\"", at + 1)) {
        const qsizetype from = at + 13;
        const qsizetype to = text.indexOf('"', from);
        const QString id = _unesc(QString::fromUtf8(text.mid(from, to - from)));
        if (to < 0 || seen.contains(id))
            continue;
        seen.insert(id);
        Channel c;
        c.name = u"ch "_s + QString::number(list.size());
        c.tvgId = id;
        c.urls = {u"http://stream.example/"_s + c.name};
        list.append(c);
    }
    const qsizetype p = text.indexOf("<programme");
    const qsizetype s = p < 0 ? -1 : text.indexOf("start=\"", p);
    const auto first = s < 0 ? std::nullopt : parseXmltvTime(QByteArrayView(text).sliced(s + 7, 20));
    return {list, first.value_or(kNow) + 3600};
}

int runFile(const char *path, bool real, int repeat)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 2;
    }
    QList<Channel> channels = benchChannels();
    qint64 now = kNow;
    if (real)
        std::tie(channels, now) = realChannels(f.fileName());
    const auto ids = epgIdMap(channels);
    const auto names = epgNameMap(channels);
    const long rssBefore = peakRssKb();
    const qint64 heapBefore = heapInUse();
    Guide g;
    int programmes = 0;
    qint64 textBytes = 0;
    QElapsedTimer timer;
    timer.start();
    // Repeated passes (the last one kept) measure a small guide without the process start.
    for (int pass = 0; pass < repeat; ++pass) {
        g.clear();
        textBytes = 0;
        f.seek(0);
        XmltvParser parser(ids, names, g, now);
        // The same chain as a download: bytes, gzip by signature, pieces of 64 KiB.
        net::Ungzip ungzip([&](const QByteArray &bytes) {
            textBytes += bytes.size();
            const QByteArrayView v(bytes);
            for (qsizetype at = 0; at < v.size(); at += 65536)
                parser.feed(v.sliced(at, std::min<qsizetype>(65536, v.size() - at)));
        });
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        while (true) {
            const qint64 n = f.read(chunk.data(), chunk.size());
            if (n <= 0)
                break;
            // Handed on at once, not kept: no copy of the buffer.
            ungzip.push(QByteArray::fromRawData(chunk.constData(), n));
        }
        ungzip.finish();
        parser.finish();
        programmes = parser.count();
    }
    const double secs = timer.nsecsElapsed() / 1e9 / repeat;
    for (QList<Prog> &list : g)
        list.squeeze(); // as a refresh leaves it
    const double mb = textBytes / 1048576.0;
    // What the kept guide holds on the heap, the parser and the reading gone.
    const qint64 heapGuide = heapInUse() - heapBefore;
    std::printf("file=%s text_mb=%.1f seconds=%.3f mb_per_s=%.1f programmes=%d channels=%lld "
                "peak_rss_mb=%.1f rss_growth_mb=%.1f guide_heap_mb=%.1f bytes_per_programme=%.0f\n",
                path, mb, secs, mb / secs, programmes, qlonglong(g.size()), peakRssKb() / 1024.0,
                (peakRssKb() - rssBefore) / 1024.0, heapGuide / 1048576.0,
                programmes > 0 ? double(heapGuide) / programmes : 0.0);
    return programmes > 0 ? 0 : 1;
}

int runUrl(int argc, char **argv, const char *url)
{
    QCoreApplication app(argc, argv);
    net::timeouts().idle = std::chrono::seconds(60);
    const QList<Channel> channels = benchChannels();
    const QStringList sources = {QString::fromLocal8Bit(url)};
    qint64 maxGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { maxGap = std::max(maxGap, sinceTick.restart()); });
    ticker.start();
    // The real streamer, only watched: how much of the body waited for the parser at most.
    auto stats = std::make_shared<net::StreamStats>();
    epgEnv().stream = [stats](const QString &u, std::function<void(const QByteArray &)> onBytes) {
        return net::streamBytes(u, std::move(onBytes), stats);
    };
    QElapsedTimer timer;
    timer.start();
    const long rssBefore = peakRssKb();
    QFuture<EpgResult> f = QtConcurrent::run([&] { return loadEpg(channels, sources, kNow); });
    f.then(&app, [&](const EpgResult &) { app.quit(); });
    app.exec();
    const Guide g = f.result().guide;
    qsizetype progs = 0;
    for (const auto &l : g)
        progs += l.size();
    std::printf("url=%s seconds=%.3f programmes=%lld channels=%lld peak_rss_mb=%.1f rss_growth_mb=%.1f "
                "longest_loop_stall_ms=%lld body_mb=%.1f max_queued_kb=%lld reader_pauses=%d\n",
                url, timer.nsecsElapsed() / 1e9, qlonglong(progs), qlonglong(g.size()), peakRssKb() / 1024.0,
                (peakRssKb() - rssBefore) / 1024.0, qlonglong(maxGap), stats->received.load() / 1048576.0,
                qlonglong(stats->maxQueued.load() / 1024), stats->pauses.load());
    return progs > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    int repeat = 1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0)
            return runFile(argv[i + 1], false, repeat);
        // A real guide: its own channels are the list, "now" is by its first programme.
        if (std::strcmp(argv[i], "--real") == 0)
            return runFile(argv[i + 1], true, repeat);
        if (std::strcmp(argv[i], "--url") == 0)
            return runUrl(argc, argv, argv[i + 1]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
