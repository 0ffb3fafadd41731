/*
 * Tests the Jellyfin client, the server check and the network discovery against HTTP servers that
 * live inside each test. Tests of normal use build a Logged, which seeds a fake server and logs a
 * client in to it; they await a client call, then check both its result and the request that the
 * fake recorded. Status codes and odd bodies come from a bare HttpServer with fixed routes, while
 * image and stream addresses are worked out without any server. Failures are compared as strings
 * through errorOf. Checks on requests().last() must come right after the call they are about,
 * because the next request takes its place.
 */
#include <QUdpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "core/async.h"
#include "core/jellyfin.h"
#include "core/net.h"
#include "support/fake_jellyfin.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testutil::FakeJellyfin;
using testutil::HttpResponse;
using testutil::HttpServer;
using vesko::Jellyfin;
using vesko::JfError;
using vesko::Json;
namespace net = vesko::net;

namespace {

// The JfError code a future failed with, "" when it succeeded.
template <typename T>
QString errorOf(QFuture<T> f)
{
    // Only JfError becomes a code. Another kind of exception passes through and fails the calling
    // test instead of being taken for an expected error.
    try {
        if constexpr (std::is_void_v<T>)
            testutil::await(f);
        else
            (void)testutil::await(f);
    } catch (const JfError &e) {
        return e.code();
    }
    // A null string equals an empty one in Qt, so a table of cases can write {} for "no error".
    return {};
}

// Keeps the order of the items, so a comparison with a list of ids also checks how they were
// sorted.
QStringList ids(const QList<Json> &items)
{
    QStringList out;
    for (const Json &i : items)
        out << vesko::jsonText(i["Id"]);
    return out;
}

struct Logged {
    FakeJellyfin server;
    // Must stay below the server: members are built in the order of declaration, and the client
    // takes its address from the running server.
    Jellyfin client{server.url(), u"dev-1"_s};

    explicit Logged(FakeJellyfin::Options options = {}) : server(options)
    {
        // Awaiting the login means that a test starts with token and user id already set. If the
        // login fails, the exception leaves the constructor and the test fails there.
        server.seed();
        testutil::await(client.login(server.user, server.password));
    }
};

} // namespace

TEST(Jellyfin, AddressLosesTrailingSlashesAndAuthListsTheFieldsInOrder)
{
    // The whole run of slashes goes, not just one. A path inside the address stays, as "/jf" shows
    // below.
    const Jellyfin bare(u"http://nas:8096///"_s, u"dev-1"_s);
    EXPECT_EQ(bare.baseUrl(), u"http://nas:8096"_s);
    // Compared in full because the order of the fields counts. Without a token there is no Token
    // field at all, not an empty one.
    EXPECT_EQ(bare.auth(),
              u"MediaBrowser Client=\"Dravolen\", Device=\"Android TV\", DeviceId=\"dev-1\", Version=\"5.0\""_s);
    const Jellyfin withToken(u"http://nas:8096/jf/"_s, u"dev-1"_s, u"t0k"_s, u"u9"_s);
    EXPECT_EQ(withToken.baseUrl(), u"http://nas:8096/jf"_s);
    EXPECT_TRUE(withToken.auth().endsWith(u", Version=\"5.0\", Token=\"t0k\""_s));
}

TEST(Jellyfin, LoginSetsTokenAndUserAndSendsEveryCredentialHeader)
{
    Logged s;
    EXPECT_EQ(s.client.token(), s.server.token);
    EXPECT_EQ(s.client.userId(), s.server.userId);

    (void)testutil::await(s.client.views());
    // The login went out before there was a token, so a second call is needed to see the token in
    // the headers.
    const auto r = s.server.http().requests().last();
    // The same line goes out under two header names, and the token once more on its own.
    EXPECT_EQ(r.header("Authorization"), s.client.auth().toUtf8());
    EXPECT_EQ(r.header("X-Emby-Authorization"), s.client.auth().toUtf8());
    EXPECT_EQ(r.header("X-Emby-Token"), s.server.token.toUtf8());
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.queryItem(u"userId"_s), s.server.userId);
}

