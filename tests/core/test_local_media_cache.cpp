// The music cache file: the fast reader of the program's own form, the general reader of any
// other JSON, and the writer, checked against a plain JSON parse of the same text.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/local_media.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using namespace vesko::local_media;

namespace {

// What the cache means, by the rules of the file: a JSON document parsed whole, entries that are
// song objects kept, any syntax error giving nothing, text read as UTF-8 with replacements.
MusicCache oracle(const QByteArray &bytes)
{
    MusicCache out;
    const auto j = nlohmann::json::parse(QString::fromUtf8(bytes).toStdString(), nullptr, false);
    if (!j.is_object())
        return out;
    for (auto it = j.begin(); it != j.end(); ++it) {
        try {
            out.insert(QString::fromStdString(it.key()), Song::fromJson(Json(it.value())));
        } catch (const std::exception &) {
        }
    }
    return out;
}

const char *const kSong = R"({"p":"/m/a.mp3","t":"A","a":"Ar","al":"Al","f":"/m","m":5})";

TEST(MusicCacheFile, ReadersAgreeWithAPlainParse)
{
    const std::vector<std::pair<const char *, QByteArray>> cases{
        {"canonical", QByteArray(R"({"k1":)") + kSong + R"(,"k2":)" + kSong + "}"},
        {"empty object", "{}"},
        {"escapes", R"({"k\"1\\":{"p":"/m/\"q\"\\\/x.mp3","t":"tab\there\nnl\r\b\f","a":"\u0416\u00e9\u0000z",)"
                    R"("al":"\ud83c\udfb5 note","f":"/m","m":-7}})"},
        {"lone low surrogate", R"({"k":{"p":"\udc00","t":"","a":"","al":"","f":"","m":1}})"},
        {"high surrogate alone", R"({"k":{"p":"\ud83c x","t":"","a":"","al":"","f":"","m":1}})"},
        {"white space", QByteArray("{ \"k\" : ") + kSong + " }\n"},
        {"byte order mark", QByteArray("\xEF\xBB\xBF{\"k\":") + kSong + "}"},
        {"other order and fields", R"({"k":{"m":3,"f":"/","al":"","a":"","t":"T","p":"/x","extra":[1,{"p":2}]}})"},
        {"duplicate field, later wins", R"({"k":{"p":5,"t":"","a":"","al":"","f":"","m":1,"p":"/late"}})"},
        {"duplicate key, later bad", QByteArray(R"({"k":)") + kSong + R"(,"k":[]})"},
        {"duplicate key, later good", QByteArray(R"({"k":7,"k":)") + kSong + "}"},
        {"float time", R"({"k":{"p":"","t":"","a":"","al":"","f":"","m":5.0}})"},
        {"exponent time", R"({"k":{"p":"","t":"","a":"","al":"","f":"","m":5e2}})"},
        {"negative zero", R"({"k":{"p":"","t":"","a":"","al":"","f":"","m":-0}})"},
        {"huge time", R"({"k":{"p":"","t":"","a":"","al":"","f":"","m":12345678901234567890}})"},
        {"leading zero", R"({"k":{"p":"","t":"","a":"","al":"","f":"","m":05}})"},
        {"raw control character", "{\"k\":{\"p\":\"a\tb\",\"t\":\"\",\"a\":\"\",\"al\":\"\",\"f\":\"\",\"m\":1}}"},
        {"not UTF-8", "{\"k\":{\"p\":\"\xFF\xFE\",\"t\":\"\",\"a\":\"\",\"al\":\"\",\"f\":\"\",\"m\":1}}"},
        {"truncated", QByteArray(R"({"k":)") + kSong},
        {"trailing text", QByteArray(R"({"k":)") + kSong + "} x"},
        {"array", "[1,2]"},
        {"empty", ""},
        {"a field missing", R"({"k":{"p":"","t":"","a":"","al":"","m":1}})"},
        {"shared texts", QByteArray(R"({"k1":{"p":"/m/1","t":"One","a":"Ar","al":"Al","f":"/m","m":1},)")
                             + R"("k2":{"p":"/m/2","t":"Two","a":"Ar","al":"Al","f":"/m","m":2},)"
                             + R"("k3":{"p":"/n/3","t":"Three","a":"Ar2","al":"Al","f":"/n","m":3}})"},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        const MusicCache want = oracle(bytes);
        EXPECT_EQ(readMusicCache(bytes), want);
        EXPECT_EQ(parseMusicCache(QString::fromUtf8(bytes)), want);
    }
}

// Whether every entry became a song, which decides if an unchanged rescan may skip the write.
TEST(MusicCacheFile, ExactOnlyWhenEveryEntryWasKept)
{
    const std::vector<std::pair<QByteArray, bool>> cases{
        {QByteArray(R"({"k":)") + kSong + "}", true},
        {QByteArray("{ \"k\" : ") + kSong + " }", true},
        {"{}", true},
        {QByteArray(R"({"k":)") + kSong + R"(,"bad":{"p":1}})", false},
        {QByteArray(R"({"k":)") + kSong + R"(,"k":[]})", false},
        {"[]", false},
        {"", false},
    };
    for (const auto &[bytes, exact] : cases) {
        SCOPED_TRACE(bytes.toStdString());
        bool got = !exact;
        readMusicCache(bytes, &got);
        EXPECT_EQ(got, exact);
    }
}

// A library of 20,000 songs with every kind of text the tags give: written, read back the same,
// and written again to the same bytes (an unchanged library writes an unchanged file).
TEST(MusicCacheFile, RoundTripOfARealSizedCache)
{
    MusicCache cache;
    const QStringList texts{u"Ночь над городом"_s, u"\"Quoted\" \\ back"_s,     u"tab\tand\nline"_s, u"🎵 note"_s, u""_s,
                            u"Ünïcödé"_s,          QString(QChar(0)) + u"nul"_s};
    for (int i = 0; i < 20000; ++i) {
        const QString folder = u"/music/Artist %1/Album %2"_s.arg(i / 100).arg(i / 10);
        const QString path = folder + u"/%1 - %2.mp3"_s.arg(i % 10).arg(texts[i % texts.size()]);
        cache.insert(cacheKey(path, 1'700'000'000 + i, 20'000 + i),
                     Song{path, texts[(i + 1) % texts.size()], u"Artist %1"_s.arg(i / 100),
                          texts[(i / 10) % texts.size()], folder, 1'700'000'000 + i});
    }
    const QByteArray bytes = musicCacheBytes(cache);
    EXPECT_EQ(QString::fromUtf8(bytes), musicCacheText(cache));
    bool exact = false;
    const MusicCache back = readMusicCache(bytes, &exact);
    EXPECT_TRUE(exact);
    EXPECT_EQ(back, cache);
    EXPECT_EQ(back, oracle(bytes));
    EXPECT_EQ(musicCacheBytes(back), bytes);

    // The same through a file, as the music page keeps it.
    QTemporaryDir dir;
    QFile f(dir.filePath(u"music_cache.json"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(readMusicCache(f.readAll()), cache);
}

// The writer's text is what a JSON library writes for the same values.
TEST(MusicCacheFile, WriterMatchesAJsonLibrary)
{
    MusicCache cache;
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    cache.insert(u"k"_s, Song{controls + u"\"\\/\x7f"_s, u"Б"_s, u"🎵"_s, {}, u"/"_s, -42});
    cache.insert(u"a"_s, Song{u"/a"_s, {}, {}, {}, u"/"_s, 9'000'000'000'000});
    std::string want = "{";
    for (const char *k : {"a", "k"}) {
        if (want.size() > 1)
            want += ',';
        want += nlohmann::json(k).dump() + ':' + cache.value(QString::fromLatin1(k)).toJson().dump();
    }
    want += '}';
    EXPECT_EQ(musicCacheBytes(cache).toStdString(), want);
}

} // namespace
