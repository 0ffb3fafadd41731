// Music library scan: the first scan (every tag read), the second (all cache hits, no file
// opened), the tag reading alone side by side with TagLib on the same files, the music page's
// rescan (cache file read, walk, no write when nothing changed) beside find(1) walking and
// stat-ing the same folder, and the cache file's reader and writer. The ratios of the first
// scan and the rescan to their peers are printed at the end.
//
//   bench_scan [--benchmark_filter=...]
// The library of 10,000 tagged MP3 files is generated once per run in a temporary folder with a
// fixed seed (VESKO_BENCH_FILES overrides the count).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

#include "core/local_media.h"
#include "core/store.h"

#ifdef VESKO_HAVE_TAGLIB
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#endif

using namespace Qt::StringLiterals;
using namespace vesko;
using namespace vesko::local_media;

namespace {

QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray frame(const char *id, const QByteArray &payload)
{
    return QByteArray(id, 4) + be32(payload.size()) + QByteArray(2, '\0') + payload;
}

QByteArray utf16le(const QString &s)
{
    QByteArray out("\x01\xFF\xFE", 3);
    for (QChar c : s) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

QByteArray cp1251(const QString &s)
{
    QByteArray out(1, '\0');
    for (QChar c : s) {
        const char16_t u = c.unicode();
        out += char(u >= 0x410 && u <= 0x44F ? u - 848 : u);
    }
    return out;
}

struct Library {
    QTemporaryDir dir;
    QStringList files;
};

// Artist/Album/NN - Title.mp3 in 100 × 10 folders; tags in Windows-1251, UTF-16 and Latin-1,
// 2 KiB of padding, a 6 KiB picture in every fourth file; 24,000 bytes per file (a sparse tail).
std::unique_ptr<Library> g_library;

Library &library()
{
    if (!g_library) {
        auto l = std::make_unique<Library>();
        const int count =
            qEnvironmentVariableIsSet("VESKO_BENCH_FILES") ? qEnvironmentVariableIntValue("VESKO_BENCH_FILES") : 10'000;
        std::mt19937 rng(20240611);
        const QStringList words{u"Ночь"_s, u"Город"_s, u"Light"_s,  u"River"_s,
                                u"Зима"_s, u"Star"_s,  u"Дорога"_s, u"Home"_s};
        auto word = [&] { return words[int(rng() % words.size())]; };
        const QByteArray picture(6 * 1024, '\x5A');
        for (int i = 0; i < count; ++i) {
            const QString artist = u"Artist %1"_s.arg(i / 100);
            const QString album = u"Album %1"_s.arg(i / 10);
            const QString title = word() + u' ' + word() + u' ' + QString::number(i);
            const QString folder = l->dir.path() + u'/' + artist + u'/' + album;
            QDir().mkpath(folder);
            QByteArray frames;
            switch (i % 3) {
            case 0:
                frames = frame("TIT2", cp1251(title)) + frame("TPE1", cp1251(artist)) + frame("TALB", cp1251(album));
                break;
            case 1:
                frames = frame("TIT2", utf16le(title)) + frame("TPE1", utf16le(artist)) + frame("TALB", utf16le(album));
                break;
            default:
                frames = frame("TIT2", QByteArray(1, '\3') + title.toUtf8())
                         + frame("TPE1", QByteArray(1, '\3') + artist.toUtf8())
                         + frame("TALB", QByteArray(1, '\3') + album.toUtf8());
            }
            if (i % 4 == 0)
                frames += frame("APIC", QByteArray("\0image/jpeg\0\3\0", 14) + picture);
            frames += QByteArray(2048, '\0');
            QByteArray tag("ID3\x03\0\0", 6);
            for (int shift : {21, 14, 7, 0})
                tag += char((frames.size() >> shift) & 0x7F);
            tag += frames;
            const QString path = folder + u'/' + u"%1 - %2.mp3"_s.arg(i % 10 + 1, 2, 10, QChar(u'0')).arg(title);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(path));
            f.write(tag);
            f.write(QByteArray(4, '\xFF')); // an MPEG sync after the tag
            f.resize(24'000);
            l->files << path;
        }
        g_library = std::move(l);
    }
    return *g_library;
}

void BM_FirstScan(benchmark::State &state)
{
    const QStringList roots{library().dir.path()};
    qsizetype n = 0;
    for (auto _ : state) {
        MusicCache cache;
        n = scanMusic(roots, cache).size();
        benchmark::DoNotOptimize(n);
    }
    state.counters["files"] = double(n);
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SecondScan(benchmark::State &state)
{
    const QStringList roots{library().dir.path()};
    MusicCache filled;
    scanMusic(roots, filled);
    qsizetype n = 0;
    for (auto _ : state) {
        MusicCache cache = filled;
        n = scanMusic(roots, cache).size();
        benchmark::DoNotOptimize(n);
    }
    state.counters["files"] = double(n);
}
BENCHMARK(BM_SecondScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// The cache file's round trip, which the music page pays around every scan.
void BM_CacheFileRoundTrip(benchmark::State &state)
{
    MusicCache filled;
    scanMusic({library().dir.path()}, filled);
    for (auto _ : state) {
        const QString text = musicCacheText(filled);
        benchmark::DoNotOptimize(parseMusicCache(text).size());
    }
}
BENCHMARK(BM_CacheFileRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

QByteArray filledCacheBytes()
{
    MusicCache filled;
    scanMusic({library().dir.path()}, filled);
    return musicCacheBytes(filled);
}

void BM_CacheRead(benchmark::State &state)
{
    const QByteArray bytes = filledCacheBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(readMusicCache(bytes).size());
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_CacheRead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CacheWrite(benchmark::State &state)
{
    const MusicCache filled = readMusicCache(filledCacheBytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(musicCacheBytes(filled).size());
}
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the music page does on every visit to an unchanged library: the cache file read from
// disk, every file walked and looked up, and no write since nothing changed.
void BM_Rescan(benchmark::State &state)
{
    QTemporaryDir home;
    const QString file = home.filePath(u"music_cache.json"_s);
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the cache");
        f.write(filledCacheBytes());
    }
    const QStringList roots{library().dir.path()};
    qsizetype n = 0;
    bool wrote = false;
    for (auto _ : state) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read the cache");
        bool exact = false;
        MusicCache cache = readMusicCache(f.readAll(), &exact);
        const MusicCache read = cache;
        n = scanMusic(roots, cache).size();
        if (!exact || cache != read) {
            writeFileAtomic(file, musicCacheBytes(cache));
            wrote = true;
        }
    }
    if (wrote)
        qFatal("an unchanged library rewrote its cache");
    state.counters["files"] = double(n);
}
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->Iterations(10);

// The walk alone (every folder listed, nothing looked up): the part of a rescan the cache cannot save.
void BM_Walk(benchmark::State &state)
{
    const QString root = library().dir.path();
    qsizetype n = 0;
    for (auto _ : state) {
        n = 0;
        Walk w(root, musicExtensions());
        while (w.next())
            ++n;
    }
    state.counters["files"] = double(n);
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(10);

// The floor of a rescan: find(1) walking the same folder and stat-ing every file.
void BM_Rescan_FindStat(benchmark::State &state)
{
    const QString root = library().dir.path();
    qsizetype lines = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(u"find"_s, {root, u"-type"_s, u"f"_s, u"-name"_s, u"*.mp3"_s, u"-printf"_s, u"%s %T@ %p\\n"_s});
        p.waitForFinished(-1);
        lines = p.readAllStandardOutput().count('\n');
    }
    state.counters["files"] = double(lines);
}
BENCHMARK(BM_Rescan_FindStat)->Unit(benchmark::kMillisecond)->Iterations(10);

// Tag reading alone over the same file list: ours, then TagLib with the same three fields.
void BM_ReadTags_Vesko(benchmark::State &state)
{
    const QStringList &files = library().files;
    for (auto _ : state) {
        qsizetype chars = 0;
        for (const QString &f : files) {
            if (auto t = readId3(f))
                chars += t->title.size() + t->artist.size() + t->album.size();
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_ReadTags_Vesko)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef VESKO_HAVE_TAGLIB
void BM_ReadTags_TagLib(benchmark::State &state)
{
    const QStringList &files = library().files;
    for (auto _ : state) {
        qsizetype chars = 0;
        for (const QString &f : files) {
            TagLib::MPEG::File file(QFile::encodeName(f).constData(), false);
            if (TagLib::Tag *t = file.tag())
                chars += t->title().size() + t->artist().size() + t->album().size();
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_ReadTags_TagLib)->Unit(benchmark::kMillisecond)->Iterations(3);

// A whole first scan with TagLib as the tag reader: the same walk, sizes and names.
void BM_FirstScan_TagLib(benchmark::State &state)
{
    const QString root = library().dir.path();
    qsizetype n = 0;
    for (auto _ : state) {
        n = 0;
        Walk w(root, musicExtensions());
        while (auto path = w.next()) {
            QFileInfo fi(*path);
            if (fi.size() < kMinMusicBytes)
                continue;
            Names names = fromName(*path, root);
            TagLib::MPEG::File file(QFile::encodeName(*path).constData(), false);
            if (TagLib::Tag *t = file.tag()) {
                if (!t->title().isEmpty())
                    names.title = QString::fromStdWString(t->title().toWString());
                if (!t->artist().isEmpty())
                    names.artist = QString::fromStdWString(t->artist().toWString());
                if (!t->album().isEmpty())
                    names.album = QString::fromStdWString(t->album().toWString());
            }
            benchmark::DoNotOptimize(names);
            ++n;
        }
    }
    state.counters["files"] = double(n);
}
BENCHMARK(BM_FirstScan_TagLib)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

} // namespace

// Prints the table's ratios after the runs, from the times this run measured.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                m_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
                m_cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // find(1) runs in a process of its own, so only wall time compares with it; the in-process
        // pairs also show processor time, steadier on a machine shared with other work.
        ratio("music rescan / find walk + stat (aim <= 1.5)", "BM_Rescan", "BM_Rescan_FindStat", false);
        ratio("first scan: TagLib / ours (aim >= 3)", "BM_FirstScan_TagLib", "BM_FirstScan", true);
        ratio("tag reading: TagLib / ours", "BM_ReadTags_TagLib", "BM_ReadTags_Vesko", true);
    }

private:
    void ratio(const char *what, const std::string &a, const std::string &b, bool cpu)
    {
        if (!m_ms.count(a) || !m_ms.count(b) || m_ms[b] <= 0)
            return;
        std::printf("ratio %s: %.2f (%.1f vs %.1f ms)", what, m_ms[a] / m_ms[b], m_ms[a], m_ms[b]);
        if (cpu && m_cpu[b] > 0)
            std::printf("; processor time %.2f (%.1f vs %.1f ms)", m_cpu[a] / m_cpu[b], m_cpu[a], m_cpu[b]);
        std::printf("\n");
    }
    std::map<std::string, double> m_ms;
    std::map<std::string, double> m_cpu;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    library(); // generated before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_library.reset(); // removes the generated folder
    return 0;
}