TEST(Jellyfin, LoginFailuresAreAuth)
{
    FakeJellyfin server;
    Jellyfin wrong(server.url(), u"d"_s);
    EXPECT_EQ(errorOf(wrong.login(server.user, u"nope"_s)), u"auth"_s);
    EXPECT_TRUE(wrong.token().isEmpty());

    // Here the password is right and the server accepts it, but its answer holds no token. That
    // has to fail with the same code as a wrong password, not leave a client that looks logged in.
    server.options().loginWithoutToken = true;
    Jellyfin tokenless(server.url(), u"d"_s);
    EXPECT_EQ(errorOf(tokenless.login(server.user, server.password)), u"auth"_s);
    // Equality on the whole body means that an extra or renamed field fails the test, not just a
    // missing one.
    const Json body = Json::parse(server.http().requests().last().body.toStdString());
    EXPECT_EQ(body, Json({{"Username", "anna"}, {"Pw", "secret"}}));
}

TEST(Jellyfin, RequestTurnsEveryAnswerIntoJsonOrACode)
{
    HttpServer http;
    http.route(u"/empty"_s, HttpResponse::text(""));
    http.route(u"/html"_s, HttpResponse::text("<html>"));
    // The byte C3 opens a two-byte UTF-8 sequence, but 28, a "(", cannot continue it. The body is
    // broken text inside what is otherwise well-formed JSON.
    http.route(u"/bad-utf8"_s, HttpResponse::json("{\"a\":\"\xC3\x28\"}"));
    http.route(u"/e500"_s, HttpResponse::error(500));
    http.route(u"/e401"_s, HttpResponse::error(401));
    http.route(u"/silent"_s, HttpResponse::silent());
    http.route(u"/ok"_s, HttpResponse::json("[1,2]"));
    const Jellyfin client(http.url(), u"d"_s);

    // An empty body and one that is not JSON both give an empty object, so callers can look up
    // keys without a special case. Broken UTF-8 below is treated differently and fails as
    // "offline".
    EXPECT_EQ(testutil::await(client.request("GET", u"/empty"_s)), Json::object());
    EXPECT_EQ(testutil::await(client.request("GET", u"/html"_s)), Json::object());
    EXPECT_EQ(testutil::await(client.request("GET", u"/ok"_s)), Json::parse("[1,2]"));
    EXPECT_EQ(errorOf(client.request("GET", u"/bad-utf8"_s)), u"offline"_s);
    EXPECT_EQ(errorOf(client.request("GET", u"/e500"_s)), u"HTTP 500"_s);
    EXPECT_EQ(errorOf(client.request("GET", u"/e401"_s)), u"auth"_s);
    // The route never answers, so the 300 ms limit ends the wait. A timeout has the same code as a
    // server that cannot be reached.
    EXPECT_EQ(errorOf(client.request("GET", u"/silent"_s, nullptr, nullptr, 300ms)), u"offline"_s);
    EXPECT_FALSE(http.requests().last().hasHeader("X-Emby-Token")); // no token, no header

    (void)testutil::await(client.request("GET", u"/ok?old=1"_s, nullptr, {{"a", "x y"}, {"gone", nullptr}, {"n", 3}}));
    // Given parameters replace the query already in the path, so "old=1" is gone. The null entry
    // is left out, the space becomes %20 and the number 3 is written as text.
    EXPECT_EQ(http.requests().last().query, u"a=x%20y&n=3"_s);
    (void)testutil::await(client.request("GET", u"/ok?old=1"_s, nullptr, {{"gone", nullptr}}));
    // Once the null entry is dropped no parameter is left, and then the query in the path stays as
    // it was.
    EXPECT_EQ(http.requests().last().query, u"old=1"_s);

    auto gone = std::make_unique<HttpServer>();
    const Jellyfin nobody(gone->url(), u"d"_s);
    // Closing the server after its address was read leaves a port that was in use a moment ago and
    // now has no listener, so the connection itself fails.
    gone.reset();
    EXPECT_EQ(errorOf(nobody.request("GET", u"/ok"_s)), u"offline"_s);
}

