/*
 * Exercises the news code from raw text up to a finished ticker: cleaning and shortening text,
 * reading feed dates and feeds, merging groups from several sources, and interleaving news with
 * links and announcements. The string and list functions get a fixed clock value or a fake time
 * formatter, so their results are exact. The fetching tests at the end run against a local HTTP
 * server and the real clock. Those tests overwrite the shared telegram::source() settings, so each
 * first puts a Restore guard on them.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include "core/ecma_regex.h"
#include "core/news.h"
#include "core/telegram.h"
#include "support/restore.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using namespace vesko::news;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

// Reduces items to their texts, so that one comparison checks both content and order; the times
// are left out and need checks of their own.
QStringList texts(const QList<NewsItem> &items)
{
    QStringList out;
    for (const NewsItem &i : items)
        out << i.text;
    return out;
}

QStringList texts(const QList<TickerEntry> &entries)
{
    QStringList out;
    for (const TickerEntry &e : entries)
        out << e.text;
    return out;
}

// `n` items "<prefix>1" … "<prefix>n", newest first, all within the last hour of `now`.
QList<NewsItem> numbered(const QString &prefix, int n, qint64 now)
{
    QList<NewsItem> out;
    // Each item is a minute older than the one before, so 25 items span 25 minutes and stay far
    // inside the 36-hour age limit of merge().
    for (int i = 1; i <= n; ++i)
        out << NewsItem{prefix + QString::number(i), now - i * 60};
    return out;
}

// Items go in as raw XML with no escaping, so a test can pass entities or broken markup and have
// them reach the parser unchanged.
QString rss(const QStringList &items)
{
    return u"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed</title>"_s + items.join(QString())
           + u"</channel></rss>"_s;
}

QString rssItem(const QString &title, const QString &description = {}, const QString &date = {})
{
    QString s = u"<item><title>"_s + title + u"</title>"_s;
    // A null description leaves the element out altogether, while the title element is always
    // written, even when the title is empty.
    if (!description.isNull())
        s += u"<description>"_s + description + u"</description>"_s;
    if (!date.isEmpty())
        s += u"<pubDate>"_s + date + u"</pubDate>"_s;
    return s + u"</item>"_s;
}

QString tgPage(const QList<NewsItem> &items)
{
    QString s;
    qint64 id = 1;
    // The id is filled in by a call of its own; the text and time then go in together, so a
    // percent sign with a digit inside a text is not taken for a placeholder.
    for (const NewsItem &i : items)
        s += u"<div class=\"tgme_widget_message\" data-post=\"c/%1\"><div class=\"tgme_widget_message_text "
             u"js-message_text\">%2</div><time datetime=\"%3\"></time></div>"_s.arg(id++)
                 .arg(i.text, QDateTime::fromSecsSinceEpoch(i.time, QTimeZone::utc()).toString(Qt::ISODate));
    return s;
}

} // namespace

// Equal stories are recognised by a key that ignores case, punctuation and the ё/е difference, and
// the first group's wording is the one printed.
TEST(NewsMerge, OneItemPerStoryWhateverThePunctuationCaseOrYo)
{
    const qint64 now = 1'700'000'000;
    const QList<QList<NewsItem>> groups{
        {{u"Ракета над Києвом!"_s, now - 60}, {u"Всё спокойно"_s, now - 120}},
        {{u"ракета над києвом"_s, now - 30}, {u"Все спокойно."_s, now - 10}, {u"Другое"_s, now - 5}},
    };
    // The story stays in the group that came first, even where the later copy is newer.
    EXPECT_EQ(texts(merge(groups, now)), (QStringList{u"Ракета над Києвом!"_s, u"Всё спокойно"_s, u"Другое"_s}));
}

TEST(NewsMerge, OldAndEmptyItemsGoUndatedStay)
{
    const qint64 now = 1'700'000'000;
    // The input is deliberately out of order. The age limit is exclusive: an item exactly 36 hours
    // old is dropped, one a second younger stays. Time 0 means undated and is exempt from the
    // limit, while an item with empty text goes even though it is brand new.
    const QList<QList<NewsItem>> groups{{{u"37 hours"_s, now - 37 * 3600},
                                         {u"undated"_s, 0},
                                         {u""_s, now},
                                         {u"35 hours"_s, now - 35 * 3600},
                                         {u"exactly 36 hours"_s, now - 36 * 3600},
                                         {u"a second short of 36 hours"_s, now - 36 * 3600 + 1}}};
    // Newest first; undated last.
    EXPECT_EQ(texts(merge(groups, now)), (QStringList{u"35 hours"_s, u"a second short of 36 hours"_s, u"undated"_s}));
}

TEST(NewsMerge, SourcesTakeTurnsThreeAtATime)
{
    const qint64 now = 1'700'000'000;
    struct Case {
        QList<int> sizes;
        QStringList expected;
    };
    // With sizes 10, 2 and 0 the first round takes A1 to A3, then B1 and B2, then nothing from the
    // third group. After that only A has items left, so the remaining rounds run on from A4 to
    // A10.
    const Case cases[] = {
        {{10, 2, 0},
         {u"A1"_s, u"A2"_s, u"A3"_s, u"B1"_s, u"B2"_s, u"A4"_s, u"A5"_s, u"A6"_s, u"A7"_s, u"A8"_s, u"A9"_s, u"A10"_s}},
        {{1, 1}, {u"A1"_s, u"B1"_s}},
        {{}, {}},
        {{0, 0}, {}},
    };
    for (const Case &c : cases) {
        QList<QList<NewsItem>> groups;
        for (int i = 0; i < c.sizes.size(); ++i)
            groups << numbered(QString(QChar(u'A' + i)), c.sizes[i], now);
        EXPECT_EQ(texts(merge(groups, now)), c.expected);
    }
}

TEST(NewsMerge, AtMostThirty)
{
    const qint64 now = 1'700'000'000;
    // Each round takes three from A and three from B, so five rounds fill the 30 places and the
    // last one taken is B15.
    const QList<NewsItem> merged = merge({numbered(u"A"_s, 25, now), numbered(u"B"_s, 25, now)}, now);
    ASSERT_EQ(merged.size(), 30);
    EXPECT_EQ(merged[29].text, u"B15"_s);
}

TEST(NewsText, DedupeKey)
{
    struct Case {
        QString in;
        QString out;
    };
    // The key keeps only letters and digits, lowercased, turns ё into е but leaves the Ukrainian
    // letters alone, and is cut to 70 characters. Text made of punctuation only gives an empty
    // key.
    const Case cases[] = {
        {u"Ёлка, Ёж & ёрш!"_s, u"елкаежерш"_s},
        {u"Hello, World 2024"_s, u"helloworld2024"_s},
        {u"Ґанок і їжак — Є"_s, u"ґанокіїжакє"_s},
        {QString(100, u'x') + u"!"_s, QString(70, u'x')},
        {u"…!?"_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dedupeKey(c.in), c.out) << c.in.toStdString();
}

TEST(NewsText, Headline)
{
    const QString word = u"слово "_s; // 6 characters
    QString long200;
    // The loop overshoots to 204 characters and is then trimmed to 200. 26 whole words fill 156
    // characters, so the last space before the cut is at index 155, which is why 155 characters
    // are expected.
    while (long200.size() < 200)
        long200 += word;
    long200.truncate(200);
    // The cut at character 160 falls inside the 27th word; the piece ends before its last space.
    const QString expected = QStringView(long200).left(155).toString() + u'…';
    struct Case {
        QString in;
        QString out;
    };
    // Exactly 160 characters pass without an ellipsis. Past that, the cut goes back to the last
    // space and also sheds the punctuation left there, so " bb:;—" ends as " bb…". With no space
    // to go back to, the cut is made at 160. The emoji takes two UTF-16 units, at 159 and 160, so
    // a plain cut would leave half of it; the whole character goes instead.
    const Case cases[] = {
        {u"  one\n two\t\tthree  "_s, u"one two three"_s},
        {QString(160, u'a'), QString(160, u'a')},
        {long200, expected},
        {QString(150, u'a') + u" bb:;— "_s + QString(50, u'c'), QString(150, u'a') + u" bb…"_s},
        {QString(200, u'a'), QString(160, u'a') + u'…'},
        {QString(159, u'a') + u"😀 tail of the text"_s, QString(159, u'a') + u'…'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(headline(c.in), c.out) << c.in.toStdString();
}

TEST(NewsText, RssTime)
{
    struct Case {
        QString in;
        qint64 out;
    };
    const qint64 day = 1'709'251'200; // 2024-03-01 00:00 UTC
    // The offset is subtracted from the written time: 08:30 at +0300 is 05:30 UTC, and 08:30:15 at
    // -0130 is 10:00:15. A zone name such as EST counts as UTC. Out-of-range fields are carried
    // over, not refused: 31 February 2024 is two days past the 29th, so 2 March. In the last case
    // the hours and minutes cancel against the offset, leaving 98 days and 99 seconds after 1
    // March. A two-digit year or unreadable text gives 0, the undated value.
    const Case cases[] = {
        {u"Fri, 01 Mar 2024 08:30:00 +0300"_s, day + 5 * 3600 + 30 * 60},
        {u"Fri, 01 Mar 2024 08:30 GMT"_s, day + 8 * 3600 + 30 * 60},
        {u"1 March 2024 08:30:15 -0130"_s, day + 10 * 3600 + 15},
        {u"01 mar 2024 08:30:00 EST"_s, day + 8 * 3600 + 30 * 60},
        {u"01 Xyz 2024 00:00:00 +0000"_s, 1'704'067'200}, // unknown month: January
        {u"31 Feb 2024 00:00:00 +0000"_s, day + 86400},   // rolls over into March
        {u"2024-03-01T08:30:00Z"_s, day + 8 * 3600 + 30 * 60},
        {u"  2024-03-01T08:30:00+03:00  "_s, day + 5 * 3600 + 30 * 60},
        {u""_s, 0},
        {u"yesterday"_s, 0},
        {u"Fri, 01 Mar 24 08:30:00 GMT"_s, 0},
        {u"99 Mar 2024 99:99:99 +9999"_s, day + 98 * 86400 + 99 * 3600 + 99 * 60 + 99 - (99 * 60 + 99) * 60},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rssTime(c.in), c.out) << c.in.toStdString();
}

TEST(NewsText, TagAndStrip)
{
    const QString item =
        u"<atom:title type=\"html\">A &amp;amp; B</atom:title><content:encoded><![CDATA[<p>One</p><p>Two"
        u"<br/>Three</p><script>var x = 1;</script>]]></content:encoded><title>second</title>"_s;
    // The namespace prefix and attributes are ignored, the first matching element wins over the
    // later title, and the content comes back with its entities undecoded.
    EXPECT_EQ(tagText(item, {u"title"_s}), u"A &amp;amp; B"_s);
    // There is no description here, so the next name in the list is used. The CDATA wrapper is
    // still in place; removing it is left to strip().
    EXPECT_EQ(tagText(item, {u"description"_s, u"encoded"_s}).left(12), u"<![CDATA[<p>"_s);
    EXPECT_EQ(tagText(item, {u"missing"_s}), QString());
    // The ampersand is escaped twice in the feed, so strip() has to decode twice to reach a plain
    // one.
    EXPECT_EQ(strip(tagText(item, {u"title"_s})), u"A & B"_s);
    EXPECT_EQ(strip(tagText(item, {u"encoded"_s})), u"One\nTwo\nThree"_s);
    // Tag names match in any case, a style element goes together with its content, four line
    // breaks shrink to two and a run of spaces to one.
    EXPECT_EQ(strip(u"<STYLE>p{}</STYLE>a<BR>b\n\n\n\n  c"_s), u"a\nb\n\n c"_s);
}

TEST(Rss, FormsOfFeeds)
{
    struct Case {
        const char *name;
        QString feed;
        QStringList texts;
    };
    // A title and a description are joined with ". ". If the description starts with the title,
    // the repeat and the dash after it are removed, and if the two are equal the text appears
    // once. Channel titles never become items. An item without its closing tag yields nothing, as
    // does a page that is not a feed.
    const Case cases[] = {
        {"rss 2.0",
         rss({rssItem(u"First"_s, u"Body one"_s), rssItem(u"Second"_s)}),
         {u"First. Body one"_s, u"Second"_s}},
        {"rss 1.0",
         u"<rdf:RDF xmlns:rdf=\"r\" xmlns=\"http://purl.org/rss/1.0/\"><channel><title>F</title></channel>"
         u"<item rdf:about=\"x\"><title>RDF item</title><dc:date>2024-03-01T00:00:00Z</dc:date></item></rdf:RDF>"_s,
         {u"RDF item"_s}},
        {"atom",
         u"<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title><entry><title>Atom entry</title>"
         u"<summary type=\"html\">&lt;b&gt;Sum&lt;/b&gt;</summary></entry></feed>"_s,
         {u"Atom entry. Sum"_s}},
        {"prefixed atom",
         u"<atom:feed><atom:entry><atom:title>Prefixed</atom:title></atom:entry></atom:feed>"_s,
         {u"Prefixed"_s}},
        {"description repeats the title",
         rss({rssItem(u"Big news"_s, u"Big news — the rest of it"_s), rssItem(u"Same"_s, u"Same"_s)}),
         {u"Big news. the rest of it"_s, u"Same"_s}},
        {"only a description", rss({rssItem(QString(), u"<p>Just text</p>"_s)}), {u"Just text"_s}},
        {"empty items dropped", rss({rssItem(QString(), u"  "_s), rssItem(u"<b></b>"_s)}), {}},
        {"html error page", u"<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1><p>nginx</p></body></html>"_s, {}},
        {"unclosed items", u"<rss><item><title>a</title><item><title>b</title>"_s, {}},
        {"empty", QString(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(texts(parseRss(c.feed)), c.texts) << c.name;
}

TEST(Rss, TimesAndTheLimitOfThirty)
{
    QStringList items;
    // All forty carry the same date, so n29 as the last one kept shows that the limit takes the
    // first thirty in feed order.
    for (int i = 0; i < 40; ++i)
        items << rssItem(u"n%1"_s.arg(i), {}, u"Fri, 01 Mar 2024 08:30:00 GMT"_s);
    const QList<NewsItem> parsed = parseRss(rss(items));
    ASSERT_EQ(parsed.size(), 30);
    EXPECT_EQ(parsed[29].text, u"n29"_s);
    EXPECT_EQ(parsed[0].time, 1'709'281'800);
    // An unreadable date does not cost the item its place; it stays as undated.
    EXPECT_EQ(parseRss(rss({rssItem(u"x"_s, {}, u"not a date"_s)}))[0].time, 0);
}

TEST(Rss, AFiveMegabyteErrorPageGivesNothing)
{
    QString page = u"<html><body>"_s;
    // The page is full of item, entry and title openings but has no closing item or entry tag, so
    // no item can be completed however far the parser looks. The two numeric entities name code
    // points that are not valid characters: zero, and one past the Unicode maximum of 10FFFF.
    while (page.size() < 5'000'000)
        page += u"<div class=\"item\"><item <entry <title>never closed</title> &amp; &#0; &#x110000;</div>\n"_s;
    EXPECT_TRUE(parseRss(page).isEmpty());
}

// The feeds of a feed reader's test suite: none may break the reader, and where a file says what
// the first entry's title is, ours starts with the same text.
TEST(Rss, RealFeeds)
{
    const QString root = testutil::sharedData(u"feeds/feedparser/tests"_s);
    if (!QDir(root).exists())
        GTEST_SKIP() << "shared test data absent: " << root.toStdString();
    // Accepts only a plain quoted title: no backslash escapes inside, and no plus sign after it,
    // since that would mean the expected string continues in another piece.
    static const QRegularExpression expect = ecma::compile(u"entries\\[0\\]\\['title'\\] == '([^'\\\\]*)'(?!\\s*\\+)");
    int files = 0;
    int checked = 0;
    QDirIterator it(root, {u"*.xml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        const QList<NewsItem> items = parseRss(text);
        ++files;
        EXPECT_LE(items.size(), 30);
        for (const NewsItem &i : items)
            EXPECT_FALSE(i.text.isEmpty()) << path.toStdString();
        // Files outside this folder only have to be read without breaking the limit or giving
        // empty texts; their titles are not compared.
        if (!path.contains(u"/wellformed/"_s))
            continue;
        // Outside what the reader takes: Channel Definition Format files, and Atom 0.3's
        // base64-encoded titles (and Atom 1.0 titles of a binary type, base64 as well).
        if (path.contains(u"/cdf/"_s) || text.contains(u"mode=\"base64\""_s)
            || text.contains(u"type=\"application/octet-stream\""_s))
            continue;
        // Prefixed elements count as the element: a media:title before the title wins.
        if (path.endsWith(u"item_media_title2.xml"_s))
            continue;
        // The expectation is looked for only in the first 2000 characters, and a file without a
        // match there is counted as read but not as checked.
        const QRegularExpressionMatch m = expect.match(text.left(2000));
        if (!m.hasMatch())
            continue;
        // The expected title gets the same cleaning as parsed text, as it may itself contain
        // markup or entities. Only the start is compared below, because a description may follow
        // the title.
        const QString title = strip(m.captured(1));
        if (title.isEmpty())
            continue; // a title of markup only: the text comes from the description
        ++checked;
        ASSERT_FALSE(items.isEmpty()) << path.toStdString();
        EXPECT_TRUE(items[0].text.startsWith(title))
            << path.toStdString() << ": " << items[0].text.toStdString() << " / " << title.toStdString();
    }
    // These floors keep the test from passing emptily, for instance if the folder were nearly bare
    // or the expression stopped matching the files.
    EXPECT_GT(files, 1000);
    EXPECT_GT(checked, 20);
}

TEST(Ticker, NewsSiteNewsAndAnnouncements)
{
    // Stands in for the time formatter, so a label shows the raw seconds it was given. Items with
    // time 0 get no label.
    const auto hm = [](qint64 t) { return u"T%1"_s.arg(t); };
    QList<NewsItem> news;
    for (int i = 1; i <= 5; ++i)
        news << NewsItem{u"n%1"_s.arg(i), 0};
    const QList<TickerLink> site{{u"s1"_s, u"https://s/1"_s, {}}, {u"s2"_s, u"https://s/2"_s, {}}};
    const QList<TickerLink> ads{{u"ad"_s, u"https://ad"_s, u"more"_s}};
    const QList<TickerEntry> entries = tickerEntries(news, site, ads, 4, hm);
    // An announcement leads, and another comes after every 4 other entries. Between them site
    // links and news alternate until the links run out: s1, n1, s2, n2, then the second
    // announcement, then n3 to n5.
    EXPECT_EQ(texts(entries), (QStringList{u"📢 ad — more"_s, u"📰 s1"_s, u"n1"_s, u"📰 s2"_s, u"n2"_s, u"📢 ad — more"_s,
                                           u"n3"_s, u"n4"_s, u"n5"_s}));
    EXPECT_EQ(entries[0], (TickerEntry{u"📢 ad — more"_s, u"https://ad"_s, true}));
    EXPECT_EQ(entries[1], (TickerEntry{u"📰 s1"_s, u"https://s/1"_s, false}));
    EXPECT_EQ(entries[2], (TickerEntry{u"n1"_s, {}, false}));
}

TEST(Ticker, Cases)
{
    const auto hm = [](qint64 t) { return u"T%1"_s.arg(t); };
    const QList<TickerLink> twoAds{{u"a"_s, u"u1"_s, u"link"_s}, {u"b"_s, u"u2"_s, {}}};
    QList<NewsItem> twenty;
    // Only the first item is dated, so it alone gets a time label in the output.
    for (int i = 1; i <= 20; ++i)
        twenty << NewsItem{u"n%1"_s.arg(i), i == 1 ? 5 : 0};
    struct Case {
        const char *name;
        QList<NewsItem> news;
        QList<TickerLink> ads;
        int every;
        QStringList texts;
    };
    // With nothing but announcements, each appears once and without its link label. A spacing of
    // -3 acts as 1, so an announcement precedes every headline and the two take turns. Double
    // spaces inside a headline collapse, but the two after the time are part of the format.
    const Case cases[] = {
        {"only announcements", {}, twoAds, 4, {u"📢 a"_s, u"📢 b"_s}},
        {"nothing", {}, {}, 4, {}},
        {"time before the headline", {{u"x  y"_s, 7}}, {}, 4, {u"T7  x y"_s}},
        {"spacing clamped to 1, ads cycle",
         {{u"x"_s, 0}, {u"y"_s, 0}, {u"z"_s, 0}},
         twoAds,
         -3,
         {u"📢 a — link"_s, u"x"_s, u"📢 b"_s, u"y"_s, u"📢 a — link"_s, u"z"_s}},
        {"spacing clamped to 20", twenty, twoAds, 99, {}},
    };
    for (const Case &c : cases) {
        const QStringList got = texts(tickerEntries(c.news, {}, c.ads, c.every, hm));
        // The long case is recognised by its 20 news items; its expected list is left empty and it
        // is checked here by size and a few positions instead.
        if (c.news.size() == 20) {
            // 15 news with one announcement in front: 20 entries would be needed for a second.
            ASSERT_EQ(got.size(), 16) << c.name;
            EXPECT_EQ(got[0], u"📢 a — link"_s);
            EXPECT_EQ(got[1], u"T5  n1"_s);
            EXPECT_EQ(got[15], u"n15"_s);
            continue;
        }
        EXPECT_EQ(got, c.texts) << c.name;
    }
}

TEST(LatestNews, GroupsInFinishingOrderFailuresIgnored)
{
    // Taken before the base address is changed, so that later tests do not go on using this
    // server's address.
    testutil::Restore guard(telegram::source());
    HttpServer server;
    // The real time is needed because latestNews() is given no clock, and the channel's dated
    // stories must fall within the age limit.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    telegram::source().base = server.url(u"/s/"_s);
    // The channel answers late, so the feed's copy of the shared story is the one kept.
    HttpResponse channel = HttpResponse::text(
        tgPage({{u"Shared story!"_s, now - 100}, {u"Channel only"_s, now - 50}}).toUtf8(), 200, "text/html");
    channel.headDelay = 400ms;
    server.route(u"/s/slowchan"_s, channel);
    server.route(u"/s/gone"_s, HttpResponse::error(404));
    server.route(u"/feed.xml"_s, HttpResponse::text(rss({rssItem(u"shared story"_s), rssItem(u"Feed only"_s)}).toUtf8(),
                                                    200, "application/rss+xml"));
    server.route(u"/broken.xml"_s, HttpResponse::text("<html>Internal error</html>", 500));
    // One good source of each kind is mixed with a missing channel, a feed answering 500 and an
    // ftp address; none of these may fail the whole call or add an item.
    const QList<NewsItem> items = testutil::await(
        latestNews({u"slowchan"_s, u"gone"_s},
                   {server.url(u"/feed.xml"_s), server.url(u"/broken.xml"_s), u"ftp://example/feed"_s}));
    // The feed finishes first, so its group leads and its undated items come before the channel's
    // dated ones. The channel's "Shared story!" has the same key as the feed's copy and is
    // dropped.
    EXPECT_EQ(texts(items), (QStringList{u"shared story"_s, u"Feed only"_s, u"Channel only"_s}));
}

TEST(LatestNews, NothingToFetchAndAllFailing)
{
    // With no sources there is no reply to wait for, so the result has to complete by itself with
    // an empty list.
    EXPECT_TRUE(testutil::await(latestNews({}, {})).isEmpty());
    testutil::Restore guard(telegram::source());
    HttpServer server;
    telegram::source().base = server.url(u"/s/"_s);
    // One handler answers 503 for every path, so both channels and the feed fail, and the result
    // is still an empty list and not an error.
    server.handle([](const testutil::HttpRequest &) { return HttpResponse::error(503); });
    EXPECT_TRUE(testutil::await(latestNews({u"a"_s, u"b"_s}, {server.url(u"/f"_s)})).isEmpty());
}
