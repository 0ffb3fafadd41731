// Guide parsing throughput.
//
//   bench_xmltv                         Google Benchmark cases on an in-memory guide
//   bench_xmltv --file guide.xml[.gz]   one streaming pass over a file (gzip by signature):
//                                       decompressed MB/s, programmes kept, peak memory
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
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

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
    const qint64 bytes = guide.toUtf8().size();
    for (auto _ : state) {
        Guide g;
        XmltvParser p(ids, names, g, kNow);
        for (qsizetype at = 0; at < guide.size(); at += 65536)
            p.feed(QStringView(guide).sliced(at, std::min<qsizetype>(65536, guide.size() - at)));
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

int runFile(const char *path)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 2;
    }
    const QList<Channel> channels = benchChannels();
    const auto ids = epgIdMap(channels);
    const auto names = epgNameMap(channels);
    Guide g;
    XmltvParser parser(ids, names, g, kNow);
    QStringDecoder utf8(QStringDecoder::Utf8);
    qint64 textBytes = 0;
    const long rssBefore = peakRssKb();
    QElapsedTimer timer;
    timer.start();
    // The same chain as a download: bytes, gzip by signature, UTF-8, pieces of 64K characters.
    net::Ungzip ungzip([&](const QByteArray &bytes) {
        textBytes += bytes.size();
        const QString text = utf8.decode(bytes);
        for (qsizetype at = 0; at < text.size(); at += 65536)
            parser.feed(QStringView(text).sliced(at, std::min<qsizetype>(65536, text.size() - at)));
    });
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 n = f.read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        ungzip.push(QByteArray(chunk.constData(), n));
    }
    ungzip.finish();
    parser.finish();
    const double secs = timer.nsecsElapsed() / 1e9;
    const double mb = textBytes / 1048576.0;
    std::printf("file=%s text_mb=%.1f seconds=%.3f mb_per_s=%.1f programmes=%d channels=%lld "
                "peak_rss_mb=%.1f rss_growth_mb=%.1f\n",
                path, mb, secs, mb / secs, parser.count(), qlonglong(g.size()), peakRssKb() / 1024.0,
                (peakRssKb() - rssBefore) / 1024.0);
    return parser.count() > 0 ? 0 : 1;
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
    epgEnv().stream = [stats](const QString &u, std::function<void(const QString &)> onText) {
        return net::streamText(u, std::move(onText), stats);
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
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0)
            return runFile(argv[i + 1]);
        if (std::strcmp(argv[i], "--url") == 0)
            return runUrl(argc, argv, argv[i + 1]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
