/*
 * Exercises the XMLTV guide code from its smallest text readers up to loading over HTTP. Small
 * builders make channels and XML text, parseWith() runs them through the id and name maps into a
 * Guide, and the streaming tests cut the same text into pieces and demand an equal Guide. Two
 * slower readers serve as references: ECMAScript patterns for the scanners, and a decode-first
 * reader for the byte parser. The loading tests run loadEpg() on a pool thread against a loopback
 * server. They share the process-wide epgEnv(), so each resets it before loading.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <iostream>
#include <memory>

#include "core/ecma_regex.h"
#include "core/epg.h"
#include "core/net.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

namespace net = vesko::net;
namespace ecma = vesko::ecma;

using namespace vesko;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// 2025-01-01 12:00:00 UTC
constexpr qint64 kNoon = 1735732800;

// The name is also the key under which the tests look the channel up in a Guide, so names within
// one list must differ.
Channel chan(const QString &name, const QString &tvgId = {})
{
    Channel c;
    c.name = name;
    c.group = u"Популярные"_s;
    c.urls = {u"http://x/"_s + name};
    c.tvgId = tvgId;
    return c;
}

// XMLTV time text of Unix seconds, in UTC.
QString xt(qint64 secs)
{
    // The explicit zone matters: a time without one is read as UTC+3, which would move each
    // programme three hours back.
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(u"yyyyMMddHHmmss") + u" +0000"_s;
}

// An absent stop leaves the attribute out and an empty desc leaves the element out. Title and desc
// go in unescaped, so a caller who wants markup characters in them writes the entities.
QString prog(const QString &channel, qint64 start, std::optional<qint64> stop, const QString &title,
             const QString &desc = {})
{
    QString s = u"<programme start=\"%1\""_s.arg(xt(start));
    if (stop)
        s += u" stop=\"%1\""_s.arg(xt(*stop));
    // The two-argument arg() fills both places in one pass, so a channel id containing "%2" would
    // not be filled in again.
    s += u" channel=\"%1\"><title>%2</title>"_s.arg(channel, title);
    if (!desc.isEmpty())
        s += u"<desc>%1</desc>"_s.arg(desc);
    return s + u"</programme>\n"_s;
}

// With an empty list of names the element can be matched by its id only.
QString channelEl(const QString &id, const QStringList &names)
{
    QString s = u"<channel id=\"%1\">"_s.arg(id);
    for (const QString &n : names)
        s += u"<display-name>%1</display-name>"_s.arg(n);
    return s + u"</channel>\n"_s;
}

// Each source gets its own parseXmltv() call on the same Guide, so a later source meets what an
// earlier one filled. The list passed to parseXmltv() holds the pieces of one text, not several
// sources, hence the braces around a single string.
Guide parseWith(const QList<Channel> &channels, const QStringList &sources, qint64 now = kNoon)
{
    Guide g;
    const auto ids = epgIdMap(channels);
    const auto names = epgNameMap(channels);
    for (const QString &src : sources)
        parseXmltv({src}, ids, names, g, now);
    return g;
}

QStringList titles(const QList<Prog> &list)
{
    QStringList out;
    for (const Prog &p : list)
        out << p.title;
    return out;
}

} // namespace

TEST(EpgTime, Table)
{
    struct Case {
        const char16_t *text;
        std::optional<qint64> secs;
    };
    // The zone offset is subtracted: 12:00 at -0130 is 13:30 UTC, so kNoon + 90 * 60. The last row
    // shows that a negative count is a valid time, which is why failure is nullopt and not a
    // special number.
    const Case cases[] = {
        {u"20250101120000", kNoon - 3 * 3600}, // no zone: UTC+3
        {u"20250101120000 +0200", kNoon - 2 * 3600},
        {u"20250101120000 -0130", kNoon + 90 * 60},
        {u"20250101120000+0000", kNoon},
        {u"20250101120000\u00a0\t+0000", kNoon},   // any ECMAScript white space before the zone
        {u"20250101120000 +02", kNoon - 3 * 3600}, // short zone: ignored
        {u"x20250101120000y", kNoon - 3 * 3600},   // found anywhere in the text
        {u"12 20250101120000 +0000", kNoon},       // the first run of 14 digits
        {u"2025010112000", std::nullopt},
        {u"", std::nullopt},
        {u"2025-01-01 12:00:00", std::nullopt},
        {u"٢٠٢٥٠١٠١١٢٠٠٠٠", std::nullopt},     // only ASCII digits count
        {u"20251301000000 +0000", 1767225600}, // month 13 rolls into January 2026
        {u"20250100000000 +0000", 1735603200}, // day 0 is the last day of December
        {u"19691231235959 +0000", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseXmltvTime(QStringView(c.text)), c.secs) << QString::fromUtf16(c.text).toStdString();
}

TEST(EpgText, UnescapeTable)
{
    // In the first row, replacing the ampersand entity before the others would leave a new "less
    // than" entity that the next step turns into "<". Trimming takes U+00A0 as well as plain
    // spaces.
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"a &amp;lt; b", u"a &lt; b"}, // the ampersand goes last and only once
        {u"&lt;b&gt;&quot;x&quot;&apos;&#39;", u"<b>\"x\"''"},
        {u"&amp;amp;", u"&amp;"},
        {u"  \u00a0padded\n ", u"padded"},
        {u"&#40;", u"&#40;"}, // other references stay as they are
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(_unesc(QStringView(in)), QString::fromUtf16(out));
}

TEST(EpgText, TextOfTable)
{
    struct Case {
        const char16_t *body;
        const char16_t *tag;
        const char16_t *text;
    };
    // A uk, ua or ru title wins over other languages wherever it stands, compared without regard
    // to case, and among those the first wins: UK before ru gives "Б". With none of them the first
    // title is taken. Entities are resolved even inside CDATA.
    const Case cases[] = {
        {u"<title lang=\"en\">Hello</title><title lang=\"ru\">Привет</title>", u"title", u"Привет"},
        {u"<title lang=\"en\">Hello</title><title lang=\"de\">Hallo</title>", u"title", u"Hello"},
        {u"<title lang=\"en\">A</title><title lang=\"UK\">Б</title><title lang=\"ru\">В</title>", u"title", u"Б"},
        {u"<title lang=\"ua\">Укр</title>", u"title", u"Укр"},
        {u"<title><![CDATA[Tom &amp; Jerry]]></title>", u"title", u"Tom & Jerry"},
        {u"<desc>x</desc>", u"title", u""},
        {u"<title>unterminated", u"title", u""},
        // The pattern has no word boundary after the tag: "<titles" opens a title too.
        {u"<titles lang=\"ru\">x</titles><title>T</title>", u"title", u"x</titles><title>T"},
        {u"<desc>A &amp;lt; B</desc>", u"desc", u"A &lt; B"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_textOf(QStringView(c.body), QStringView(c.tag)), QString::fromUtf16(c.text))
            << QString::fromUtf16(c.body).toStdString();
}

TEST(EpgText, AttrsLaterDuplicateWins)
{
    // The second id overwrites the first. The last attribute has no closing quote, so it does not
    // count as one.
    const auto a = _attrs(u"id=\"a\" x-y=\"1 &amp; 2\" id=\"b\" broken=\"open");
    EXPECT_EQ(a.value(u"id"_s), u"b"_s);
    EXPECT_EQ(a.value(u"x-y"_s), u"1 & 2"_s);
    EXPECT_FALSE(a.contains(u"broken"_s));
}

// The hand-written scanners must find exactly what the specified patterns find, for inputs built
// from the fragments that make those patterns tricky.
class EpgScannerVsPatterns : public ::testing::Test
{
protected:
    QString randomText(QRandomGenerator &rng, int parts)
    {
        // Near misses are mixed in on purpose to the patterns' rules: after the element name \b
        // accepts "<programme-" but not "<channelx", an end tag may lack its ">", and a quote may
        // open without closing.
        static const QStringList frags = {
            u"<channel"_s,
            u"<programme"_s,
            u"<channelx"_s,
            u"<programme-"_s,
            u">"_s,
            u"<"_s,
            u"</channel>"_s,
            u"</programme>"_s,
            u"</channel"_s,
            u" id=\"a\""_s,
            u" id=\"b"_s,
            u"x"_s,
            u"\n"_s,
            u"/"_s,
            u"="_s,
            u"\""_s,
            u"<title"_s,
            u"<titles"_s,
            u" lang=\"ru\""_s,
            u"</title>"_s,
            u"<display-name>"_s,
            u"</display-name>"_s,
            u"<![CDATA["_s,
            u"]]>"_s,
            u"&amp;"_s,
            u"a-b_c"_s,
            u" "_s,
        };
        QString s;
        for (int i = 0; i < parts; ++i)
            s += frags[rng.bounded(int(frags.size()))];
        return s;
    }
};

TEST_F(EpgScannerVsPatterns, ElementsAttributesAndText)
{
    // The back reference ties the end tag to the name in the start tag, and the lazy body stops at
    // the first such end tag. So a channel element runs over a programme's end tag inside it.
    const QRegularExpression element = ecma::compile(u"<(channel|programme)\\b([^>]*)>([\\s\\S]*?)</\\1>");
    const QRegularExpression attr = ecma::compile(u"([\\w-]+)=\"([^\"]*)\"");
    const QRegularExpression title = ecma::compile(u"<title([^>]*)>([\\s\\S]*?)</title>");
    const QRegularExpression cdata = ecma::compile(u"<!\\[CDATA\\[|\\]\\]>");
    ASSERT_TRUE(element.isValid() && attr.isValid() && title.isValid());

    // The fixed seed gives the same texts on each run, so a failure can be repeated; the failing
    // text is printed as well.
    QRandomGenerator rng(20250101);
    for (int round = 0; round < 3000; ++round) {
        const QString s = randomText(rng, 1 + rng.bounded(40));

        QStringList want;
        // The end of the last complete element, or 0 when there is none. The scanner has to return
        // the same offset.
        qsizetype wantEnd = 0;
        for (auto it = element.globalMatch(s); it.hasNext();) {
            const auto m = it.next();
            want << m.captured(1) + u'|' + m.captured(2) + u'|' + m.captured(3);
            wantEnd = m.capturedEnd(0);
        }
        QStringList got;
        const qsizetype gotEnd = xmltvElements(s, [&](bool p, QStringView a, QStringView b) {
            got << (p ? u"programme"_s : u"channel"_s) + u'|' + a.toString() + u'|' + b.toString();
        });
        ASSERT_EQ(got, want) << s.toStdString();
        ASSERT_EQ(gotEnd, wantEnd) << s.toStdString();
        // The same on the UTF-8 bytes.
        const QByteArray utf8 = s.toUtf8();
        QStringList gotBytes;
        const qsizetype gotBytesEnd = xmltvElements(QByteArrayView(utf8), [&](bool p, QByteArrayView a,
                                                                              QByteArrayView b) {
            gotBytes << (p ? u"programme"_s : u"channel"_s) + u'|' + QString::fromUtf8(a) + u'|' + QString::fromUtf8(b);
        });
        ASSERT_EQ(gotBytes, want) << s.toStdString();
        // The byte scanner returns a byte offset, so the expected value is the UTF-8 length of the
        // text before wantEnd. With these ASCII fragments both numbers are equal.
        ASSERT_EQ(gotBytesEnd, s.left(wantEnd).toUtf8().size()) << s.toStdString();

        // insert() overwrites, so the last attribute of a name wins here as it must in _attrs().
        QHash<QString, QString> attrs;
        for (auto it = attr.globalMatch(s); it.hasNext();) {
            const auto m = it.next();
            attrs.insert(m.captured(1), _unesc(m.captured(2)));
        }
        ASSERT_EQ(_attrs(s), attrs) << s.toStdString();

        // _textOf as specified, from the patterns.
        QString first, found;
        // Flags instead of tests for empty strings: a title whose text is empty still counts as
        // found, and a later title must not replace it.
        bool haveFirst = false, haveFound = false;
        for (auto it = title.globalMatch(s); it.hasNext() && !haveFound;) {
            const auto m = it.next();
            QString lang;
            for (auto a = attr.globalMatch(m.captured(1)); a.hasNext();) {
                const auto am = a.next();
                if (am.captured(1) == u"lang")
                    lang = _unesc(am.captured(2));
            }
            lang = lang.toLower();
            const QString text = _unesc(ecma::replaceAll(m.captured(2), cdata, QString()));
            if (lang == u"uk" || lang == u"ua" || lang == u"ru") {
                found = text;
                haveFound = true;
            } else if (!haveFirst) {
                first = text;
                haveFirst = true;
            }
        }
        ASSERT_EQ(_textOf(s, u"title"), haveFound ? found : first) << s.toStdString();
        ASSERT_EQ(_textOf(QByteArrayView(utf8), "title"), haveFound ? found : first) << s.toStdString();
    }
}

TEST(EpgMatching, NameKeysAndFaultOfEmptyBase)
{
    // Both keys are lower case, without spaces or the "HD" mark; the second also drops the word
    // "канал". A name that is nothing but a quality mark leaves two empty keys.
    EXPECT_EQ(epgKeys(u"Первый канал HD"_s), std::make_pair(u"первыйканал"_s, u"первый"_s));
    EXPECT_EQ(epgKeys(u"HD"_s), std::make_pair(QString(), QString()));
    // The first two names reduce to nothing, the third is time-shifted and the fourth is an
    // archive, so none gets a key. An empty key in the map would be met by any display name that
    // also reduces to nothing.
    const auto names = epgNameMap({chan(u"HD"_s), chan(u"4K"_s), chan(u"Интер +2"_s), chan(u"Архив ТНТ"_s)});
    EXPECT_FALSE(names.contains(QString()));
    EXPECT_TRUE(names.isEmpty()) << names.keys().join(u',').toStdString();
}

// Which of the program's channels an XMLTV channel element feeds.
TEST(EpgMatching, Table)
{
    // The first channel must be reachable by its full id and by the part before "@". The last two
    // must not be reachable by name at all.
    const QList<Channel> channels = {
        chan(u"Интер"_s, u"Inter.ua@SD"_s),
        chan(u"Первый канал HD"_s),
        chan(u"1+1"_s),
        chan(u"HD"_s), // base name empty
        chan(u"СТБ +2"_s),
    };
    struct Case {
        QString element;
        QString id;
        QString target; // "" when nothing may match
    };
    const Case cases[] = {
        {channelEl(u"Inter.ua"_s, {u"Something else"_s}), u"Inter.ua"_s, u"Интер"_s},
        {channelEl(u"Inter.ua@SD"_s, {}), u"Inter.ua@SD"_s, u"Интер"_s},
        {channelEl(u"p1"_s, {u"Первый канал"_s}), u"p1"_s, u"Первый канал HD"_s},
        {channelEl(u"p2"_s, {u"Первый HD"_s}), u"p2"_s, u"Первый канал HD"_s},
        {channelEl(u"p3"_s, {u"Первый TV"_s}), u"p3"_s, u"Первый канал HD"_s},
        {channelEl(u"p4"_s, {u"Nope"_s, u"ПЕРВЫЙ  канал"_s}), u"p4"_s, u"Первый канал HD"_s},
        {channelEl(u"oo"_s, {u"1+1"_s}), u"oo"_s, u"1+1"_s},
        // A display name reducing to nothing must not meet the channel named "HD".
        {channelEl(u"e1"_s, {u"HD"_s}), u"e1"_s, QString()},
        {channelEl(u"e2"_s, {u"(+1)"_s, u"4K"_s}), u"e2"_s, QString()},
        {channelEl(u"e3"_s, {u"-"_s}), u"e3"_s, QString()},
        // Time-shifted or archive display names are never matched by name.
        {channelEl(u"t1"_s, {u"Первый канал +4"_s}), u"t1"_s, QString()},
        {channelEl(u"t2"_s, {u"Первый канал"_s, u"Первый (архив)"_s}), u"t2"_s, QString()},
        {channelEl(u"t3"_s, {u"СТБ"_s}), u"t3"_s, QString()}, // the program's copy is shifted
    };
    for (const Case &c : cases) {
        // The programme lies inside the window, so a matched element shows as the guide's only key
        // and an unmatched one leaves it empty. The ids of the unmatched rows are not tvg ids
        // either, or the programme could go straight through the id map.
        const QString doc = c.element + prog(c.id, kNoon, kNoon + 600, u"P"_s);
        const Guide g = parseWith(channels, {doc});
        if (c.target.isEmpty()) {
            EXPECT_TRUE(g.isEmpty()) << c.element.toStdString() << " -> " << g.keys().join(u',').toStdString();
        } else {
            EXPECT_EQ(g.keys(), QStringList{c.target}) << c.element.toStdString();
        }
    }
}

TEST(EpgMatching, ScoresSourcesAndEarlyProgrammes)
{
    const QList<Channel> channels = {chan(u"Интер"_s, u"inter"_s), chan(u"СТБ"_s, u"stb"_s)};
    const qint64 t = kNoon;
    // An id match replaces an earlier name match; among equal scores the first element wins.
    QString doc = channelEl(u"n1"_s, {u"Интер"_s}) + channelEl(u"inter"_s, {}) + channelEl(u"n2"_s, {u"Интер"_s})
                  + prog(u"n1"_s, t, t + 60, u"by-name"_s) + prog(u"inter"_s, t, t + 60, u"by-id"_s)
                  + prog(u"n2"_s, t, t + 60, u"later-name"_s);
    // n1 first takes the channel by name, then the element with the matching id takes it over, so
    // the programme of n1 is dropped although it stands first. A name match from n2 cannot
    // displace an id match.
    Guide g = parseWith(channels, {doc});
    EXPECT_EQ(titles(g.value(u"Интер"_s)), QStringList{u"by-id"_s});

    // Before any channel element matched, programmes go straight through the id map; once one
    // matched, only assigned ids count.
    doc = prog(u"stb"_s, t, t + 60, u"early"_s) + channelEl(u"inter"_s, {}) + prog(u"stb"_s, t + 60, t + 120, u"late"_s)
          + prog(u"inter"_s, t, t + 60, u"i"_s);
    // The first stb programme is kept because nothing was assigned yet. The second follows the
    // match of inter, and stb has no channel element of its own, so it is dropped.
    g = parseWith(channels, {doc});
    EXPECT_EQ(titles(g.value(u"СТБ"_s)), QStringList{u"early"_s});
    EXPECT_EQ(titles(g.value(u"Интер"_s)), QStringList{u"i"_s});

    // A channel filled by the first source takes nothing from the second.
    const QString first = channelEl(u"inter"_s, {}) + prog(u"inter"_s, t, t + 60, u"first"_s);
    const QString second = channelEl(u"inter"_s, {}) + prog(u"inter"_s, t + 60, t + 120, u"second"_s)
                           + channelEl(u"stb"_s, {}) + prog(u"stb"_s, t, t + 60, u"stb2"_s);
    // The rule works per channel and not per source: stb got nothing from the first source, so the
    // second may still fill it.
    g = parseWith(channels, {first, second});
    EXPECT_EQ(titles(g.value(u"Интер"_s)), QStringList{u"first"_s});
    EXPECT_EQ(titles(g.value(u"СТБ"_s)), QStringList{u"stb2"_s});
}

TEST(EpgProgrammes, WindowAndFields)
{
    const QList<Channel> channels = {chan(u"A"_s, u"a"_s)};
    struct Case {
        qint64 start;
        std::optional<qint64> stop;
        bool kept;
    };
    const qint64 h = 3600;
    // Both limits are strict and are tried a second to each side. The stop, or the start when
    // there is no stop, must be later than noon minus 4 hours, and the start must be earlier than
    // noon plus 36 hours.
    const Case cases[] = {
        {kNoon - 5 * h, kNoon - 4 * h, false}, // ended exactly at the back edge
        {kNoon - 5 * h, kNoon - 4 * h + 1, true}, {kNoon - 4 * h + 1, std::nullopt, true}, // no stop: the start decides
        {kNoon - 4 * h, std::nullopt, false},     {kNoon + 36 * h - 1, kNoon + 37 * h, true},
        {kNoon + 36 * h, kNoon + 37 * h, false},
    };
    for (const Case &c : cases) {
        // No channel element is given, so the programme reaches the channel through the id map
        // alone.
        const Guide g = parseWith(channels, {prog(u"a"_s, c.start, c.stop, u"T"_s)});
        EXPECT_EQ(g.contains(u"A"_s), c.kept) << c.start - kNoon;
    }

    const QString longDesc(400, u'ж');
    const QString doc = u"<programme channel=\"a\" start=\"20250101150000\"><desc>"_s + longDesc
                        + u"</desc><title lang=\"en\">E</title><title lang=\"ru\">Р</title></programme>"
                          u"<programme channel=\"a\" stop=\"20250101160000\"><title>no start</title></programme>"_s;
    const Guide g = parseWith(channels, {doc});
    // The second programme has no start and is dropped. The first starts at 15:00 without a zone,
    // read as UTC+3 and so equal to kNoon. Its missing stop is stored as 0, and its description is
    // cut from 400 characters to 300.
    ASSERT_EQ(g.value(u"A"_s).size(), 1);
    const Prog p = g.value(u"A"_s).first();
    EXPECT_EQ(p.start, kNoon);
    EXPECT_EQ(p.stop, 0);
    EXPECT_EQ(p.title, u"Р"_s);
    EXPECT_EQ(p.desc, longDesc.left(300));
}

TEST(EpgProgrammes, NowNextAfterLoading)
{
    // Programmes out of order, two without stop: sorting and filling happen after loading.
    QList<Prog> list = {{kNoon + 1800, 0, u"B"_s, {}}, {kNoon, 0, u"A"_s, {}}, {kNoon + 3600, 0, u"C"_s, {}}};
    testutil::HttpServer server;
    QString doc = u"<tv>"_s + channelEl(u"a"_s, {});
    for (const Prog &p : list)
        doc += prog(u"a"_s, p.start, std::nullopt, p.title);
    server.route(u"/g.xml"_s, testutil::HttpResponse::text(doc.toUtf8()));
    epgEnv() = EpgEnv();
    // The lambda may capture locals by reference because await() hands back the result before this
    // scope ends.
    auto f = QtConcurrent::run([&] { return loadEpg({chan(u"A"_s, u"a"_s)}, {server.url(u"/g.xml"_s)}, kNoon); });
    const Guide g = testutil::await(f).guide;
    const QList<Prog> got = g.value(u"A"_s);
    ASSERT_EQ(titles(got), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    // After sorting, each missing stop becomes the start of the programme that follows. The last
    // one has nothing after it and keeps 0.
    EXPECT_EQ(got[0].stop, kNoon + 1800);
    EXPECT_EQ(got[1].stop, kNoon + 3600);
    EXPECT_EQ(got[2].stop, 0);

    struct Case {
        qint64 now;
        const char16_t *on;
        const char16_t *next;
    };
    // A start belongs to its programme and a stop does not: at kNoon + 1800 B is already on.
    // Before the first start both results are empty, although A is still to come. C has no stop
    // and counts as on for 3600 seconds, so at kNoon + 7200 it is over.
    const Case cases[] = {
        {kNoon - 1, nullptr, nullptr},        {kNoon, u"A", u"B"},
        {kNoon + 1799, u"A", u"B"},           {kNoon + 1800, u"B", u"C"},
        {kNoon + 3600 + 3599, u"C", nullptr}, // the last one is on air for an hour
        {kNoon + 7200, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const auto [on, next] = nowNext(&got, c.now);
        EXPECT_EQ(on ? on->title : u"-"_s, c.on ? QString::fromUtf16(c.on) : u"-"_s) << c.now - kNoon;
        EXPECT_EQ(next ? next->title : u"-"_s, c.next ? QString::fromUtf16(c.next) : u"-"_s) << c.now - kNoon;
    }
    // A null list is allowed and gives two empty results.
    EXPECT_EQ(nowNext(nullptr, kNoon), (std::pair<std::optional<Prog>, std::optional<Prog>>{}));
}

// However the text is cut into pieces, the result is the one of the whole text.
TEST(EpgStreaming, PiecesDoNotChangeTheResult)
{
    // One channel is matched by display name and the other by id, so a cut can upset either way of
    // matching.
    const QList<Channel> channels = {chan(u"Интер"_s), chan(u"СТБ"_s, u"stb"_s)};
    QString doc = u"<?xml version=\"1.0\"?><tv>"_s + channelEl(u"i"_s, {u"Интер HD"_s}) + channelEl(u"stb"_s, {});
    for (int i = 0; i < 6; ++i) {
        doc += prog(u"i"_s, kNoon + i * 600, kNoon + i * 600 + 600, u"Шоу &amp; новости "_s + QString::number(i),
                    u"Опис"_s);
        doc += prog(u"stb"_s, kNoon + i * 600, std::nullopt, u"S"_s + QString::number(i));
    }
    doc += u"</tv>"_s;
    const Guide whole = parseWith(channels, {doc});
    ASSERT_EQ(whole.value(u"Интер"_s).size(), 6);
    ASSERT_EQ(whole.value(u"СТБ"_s).size(), 6);
    const auto ids = epgIdMap(channels);
    const auto names = epgNameMap(channels);
    // Both ends are included, so the first or the second piece may be empty.
    for (qsizetype cut = 0; cut <= doc.size(); ++cut) {
        Guide g;
        parseXmltv({doc.left(cut), doc.mid(cut)}, ids, names, g, kNoon);
        ASSERT_EQ(g, whole) << "cut at " << cut;
    }
    QRandomGenerator rng(7);
    for (int round = 0; round < 50; ++round) {
        QStringList pieces;
        for (qsizetype at = 0; at < doc.size();) {
            // The length is 1 to 40 and so at least 1, which keeps the loop advancing; mid()
            // shortens the last piece at the end of the text.
            const qsizetype n = 1 + rng.bounded(40);
            pieces << doc.mid(at, n);
            at += n;
        }
        Guide g;
        parseXmltv(pieces, ids, names, g, kNoon);
        ASSERT_EQ(g, whole);
    }
}

// A start tag whose element is still open may yet close around the elements after it, as it does
// in the whole text; the pieces must not read those elements on their own meanwhile.
TEST(EpgStreaming, OpenElementsDoNotDependOnTheCut)
{
    const QList<Channel> channels = {chan(u"C"_s, u"c"_s)};
    // Runs from 2001 to 2100 and so covers kNoon. Whether it lands in the guide depends on the
    // markup around it and not on the window.
    const QString p = u"<programme start=\"20010101235958\" stop=\"21001001235959\" channel=\"c\">"
                      u"<title>A</title></programme>"_s;
    struct Case {
        const char *what;
        QString doc;
        QStringList titles;
    };
    // In the third row the slash counts as part of the attributes, so the element of x runs on to
    // the next channel end tag. It swallows the first programme and the start tag of channel c.
    // Nothing is assigned then, and B arrives through the id map. In the fourth row the channel
    // element is part of the programme's body and is not read on its own.
    const Case cases[] = {
        // Found by the fuzzer with pieces of 64 characters.
        {"channel closed after the programme", u"<channel id=\"x\">"_s + p + QString(20, u' ') + u"</channel>"_s, {}},
        {"channel never closed", u"<channel id=\"x\">"_s + p, {u"A"_s}},
        {"self-closed channel up to a later end tag",
         u"<channel id=\"x\"/>"_s + p + channelEl(u"c"_s, {}) + prog(u"c"_s, kNoon, kNoon + 60, u"B"_s),
         {u"B"_s}},
        {"programme closed after a channel element",
         u"<programme channel=\"c\" start=\"20250101150000\"><title>P</title>"_s + channelEl(u"c"_s, {})
             + QString(5, u' ') + u"</programme>"_s,
         {u"P"_s}},
    };
    const auto ids = epgIdMap(channels);
    const auto names = epgNameMap(channels);
    for (const Case &c : cases) {
        const Guide whole = parseWith(channels, {c.doc});
        // Checks the uncut text against fixed titles first; otherwise cut and uncut parses that
        // are wrong in the same way would pass.
        EXPECT_EQ(titles(whole.value(u"C"_s)), c.titles) << c.what;
        for (qsizetype cut = 0; cut <= c.doc.size(); ++cut) {
            Guide g;
            parseXmltv({c.doc.left(cut), c.doc.mid(cut)}, ids, names, g, kNoon);
            ASSERT_EQ(g, whole) << c.what << ", cut at " << cut;
        }
        // Pieces of one character put a cut at every position at once, which a single cut cannot
        // do.
        for (qsizetype piece : {1, 7, 64}) {
            QStringList pieces;
            for (qsizetype at = 0; at < c.doc.size(); at += piece)
                pieces << c.doc.mid(at, piece);
            Guide g;
            parseXmltv(pieces, ids, names, g, kNoon);
            ASSERT_EQ(g, whole) << c.what << ", pieces of " << piece;
        }
    }
}

// Hostile text: nothing fails, the tail kept between pieces stays bounded, and the work stays
// linear even for a piece full of unterminated start tags.
TEST(EpgStreaming, BadInputStaysBounded)
{
    const QList<Channel> channels = {chan(u"A"_s, u"a"_s)};
    const auto ids = epgIdMap(channels);
    const auto names = epgNameMap(channels);
    const qsizetype piece = 65536;
    // The kept tail may go past kEpgCarryBytes by up to one piece before the check fails.
    const qsizetype bound = kEpgCarryBytes + piece;

    QRandomGenerator rng(99);
    QByteArray garbage(4 << 20, '\0');
    for (char &c : garbage)
        c = char(rng.bounded(256));

    struct Case {
        const char *what;
        QString text;
        int programmes;
    };
    const QString good = prog(u"a"_s, kNoon, kNoon + 60, u"ok"_s);
    // Each text holds one complete programme of channel a, so a count of 1 shows that the
    // surrounding text neither hides it nor adds to it. The _s suffix takes the length from the
    // literal, so an embedded NUL does not end the text.
    const Case cases[] = {
        {"one 30 MB line without '<'", QString(30 << 20, u'x') + good, 1},
        {"an endless start tag",
         u"<programme channel=\"a\" start=\"20250101120000\""_s + QString(30 << 20, u'y') + good, 1},
        {"endless '<' pairs", QString(20 << 20, u'<') + good, 1},
        {"unterminated start tags", u"<programme "_s.repeated(1 << 20) + good, 1},
        {"start tags without end tags", good + u"<programme>"_s.repeated(2 << 20), 1},
        {"unterminated after good", good + u"<programme channel=\"a\" start=\"20250101120000\"><title>cut"_s, 1},
        {"binary garbage", QString::fromUtf8(garbage) + good, 1},
        {"NULs and lone surrogates",
         u"<programme channel=\"a\"\0 start=\"20250101120000\"><title>\0x\xd800</title></programme>"_s, 1},
        // Held open in case it closes, until the tail reaches its bound; then given up.
        {"a start tag that never closes", u"<channel id=\"x\">"_s + good + QString(30 << 20, u'z'), 1},
    };
    for (const Case &c : cases) {
        Guide g;
        // The parser is driven directly because the test reads its carryLength(), scanned() and
        // count(). finish() is not called before the count, so the programme must come out of
        // feed() alone; in the last row that requires the open channel to be given up.
        XmltvParser parser(ids, names, g, kNoon);
        qsizetype maxCarry = 0;
        // The garbage has been through QString::fromUtf8(), which puts U+FFFD in place of
        // malformed bytes, so the parser receives the re-encoded text and not the random bytes
        // themselves.
        const QByteArray bytes = c.text.toUtf8();
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            // sliced() requires a range inside the view, so the length of the last piece is
            // limited to what is left.
            parser.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            maxCarry = std::max(maxCarry, parser.carryLength());
        }
        EXPECT_LE(maxCarry, bound) << c.what;
        EXPECT_EQ(parser.count(), c.programmes) << c.what;
        // The kept tail searched again with each piece comes to a few passes over the text; work
        // that grows with the square of a piece would be thousands of times more.
        std::cout << "  " << c.what << ": searched " << parser.scanned() / bytes.size() << "x the text\n";
        EXPECT_LE(parser.scanned(), 16 * bytes.size()) << c.what;
    }
}

TEST(EpgStreaming, EntityMarkupStaysText)
{
    // Entities may be resolved only after the bounds of the element are known. Resolved earlier,
    // this title would close its programme and open a second one.
    const QString doc = prog(u"a"_s, kNoon, kNoon + 60, u"&lt;/programme&gt;&lt;programme channel=&quot;a&quot;&gt;"_s);
    const Guide g = parseWith({chan(u"A"_s, u"a"_s)}, {doc});
    ASSERT_EQ(g.value(u"A"_s).size(), 1);
    EXPECT_EQ(g.value(u"A"_s).first().title, u"</programme><programme channel=\"a\">"_s);
}

TEST(EpgJson, RoundTripAndDamage)
{
    Guide g;
    g.insert(u"Канал \"1\""_s, {{1, 2, u"T\\\n\t\u0001"_s, u"Д"_s}, {3, 0, {}, {}}});
    // The values are chosen at the edges: a start before 1970, a stop of 2^53 + 1, which a double
    // cannot hold exactly, a NUL inside the title and a surrogate pair in the description.
    g.insert(u"B"_s, {{-5, 9007199254740993, u"\0x"_s, u"\xd83d\xde00"_s}});
    const QString json = epgToJson(g);
    EXPECT_EQ(epgFromJson(json), g);
    Json parsed;
    // A second, general reader confirms that the output is valid JSON and not merely text that
    // epgFromJson() accepts.
    EXPECT_NO_THROW(parsed = Json::parse(json.toStdString()));
    EXPECT_TRUE(parsed.is_object() && parsed.size() == 2);

    // A single bad entry empties the whole guide; nothing is salvaged. An entry must have exactly
    // four items: two integers, then two strings. 18446744073709551615 is 2^64 - 1 and does not
    // fit qint64, and the byte 0xFF is not valid UTF-8.
    const char *damaged[] = {
        "",
        "[]",
        "null",
        "{\"a\":5}",
        "{\"a\":[[1,2,\"t\"]]}",
        "{\"a\":[[1,2,\"t\",\"d\",\"e\"]]}",
        "{\"a\":[[1.5,2,\"t\",\"d\"]]}",
        "{\"a\":[[1,2,3,\"d\"]]}",
        "{\"a\":[[\"1\",2,\"t\",\"d\"]]}",
        "{\"a\":[[1,2,\"t\",\"d\"]]} x",
        "{\"a\":[[1,2,\"t\",\"d\"]]",
        "{\"a\":[[1,2,\"t\",\"\xff\"]]}",
        "{\"a\":[[1,2,\"t\",null]]}",
        "{\"a\":[[18446744073709551615,2,\"t\",\"d\"]]}",
        "{\"a\":[{}]}",
    };
    for (const char *d : damaged)
        EXPECT_TRUE(epgFromJson(QByteArray(d)).isEmpty()) << d;
    // A channel with an empty list is well formed, so it does not cause the rest to be rejected.
    EXPECT_EQ(epgFromJson(QByteArray("{\"a\":[],\"b\":[[1,2,\"t\",\"d\"]]}")).value(u"b"_s).size(), 1);
}

// The real guides: every programme that fits the window is found, whole or in pieces.
TEST(EpgRealGuides, ParseWholeAndInPieces)
{
    const QString dir = testutil::sharedData(u"xmltv"_s);
    if (!QDir(dir).exists())
        GTEST_SKIP() << "shared XMLTV data absent: " << dir.toStdString();
    const QStringList files = {
        u"freeview-uk/epg.xml"_s,
        u"mn-epgmn/weekly_epg_updated.xml"_s,
        u"iptv-org-epg/sites/epg.iptvx.one/__data__/content.xml"_s,
        u"iptv-org-epg/sites/epgshare01.online/__data__/content.xml"_s,
        u"iptv-org-epg/sites/vantagetv.ee/__data__/content.xml"_s,
    };
    const QRegularExpression idRe = ecma::compile(u"<channel id=\"([^\"]*)\"");
    const QRegularExpression startRe = ecma::compile(u"<programme[^>]*start=\"([^\"]*)\"");
    const QRegularExpression progRe = ecma::compile(u"<programme\\b([^>]*)>");
    for (const QString &rel : files) {
        QFile f(dir + u'/' + rel);
        // GTEST_SKIP() returns from the test function, so the first file that cannot be opened
        // also ends the loop over the files after it.
        if (!f.open(QIODevice::ReadOnly))
            GTEST_SKIP() << "missing " << rel.toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        QList<Channel> channels;
        for (auto it = idRe.globalMatch(text); it.hasNext();) {
            const QString id = _unesc(it.next().captured(1));
            // The names are made up from the running count, which keeps them unique and leaves the
            // id as the intended way to match.
            channels << chan(u"ch "_s + QString::number(channels.size()), id);
        }
        ASSERT_FALSE(channels.isEmpty()) << rel.toStdString();
        const auto firstStart = parseXmltvTime(startRe.match(text).captured(1));
        ASSERT_TRUE(firstStart) << rel.toStdString();
        // An hour after the first start puts that programme inside the window, whatever dates the
        // file covers.
        const qint64 now = *firstStart + 3600;
        // What the window admits, read independently with the patterns themselves.
        QSet<QString> idSet;
        for (const Channel &c : channels)
            idSet.insert(c.tvgId);
        // Counted from the start tags alone, so the number does not depend on the element scanner
        // or on the parser's matching.
        int expected = 0;
        for (auto it = progRe.globalMatch(text); it.hasNext();) {
            const auto a = _attrs(it.next().captured(1));
            const auto s = parseXmltvTime(a.value(u"start"_s));
            const auto e = parseXmltvTime(a.value(u"stop"_s));
            // A stop that is absent or unreadable leaves the start to decide the back edge, the
            // same rule that WindowAndFields checks.
            if (idSet.contains(a.value(u"channel"_s)) && s && (e ? *e : *s) > now - kEpgBackSecs
                && *s < now + kEpgAheadSecs)
                ++expected;
        }
        const auto ids = epgIdMap(channels);
        const auto names = epgNameMap(channels);
        Guide whole;
        const int n = parseXmltv({text}, ids, names, whole, now);
        EXPECT_GT(n, 10) << rel.toStdString();
        EXPECT_EQ(n, expected) << rel.toStdString();
        Guide pieces;
        QStringList parts;
        for (qsizetype at = 0; at < text.size(); at += 4093)
            parts << text.mid(at, 4093);
        EXPECT_EQ(parseXmltv(parts, ids, names, pieces, now), n) << rel.toStdString();
        EXPECT_EQ(pieces, whole) << rel.toStdString();
        // as_const keeps the range loop from detaching the container, which Qt containers may do
        // when iterated through a non-const object.
        for (const QList<Prog> &list : std::as_const(whole)) {
            for (const Prog &p : list) {
                EXPECT_LE(p.desc.size(), kEpgDescChars);
                EXPECT_LT(p.start, now + kEpgAheadSecs);
            }
        }
    }
}

namespace {

// The guide read from the UTF-8 bytes against a slow reference: the whole body decoded first, then
// the element, attribute and text readers of the decoded text (each checked against the patterns
// above). Channels are matched by id only.
Guide decodedReference(const QByteArray &body, const QList<Channel> &channels, qint64 now)
{
    const QString text = QString::fromUtf8(body);
    const auto ids = epgIdMap(channels);
    // Maps the id of a channel element to the name of the program's channel, while the set below
    // it records the channels already claimed.
    QHash<QString, QString> assigned;
    QSet<QString> taken;
    Guide g;
    xmltvElements(QStringView(text), [&](bool programme, QStringView attrs, QStringView content) {
        const QHash<QString, QString> a = _attrs(attrs);
        if (!programme) {
            const auto it = ids.constFind(a.value(u"id"_s));
            // The first element that leads to a channel claims it. A later id for the same channel
            // stays unassigned, so its programmes find no target.
            if (it != ids.cend() && !taken.contains(*it)) {
                taken.insert(*it);
                assigned.insert(a.value(u"id"_s), *it);
            }
            return;
        }
        QString target = assigned.value(a.value(u"channel"_s));
        // Until a channel element has been assigned, programmes go straight through the id map.
        // From the first assignment on, an id without its own element finds nothing.
        if (target.isEmpty() && assigned.isEmpty())
            target = ids.value(a.value(u"channel"_s));
        const auto start = parseXmltvTime(a.value(u"start"_s));
        const auto stop = parseXmltvTime(a.value(u"stop"_s));
        // Rejects what has no target or no readable start, what lies outside the strict window,
        // and what would take the channel's list past kEpgMaxProgsPerChannel.
        if (target.isEmpty() || !start || !((stop ? *stop : *start) > now - kEpgBackSecs)
            || !(*start < now + kEpgAheadSecs) || g.value(target).size() >= kEpgMaxProgsPerChannel)
            return;
        // A missing stop is stored as 0. The length limits are applied after _textOf(), so they
        // count resolved characters and not entity markup.
        g[target].append({*start, stop ? *stop : 0, _textOf(content, u"title").left(kEpgTitleChars),
                          _textOf(content, u"desc").left(kEpgDescChars)});
    });
    return g;
}

Guide fromBytes(const QByteArray &body, const QList<Channel> &channels, qint64 now, qsizetype piece)
{
    Guide g;
    const auto ids = epgIdMap(channels);
    const auto names = epgNameMap(channels);
    XmltvParser parser(ids, names, g, now);
    // The piece length must be above zero, or the loop would not advance.
    for (qsizetype at = 0; at < body.size(); at += piece)
        parser.feed(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
    // Marks the end of the text. Until then an open element might still be closed by a later
    // piece, so whatever follows it cannot be settled.
    parser.finish();
    return g;
}

} // namespace

TEST(EpgBytes, EdgeCasesCutAnywhereReadAsTheDecodedText)
{
    const QList<Channel> channels = {chan(u"A"_s, u"a"_s), chan(u"B"_s, u"б&в"_s), chan(u"C"_s, u"c"_s)};
    const QByteArray doc = "\xEF\xBB\xBF<?xml version=\"1.0\"?><tv>"
                           "<channel id=\"a\"><display-name>A</display-name></channel>"
                           "<channel id=\"\xD0\xB1&amp;\xD0\xB2\"></channel>"
                           // Attributes in any order, the stop first; entities and CDATA in the texts.
                           "<programme stop=\"20250101130000 +0000\" channel=\"a\" start=\"20250101120000 +0000\">"
                           "<title lang=\"en\">News &amp; weather</title><title lang=\"ru\">"
                           "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8 &lt;1&gt;</title>"
                           "<desc><![CDATA[\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\xBA <b>]]></desc></programme>\n"
                           // Single quotes are not read, so the channel is missing; a comment is text.
                           "<programme channel='a' start=\"20250101120000\"><title>lost</title></programme>"
                           "<!-- <programme channel=\"a\" start=\"20250101140000\"><title>in a comment</title>"
                           "</programme> -->"
                           // Malformed bytes next to markup, a no-break space around a title, a
                           // no-break space before the zone, an id with an entity.
                           "<programme channel=\"\xD0\xB1&amp;\xD0\xB2\" start=\"20250101120000\xC2\xA0+0100\">"
                           "<title>\xC2\xA0\xFF\xE2\x82 t\xD0</title><desc>\xE2\x82</desc></programme>"
                           "<programme channel=\"c\" start=\"20250101120000\"><title>never assigned</title></programme>"
                           "<programme channel=\"a\" start=\"20250101150000\"><title lang=\"UK\">  \xD1\x96  </title>"
                           "</programme></tv>\n";
    const Guide want = decodedReference(doc, channels, kNoon);
    // The three are the first programme, the one inside the comment, which is read like any other
    // text, and the last one. The single-quoted programme has no readable channel. The one for c
    // is dropped because a and "б&в" have been assigned by then and c has no element.
    ASSERT_EQ(want.value(u"A"_s).size(), 3);
    ASSERT_EQ(want.value(u"B"_s).size(), 1);
    EXPECT_EQ(want.value(u"A"_s).first().title, u"Новости <1>"_s);
    EXPECT_EQ(want.value(u"A"_s).first().desc, u"中文 📺 <b>"_s);
    // 12:00 at +0100 is 11:00 UTC, which also shows that the zone is found after a no-break space.
    EXPECT_EQ(want.value(u"B"_s).first().start, kNoon - 3600);
    // One cut at every byte (inside every character), then small pieces of every size.
    for (qsizetype cut = 0; cut <= doc.size(); ++cut) {
        Guide g;
        // Some cuts end a piece in the middle of a character, so the bytes of both pieces must be
        // joined before they are decoded.
        parseXmltv(QByteArrayList{doc.left(cut), doc.mid(cut)}, epgIdMap(channels), epgNameMap(channels), g, kNoon);
        ASSERT_EQ(g, want) << "cut at " << cut;
    }
    // With pieces of one byte, the four bytes of the television sign arrive in four separate calls
    // of feed().
    for (qsizetype piece = 1; piece <= 9; ++piece)
        ASSERT_EQ(fromBytes(doc, channels, kNoon, piece), want) << "pieces of " << piece;
    // The decoded text fed piece by piece (a surrogate pair cut between pieces) reads the same.
    const QString text = QString::fromUtf8(doc);
    // fromUtf8() has already dropped the leading byte-order mark and replaced the malformed bytes,
    // so this loop tries the cuts between UTF-16 units and not the decoding.
    for (qsizetype piece = 1; piece <= 5; ++piece) {
        QStringList parts;
        for (qsizetype at = 0; at < text.size(); at += piece)
            parts << text.mid(at, piece);
        Guide g;
        parseXmltv(parts, epgIdMap(channels), epgNameMap(channels), g, kNoon);
        ASSERT_EQ(g, want) << "text pieces of " << piece;
    }
}

TEST(EpgBytes, RealGuidesReadAsTheDecodedText)
{
    const QString dir = testutil::sharedData(u"xmltv"_s);
    if (!QDir(dir).exists())
        GTEST_SKIP() << "shared XMLTV data absent: " << dir.toStdString();
    const QRegularExpression idRe = ecma::compile(u"<channel id=\"([^\"]*)\"");
    const QRegularExpression startRe = ecma::compile(u"<programme[^>]*start=\"([^\"]*)\"");
    for (const QString &rel : {u"freeview-uk/epg.xml"_s, u"mn-epgmn/weekly_epg_updated.xml"_s,
                               u"iptv-org-epg/sites/epg.iptvx.one/__data__/content.xml"_s,
                               u"iptv-org-epg/sites/energeek.cl/__data__/content.xml"_s,
                               u"iptv-org-epg/sites/epg.tmacaraibes.com/__data__/content.xml"_s}) {
        QFile f(dir + u'/' + rel);
        if (!f.open(QIODevice::ReadOnly))
            GTEST_SKIP() << "missing " << rel.toStdString();
        const QByteArray body = f.readAll();
        const QString text = QString::fromUtf8(body);
        QList<Channel> channels;
        QSet<QString> seen;
        for (auto it = idRe.globalMatch(text); it.hasNext();) {
            const QString id = _unesc(it.next().captured(1));
            // An id repeated in the file gets only one channel, so the target of each id is
            // unambiguous in both readers.
            if (!seen.contains(id))
                channels << chan(u"ch "_s + QString::number(channels.size()), id);
            seen.insert(id);
        }
        const auto first = parseXmltvTime(startRe.match(text).captured(1));
        ASSERT_TRUE(first) << rel.toStdString();
        const Guide want = decodedReference(body, channels, *first + 3600);
        // Two empty guides are equal, so without this check the comparison below could pass with
        // nothing read.
        ASSERT_FALSE(want.isEmpty()) << rel.toStdString();
        // The last size feeds the whole body in one call. The casts give the braced list a single
        // element type, that of body.size().
        for (qsizetype piece : {qsizetype(4093), qsizetype(65536), body.size()})
            EXPECT_EQ(fromBytes(body, channels, *first + 3600, piece), want) << rel.toStdString() << " " << piece;
    }
}

TEST(EpgRealGuides, MongolianTimesWithoutZoneReadAsUtcPlus3)
{
    QFile f(testutil::sharedData(u"xmltv/mn-epgmn/weekly_epg_updated.xml"_s));
    if (!f.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "shared XMLTV data absent";
    // First programme: start="20260313000000" stop="20260313070000" channel="МҮОНТ".
    const qint64 start = QDateTime(QDate(2026, 3, 13), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 3 * 3600;
    Guide g;
    const QList<Channel> channels = {chan(u"МҮОНТ"_s, u"МҮОНТ"_s)};
    // Passing the expected start as "now" keeps the programme inside the window on whatever day
    // the test runs. Midnight read as UTC+3 is 21:00 UTC on the day before.
    parseXmltv({QString::fromUtf8(f.readAll())}, epgIdMap(channels), epgNameMap(channels), g, start);
    ASSERT_FALSE(g.value(u"МҮОНТ"_s).isEmpty());
    EXPECT_EQ(g.value(u"МҮОНТ"_s).first().start, start);
    EXPECT_EQ(g.value(u"МҮОНТ"_s).first().stop, start + 7 * 3600);
    EXPECT_EQ(g.value(u"МҮОНТ"_s).first().title, u"Эфир завсарлав"_s);
}

// Sources against a loopback server: failures are skipped with everything they delivered, gzip
// is recognised by its signature, and the first source that describes a channel wins.
TEST(EpgLoad, SourcesOverLoopback)
{
    using testutil::HttpResponse;
    testutil::HttpServer server;
    const QList<Channel> channels = {chan(u"A"_s, u"a"_s), chan(u"B"_s, u"b"_s), chan(u"C"_s, u"c"_s),
                                     chan(u"D"_s, u"d"_s)};
    const QByteArray aDoc = (channelEl(u"a"_s, {}) + prog(u"a"_s, kNoon, kNoon + 60, u"a-gz"_s)).toUtf8();
    server.route(u"/a.xml.gz"_s, HttpResponse::text(testutil::gzip(aDoc), 200, "application/octet-stream"));
    server.route(u"/missing"_s, HttpResponse::error(404));
    // Cut off by a reset after the first programme of B: nothing of it stays.
    HttpResponse reset;
    reset.chunks = {{(channelEl(u"b"_s, {}) + prog(u"b"_s, kNoon, kNoon + 60, u"b-before"_s)).toUtf8(), 0ms},
                    {prog(u"b"_s, kNoon + 60, kNoon + 120, u"b-after"_s).left(30).toUtf8(), 50ms}};
    // Far more than the two chunks together, so the body is still incomplete when the connection
    // is reset.
    reset.contentLength = 100000;
    reset.end = HttpResponse::End::Reset;
    server.route(u"/reset"_s, reset);
    // Claims gzip by its first bytes, then is not: skipped as a whole.
    QByteArray liar = testutil::gzip(QByteArray(200000, 'z')).left(60) + QByteArray(1000, 'q');
    server.route(u"/liar"_s, HttpResponse::text(liar));
    // Describes A again (ignored, A is done) and C.
    const QByteArray late = (channelEl(u"a"_s, {}) + prog(u"a"_s, kNoon, kNoon + 60, u"a-late"_s)
                             + channelEl(u"c"_s, {}) + prog(u"c"_s, kNoon, kNoon + 60, u"c-late"_s))
                                .toUtf8();
    server.route(u"/late.xml"_s, HttpResponse::text(late));

    epgEnv() = EpgEnv();
    const QStringList sources = {server.url(u"/a.xml.gz"_s), server.url(u"/missing"_s), u"ftp://nowhere/x"_s,
                                 server.url(u"/reset"_s),    server.url(u"/liar"_s),    server.url(u"/late.xml"_s)};
    auto f = QtConcurrent::run([&] { return loadEpg(channels, sources, kNoon); });
    const EpgResult r = testutil::await(f, 60s);
    const Guide &g = r.guide;
    EXPECT_EQ(titles(g.value(u"A"_s)), QStringList{u"a-gz"_s});
    // The first programme of B was complete before the reset, yet it goes with its source. D is
    // missing for another reason: no source describes it.
    EXPECT_FALSE(g.contains(u"B"_s));
    EXPECT_EQ(titles(g.value(u"C"_s)), QStringList{u"c-late"_s});
    EXPECT_FALSE(g.contains(u"D"_s));
    EXPECT_EQ(r.sourcesRead, 2); // the gzip one and the late one
    // One request each, so a source that failed is not asked for again.
    for (const QString &path : {u"/a.xml.gz"_s, u"/missing"_s, u"/reset"_s, u"/liar"_s, u"/late.xml"_s})
        EXPECT_EQ(server.count(path), 1) << path.toStdString();
}

// A source whose body breaks off adds nothing, not even the programmes it delivered before the
// break, so the channels it reached stay open to the sources after it.
TEST(EpgLoad, CutSourceAddsNothing)
{
    using testutil::HttpResponse;
    testutil::HttpServer server;
    const QList<Channel> channels = {chan(u"A"_s, u"a"_s), chan(u"B"_s, u"b"_s)};
    const QByteArray head = (u"<tv>"_s + channelEl(u"a"_s, {}) + prog(u"a"_s, kNoon, kNoon + 60, u"a-cut"_s)
                             + channelEl(u"b"_s, {}) + prog(u"b"_s, kNoon, kNoon + 60, u"b-cut"_s))
                                .toUtf8();
    // Forty bytes end just after the start attribute, inside the start tag, so this piece holds no
    // complete programme.
    const QByteArray rest = prog(u"a"_s, kNoon + 60, kNoon + 120, u"never"_s).left(40).toUtf8();
    server.route(u"/whole.xml"_s,
                 HttpResponse::text((channelEl(u"a"_s, {}) + prog(u"a"_s, kNoon, kNoon + 60, u"a-whole"_s)).toUtf8()));

    struct Case {
        const char *what;
        HttpResponse cut; // ignored when `injected`
        bool injected = false;
    };
    HttpResponse lengthReset;
    lengthReset.chunks = {{head, 0ms}, {rest, 50ms}};
    // Announces 5000 bytes more than are sent, so the end of the connection comes inside the body.
    lengthReset.contentLength = head.size() + rest.size() + 5000;
    lengthReset.end = HttpResponse::End::Reset;
    HttpResponse chunkedReset = lengthReset;
    // Without an announced length only the final chunk marks the end of the body, and these cases
    // stop before it.
    chunkedReset.contentLength = -1;
    chunkedReset.chunked = true;
    HttpResponse lengthClose = lengthReset;
    lengthClose.end = HttpResponse::End::Close;
    HttpResponse chunkedClose = chunkedReset;
    chunkedClose.end = HttpResponse::End::Close;
    const Case cases[] = {
        {"reset inside a body of announced length", lengthReset},
        {"reset inside a chunked body", chunkedReset},
        {"closed inside a body of announced length", lengthClose},
        {"closed before the last chunk", chunkedClose},
        {"stream failing after its pieces", {}, true},
    };
    for (const Case &c : cases) {
        server.route(u"/cut.xml"_s, c.cut);
        // The route is replaced for each case, so the request log is emptied too; the count
        // checked below then belongs to this case alone.
        server.clearRequests();
        epgEnv() = EpgEnv();
        if (c.injected) {
            const QString cutUrl = server.url(u"/cut.xml"_s);
            // Hands over both pieces during the call and then returns a future that already holds
            // a NetError, so the failure comes after complete programmes. Other addresses go on to
            // net::streamBytes(), so the second source is read from the server. The captures are
            // copies because the call comes from within loadEpg() on another thread.
            epgEnv().stream = [head, rest, cutUrl](const QString &url,
                                                   std::function<void(const QByteArray &)> onBytes) {
                if (url != cutUrl)
                    return net::streamBytes(url, std::move(onBytes));
                onBytes(head);
                onBytes(rest);
                return QtFuture::makeExceptionalFuture(std::make_exception_ptr(net::NetError(u"cut"_s)));
            };
        }
        const QStringList sources = {server.url(u"/cut.xml"_s), server.url(u"/whole.xml"_s)};
        auto f = QtConcurrent::run([&] { return loadEpg(channels, sources, kNoon); });
        const EpgResult r = testutil::await(f, 60s);
        // Both channels had a complete programme in the broken source. A can take its programme
        // from the second source only because the first one's was withdrawn; B is not in the
        // second source and stays empty.
        EXPECT_EQ(titles(r.guide.value(u"A"_s)), QStringList{u"a-whole"_s}) << c.what;
        EXPECT_FALSE(r.guide.contains(u"B"_s)) << c.what;
        EXPECT_EQ(r.sourcesRead, 1) << c.what;
        // The injected stream answers for this address itself, so the server sees no request for
        // it.
        EXPECT_EQ(server.count(u"/cut.xml"_s), c.injected ? 0 : 1) << c.what;
    }
    // Removes the injected stream, which would otherwise stay in place for later tests in the same
    // process.
    epgEnv() = EpgEnv();
}

// A compressed body that unpacks to far more than it weighs, repeating one matching programme:
// it is parsed as it streams and the channel's list stops growing at the cap.
TEST(EpgLoad, GzipBombOfOneProgramme)
{
    using testutil::HttpResponse;
    testutil::HttpServer server;
    const QByteArray one = prog(u"a"_s, kNoon, kNoon + 60, u"x"_s).toUtf8();
    // As many whole copies as fit into 24 MiB, so the body ends on a complete programme.
    const QByteArray body = channelEl(u"a"_s, {}).toUtf8() + one.repeated((24 << 20) / one.size());
    const QByteArray packed = testutil::gzip(body, 9);
    ASSERT_LT(packed.size(), body.size() / 100);
    server.route(u"/bomb"_s, HttpResponse::text(packed));
    epgEnv() = EpgEnv();
    auto f = QtConcurrent::run([&] { return loadEpg({chan(u"A"_s, u"a"_s)}, {server.url(u"/bomb"_s)}, kNoon); });
    const Guide g = testutil::await(f, 120s).guide;
    // The copies are identical and each one counts: nothing merges them, and the cap alone sets
    // the size of the list.
    EXPECT_EQ(g.value(u"A"_s).size(), kEpgMaxProgsPerChannel);
}

// A guide of 200 MB, made as it is sent and never held, parsed by a consumer slower than the
// loopback network: the download waits for the parser, so what waits between them stays within
// the stream's queue bound, and the whole guide (down to its last channel) is read.
TEST(EpgLoad, LargeGuideWaitsForASlowParser)
{
    using testutil::HttpChunk;
    using testutil::HttpResponse;
    constexpr qint64 size = 200'000'000;
    testutil::HttpServer server;
    const QByteArray head =
        (u"<tv>"_s + channelEl(u"a"_s, {u"A"_s}) + prog(u"a"_s, kNoon, kNoon + 60, u"a-now"_s)).toUtf8();
    QByteArray block;
    // A block holds about 2800 programmes, one per minute, which cover some 47 hours beginning 30
    // days before noon. All of them ended long before the window opens, so they cost parsing time
    // but add nothing to the guide.
    for (int i = 0; block.size() < (1 << 20); ++i)
        block +=
            prog(u"a"_s, kNoon - 30 * 86400 + i * 60, kNoon - 30 * 86400 + i * 60 + 60, u"Старе"_s, QString(120, u'д'))
                .toUtf8();
    const QByteArray tail =
        (channelEl(u"b"_s, {u"B"_s}) + prog(u"b"_s, kNoon, kNoon + 60, u"b-end"_s) + u"</tv>\n"_s).toUtf8();
    server.route(u"/big.xml"_s, [&](const testutil::HttpRequest &) {
        HttpResponse r;
        r.chunked = true;
        // The number of bytes handed out so far, or -1 once the tail has gone. It sits behind a
        // shared pointer because the producer's call is const and copies of it must count
        // together.
        auto sent = std::make_shared<qint64>(0);
        // Captures the byte arrays by value. Copies of a QByteArray share their data, so the
        // producer keeps no reference into the test and the block is not duplicated.
        r.producer = [=]() -> std::optional<HttpChunk> {
            if (*sent < 0)
                return std::nullopt;
            // At 0 the head goes out, then the same block until the count reaches size, then the
            // tail. The next line sets -1 with the tail, and the call after that ends the body.
            QByteArray bytes = *sent == 0 ? head : *sent < size ? block : tail;
            *sent = *sent >= size ? -1 : *sent + bytes.size();
            return HttpChunk{bytes};
        };
        return r;
    });

    auto stats = std::make_shared<net::StreamStats>();
    epgEnv() = EpgEnv();
    epgEnv().stream = [stats](const QString &url, std::function<void(const QByteArray &)> onBytes) {
        // Sleeps a millisecond on every fourth piece before passing it on, so the delay falls on
        // the side that consumes the data.
        auto slow = [onBytes, n = 0](const QByteArray &bytes) mutable {
            if (++n % 4 == 0)
                QThread::msleep(1);
            onBytes(bytes);
        };
        return net::streamBytes(url, slow, stats);
    };
    const QList<Channel> channels = {chan(u"A"_s, u"a"_s), chan(u"B"_s, u"b"_s)};
    auto f = QtConcurrent::run([&] { return loadEpg(channels, {server.url(u"/big.xml"_s)}, kNoon); });
    const Guide g = testutil::await(f, 300s).guide;
    epgEnv() = EpgEnv();
    EXPECT_EQ(titles(g.value(u"A"_s)), QStringList{u"a-now"_s});
    EXPECT_EQ(titles(g.value(u"B"_s)), QStringList{u"b-end"_s});
    // The tail is sent only after size bytes have gone out, so a complete download has to exceed
    // size.
    EXPECT_GT(stats->received.load(), size);
    EXPECT_LE(stats->maxQueued.load(), net::kStreamQueue);
    // At least one pause proves that the parser did fall behind; without it the bound on the queue
    // would not have been put to the test.
    EXPECT_GE(stats->pauses.load(), 1);
    std::cout << "  200 MB guide: at most " << stats->maxQueued.load() / 1024
              << " KiB waiting for the parser; the download stopped " << stats->pauses.load() << " times\n";
}