TEST(Jellyfin, GetFallsBackOnlyOnMissingPaths)
{
    // One round of the test: what the first path answers, the error the caller then sees, and how
    // often the second path is asked.
    struct Case {
        int firstStatus;
        QString expectError;
        int secondAsked;
    };
    // 404 and 405 both mean that this server lacks the path, so the next one is tried. A 500 comes
    // from a path that exists; it ends the call at once and "/b" gets no request.
    for (const Case &c : {Case{404, {}, 1}, Case{405, {}, 1}, Case{500, u"HTTP 500"_s, 0}}) {
        HttpServer http;
        http.route(u"/a"_s, HttpResponse::error(c.firstStatus));
        http.route(u"/b"_s, HttpResponse::json("{\"Items\":[]}"));
        const Jellyfin client(http.url(), u"d"_s);
        EXPECT_EQ(errorOf(client.get({u"/a"_s, u"/b"_s}, Json::object())), c.expectError) << c.firstStatus;
        EXPECT_EQ(http.count(u"/b"_s), c.secondAsked) << c.firstStatus;
    }
    HttpServer http;
    const Jellyfin client(http.url(), u"d"_s);
    // When each path is missing, the caller gets the 404 and not an empty result. An empty list of
    // paths ends the same way.
    EXPECT_EQ(errorOf(client.get({u"/x"_s, u"/y"_s}, Json::object())), u"HTTP 404"_s);
    EXPECT_EQ(errorOf(client.get({}, Json::object())), u"HTTP 404"_s);
}

TEST(Jellyfin, ViewsKeepVideoLibrariesOnOldAndNewServers)
{
    for (const bool legacy : {false, true}) {
        Logged s({.legacyViews = legacy});
        // The result must not depend on which path answered, so both kinds of server are held to
        // the same two libraries.
        EXPECT_EQ(ids(testutil::await(s.client.views())), QStringList({u"lib-films"_s, u"lib-series"_s})) << legacy;
        // A new server must not see the old path at all; a legacy one gets it once, after the
        // current path turned out to be missing.
        EXPECT_EQ(s.server.http().count(u"/Users/user-1/Views"_s), legacy ? 1 : 0);
    }
}

TEST(Jellyfin, BrowseAsksForOneSortedPageAndListsFollowTheirAnswers)
{
    Logged s;
    const auto [items, total] = testutil::await(s.client.browse(u"season-1"_s));
    // The ids are expected in the order of the server's answer, which follows the sort fields
    // checked below.
    EXPECT_EQ(ids(items), QStringList({u"extras-1"_s, u"ep-2"_s, u"ep-1"_s}));
    EXPECT_EQ(total, 3);
    const auto r = s.server.http().requests().last();
    EXPECT_EQ(r.path, u"/Items"_s);
    // The three values of SortOrder belong to the three SortBy fields by position: folders first,
    // then the newest, then by name from A. Changing one list without the other shifts the pairs.
    const QList<QPair<QString, QString>> expected{
        {u"userId"_s, u"user-1"_s},
        {u"ParentId"_s, u"season-1"_s},
        {u"Recursive"_s, u"false"_s},
        {u"SortBy"_s, u"IsFolder,DateCreated,SortName"_s},
        {u"SortOrder"_s, u"Descending,Descending,Ascending"_s},
        {u"StartIndex"_s, u"0"_s},
        {u"Limit"_s, u"300"_s},
        {u"Fields"_s, vesko::kJfFields},
        {u"ImageTypeLimit"_s, u"1"_s},
        {u"EnableImageTypes"_s, u"Primary,Thumb"_s},
        {u"EnableTotalRecordCount"_s, u"true"_s},
    };
    // The pairs are compared decoded and in order, so the test does not depend on how commas are
    // escaped but does notice a moved, missing or extra parameter.
    EXPECT_EQ(QUrlQuery(r.query).queryItems(QUrl::FullyDecoded), expected);

    EXPECT_EQ(ids(testutil::await(s.client.latest())), QStringList({u"film-1"_s, u"film-2"_s, u"series-1"_s}));
    // Without a library given, the parameter is left out altogether instead of being sent empty,
    // and the answer spans films and series.
    EXPECT_FALSE(s.server.http().requests().last().query.contains(u"ParentId"_s));
    EXPECT_EQ(ids(testutil::await(s.client.resume())), QStringList({u"film-2"_s}));
    EXPECT_EQ(s.server.http().requests().last().queryItem(u"MediaTypes"_s), u"Video"_s);
}

