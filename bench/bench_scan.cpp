// Music library scan: the first scan (every tag read), the second (all cache hits, no file
// opened), and the tag reading alone side by side with TagLib on the same files.
//
//   bench_scan [--benchmark_filter=...]
// The library of 10,000 tagged MP3 files is generated once per run in a temporary folder with a
// fixed seed (VESKO_BENCH_FILES overrides the count).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <random>

#include "core/local_media.h"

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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    library(); // generated before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_library.reset(); // removes the generated folder
    return 0;
}
