/*
 * Tests how a channel gains tags, a country and a logo, combining a catalogue record found by id
 * or name key with hints in the channel's own name, id and group title. Small JSON texts exercise
 * the lookup and malformed input; the packaged catalogue is then compared with a channel CSV and
 * run over real playlists. When that shared data is absent the last two tests skip, though
 * ShippedAsset first checks that the packaged catalogue loads.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "core/assets.h"
#include "core/channels/catalogue.h"
#include "core/channels/m3u.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

using namespace vesko;

namespace {

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

QSet<QString> set(std::initializer_list<const char *> items)
{
    QSet<QString> out;
    for (const char *s : items)
        out.insert(u8(s));
    return out;
}

Channel channel(const char *name, const char *tvgId = "", const char *groupTitle = "", const char *logo = "")
{
    Channel c;
    c.name = u8(name);
    c.group = knownGroups().last();
    c.tvgId = u8(tvgId);
    c.groupTitle = u8(groupTitle);
    c.logo = u8(logo);
    c.urls = {u"http://x/"_s};
    return c;
}

// A small catalogue: one Ukrainian record with a packaged logo, one with a network logo and the
// tags a time shift must drop, one record without country.
const char *kDb = R"({
  "recs": [[["news"], "ua", "logos/x.png"],
           [["main", "regional", "kids"], "ru", "https://logo/y.png"],
           [[], null, null]],
  "ids": {"Pershyi.ua": 0, "Far.ru": 7, "Neg.ru": -1},
  "names": {"первыйканал": 1, "карусель": 1, "": 2, "третий": 2}
})";

} // namespace

TEST(Catalogue, Tagging)
{
    // The id index of this text sends "Far.ru" to position 7 of three records and "Neg.ru" to -1,
    // so an id can be found and still lead to no record.
    const ChannelDb db(u8(kDb));
    struct Case {
        Channel in;
        QSet<QString> tags;
        const char *country;
        const char *logo;
    };
    // Tags from several sources add up: "Pershyi.ua@SD" leads to record 0, which holds only
    // "news", and "main" joins it from the name. The time shift is applied after merging: "Первый
    // канал +2" finds main, regional and kids in record 1 and keeps only kids.
    const Case cases[] = {
        // Found under the part of the id before "@"; the packaged logo always wins.
        {channel("Перший", "Pershyi.ua@SD", "", "http://own"), set({"news", "main"}), "ua", "asset:logos/x.png"},
        // No record: the country comes from the id's suffix.
        {channel("Something", "Other.ua@SD"), {}, "ua", ""},
        {channel("Інтер", "CNN.us"), set({"main"}), "other", ""},
        {channel("Інтер", "NoSuffix"), set({"main"}), "ua", ""},
        {channel("Россия 1"), set({"main"}), "ru", ""},
        {channel("BBC News"), set({"news"}), "other", ""},
        // By name key; a network logo fills only an empty logo.
        {channel("Первый канал HD"), set({"main", "regional", "kids"}), "ru", "https://logo/y.png"},
        {channel("Первый канал", "", "", "own"), set({"main", "regional", "kids"}), "ru", "own"},
        // A time-shifted copy loses "main" and "regional", wherever they came from.
        {channel("Первый канал +2"), set({"kids"}), "ru", "https://logo/y.png"},
        {channel("Карусель (архив)"), set({"kids"}), "ru", "https://logo/y.png"},
        {channel("НТВ | Мир"), set({"regional"}), "ru", ""},
        // Positions outside the record list are no record.
        {channel("X", "Far.ru"), {}, "ru", ""},
        {channel("X", "Neg.ru"), {}, "ru", ""},
        // A name without a base never meets the empty key.
        {channel("HD"), {}, "other", ""},
        {channel("Третий"), {}, "ru", ""}, // record without country: the name decides
        // Group titles.
        {channel("X", "", "Новостные"), set({"news"}), "other", ""},
        {channel("X", "", "Популярные"), {}, "other", ""},
        {channel("X", "", "Основные (региональные) новости"), {}, "other", ""},
        {channel("X", "", "Кинозал;Радио"), set({"movies", "radio", "music"}), "other", ""},
        // The biggest Ukrainian channels keep "main": their sign is part of the name.
        {channel("1+1"), set({"main"}), "other", ""},
        {channel("2+2"), set({"main"}), "other", ""},
        {channel("1+1 Україна +1"), {}, "ua", ""},
    };
    for (const Case &c : cases) {
        // tag() changes the channel in place; the copy leaves the row intact for the failure
        // messages.
        Channel ch = c.in;
        db.tag(ch);
        EXPECT_EQ(ch.tags, c.tags) << c.in.name.toStdString() << " " << c.in.tvgId.toStdString() << " got "
                                   << QStringList(ch.tags.values()).join(u',').toStdString();
        EXPECT_EQ(ch.country, u8(c.country)) << c.in.name.toStdString() << " " << c.in.tvgId.toStdString();
        EXPECT_EQ(ch.logo, u8(c.logo)) << c.in.name.toStdString();
    }
}

TEST(Catalogue, PartialAndBrokenTexts)
{
    struct Case {
        const char *text;
        int recs, ids, names;
    };
    // A text that does not parse gives three empty parts. A part of the wrong type also empties
    // those after it: with "ids" given as an array, "names" counts 0 despite its one entry, while
    // the records already read stay. A malformed record still takes its place (2 in the fifth
    // row), so later positions do not shift, and an id whose position is the text "0" is skipped
    // alone.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"{}", 0, 0, 0},
        {"[1,2]", 0, 0, 0},
        {"{\"recs\": [[[], \"ua\", null]], \"ids\": {\"a\": 0}, \"names\": {\"b\": 0}}", 1, 1, 1},
        {"{\"recs\": [[[], \"ua\", null], 5], \"ids\": [], \"names\": {\"b\": 0}}", 2, 0, 0},
        {"{\"recs\": [], \"ids\": {\"a\": 0}}", 0, 1, 0},
        {"{\"recs\": {}, \"ids\": {\"a\": 0}, \"names\": {\"b\": 0}}", 0, 0, 0},
        {"{\"recs\": [[[], \"ua\", null]], \"ids\": {\"a\": \"0\", \"b\": 0}, \"names\": 1}", 1, 1, 0},
        {"{\"recs\": [[[], \"ua\", null]], \"ids\": {\"a\": 0}, \"names\": {\"b\": 0", 0, 0, 0},
    };
    for (const Case &c : cases) {
        const ChannelDb db(u8(c.text));
        EXPECT_EQ(db.records().size(), c.recs) << c.text;
        EXPECT_EQ(db.idIndex().size(), c.ids) << c.text;
        EXPECT_EQ(db.nameIndex().size(), c.names) << c.text;
        // Several rows index the id "a"; in the sixth it points at record 0 of an empty list.
        Channel ch = channel("a", "a");
        db.tag(ch); // a malformed record is an empty one, never a crash
    }
}

TEST(Catalogue, KeywordAndGroupTags)
{
    struct Case {
        const char *name;
        QSet<QString> tags;
    };
    // Some keywords need word edges and others match inside a word: "Едатв" gets nothing from
    // "еда", yet "Discovery" gets music from "disco". "Москва 24" counts only with its space.
    const Case cases[] = {
        {"Еда", set({"cooking"})}, // " еда " matches at both word edges
        {"Едатв", {}},
        {"Ёлка Disney", set({"kids"})},
        {"Москва 24", set({"news"})},
        {"Москва24", {}},
        {"Ю", set({"main", "women"})},
        {"Карусель +3", set({"kids"})}, // time shift: no "main"
        {"Shop & Travel Fm", set({"shop", "travel", "music", "radio"})},
        {"Discovery Science", set({"travel", "science", "music"})}, // "disco" is a music word
    };
    for (const Case &c : cases)
        EXPECT_EQ(keywordTags(u8(c.name)), c.tags)
            << c.name << " got " << QStringList(keywordTags(u8(c.name)).values()).join(u',').toStdString();

    // One group title can yield several tags, upper or lower case, and an unknown title yields
    // none.
    EXPECT_EQ(groupTags(u8("Outdoor / COMEDY")), set({"hunting", "humor"}));
    EXPECT_EQ(groupTags(u8("Региональные")), set({"regional"}));
    EXPECT_EQ(groupTags(u8("Сериалы и кино")), set({"series", "movies"}));
    EXPECT_TRUE(groupTags(u8("General")).isEmpty());
}

TEST(Catalogue, Countries)
{
    struct Case {
        const char *name, *tvgId;
        // nullopt means that nothing hints at a country, whereas "other" is a real answer, as for
        // the id "CNN.us".
        std::optional<const char *> country;
    };
    // The id's suffix outranks the name: "Россия" with "A.BY" is by, and "Інтер" with "CNN.us" is
    // other. When the id has no usable suffix, the name decides, and a single "Ґ" is enough for
    // ua.
    const Case cases[] = {
        {"Anything", "X.ua@HD", "ua"}, {"Інтер", "CNN.us", "other"},
        {"Россия", "A.BY", "by"},      {"Kyiv TV", "", "ua"},
        {"Беларусь 24", "", "by"},     {"Qazaq TV", "", "kz"},
        {"NTV | Europe", "", "ru"},    {"ТНТ", "", "ru"},
        {"BBC", "", std::nullopt},     {"Ґ", "nosuffix", "ua"},
        {"x", "A.kz@SD", "kz"},        {"x", "a.u1", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = guessCountry(u8(c.name), u8(c.tvgId));
        EXPECT_EQ(got, c.country ? std::optional(u8(*c.country)) : std::nullopt) << c.name;
    }
    // A plus sign alone proves no time shift: in "1+1" it belongs to the name, and "+123" has too
    // many digits for hours.
    EXPECT_TRUE(isTimeshift(u8("Канал ARCHIVE")));
    EXPECT_TRUE(isTimeshift(u8("Канал (+4)")));
    EXPECT_FALSE(isTimeshift(u8("1+1 Марафон")));
    EXPECT_FALSE(isTimeshift(u8("Канал +123")));
}

// The shipped catalogue: loads quickly, and its name keys are the ones this program computes
// for the names of the database it was generated from.
TEST(Catalogue, ShippedAsset)
{
    // Asset paths are relative to this root, so it is set before the first readText.
    assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    const auto text = assets::readText(u"assets/channels_db.json"_s);
    ASSERT_TRUE(text.has_value());
    QElapsedTimer timer;
    timer.start();
    const ChannelDb db(*text);
    // The time is printed and not asserted, so a slow machine cannot fail the test.
    const qint64 ms = timer.elapsed();
    EXPECT_GT(db.records().size(), 1000);
    EXPECT_GT(db.nameIndex().size(), 2000);
    std::cout << "catalogue: " << db.records().size() << " records, " << db.idIndex().size() << " ids, "
              << db.nameIndex().size() << " name keys, loaded in " << ms << " ms\n";

    Channel ch = channel("1+1 Україна");
    db.tag(ch);
    EXPECT_EQ(ch.country, u8("ua"));
    EXPECT_TRUE(ch.tags.contains(u8("main")));

    // The checks above need only the packaged catalogue and have already run if the test skips
    // here.
    QFile csv(testutil::sharedData(u"iptv-database/channels.csv"_s));
    if (!csv.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "channel database not found";
    // Minimal CSV reader: quoted fields may hold commas and doubled quotes.
    auto fields = [](const QString &line) {
        QStringList out;
        QString cur;
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (quoted) {
                // A doubled quote inside a quoted field adds one quote and steps over the second,
                // so the field stays open.
                if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"')
                    cur += c, ++i;
                else if (c == u'"')
                    quoted = false;
                else
                    cur += c;
            } else if (c == u'"') {
                quoted = true;
            } else if (c == u',') {
                out << cur;
                cur.clear();
            } else {
                cur += c;
            }
        }
        // No comma follows the last field, so it is added after the loop.
        out << cur;
        return out;
    };
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
    int checked = 0;
    // Row 0 is the header.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = fields(lines[i]);
        ASSERT_GE(f.size(), 3);
        // The catalogue need not hold every channel of the database, so only ids it indexes are
        // compared.
        if (!db.idIndex().contains(f[0]))
            continue;
        QStringList names{f[1]};
        // The third column can hold several names separated by semicolons, and each must lead to a
        // key too.
        names += f[2].split(u';', Qt::SkipEmptyParts);
        for (const QString &n : names) {
            const QString key = nameKey(n);
            // A name can reduce to nothing, as "HD" does, and then has no key to look up.
            if (key.isEmpty())
                continue;
            EXPECT_TRUE(db.nameIndex().contains(key)) << n.toStdString() << " -> " << key.toStdString();
            ++checked;
        }
    }
    // If no ids matched, the loop would compare nothing and still pass; this bound prevents that.
    EXPECT_GT(checked, 1000);
}

// Every channel of the real playlists passes the catalogue step.
TEST(Catalogue, RealPlaylists)
{
    const QDir dir(testutil::sharedData(u"iptv/streams"_s));
    const QStringList files = dir.entryList({u"*.m3u"_s}, QDir::Files);
    if (files.isEmpty())
        GTEST_SKIP() << "real playlists not found";
    assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    const ChannelDb db(assets::readText(u"assets/channels_db.json"_s).value_or(u8("{}")));
    int ua = 0, main = 0;
    for (const QString &f : files) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<Channel> list = parseM3u(QString::fromUtf8(file.readAll()), {}, {});
        // Tagging a whole list shares equal sets; each channel still gets what `tag` gives it.
        QList<Channel> together = list;
        // Runs while `list` is still untagged. The copy detaches when written to, so both ways of
        // tagging start from the same channels.
        db.tagAll(together);
        for (qsizetype i = 0; i < list.size(); ++i) {
            Channel &ch = list[i];
            db.tag(ch);
            ASSERT_TRUE(countryCodes().contains(ch.country));
            ASSERT_EQ(together[i].tags, ch.tags) << ch.name.toStdString();
            ASSERT_EQ(together[i].logo, ch.logo) << ch.name.toStdString();
            ASSERT_EQ(together[i].country, ch.country) << ch.name.toStdString();
            ua += ch.country == u8("ua");
            main += ch.tags.contains(u8("main"));
        }
    }
    // Low bounds prove that real names and ids lead to results without tying the test to
    // particular playlists.
    EXPECT_GT(ua, 50);
    EXPECT_GT(main, 10);
}