TEST(Jellyfin, ImageAddresses)
{
    const Jellyfin client(u"http://s"_s, u"d"_s);
    struct Case {
        Json item;
        QString url;
    };
    // The cases pin the order of choice. An own Thumb beats Primary, then comes the first
    // Backdrop, then Primary; an empty backdrop list counts as none. Wide pictures are limited by
    // maxWidth=400, posters by maxHeight=300. For an episode, ParentThumbItemId gives the item to
    // ask, yet the picture asked for is still its Primary. The last case has both an own and a
    // series poster, and the own one wins.
    const Case cases[] = {
        {{{"Id", "m"}, {"Type", "Movie"}, {"ImageTags", {{"Thumb", "x"}, {"Primary", "y"}}}},
         u"http://s/Items/m/Images/Thumb?maxWidth=400&quality=80"_s},
        {{{"Id", "m"}, {"Type", "Series"}, {"BackdropImageTags", {"b"}}},
         u"http://s/Items/m/Images/Backdrop/0?maxWidth=400&quality=80"_s},
        {{{"Id", "m"}, {"Type", "Movie"}, {"BackdropImageTags", Json::array()}, {"ImageTags", {{"Primary", "y"}}}},
         u"http://s/Items/m/Images/Primary?maxHeight=300&quality=80"_s},
        // An episode without a picture of its own shows its series' poster.
        {{{"Id", "e"}, {"Type", "Episode"}, {"SeriesId", "ser"}, {"SeriesPrimaryImageTag", "p"}},
         u"http://s/Items/ser/Images/Primary?maxHeight=300&quality=80"_s},
        {{{"Id", "e"}, {"Type", "Episode"}, {"SeriesId", "ser"}, {"ParentThumbItemId", "par"}},
         u"http://s/Items/par/Images/Primary?maxHeight=300&quality=80"_s},
        {{{"Id", "e"},
          {"Type", "Episode"},
          {"ImageTags", {{"Primary", "p"}}},
          {"SeriesId", "ser"},
          {"SeriesPrimaryImageTag", "p"}},
         u"http://s/Items/e/Images/Primary?maxHeight=300&quality=80"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(client.imageUrl(c.item), c.url) << c.item.dump();
}

TEST(Jellyfin, StreamDecisions)
{
    // The space and the slash are there on purpose: they must show up in the addresses as
    // "dev%201" and "t%2Fk".
    const Jellyfin c(u"http://s"_s, u"dev 1"_s, u"t/k"_s);
    auto item = [](Json streams, Json sourceId) {
        Json source = {{"MediaStreams", std::move(streams)}};
        // A null id leaves the key out, which makes the client fall back to the id of the item,
        // "it".
        if (!sourceId.is_null())
            source["Id"] = sourceId;
        return Json{{"Id", "it"}, {"MediaSources", Json::array({source})}};
    };
    struct Case {
        const char *what;
        Json item;
        QString method;
        QString sourceId;
    };
    // Codec and height are each enough to force a transcode: h264 passes at 1080 but not at 2160,
    // and AV1 fails even at 720. The 2160 case lists its audio stream first, so the video has to
    // be found by type and not by position. An item without sources is played directly.
    const Case cases[] = {
        {"h264 1080", item(Json::array({{{"Type", "Video"}, {"Codec", "h264"}, {"Height", 1080}}}), "src"),
         u"DirectStream"_s, u"src"_s},
        {"h264 2160",
         item(Json::array({{{"Type", "Audio"}}, {{"Type", "Video"}, {"Codec", "h264"}, {"Height", 2160}}}), "src"),
         u"Transcode"_s, u"src"_s},
        {"AV1 720", item(Json::array({{{"Type", "Video"}, {"Codec", "AV1"}, {"Height", 720}}}), nullptr),
         u"Transcode"_s, u"it"_s},
        {"no sources", Json{{"Id", "it"}}, u"DirectStream"_s, u"it"_s},
    };
    for (const Case &k : cases) {
        const vesko::StreamChoice s = c.stream(k.item);
        EXPECT_EQ(s.playMethod, k.method) << k.what;
        EXPECT_EQ(s.mediaSourceId, k.sourceId) << k.what;
        EXPECT_EQ(s.playId.size(), 32) << k.what;
        const QString query = u"MediaSourceId="_s + k.sourceId;
        if (k.method == u"Transcode"_s) {
            // The transcode address carries the play id, so the id in the address and the one
            // returned to the caller must be the same. The direct address below has none.
            EXPECT_EQ(s.url, u"http://s/Videos/it/master.m3u8?"_s + query
                                 + u"&VideoCodec=h264&AudioCodec=aac%2Cmp3&MaxStreamingBitrate=4000000&MaxHeight=720"
                                   "&MaxWidth=1280&TranscodingMaxAudioChannels=2&SegmentContainer=ts&PlaySessionId="_s
                                 + s.playId + u"&DeviceId=dev%201&api_key=t%2Fk&ApiKey=t%2Fk"_s)
                << k.what;
        } else {
            EXPECT_EQ(s.url, u"http://s/Videos/it/stream?static=true&"_s + query
                                 + u"&DeviceId=dev%201&api_key=t%2Fk&ApiKey=t%2Fk"_s)
                << k.what;
        }
    }
    // Two calls for one item must differ, since the id stands for a playback and not for the item.
    // Callers have to keep the StreamChoice instead of asking again.
    EXPECT_NE(c.stream(cases[0].item).playId, c.stream(cases[0].item).playId);
}

// 12.0 refuses the legacy "api_key": only the added "ApiKey" keeps the stream playable there.
TEST(Jellyfin, StreamAddressesPlayOnStrictServers)
{
    Logged s({.strict = true});
    s.server.video = "VIDEO";
    const QString url = s.client.stream(s.server.item(u"ep-1"_s)).url;
    // The bytes are fetched by the bare address, without the client and its headers, so the token
    // has to be in the address itself.
    EXPECT_EQ(testutil::await(net::getBytes(url, 5s)), "VIDEO");
    QUrl legacy(url);
    QUrlQuery query(legacy);
    query.removeAllQueryItems(u"ApiKey"_s);
    // QUrlQuery works on its own copy, so the removal takes effect only once the query is set
    // back.
    legacy.setQuery(query);
    EXPECT_EQ(testutil::failureOf(net::getBytes(legacy.toString(), 5s)), u"HTTP 401"_s);
}

TEST(Jellyfin, TranscodeFallsBackToTheDirectStreamWhereTheServerHasNoHls)
{
    for (const bool hls : {true, false}) {
        Logged s({.strict = true, .hls = hls});
        Json item = s.server.item(u"ep-1"_s);
        // The height of 2160 makes the client want a transcode, as in StreamDecisions; at a lower
        // one the HLS check would not matter.
        item["MediaSources"][0]["MediaStreams"][0]["Height"] = 2160;
        // The checked call finds out whether the server has HLS. The plain stream() further down
        // returns at once and can only use what was learned here.
        const vesko::StreamChoice first = testutil::await(s.client.checkedStream(item));
        EXPECT_EQ(first.playMethod, hls ? u"Transcode"_s : u"DirectStream"_s);
        EXPECT_EQ(first.mediaSourceId, u"src-ep-1"_s);
        EXPECT_TRUE(first.url.contains(hls ? u"/master.m3u8?"_s : u"/stream?static=true"_s)) << first.url.toStdString();
        // Once seen, a server without HLS is not asked again.
        EXPECT_EQ(s.client.stream(item).playMethod, hls ? u"Transcode"_s : u"DirectStream"_s);
        EXPECT_EQ(s.server.refused(), 0);
    }
}

TEST(Jellyfin, ReportsCarryTicksAndGoToTheirPaths)
{
    Logged s;
    // A tick is a ten-millionth of a second: 1800 s become 18,000,000,000 ticks, too many for 32
    // bits. 12.34567891 s give 123456789.1, sent as the whole number 123456789. The position -5 is
    // sent as 0.
    s.client.report(vesko::ReportKind::Start, u"ep-1"_s, u"src"_s, u"play"_s, u"DirectStream"_s, 1800.0);
    s.client.report(vesko::ReportKind::Progress, u"ep-1"_s, u"src"_s, u"play"_s, u"DirectStream"_s, 12.34567891, true);
    s.client.report(vesko::ReportKind::Stop, u"ep-1"_s, u"src"_s, u"play"_s, u"DirectStream"_s, -5);
    ASSERT_TRUE(testutil::waitFor([&] { return s.server.reports().size() == 3; }));
    // Each report has its own connection, so they may arrive in any order.
    QHash<QString, Json> byKind;
    for (const auto &r : s.server.reports())
        byKind[r.kind] = r.body;
    // Three different kinds show that no report went to the path of another. It is an ASSERT
    // because looking up a missing kind below would quietly insert an empty entry.
    ASSERT_EQ(byKind.keys().size(), 3);
    EXPECT_EQ(byKind[u"start"_s], Json({{"ItemId", "ep-1"},
                                        {"MediaSourceId", "src"},
                                        {"PlaySessionId", "play"},
                                        {"PositionTicks", 18000000000LL},
                                        {"IsPaused", false},
                                        {"CanSeek", true},
                                        {"PlayMethod", "DirectStream"}}));
    EXPECT_EQ(byKind[u"progress"_s]["PositionTicks"], 123456789);
    EXPECT_EQ(byKind[u"progress"_s]["IsPaused"], true);
    EXPECT_EQ(byKind[u"stop"_s]["PositionTicks"], 0);

    // A report to a server that is gone fails quietly.
    const Jellyfin gone(u"http://127.0.0.1:1"_s, u"d"_s, u"t"_s);
    gone.report(vesko::ReportKind::Stop, u"x"_s, u"x"_s, u"x"_s, u"DirectStream"_s, 1);
}

TEST(Jellyfin, CheckServerNamesOnlyJellyfinAnswers)
{
    FakeJellyfin jf;
    EXPECT_EQ(testutil::await(vesko::checkServer(jf.url(u"//"_s))), std::optional<QString>(u"Home Jellyfin"_s));
    // Shows that headers were recorded at all; otherwise the missing Authorization on the next
    // line would prove nothing.
    EXPECT_TRUE(jf.http().requests().last().headers.size() > 0);
    EXPECT_FALSE(jf.http().requests().last().hasHeader("Authorization"));

    HttpServer http;
    struct Case {
        const char *body;
        int status;
        std::optional<QString> name;
    };
    // Either an Id or a ServerName is enough, and "Jellyfin" stands in when the name is missing. A
    // version alone or a JSON array is not enough. The right body does not help with status 404 or
    // even 204.
    const Case cases[] = {
        {R"({"Id":"x"})", 200, u"Jellyfin"_s},     {R"({"ServerName":"Den"})", 200, u"Den"_s},
        {R"({"Version":"1"})", 200, std::nullopt}, {R"([1])", 200, std::nullopt},
        {R"({"Id":"x"})", 404, std::nullopt},      {R"({"Id":"x"})", 204, std::nullopt},
    };
    for (const Case &c : cases) {
        http.route(u"/System/Info/Public"_s, HttpResponse::json(c.body, c.status));
        EXPECT_EQ(testutil::await(vesko::checkServer(http.url())), c.name) << c.body << " " << c.status;
    }
    http.route(u"/System/Info/Public"_s, HttpResponse::silent());
    // Silence ends in an empty result and not in an exception, so callers need no error handling
    // for it.
    EXPECT_EQ(testutil::await(vesko::checkServer(http.url(), 200ms)), std::nullopt);
}

TEST(Jellyfin, DiscoveryTakesTheAnswersAndSkipsTheScan)
{
    FakeJellyfin jf;
    int probes = 0;
    vesko::DiscoverOptions options;
    options.broadcast = QHostAddress::LocalHost; // never beyond this machine in a test
    options.port = jf.discoveryPort();
    // With a subnet to scan on offer, zero probes can only mean that the answer to the broadcast
    // made the scan unnecessary.
    options.prefixes = [] { return QStringList{u"10.9.8"_s}; };
    options.probe = [&](const QString &) {
        ++probes;
        return vesko::async::ready(std::optional<QString>());
    };
    options.listen = 2s;
    const auto found = testutil::await(vesko::discover(options));
    EXPECT_EQ(found, QList<vesko::FoundServer>({{jf.url(), u"Home Jellyfin"_s}}));
    EXPECT_EQ(probes, 0);
}

TEST(Jellyfin, WithoutAnswersTheSubnetIsProbedInBatchesOf64)
{
    // Port 0 lets the system pick a free port, which is then handed to discover as the one to ask.
    QUdpSocket mute; // takes the question and never answers
    ASSERT_TRUE(mute.bind(QHostAddress::LocalHost, 0));
    // Holds the probes that are still running. The test finishes them by hand and so decides when
    // a batch is over.
    QList<vesko::async::Completer<std::optional<QString>>> open;
    QStringList asked;
    vesko::DiscoverOptions options;
    options.broadcast = QHostAddress::LocalHost;
    options.port = mute.localPort();
    options.listen = 50ms;
    options.prefixes = [] { return QStringList{u"10.9.8"_s}; };
    options.probe = [&](const QString &host) {
        asked << host;
        open.append(vesko::async::Completer<std::optional<QString>>());
        return open.last().future();
    };
    // Not awaited here, because the scan cannot end before the loop below has finished its probes.
    const auto result = vesko::discover(options);
    QList<int> batches;
    qsizetype before = 0;
    while (batches.size() < 4) {
        ASSERT_TRUE(testutil::waitFor([&] { return asked.size() > before; })) << batches.size();
        // A batch starts whole at once, and the next waits for every probe of this one.
        const auto running = std::exchange(open, {});
        // Stops one short of the end, so one probe of the batch stays open.
        for (int i = 0; i + 1 < running.size(); ++i) {
            const QString &host = asked[before + i];
            // Host 70 is the sixth of the second batch, which covers 65 to 128. A hit in the
            // middle of the scan must not stop the later batches.
            running[i].finish(host == u"10.9.8.70"_s ? std::optional<QString>(u"Den"_s) : std::nullopt);
        }
        // Gives a batch that starts too early the chance to show itself. With the last probe still
        // open, no new one may have appeared.
        QCoreApplication::processEvents();
        EXPECT_EQ(open.size(), 0);
        batches << int(asked.size() - before);
        // Has to be set before the last probe is finished, since that may start the next batch at
        // once. After the first batch it is 64; read afterwards it could already be 128, and the
        // wait above would not see the new hosts.
        before = asked.size();
        running.last().finish(std::nullopt);
    }
    // 64 + 64 + 64 + 62 = 254 hosts, from .1 to .254; .0 and .255 are not asked.
    EXPECT_EQ(batches, QList<int>({64, 64, 64, 62}));
    EXPECT_EQ(asked.first(), u"10.9.8.1"_s);
    EXPECT_EQ(asked.last(), u"10.9.8.254"_s);
    // The address found has port 8096, although options.port was that of the mute socket: that
    // option is for the broadcast question and not for the servers found.
    EXPECT_EQ(testutil::await(result), QList<vesko::FoundServer>({{u"http://10.9.8.70:8096"_s, u"Den"_s}}));
}

TEST(Jellyfin, ListingsWaitForTheReportsSentBeforeThem)
{
    // Closing a video sends its stop report and the page at once asks for its list again: the
    // list must come after the server heard where the video was left.
    Logged s;
    // Holding back the answer for 300 ms opens a window in which the report has arrived but is not
    // yet confirmed.
    s.server.http().route(u"/Sessions/Playing/Stopped"_s, HttpResponse{.status = 204, .headDelay = 300ms});
    s.client.report(vesko::ReportKind::Stop, u"ep-1"_s, u"src"_s, u"play"_s, u"DirectStream"_s, 65);
    // Taken while the report is on its way, so it must stay unfinished until the answer is there.
    const QFuture<void> landed = s.client.reportsLanded();
    const QFuture<QList<Json>> resume = s.client.resume();
    ASSERT_TRUE(testutil::waitFor([&] { return s.server.http().count(u"/Sessions/Playing/Stopped"_s) == 1; }));
    EXPECT_FALSE(landed.isFinished());
    // The listing was called for before this point, yet its request must not have left: the wait
    // is for the server's answer and not just for the report being sent.
    EXPECT_EQ(s.server.http().count(u"/UserItems/Resume"_s), 0);

    ASSERT_TRUE(testutil::waitFor([&] { return resume.isFinished(); }));
    EXPECT_TRUE(landed.isFinished());
    EXPECT_EQ(s.server.http().count(u"/UserItems/Resume"_s), 1);
    EXPECT_EQ(resume.result().size(), 1); // "Night Train"
    // With nothing outstanding a listing goes out at once.
    EXPECT_TRUE(s.client.reportsLanded().isFinished());
}

TEST(Jellyfin, NewIdsAndTicks)
{
    const QString a = vesko::newId();
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(a.toLower(), a);
    // toUInt sets the flag only if the whole text is a hex number. Eight digits are the most that
    // fit into 32 bits, hence left(8).
    bool hex = false;
    a.left(8).toUInt(&hex, 16);
    EXPECT_TRUE(hex);
    EXPECT_NE(a, vesko::newId());
    // The reverse of the conversion in the reports: 5,000,000 ticks divided by 10,000,000 per
    // second are 0.5 s.
    EXPECT_DOUBLE_EQ(vesko::ticksToSec(18000000000LL), 1800.0);
    EXPECT_DOUBLE_EQ(vesko::ticksToSec(5000000), 0.5);
}
