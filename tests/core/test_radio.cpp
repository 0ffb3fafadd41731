/*
 * Exercises the radio code from plain parsing up to whole fetches. The earlier tests hand text or
 * JSON directly to the parsers, the genre choice and the duplicate filter, then compare the
 * resulting stations, mostly as one string built by names(). The later tests start local HTTP
 * servers, point the shared directory() settings at them and wait for the returned futures, so the
 * path from source address to merged list runs without the real directory. Those that change
 * directory() put a Restore guard in place first, because the object is shared between tests.
 * Tests built on recorded data skip themselves when that data is absent.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QThread>

#include "address_log.h"
#include "core/radio.h"
#include "support/restore.h"
#include "support/qt_print.h"
#include "support/http_server.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using namespace vesko::radio;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

// Flattens a list into one string, so that count, order, names and addresses are compared in a
// single expectation. Two stations come out as "A <u1> | B <u2>" and an empty list as an empty
// string. Tags, logo, country and group do not show here and need checks of their own.
QString names(const QList<Station> &list)
{
    QStringList n;
    for (const Station &s : list)
        n << s.name + u" <"_s + s.url + u'>';
    return n.join(u" | "_s);
}

// An empty result means the file could not be opened. A file that opens but holds nothing still
// gives a value, an empty byte array, so callers can tell the two apart.
std::optional<QByteArray> sharedFile(const QString &rel)
{
    QFile f(testutil::sharedData(rel));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// A port that refuses connections: listened on once, then closed.
QString deadMirror()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    // Read before close(), because a server that is not listening reports port 0.
    const quint16 port = s.serverPort();
    s.close();
    return u"http://127.0.0.1:%1"_s.arg(port);
}

} // namespace

TEST(Radio, StationJson)
{
    Station s{u"Radio Ёж"_s, u"http://a/s"_s, u"http://a/l.png"_s, u"pop,rock"_s, u"UA"_s, u"Рок"_s};
    EXPECT_EQ(
        s.toJson().dump(),
        R"({"name":"Radio Ёж","url":"http://a/s","logo":"http://a/l.png","tags":"pop,rock","cc":"UA","group":"Рок"})");
    EXPECT_EQ(Station::fromJson(s.toJson()), s);
    // An object without keys is accepted: the missing texts become empty, while the group falls
    // back to the catch-all genre.
    const Station bare = Station::fromJson(Json::object());
    EXPECT_EQ(bare, (Station{{}, {}, {}, {}, {}, u"Разное"_s}));
    EXPECT_EQ(Station::fromJson(Json{{"name", "N"}, {"url", "u"}}).group, u"Разное"_s);
}

TEST(Radio, GenreOf)
{
    struct C {
        QString tags, name, want;
    };
    // The order in which genres are tried matters when tags fit several: "pop,rock" is rock and
    // "80s,pop" is retro, so both must be tried before pop. Upper case has to match too, in Latin
    // ("NEWS") and in Cyrillic ("НОВОСТИ"), and a genre may come from the name when the tags are
    // empty.
    const std::vector<C> cases{
        {u"pop,rock"_s, u"X"_s, u"Рок"_s},
        {u""_s, u"Some Station"_s, u"Разное"_s},
        {u"NEWS"_s, u""_s, u"Новости и разговор"_s},
        {u""_s, u"Радио НОВОСТИ"_s, u"Новости и разговор"_s},
        {u"80s,pop"_s, u""_s, u"Ретро и шансон"_s},
        {u"symphony"_s, u""_s, u"Классика"_s},
        {u"етно"_s, u""_s, u"Народная"_s},
        {u"smooth jazz"_s, u""_s, u"Джаз и блюз"_s},
        {u"club,hits"_s, u""_s, u"Танцевальная"_s},
        {u""_s, u"Дитяче радіо"_s, u"Детское"_s},
        {u"christian"_s, u""_s, u"Духовное"_s},
        {u""_s, u"Хіт FM"_s, u"Поп-музыка"_s},
        // Fragments may span the join of tags and name.
        {u"top"_s, u"40"_s, u"Поп-музыка"_s},
    };
    for (const C &c : cases)
        EXPECT_EQ(genreOf(c.tags, c.name), c.want) << c.tags.toStdString() << " / " << c.name.toStdString();
    // The cases above reach all eleven genres, so a new genre needs a case as well as a new count
    // here. The catch-all has to stay last.
    EXPECT_EQ(genres().size(), 11);
    EXPECT_EQ(genres().back(), u"Разное"_s);
}

TEST(Radio, Dedupe)
{
    const QList<Station> in{
        {u"Radio One"_s, u"http://a.com/live/"_s, {}, u"rock"_s, {}},
        {u"Other"_s, u"HTTP://A.COM/live"_s, {}, {}, {}},  // same address
        {u"radio-one!"_s, u"http://b.com/"_s, {}, {}, {}}, // same name key
        {u"Jazz FM"_s, u"http://c.com//"_s, {}, u"jazz"_s, {}},
        {u"***"_s, u"http://d.com"_s, {}, {}, {}},        // empty name key: kept
        {u"..."_s, u"http://e.com"_s, {}, {}, {}},        // empty name key again: kept
        {u"Jazz  F.M."_s, u"http://f.com"_s, {}, {}, {}}, // same name key
        {u"Радіо Ф"_s, u"http://g.com"_s, {}, {}, {}},
        {u"радіо-ф"_s, u"http://h.com"_s, {}, {}, {}}, // Cyrillic letters count
    };
    const QList<Station> out = dedupeStations(in);
    EXPECT_EQ(names(out), u"Radio One <http://a.com/live/> | Jazz FM <http://c.com//> | *** <http://d.com> | "
                          "... <http://e.com> | Радіо Ф <http://g.com>"_s);
    // The input gives no groups. Removing duplicates also fills them in, from the tags and the
    // name, as genreOf does.
    EXPECT_EQ(out[0].group, u"Рок"_s);
    EXPECT_EQ(out[1].group, u"Джаз и блюз"_s);
    EXPECT_EQ(out[2].group, u"Разное"_s);
}

// The same function reads both formats. A PLS marker near the start selects PLS, where a missing
// title is replaced by the whole address; otherwise the text is read as M3U, where a missing title
// is replaced by the last part of the address without its extension.
TEST(Radio, ParsePlaylist)
{
    struct C {
        const char *what;
        QString text, base, want;
    };
    const std::vector<C> cases{
        {"PLS with a missing title",
         u"[playlist]\nFile1=http://a/1\nTitle1=One\nFile2=http://a/2\n"_s,
         {},
         u"One <http://a/1> | http://a/2 <http://a/2>"_s},
        {"PLS keys in any case, numbers in first-seen order, later values win",
         u"[Playlist]\r\ntitle2 = Two \r\nFILE2= http://a/2 \r\nfile1=http://a/1\r\nFile2=http://a/22\r\n"_s,
         u"http://base/x.pls"_s, u"Two <http://a/22> | http://a/1 <http://a/1>"_s},
        // Not resolved, a relative PLS address is a bare path: the engine would open it as a file.
        {"PLS addresses are not resolved", u"[playlist]\rFile1=rel/path\rFile2=http://a/My%20Radio\r"_s,
         u"http://base/x.pls"_s, u"http://a/My%20Radio <http://a/My%20Radio>"_s},
        {"M3U group title with a comma",
         u"#EXTM3U\n#EXTINF:-1 group-title=\"Rock, Pop\" tvg-logo=\"http://l\",My_Radio  1\nhttp://s/1\n"_s,
         {},
         u"My Radio 1 <http://s/1>"_s},
        {"relative address resolved against the playlist", u"#EXTINF:-1,Rel\nlive/stream.mp3\n../up.aac\n"_s,
         u"http://host/radio/list.m3u"_s, u"Rel <http://host/radio/live/stream.mp3> | up <http://host/up.aac>"_s},
        {"address without EXTINF named after its file",
         u"http://host/path/Cool.Radio.mp3\nhttp://host/\n"_s,
         {},
         u"Cool.Radio <http://host/path/Cool.Radio.mp3> | http://host/ <http://host/>"_s},
        {"EXTINF without comma leaves the name to the address",
         u"#EXTINF:-1\nhttp://h/a.ogg\n"_s,
         {},
         u"a <http://h/a.ogg>"_s},
        {"pending values reset after each address",
         u"#EXTINF:-1,Named\nhttp://h/1\nhttp://h/two.mp3\n"_s,
         {},
         u"Named <http://h/1> | two <http://h/two.mp3>"_s},
        {"other tags and blank lines skipped",
         u"#EXTM3U\n\n#EXTVLCOPT:x\n  #EXTINF:0,  Spaced   Name  \n   http://h/s  \n"_s,
         {},
         u"Spaced Name <http://h/s>"_s},
        // Only the first 200 characters are searched for the PLS marker.
        {"marker ending at character 200",
         QString(190, u'#') + u"[playlist]\nFile1=http://x/a.mp3\n"_s,
         {},
         u"http://x/a.mp3 <http://x/a.mp3>"_s},
        {"marker ending at character 201",
         QString(191, u'#') + u"[playlist]\nhttp://x/a.mp3\n"_s,
         {},
         u"a <http://x/a.mp3>"_s},
        {"empty text", {}, {}, {}},
    };
    for (const C &c : cases) {
        // Puts the row's description into any failure below, since the expectations themselves
        // look alike for all rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(parseRadioPlaylist(c.text, c.base)), c.want);
    }
    // Checks the fields that names() leaves out. The comma inside the quotes belongs to the group
    // title, so the name starts after the second comma.
    const QList<Station> m3u =
        parseRadioPlaylist(u"#EXTINF:-1 group-title=\"Rock, Pop\" tvg-logo=\"http://l\",N\nhttp://s\n"_s);
    // Stops the test here if the list is empty, because indexing it below would then be out of
    // range.
    ASSERT_EQ(m3u.size(), 1);
    EXPECT_EQ(m3u[0].tags, u"Rock, Pop"_s);
    EXPECT_EQ(m3u[0].logo, u"http://l"_s);
    EXPECT_EQ(m3u[0].cc, QString());
}

TEST(Radio, RealPlaylists)
{
    // Only a missing folder skips the test. If the folder is there but one of the files is not,
    // the assertion in the loop fails instead.
    if (!QDir(testutil::sharedData(u"radio/playlists"_s)).exists())
        GTEST_SKIP() << "shared test data absent";
    struct C {
        const char *file;
        int count;
        QString first; // "name <url>" of the first station
    };
    const QString base = u"http://example.com/radio/"_s;
    const std::vector<C> cases{
        {"BassDrive.pls", 12,
         u"(#1) Bassdrive - Worldwide Drum and Bass Radio <http://shouthostdirect16.streams.bassdrive.com:8200>"_s},
        {"missing-items.pls", 19,
         u"Absolute Radio (Modem) <http://network.absoluteradio.co.uk/core/audio/ogg/live.pls?service=vr>"_s},
        {"emptyplaylist.pls", 0, {}},
        {"relative.m3u", 1, u"3gpp-file <http://example.com/radio/3gpp-file.mp4>"_s},
        {"separator.m3u", 1,
         u"Music Tech Sessions (Friday 22 January 2010 20:00 - 00:00) <http://www.icradio.com/media-icrfs2/226313.mp3>"_s},
        {"O_G_Money_Snoop_Dogg.m3u", 1,
         u"O G Money - Girl Gotta girlfriend Feat. O G Money, Snoop Dogg <http://media.artistserver.com/tracks/23985/21898/1/1/5e302b19727b666f5825/0/O_G_Money_-_Girl_Gotta_girlfriend_Feat_O_G_Money,_Snoop_Dogg.mp3>"_s},
        {"radios-freebox.m3u", 1,
         u"10001 - Europe 1 <rtsp://mafreebox.freebox.fr/fbxtv_pub/stream?namespace=1&service=100004>"_s},
        {"live-streaming.m3u", 1, u"entire <http://media.example.com/entire.ts>"_s},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = sharedFile(u"radio/playlists/"_s + QString::fromLatin1(c.file));
        ASSERT_TRUE(bytes);
        const QList<Station> list = parseRadioPlaylist(QString::fromUtf8(*bytes), base + QString::fromLatin1(c.file));
        ASSERT_EQ(list.size(), c.count);
        // The empty playlist has no first station to compare; its count of 0 is the whole check.
        if (c.count) {
            EXPECT_EQ(names(list.mid(0, 1)), c.first);
        }
    }
}

TEST(Radio, LargePlaylists)
{
    QString pls = u"[playlist]\n"_s;
    // One arg() call fills all four %1 in the entry, so file number, address, title number and
    // title agree.
    for (int i = 1; i <= 10000; ++i)
        pls += u"File%1=http://h/%1\nTitle%1=Station %1\n"_s.arg(i);
    const QString longLine = u"http://h/"_s + QString(10 * 1024 * 1024, u'x');
    const QList<Station> many = parseRadioPlaylist(pls);
    ASSERT_EQ(many.size(), 10000);
    EXPECT_EQ(many.last().name, u"Station 10000"_s);
    const QList<Station> one = parseRadioPlaylist(u"#EXTINF:-1,Long\n"_s + longLine + u"\n"_s);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].url.size(), longLine.size());
    const QList<Station> longPls = parseRadioPlaylist(u"[playlist]\nFile1="_s + longLine + u"\n"_s);
    ASSERT_EQ(longPls.size(), 1);
    EXPECT_EQ(longPls[0].url, longLine);
    // Resolved against a base, the long address still comes out whole.
    const QList<Station> resolved = parseRadioPlaylist(longLine + u"\n"_s, u"http://h/list.m3u"_s);
    ASSERT_EQ(resolved.size(), 1);
    EXPECT_EQ(resolved[0].url, longLine);
}

// A resolved address is kept encoded, as the engine needs it; one with a scheme that is not
// resolved stays as written. The name taken from an address is its last segment, cut before it
// is decoded for display.
TEST(Radio, AddressesKeptEncoded)
{
    const QString base = u"http://host/radio/list.m3u"_s;
    struct C {
        const char *what;
        QString text, base, url, name;
    };
    // The order of cutting and decoding shows in "a%2Fb.mp3": the segment is cut first, loses its
    // extension and is then decoded to "a/b". Decoding first would produce a real slash and leave
    // only "b" as the name. A query takes no part in the name, and in a PLS list the address used
    // as a name is not decoded at all.
    const std::vector<C> cases{
        {"escaped space, resolved", u"My%20Radio.mp3\n"_s, base, u"http://host/radio/My%20Radio.mp3"_s, u"My Radio"_s},
        {"raw space, resolved and escaped", u"My Radio.mp3\n"_s, base, u"http://host/radio/My%20Radio.mp3"_s,
         u"My Radio"_s},
        {"absolute address with escapes in path and query", u"http://other/live/My%20Radio.aac?q=a%20b%26c\n"_s, base,
         u"http://other/live/My%20Radio.aac?q=a%20b%26c"_s, u"My Radio"_s},
        {"an escaped slash is no separator", u"http://other/a%2Fb.mp3\n"_s, base, u"http://other/a%2Fb.mp3"_s,
         u"a/b"_s},
        {"letters outside ASCII escaped as UTF-8", u"Радіо Ф.ogg\n"_s, base,
         u"http://host/radio/%D0%A0%D0%B0%D0%B4%D1%96%D0%BE%20%D0%A4.ogg"_s, u"Радіо Ф"_s},
        {"a folder leaves no segment: named by the address", u"../live/\n"_s, base, u"http://host/live/"_s,
         u"http://host/live/"_s},
        {"no base: as written", u"http://h/My%20Radio.mp3\n"_s, {}, u"http://h/My%20Radio.mp3"_s, u"My Radio"_s},
        {"PLS: as written", u"[playlist]\nFile1=http://h/My%20Radio.mp3\n"_s, base, u"http://h/My%20Radio.mp3"_s,
         u"http://h/My%20Radio.mp3"_s},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<Station> list = parseRadioPlaylist(c.text, c.base);
        // A row that yields no station must stop here, before list[0] is read.
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].url, c.url);
        EXPECT_EQ(list[0].name, c.name);
    }

    // The directory writes addresses encoded; the same station from a list is one station.
    const QList<Station> fromDirectory = stationsFromDirectory(
        Json::parse(R"([{"name":"Elsewhere","url_resolved":"http://host/radio/My%20Radio.mp3"}])"), u"UA"_s);
    ASSERT_EQ(fromDirectory.size(), 1);
    EXPECT_EQ(fromDirectory[0].url, u"http://host/radio/My%20Radio.mp3"_s);
    // The names "My Radio" and "Elsewhere" differ, so only equal addresses can join the two. The
    // playlist comes first in the sum, hence its name is the one that remains.
    const QList<Station> both = dedupeStations(parseRadioPlaylist(u"My%20Radio.mp3\n"_s, base) + fromDirectory);
    EXPECT_EQ(names(both), u"My Radio <http://host/radio/My%20Radio.mp3>"_s);
}

// Lists from outside may name anything the engine opens; only network addresses are kept, and
// the log counts the rest.
TEST(Radio, OnlyNetworkAddressesFromLists)
{
    // Ten entries; the expected counts below are built on that number. An upper-case scheme and
    // leading spaces are included, because neither may get an address past the check.
    const QStringList bad{u"file:///etc/passwd"_s,
                          u"FILE:///etc/passwd"_s,
                          u"/etc/passwd"_s,
                          u"edl://%3%/etc/passwd,0,1"_s,
                          u"av://lavfi:sine"_s,
                          u"lavf://file:/etc/passwd"_s,
                          u"memory://abc"_s,
                          u"fd://0"_s,
                          u"data:audio/mpeg;base64,AAAA"_s,
                          u"   file:///etc/passwd"_s};
    auto pls = [&](const QStringList &urls) {
        QString t = u"[playlist]\n"_s;
        // PLS numbers start at 1. The number is filled in before the address, so the "%3" inside
        // the edl entry is not taken for a placeholder.
        for (qsizetype i = 0; i < urls.size(); ++i)
            t += u"File%1=%2\n"_s.arg(i + 1).arg(urls[i]);
        return t;
    };
    auto m3u = [&](const QStringList &urls) { return u"#EXTM3U\n"_s + urls.join(u'\n') + u'\n'; };
    // The address doubles as the station's name and there is no "url" field, so a refused address
    // has nothing to fall back to.
    auto directoryAnswer = [&](const QStringList &urls) {
        Json a = Json::array();
        for (const QString &u : urls)
            a.push_back(Json{{"name", toStd(u)}, {"url_resolved", toStd(u)}});
        return a;
    };
    const QStringList good{u"HTTP://good/1"_s, u"rtsp://good/2"_s};
    const QStringList goodHttp{u"http://good/1"_s, u"https://good/3"_s};
    // An address with a scheme only in the directory's rule still passes the engine as a path.
    const QStringList badHttp{u"http:/etc/passwd"_s, u"httpfile:///etc/passwd"_s};

    struct C {
        const char *what;
        std::function<QList<Station>()> parse;
        QStringList kept;
        int refused;
    };
    const std::vector<C> cases{
        {"PLS", [&] { return parseRadioPlaylist(pls(bad + good), u"http://host/list.pls"_s); }, good, 10},
        {"M3U without a base", [&] { return parseRadioPlaylist(m3u(bad + good)); }, good, 10},
        // With a base, a path is a reference on the list's own host.
        {"M3U with a base",
         [&] { return parseRadioPlaylist(m3u(bad + good), u"http://host/list.m3u"_s); },
         {u"http://host/etc/passwd"_s, u"http://good/1"_s, u"rtsp://good/2"_s},
         9},
        {"directory answer", [&] { return stationsFromDirectory(directoryAnswer(bad + badHttp + goodHttp), u"UA"_s); },
         goodHttp, 12},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.what);
        // Must exist before c.parse() runs, since the line is logged during parsing. That is also
        // why a row holds a function and not a finished list.
        testutil::AddressLog log;
        QStringList urls;
        for (const Station &s : c.parse())
            urls << s.url;
        EXPECT_EQ(urls, c.kept);
        const QStringList lines = log.texts();
        // One parse logs one line with a total, not a line for each dropped address.
        ASSERT_EQ(lines.size(), 1) << lines.join(u" / "_s).toStdString();
        // The space after the number makes the whole number count: "dropped 9 " is not found in
        // "dropped 90".
        EXPECT_TRUE(lines[0].contains(u"dropped %1 "_s.arg(c.refused))) << lines[0].toStdString();
    }
    testutil::AddressLog log;
    EXPECT_EQ(parseRadioPlaylist(m3u(good)).size(), 2);
    EXPECT_TRUE(log.texts().isEmpty()) << "nothing dropped, nothing logged";
}

TEST(Radio, DirectoryAnswers)
{
    // In a raw string the \t reaches the JSON parser as an escape, so the first name really holds
    // a tab; underscores and runs of blanks become single spaces. url_resolved is preferred and an
    // empty one gives way to url. A country that is null or missing is replaced by the one passed
    // in.
    const Json answer = Json::parse(R"([
        {"name":" Hit_Radio \t FM ","url":"http://x/raw","url_resolved":"https://x/resolved","favicon":"http://x/f.png","tags":"pop","countrycode":"PL"},
        {"name":"Fallback","url":"http://y/raw","url_resolved":""},
        {"name":"Not http","url_resolved":"rtmp://z"},
        {"name":"Numbers","url":"http://n","countrycode":null},
        {"url":"http://nameless"}
    ])");
    const QList<Station> list = stationsFromDirectory(answer, u"UA"_s);
    EXPECT_EQ(
        names(list),
        u"Hit Radio FM <https://x/resolved> | Fallback <http://y/raw> | Numbers <http://n> |  <http://nameless>"_s);
    // The group is left out on purpose of the expected value: reading a directory answer does not
    // choose a genre, although the tags "pop" would give one. That happens later, when duplicates
    // are removed.
    EXPECT_EQ(list[0], (Station{u"Hit Radio FM"_s, u"https://x/resolved"_s, u"http://x/f.png"_s, u"pop"_s, u"PL"_s}));
    EXPECT_EQ(list[1].cc, u"UA"_s);
    EXPECT_EQ(list[2].cc, u"UA"_s);

    // An answer has to be an array of objects. One entry of another kind, like the 5 here, makes
    // the whole answer fail instead of being skipped.
    for (const char *bad : {R"({"name":"x"})", R"([{"url":"http://a"}, 5])", R"("text")", "null"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(stationsFromDirectory(Json::parse(bad), u"UA"_s), std::exception);
    }
}

// Mirrors in order: one refusing connections, one answering HTML, one a JSON object, one
// silent; only the last answers properly.
TEST(Radio, MirrorsTriedInOrder)
{
    // Mirrors and stall time live in one shared object, so the values set below must not stay
    // behind for other tests.
    testutil::Restore guard(directory());
    const auto recorded = sharedFile(u"radio/radio-browser/stations_UA_sample.json"_s);
    if (!recorded)
        GTEST_SKIP() << "shared test data absent";
    HttpServer html, object, silent, good;
    // The status is 200, so only the body can tell that this is no station list.
    html.handle(
        [](const testutil::HttpRequest &) { return HttpResponse::text("<html>busy</html>", 200, "text/html"); });
    object.handle([](const testutil::HttpRequest &) { return HttpResponse::json(R"({"error":"rate"})"); });
    silent.handle([](const testutil::HttpRequest &) { return HttpResponse::silent(); });
    good.handle([&](const testutil::HttpRequest &) { return HttpResponse::json(*recorded); });
    directory().mirrors = {deadMirror(), html.url(), object.url(), silent.url(), good.url()};
    // The silent mirror is given up after this time. It must stay well below the 20 seconds
    // allowed for the whole chain.
    directory().stall = 500ms;

    // The space in the country code shows that the value is escaped for the query, as U%20A below.
    const QList<Station> list = testutil::await(radioBrowser(u"U A"_s), 20s);
    EXPECT_EQ(list.size(), 400);
    EXPECT_EQ(list[0], (Station{u"Radio Shanson"_s, u"https://cast.brg.ua/newshanson_main_public_mp3_hq"_s, u"null"_s,
                                u"music,oldies,other,pop"_s, u"UA"_s}));
    // Exactly one request to each server means that a failed mirror is not asked again and that
    // the good one is reached only once. It also makes first() below valid.
    for (HttpServer *s : {&html, &object, &silent, &good})
        ASSERT_EQ(s->requests().size(), 1);
    const testutil::HttpRequest req = good.requests().first();
    EXPECT_EQ(req.path, u"/json/stations/search"_s);
    EXPECT_EQ(req.query, u"countrycode=U%20A&hidebroken=true&order=votes&reverse=true&limit=400"_s);
    EXPECT_TRUE(req.header("User-Agent").startsWith("VeskoTV/")) << req.header("User-Agent").constData();

    // All mirrors failing fails the query.
    directory().mirrors = {deadMirror(), html.url()};
    EXPECT_TRUE(testutil::failureOf(radioBrowser(u"UA"_s), 20s));
}

TEST(Radio, FetchRadio)
{
    testutil::Restore guard(directory());
    const auto ua = sharedFile(u"radio/radio-browser/stations_UA_sample.json"_s);
    const auto de = sharedFile(u"radio/radio-browser/stations_search_DE_Hamburg.json"_s);
    const auto pls = sharedFile(u"radio/playlists/BassDrive.pls"_s);
    if (!ua || !de || !pls)
        GTEST_SKIP() << "shared test data absent";
    HttpServer mirror, files;
    // The answer depends on the country in the query, so the UA and DE sources can be told apart
    // in the merged list.
    mirror.handle([&](const testutil::HttpRequest &r) {
        return HttpResponse::json(r.queryItem(u"countrycode"_s) == u"DE" ? *de : *ua);
    });
    files.route(u"/bass.pls"_s, HttpResponse::text(*pls, 200, "audio/x-scpls"));
    // Another address but the same name as the first UA station, so this list should add nothing.
    files.route(u"/dup.m3u"_s, HttpResponse::text("#EXTINF:-1,Radio Shanson\nhttp://elsewhere/shanson\n"));
    files.route(u"/gone.m3u"_s, HttpResponse::error(404));
    directory().mirrors = {mirror.url()};

    const QString gone = files.url(u"/gone.m3u"_s);
    // The sources cover the input rules: no country after "radio-browser:" means UA, a blank entry
    // is skipped, and spaces around an address are trimmed, also when it is reported as failed.
    const FetchResult r =
        testutil::await(fetchRadio({u"radio-browser:"_s, u"  "_s, u" "_s + gone + u" "_s, files.url(u"/bass.pls"_s),
                                    u"radio-browser:DE"_s, files.url(u"/dup.m3u"_s)}),
                        20s);
    EXPECT_EQ(r.failed, QStringList{gone});
    // Duplicates leave 313 stations from UA, the PLS adds 12 and DE adds 80, 405 together. The
    // result follows the order of the sources, so the PLS starts at index 313 and DE at 325. The
    // failed list costs only its own stations.
    EXPECT_EQ(r.stations.size(), 313 + 12 + 80);
    EXPECT_EQ(r.stations[0].name, u"Radio Shanson"_s);
    EXPECT_EQ(r.stations[313].name, u"(#1) Bassdrive - Worldwide Drum and Bass Radio"_s);
    EXPECT_EQ(r.stations[313 + 12].cc, u"DE"_s);
    EXPECT_EQ(r.stations[0].group, u"Ретро и шансон"_s);
    EXPECT_EQ(mirror.requests().first().queryItem(u"countrycode"_s), u"UA"_s);

    const FetchResult none = testutil::await(fetchRadio({}), 5s);
    EXPECT_TRUE(none.stations.isEmpty());
    EXPECT_TRUE(none.failed.isEmpty());
}

// A downloaded list is parsed on a worker (the log line of a dropped address says where), and the
// result comes back on the calling thread.
TEST(Radio, ListsParseOnWorkersAndAnswerOnTheCallingThread)
{
    testutil::Restore guard(directory());
    HttpServer mirror, files;
    mirror.handle([](const testutil::HttpRequest &) {
        return HttpResponse::json(R"([{"name":"Dir","url_resolved":"http://dir/1"},
                                      {"name":"Odd","url_resolved":"http:/etc/passwd"}])");
    });
    files.route(u"/list.m3u"_s,
                HttpResponse::text("#EXTINF:-1,Own\nhttp://own/1\n#EXTINF:-1,Bad\nfile:///etc/passwd\n"));
    directory().mirrors = {mirror.url()};

    // Created before the fetch starts, so that lines logged early by a worker are not missed.
    testutil::AddressLog log;
    QThread *answeredOn = nullptr;
    QFuture<FetchResult> f = fetchRadio({files.url(u"/list.m3u"_s), u"radio-browser:UA"_s});
    // If the future were already finished, then() would run the continuation at once on this
    // thread, and the thread check below would prove nothing.
    ASSERT_FALSE(f.isFinished());
    // Without a context a continuation runs on the thread that finishes the future.
    QFuture<FetchResult> seen = f.then([&](const FetchResult &r) {
        answeredOn = QThread::currentThread();
        return r;
    });
    // Waits for the continuation's future, not for f, so answeredOn is set before it is read.
    const FetchResult r = testutil::await(seen, 20s);
    EXPECT_EQ(names(r.stations), u"Own <http://own/1> | Dir <http://dir/1>"_s);
    EXPECT_TRUE(r.failed.isEmpty());
    EXPECT_EQ(answeredOn, QThread::currentThread());
    const auto lines = log.lines();
    // Each of the two sources holds one address that is dropped, hence one line per source.
    ASSERT_EQ(lines.size(), 2);
    for (const auto &l : lines)
        EXPECT_NE(l.thread, QThread::currentThread()) << l.text.toStdString();
}
