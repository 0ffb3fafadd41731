/*
 * Takes playlists from download to channel list against a local HTTP server: first joining,
 * filtering and liveness checks on their own, then whole updates through AppState. An update
 * downloads the stored sources, joins them, checks the addresses, writes the live entries to the
 * cache file and loads the channels from it; a failure at any of these stages must leave cache and
 * channels as they were. The fixture replaces process-wide limits and hosts and restores them
 * afterwards, so these tests must not run side by side in one process.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

#include "state/app_state.h"
#include "core/assets.h"
#include "core/channels/catalogue.h"
#include "core/channels/m3u.h"
#include "core/channels/update.h"
#include "core/net.h"
#include "core/radio.h"
#include "core/store.h"
#include "support/http_server.h"
#include "support/wait_for.h"

namespace net = vesko::net;

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}
QByteArray b(const QString &s)
{
    return s.toUtf8();
}

// Relative to the store's directory; tests reach the file through the store and also directly by
// its path.
const QString kCache = u"playlist_tv.m3u8"_s;
// The user agent a check must send when the playlist entry names none.
const QString kVlc = u"VLC/3.0.20 LibVLC/3.0.20"_s;

// Short limits so that silent servers are given up on quickly; restored after each test.
class Pipeline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The copies come before any change and before the assertion below: TearDown runs even
        // when SetUp fails, and it writes these values back.
        m_saved = updateConfig();
        m_savedNet = net::timeouts();
        m_savedRadio = radio::directory();
        radio::directory().mirrors = {server.url()}; // switching the test playlist reloads the radio
        updateConfig().connectTimeout = 1500ms;
        updateConfig().headTimeout = 800ms;
        updateConfig().bodyTimeout = 800ms;
        updateConfig().playlistTimeout = 2s;
        updateConfig().indexHost = server.url();
        net::timeouts().idle = 1500ms;
        // Assets such as the blacklist and the channel database are read from the source tree, so
        // no installed copy is needed.
        assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<Store>(dir.path());
        store->load();
        AppState::Deps timing;
        // A fixed clock lets the stored update time be compared exactly.
        timing.nowSecs = [] { return qint64(1'800'000'000); };
        state = std::make_unique<AppState>(store.get(), timing);
    }
    void TearDown() override
    {
        // The state goes while the store it points to still exists, and before the wait, so that
        // the event loop can finish off the requests it dropped.
        state.reset();
        // The condition is never true, so this always runs the event loop for the full 50 ms.
        testutil::waitFor([] { return false; }, 50ms); // let aborted sockets go
        updateConfig() = m_saved;
        net::timeouts() = m_savedNet;
        radio::directory() = m_savedRadio;
    }

    // Every status text the state shows during `f`, without repeats in a row.
    QStringList statusesDuring(const std::function<void()> &f)
    {
        QStringList seen;
        // The changed signal also fires for things other than the status, so a text equal to the
        // last one seen is skipped. A text that comes back later is recorded again.
        auto c = QObject::connect(state.get(), &AppState::changed, [&] {
            if (seen.isEmpty() || seen.last() != state->status())
                seen << state->status();
        });
        f();
        // The handler writes to a local list, so it must be cut off before this function returns.
        QObject::disconnect(c);
        return seen;
    }

    std::optional<QString> cache() const { return store->readFile(kCache); }

    HttpServer server;
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<AppState> state;

private:
    UpdateConfig m_saved;
    net::Timeouts m_savedNet;
    radio::Directory m_savedRadio;
};

// A playlist entry: the "#EXTINF" line, option lines, address.
QString entry(const QString &attrsAndTitle, const QString &url, const QStringList &options = {})
{
    // Lines end in CR LF here, while the expected cache text uses plain LF, so the update tests
    // also cover the change of line ends.
    QString out = u8("#EXTINF:-1 ") + attrsAndTitle + u8("\r\n");
    for (const QString &o : options)
        out += o + u8("\r\n");
    return out + url + u8("\r\n");
}

} // namespace

// ---- pieces -------------------------------------------------------------------------------

TEST(PlaylistPieces, JoinKeepsEntriesOnceWithTheirOptions)
{
    // The agent given before the first #EXTINF belongs to no entry and is dropped, as are the
    // address without an #EXTINF, the #EXTGRP line and the last title, which has no address. The
    // guide addresses come from both header attributes, split at commas, each kept once.
    PlaylistJoiner joiner;
    joiner.add(u8("#EXTM3U url-tvg=\"a, b\" x-tvg-url=\"b\"\n"
                  "#EXTVLCOPT:http-user-agent=Early\n"
                  "#EXTINF:-1,One\n#EXTVLCOPT:http-user-agent=U\n#EXTVLCOPT:http-referrer=R\nhttp://x/1\n"
                  "http://x/bare\n"
                  "#EXTINF:-1,Two\n#EXTGRP:g\nhttp://x/2\n#EXTINF:-1,Dangling\n"));
    // The 2000 spaces push the guide attribute far from the start of the list, where it no longer
    // counts. The repeated address is dropped with its new title, so the first list wins, and the
    // blanks around the third address are trimmed.
    joiner.add(QString(2000, u' ')
               + u8("x-tvg-url=\"late\"\n#EXTINF:-1,One again\nhttp://x/1\n"
                    "#EXTINF:-1,Three\n  http://x/3  \n"));
    const PlaylistBuild r = joiner.result();
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.guideUrls, (QStringList{u8("a"), u8("b")}));
    EXPECT_EQ(r.text, u8("#EXTM3U\n"
                         "#EXTINF:-1,One\n#EXTVLCOPT:http-user-agent=U\n#EXTVLCOPT:http-referrer=R\nhttp://x/1\n"
                         "#EXTINF:-1,Two\nhttp://x/2\n"
                         "#EXTINF:-1,Three\nhttp://x/3\n"));
}

TEST(PlaylistPieces, UrlsFilterAndBlacklist)
{
    const QString text = u8("#EXTM3U\n"
                            "#EXTINF:-1,A\n#EXTVLCOPT:HTTP-User-Agent=Agent=1\nhttp://a/\nhttp://a2/\n"
                            "#EXTINF:-1,B\nhttp://b/\n"
                            "#EXTINF:-1,A\nhttp://a/\n");
    // The agent holds for each address up to the next #EXTINF, so a and a2 both get it and the
    // second A gets none. Its option name matches in any case, and the value is split off at the
    // first equals sign, leaving "Agent=1". Repeated addresses stay: dropping them is the joiner's
    // work.
    const QList<UrlEntry> urls = playlistUrls(text);
    const QList<UrlEntry> expected = {{u8("http://a/"), u8("Agent=1")},
                                      {u8("http://a2/"), u8("Agent=1")},
                                      {u8("http://b/"), std::nullopt},
                                      {u8("http://a/"), std::nullopt}};
    EXPECT_EQ(urls, expected);

    EXPECT_EQ(filterPlaylist(text, {u8("http://a2/"), u8("http://b/")}),
              // The dead first address clears the pending lines, so the second goes out bare.
              u8("#EXTM3U\nhttp://a2/\n#EXTINF:-1,B\nhttp://b/\n"));
    // With nothing alive only the header is left.
    EXPECT_EQ(filterPlaylist(text, {}), u8("#EXTM3U\n"));

    const Blacklist bl = parseBlacklist({u8("# comment"), u8(""), u8("name:Foo"), u8("url:  http://x/1  "),
                                         u8("  http://x/2 "), u8("Some Name"), u8("NAME:Bar"), u8("url:UPPER://Case")});
    // Names are folded to lower case, addresses keep theirs. The prefixes count only in lower
    // case, so "NAME:Bar" is taken as a whole name. Lines without a prefix are sorted by their
    // look: an address goes to the addresses, the rest to the names.
    EXPECT_EQ(bl.names, (QSet<QString>{u8("foo"), u8("some name"), u8("name:bar")}));
    EXPECT_EQ(bl.urls, (QSet<QString>{u8("http://x/1"), u8("http://x/2"), u8("UPPER://Case")}));
}

TEST_F(Pipeline, Liveness)
{
    server.route(u"/ok"_s, HttpResponse::text("data"));
    server.route(u"/404"_s, HttpResponse::text("not here", 404));
    server.route(u"/500"_s, HttpResponse::text("oops", 500));
    server.route(u"/399"_s, HttpResponse::text("odd", 399));
    server.route(u"/empty"_s, HttpResponse::text(""));
    server.route(u"/silent"_s, HttpResponse::silent());
    server.route(u"/redirect"_s, HttpResponse::redirect("/ok"));
    server.route(u"/loop"_s, HttpResponse::redirect("/loop"));
    server.route(u"/chunked"_s, {.chunks = {{"x", 0ms}}, .chunked = true});
    server.route(u"/chunked-empty"_s, {.chunked = true});
    // The head comes at once but the body only after 3 s, well past the 800 ms body limit.
    server.route(u"/head-only"_s, {.chunks = {{"late", 3s}}, .end = HttpResponse::End::Finish});
    // Promises ten bytes and resets the connection without sending one.
    server.route(u"/reset"_s, {.body = "", .contentLength = 10, .end = HttpResponse::End::Reset});
    server.route(u"/icy"_s, {.body = "audio", .statusLine = "ICY 200 OK"});
    struct Case {
        QString url;
        bool live;
    };
    // An address is alive when it answers below 400, redirects followed, and at least one body
    // byte arrives in time. A good status with an empty body is therefore dead. Addresses that
    // cannot be asked at all, such as ftp or one without a host, give false and not an error.
    const Case cases[] = {
        {server.url(u8("/ok")), true},
        {server.url(u8("/404")), false},
        {server.url(u8("/500")), false},
        {server.url(u8("/399")), true},
        {server.url(u8("/empty")), false},
        {server.url(u8("/silent")), false},
        {server.url(u8("/redirect")), true},
        {server.url(u8("/loop")), false},
        {server.url(u8("/chunked")), true},
        {server.url(u8("/chunked-empty")), false},
        {server.url(u8("/head-only")), false}, // first body bytes later than the limit
        {server.url(u8("/reset")), false},
        {server.url(u8("/icy")), true},
        {u8("https://127.0.0.1:") + QString::number(server.port()) + u8("/ok"), false}, // no TLS there
        {u8("http://127.0.0.1:1/"), false},
        {u8("ftp://127.0.0.1/x"), false},
        {u8("http:///nohost"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(testutil::await(isAlive(c.url, std::nullopt), 10s), c.live) << c.url.toStdString();

    // The cases above left their own requests behind. After clearing, and with each check awaited
    // before the next starts, the first two entries belong to these two calls.
    server.clearRequests();
    EXPECT_TRUE(testutil::await(isAlive(server.url(u8("/ok")), u8("My Agent"))));
    EXPECT_TRUE(testutil::await(isAlive(server.url(u8("/ok")), std::nullopt)));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "My Agent");
    EXPECT_EQ(server.requests()[1].header("User-Agent"), b(kVlc));
}

TEST_F(Pipeline, CheckAllReportsEveryTwentyAndHoldsItsConcurrencyOnOneHost)
{
    server.route(u"/ok"_s, HttpResponse::text("data"));
    server.handle([](const testutil::HttpRequest &r) -> std::optional<HttpResponse> {
        if (!r.path.startsWith(u8("/slow/")))
            return std::nullopt;
        HttpResponse resp = HttpResponse::text("data");
        // Longer than an instant answer but under the 800 ms head limit, so these addresses still
        // count as alive.
        resp.headDelay = 300ms;
        return resp;
    });
    // Progress is told after each twentieth finished check and not at the end as such: 39 entries
    // give one report, at 20, while 40 give two, the last of them at 40 only because it is a
    // multiple of 20.
    for (int n : {39, 40}) {
        QList<UrlEntry> entries;
        for (int i = 0; i < n; ++i)
            entries.append({server.url(i % 2 ? u8("/ok") : u8("/nope")), std::nullopt});
        QList<std::pair<int, int>> progress;
        const auto live = testutil::await(checkAll(entries, 64, [&](int d, int t) { progress.append({d, t}); }));
        // The result is a set, so the many entries with the same live address make one element.
        EXPECT_EQ(live, QSet<QString>{server.url(u8("/ok"))});
        const QList<std::pair<int, int>> expected =
            n == 40 ? QList<std::pair<int, int>>{{20, 40}, {40, 40}} : QList<std::pair<int, int>>{{20, 39}};
        EXPECT_EQ(progress, expected) << n;
    }

    // 256 addresses on one host, each answering after 300 ms: the 64 checks run side by side.
    QList<UrlEntry> entries;
    // Each path is different, so 256 answers mean 256 separate requests.
    for (int i = 0; i < 256; ++i)
        entries.append({server.url(u8("/slow/") + QString::number(i)), std::nullopt});
    int peak = 0;
    QTimer sampler;
    // Samples the open connections every 20 ms from the same event loop. It can miss the fullest
    // moment, so a peak of 56 is enough below, while more than 64 would break the limit.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, server.openConnections()); });
    sampler.start(20);
    QElapsedTimer t;
    t.start();
    server.clearRequests();
    const auto live = testutil::await(checkAll(entries, 64, {}), 20s);
    EXPECT_EQ(live.size(), 256);
    EXPECT_EQ(server.requests().size(), 256); // each address asked once, none again
    EXPECT_GE(peak, 56);
    EXPECT_LE(peak, 64);
    std::cout << "256 checks of 300 ms each, 64 at a time: " << t.elapsed() << " ms (four rounds: 1200 ms)\n";
    // Nothing to check must still finish, with an empty set; an empty function means no progress
    // reports.
    EXPECT_TRUE(testutil::await(checkAll({}, 64, {})).isEmpty());
}

// ---- the update ---------------------------------------------------------------------------

TEST_F(Pipeline, UpdateJoinsChecksFiltersAndReloads)
{
    server.route(u"/s/live"_s, HttpResponse::text("stream"));
    server.route(u"/s/alt"_s, HttpResponse::text("stream"));
    server.route(u"/s/404"_s, HttpResponse::error(404));
    server.route(u"/s/empty"_s, HttpResponse::text(""));
    server.route(u"/s/silent"_s, HttpResponse::silent());
    server.route(u"/s/moved"_s, HttpResponse::redirect("/s/alt"));
    // Of the 300 addresses, the 30 that end in 7 fail and the rest are alive.
    server.handle([](const testutil::HttpRequest &r) -> std::optional<HttpResponse> {
        if (r.path.startsWith(u8("/many/")))
            return r.path.endsWith(u8("7")) ? HttpResponse::error(503) : HttpResponse::text("ts");
        return std::nullopt;
    });
    const QString one =
        u8("#EXTM3U x-tvg-url=\"http://guide/a.xml, http://guide/b.xml\" url-tvg=\"http://guide/a.xml\"\r\n")
        + u8("#EXTVLCOPT:http-user-agent=Dropped\r\n")
        + entry(u8("tvg-id=\"Pershyi.ua\" group-title=\"Новини\",Перший (1080p)"), server.url(u8("/s/live")),
                {u8("#EXTVLCOPT:http-user-agent=Agent One"), u8("#EXTVLCOPT:http-referrer=http://ref/")})
        + entry(u8("group-title=\"Кино\",Dead"), server.url(u8("/s/404")))
        + entry(u8("group-title=\"Кино\",Empty"), server.url(u8("/s/empty")))
        + entry(u8("group-title=\"Кино\",Silent"), server.url(u8("/s/silent")))
        + entry(u8("group-title=\"Новини\",Перший"), server.url(u8("/s/moved"))) + server.url(u8("/s/alt"))
        + u8("\r\n"); // no #EXTINF: dropped by the join
    // The address is already in the first list, so the join drops this entry, and the channel
    // keeps its first title and agent.
    QString two = u8("#EXTM3U\n") + entry(u8("group-title=\"Other\",Перший again"), server.url(u8("/s/live")));
    // 300 addresses share 150 names. 150 is a multiple of ten, so i and i + 150 end in the same
    // digit: "Hits 7" has the addresses 7 and 157, both dead, and no name loses just one of its
    // two.
    for (int i = 0; i < 300; ++i)
        two += entry(u8("group-title=\"Music\",Hits ") + QString::number(i % 150),
                     server.url(u8("/many/") + QString::number(i)));
    // The first list had this address only as a bare line that the join dropped, so here it is new
    // and gets checked.
    two += entry(u8("group-title=\"Music\",Blocked Channel"), server.url(u8("/s/alt")));
    server.route(u"/one.m3u"_s, HttpResponse::text(b(one)));
    server.route(u"/two.m3u"_s, HttpResponse::text(b(two)));
    server.route(u"/gone.m3u"_s, HttpResponse::error(404));
    // The first list is given twice but the status counts to 3, so repeated sources are downloaded
    // once. The missing list counts as done and does not stop the others.
    store->set(u"sources"_s, Json::array({toStd(server.url(u8("/one.m3u"))), toStd(server.url(u8("/gone.m3u"))),
                                          toStd(server.url(u8("/two.m3u"))), toStd(server.url(u8("/one.m3u")))}));
    store->set(u"blacklist"_s, Json::array({"name:blocked channel"}));
    // The mark must be gone after the update, see the check of the dead channels below.
    state->markDead(u8("Перший"));

    bool ok = false;
    const QStringList statuses = statusesDuring([&] { ok = testutil::await(state->updateLists(), 30s); });
    ASSERT_TRUE(ok) << state->status().toStdString();

    // 5 entries of the first list reach the join, 301 of the second (its first address repeats).
    const int total = 5 + 301;
    // Downloads are counted one by one, also the failed one. The checks then report 20, 40 and so
    // on up to 300 of 306; the last six finish without a text of their own before the closing
    // status.
    QStringList expected{u8("Скачиваю списки…"), u8("Скачиваю списки… 0 из 3"), u8("Скачиваю списки… 1 из 3"),
                         u8("Скачиваю списки… 2 из 3"), u8("Скачиваю списки… 3 из 3")};
    for (int d = 20; d <= total; d += 20)
        expected << u8("Проверяю каналы… %1 из %2").arg(d).arg(total);
    expected << u8("Готово: %1 каналов").arg(state->channels().size());
    EXPECT_EQ(statuses, expected);
    EXPECT_FALSE(state->updating());

    // The cache holds the live entries with their options in their order, each address once.
    const QString cached = cache().value_or(QString());
    QString want = u8("#EXTM3U\n#EXTINF:-1 tvg-id=\"Pershyi.ua\" group-title=\"Новини\",Перший (1080p)\n"
                      "#EXTVLCOPT:http-user-agent=Agent One\n#EXTVLCOPT:http-referrer=http://ref/\n")
                   + server.url(u8("/s/live")) + u8("\n#EXTINF:-1 group-title=\"Новини\",Перший\n")
                   + server.url(u8("/s/moved")) + u8("\n");
    for (int i = 0; i < 300; ++i)
        if (i % 10 != 7)
            want += u8("#EXTINF:-1 group-title=\"Music\",Hits %1\n").arg(i % 150) + server.url(u8("/many/%1").arg(i))
                    + u8("\n");
    // The blacklist works when channels are loaded, not on the cache, so the blocked entry is
    // still in the file.
    want += u8("#EXTINF:-1 group-title=\"Music\",Blocked Channel\n") + server.url(u8("/s/alt")) + u8("\n");
    EXPECT_EQ(cached, want);

    // The channel list: merged, grouped, tagged, blacklisted.
    const auto &chs = state->channels();
    // "Hits 7", "Hits 17"… have no live address left ("/many/…7" answer 503).
    ASSERT_EQ(chs.size(), 1 + 135);
    // Of the 150 names the 15 that end in 7 are gone, which leaves 135, and the blocked channel is
    // hidden. The quality in brackets is cut from the name, so "Перший (1080p)" and "Перший"
    // become one channel with both addresses in list order.
    EXPECT_EQ(chs[0].name, u8("Перший"));
    EXPECT_EQ(chs[0].group, u8("Развлекательные")); // "Новини" holds no keyword of the table
    EXPECT_EQ(chs[0].urls, (QStringList{server.url(u8("/s/live")), server.url(u8("/s/moved"))}));
    EXPECT_EQ(chs[0].userAgent, u8("Agent One"));
    EXPECT_EQ(chs[0].referer, u8("http://ref/"));
    EXPECT_EQ(chs[0].country, u8("ua"));
    EXPECT_TRUE(chs[0].tags.contains(u8("main")));
    EXPECT_EQ(chs[1].name, u8("Hits 0"));
    EXPECT_EQ(chs[1].group, u8("Музыкальные"));
    // One channel per name, with both addresses in the order of the list.
    EXPECT_EQ(chs[1].urls, (QStringList{server.url(u8("/many/0")), server.url(u8("/many/150"))}));
    EXPECT_EQ(state->byName().size(), chs.size());
    EXPECT_TRUE(state->deadChannels().isEmpty());

    // The first guide address stands in both header attributes and is stored once.
    EXPECT_EQ(store->list(u"epg_found"_s), (QStringList{u8("http://guide/a.xml"), u8("http://guide/b.xml")}));
    EXPECT_EQ(store->getInt(u"last_update"_s), 1'800'000'000);

    // Checks send the playlist's user agent, or the player's own.
    for (const auto &r : server.requests()) {
        if (r.path == u8("/s/live")) {
            EXPECT_EQ(r.header("User-Agent"), "Agent One");
        } else if (r.path.startsWith(u8("/many/"))) {
            EXPECT_EQ(r.header("User-Agent"), b(kVlc));
        }
    }
}

TEST_F(Pipeline, FailuresKeepTheLastGoodList)
{
    const QString good = u8("#EXTM3U\n#EXTINF:-1,Old\nhttp://old/1\n");
    ASSERT_NO_THROW(testutil::await(store->writeFile(kCache, good)));
    // The name only keeps the list of sources from being empty: with no sources, loading empties
    // the channel list instead of reading the cache.
    store->set(u"sources"_s, Json::array({"x"}));
    testutil::await(state->loadChannels());
    ASSERT_EQ(state->channels().size(), 1);

    // This list downloads well, but nothing listens at its only address, so the update fails one
    // stage later than with the others.
    server.route(u"/dead.m3u"_s, HttpResponse::text("#EXTM3U\n#EXTINF:-1,A\nhttp://127.0.0.1:1/a\n"));
    // Promises 5000 bytes, sends seven and resets.
    server.route(u"/reset.m3u"_s, {.body = "#EXTM3U", .contentLength = 5000, .end = HttpResponse::End::Reset});
    // The second piece would come after 10 s, far beyond the limits set for the test.
    server.route(u"/stall.m3u"_s, {.chunks = {{"#EXTM3U\n", 0ms}, {"#EXTINF", 10s}}, .chunked = true});
    server.route(u"/fake-gzip.m3u"_s, {.headers = {{"Content-Encoding", "gzip"}}, .body = "\x1f\x8b not gzip at all"});
    server.route(u"/empty.m3u"_s, HttpResponse::text(""));
    // 100 MiB of one letter pack into a small body. It is served once marked as gzip and once as
    // plain text, and both must count as failed downloads.
    const QByteArray bomb = testutil::gzip(QByteArray(100 * 1024 * 1024, 'A'), 9);
    server.route(u"/bomb.m3u"_s, {.headers = {{"Content-Encoding", "gzip"}}, .body = bomb});
    server.route(u"/raw-bomb.m3u"_s, HttpResponse::text(bomb));

    struct Case {
        QStringList paths;
        const char *status;
    };
    // The first case puts seven different kinds of failed download into one update. The second
    // gets past the download and fails in the checks, which has a text of its own.
    const Case cases[] = {
        {{u8("/404.m3u"), u8("/reset.m3u"), u8("/stall.m3u"), u8("/fake-gzip.m3u"), u8("/empty.m3u"), u8("/bomb.m3u"),
          u8("/raw-bomb.m3u")},
         "Не удалось скачать списки. Проверьте интернет."},
        {{u8("/dead.m3u")}, "Не удалось проверить каналы. Проверьте интернет."},
    };
    for (const Case &c : cases) {
        Json sources = Json::array();
        for (const QString &p : c.paths)
            sources.push_back(toStd(server.url(p)));
        store->set(u"sources"_s, sources);
        // The interface thread keeps running all the time: the update is asynchronous, and its
        // longest stall is a figure to watch, not a pass mark.
        qint64 worst = 0;
        QElapsedTimer gap;
        gap.start();
        QTimer beat;
        // restart() returns the time since the last beat, so a blocked event loop shows up as a
        // gap much longer than the 10 ms interval.
        QObject::connect(&beat, &QTimer::timeout, [&] { worst = std::max(worst, gap.restart()); });
        beat.start(10);
        QFuture<bool> update = state->updateLists();
        // True as soon as the call returns, before the event loop has run; a second call made now
        // could already be refused.
        ASSERT_TRUE(state->updating());
        EXPECT_FALSE(update.isFinished());
        EXPECT_FALSE(testutil::await(update, 60s));
        EXPECT_EQ(state->status(), u8(c.status));
        EXPECT_FALSE(state->updating());
        // The file is compared as a whole, so neither a partial write nor a rewritten copy passes.
        EXPECT_EQ(cache(), good);
        EXPECT_EQ(state->channels().size(), 1);
        std::cout << c.status << ": longest interface stall " << worst << " ms\n";
    }

    // A cache that cannot be written ends in the general failure text.
    server.route(u"/live.m3u"_s, HttpResponse::text(b(u8("#EXTM3U\n#EXTINF:-1,A\n") + server.url(u8("/ok")))));
    server.route(u"/ok"_s, HttpResponse::text("x"));
    store->set(u"sources"_s, Json::array({toStd(server.url(u8("/live.m3u")))}));
    // Puts a directory that is not empty where the temporary file of the cache would go. Lists and
    // checks succeed, and the update fails only when it saves.
    ASSERT_TRUE(QDir(dir.path()).mkpath(kCache + u8(".tmp/blocker")));
    EXPECT_FALSE(testutil::await(state->updateLists(), 30s));
    EXPECT_EQ(state->status(), u8("Не удалось обновить. Проверьте интернет."));
    EXPECT_EQ(cache(), good);
}

// A download that is cut off, or that never ends, is a failed download: the update neither
// reports the part that came as the list nor replaces the cached list with it.
TEST_F(Pipeline, CutOrEndlessDownloadKeepsTheList)
{
    // All fifty addresses are alive, so half of this list would pass the checks as a good, shorter
    // list. Only noticing that the download was cut keeps the other half from being lost.
    QString full = u8("#EXTM3U\n");
    for (int i = 0; i < 50; ++i) {
        full += entry(u8("group-title=\"Новини\",Канал %1").arg(i), server.url(u8("/s/%1").arg(i)));
        server.route(u8("/s/%1").arg(i), HttpResponse::text("ts"));
    }
    ASSERT_NO_THROW(testutil::await(store->writeFile(kCache, full)));
    store->set(u"sources"_s, Json::array({"x"}));
    testutil::await(state->loadChannels());
    ASSERT_EQ(state->channels().size(), 50);

    const QByteArray bytes = b(full);
    const QByteArray packed = testutil::gzip(bytes);
    // Announces the full length but sends the first half, then ends the connection in the given
    // way.
    const auto half = [](const QByteArray &body, HttpResponse::End end) {
        HttpResponse r = HttpResponse::text(body.left(body.size() / 2));
        r.contentLength = body.size();
        r.end = end;
        return r;
    };
    updateConfig().playlistTotal = 300ms; // the idle time-out (1.5 s) never trips on the drip
    struct Case {
        const char *name;
        std::function<HttpResponse()> response;
        int runs;
    };
    const Case cases[] = {
        {"reset halfway", [&] { return half(bytes, HttpResponse::End::Reset); }, 10},
        {"closed halfway, gzip-encoded",
         [&] { return half(packed, HttpResponse::End::Close).withHeader("Content-Encoding", "gzip"); }, 3},
        {"dripping without end",
         [] {
             HttpResponse r;
             r.chunked = true;
             // Never returns an empty optional, so a small piece follows every 20 ms and the body
             // has no end. Only the limit on the whole download, 300 ms, can stop it.
             r.producer = [] { return std::optional<testutil::HttpChunk>(testutil::HttpChunk{"#EXTM3U\n", 20ms}); };
             return r;
         },
         1},
    };
    store->set(u"sources"_s, Json::array({toStd(server.url(u8("/list.m3u")))}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Answers afresh for each request, since one update may ask more than once. It refers to
        // the current case, so the route is replaced in each round.
        server.route(u"/list.m3u"_s, [&c](const testutil::HttpRequest &) { return c.response(); });
        for (int run = 0; run < c.runs; ++run) {
            EXPECT_FALSE(testutil::await(state->updateLists(), 30s)) << state->status().toStdString();
            EXPECT_EQ(state->status(), u8("Не удалось скачать списки. Проверьте интернет."));
            EXPECT_FALSE(state->updating());
            EXPECT_EQ(cache(), full);
            EXPECT_EQ(state->channels().size(), 50);
        }
        // Giving up must also close the connection; the endless answer would otherwise hold its
        // own open.
        EXPECT_TRUE(testutil::waitFor([&] { return server.openConnections() == 0; }, 5s));
    }
    EXPECT_GE(server.count(u8("/list.m3u")), 10 + 3 + 1); // Qt asks again after some resets
}

TEST_F(Pipeline, SecondUpdateWhileOneRunsReturnsFalse)
{
    // The delay keeps the first update busy while the second is asked for.
    server.route(u"/slow.m3u"_s, {.body = "#EXTM3U\n", .headDelay = 300ms});
    store->set(u"sources"_s, Json::array({toStd(server.url(u8("/slow.m3u")))}));
    QFuture<bool> first = state->updateLists();
    ASSERT_TRUE(state->updating());
    const QString status = state->status();
    QSignalSpy changed(state.get(), &AppState::changed);
    QFuture<bool> second = state->updateLists();
    // The refusal is ready at once, without the event loop, and leaves no trace: the same status
    // and no signal, so the running update's display is not disturbed.
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result());
    EXPECT_EQ(state->status(), status);
    EXPECT_EQ(changed.count(), 0);
    // The first update runs on to its own end, which is false because its list has no entries.
    EXPECT_FALSE(testutil::await(first));
}

TEST_F(Pipeline, TestPlaylistOnAndOff)
{
    // The address /s/dead has no route, so "Перший" does not survive the checks.
    const QString ua = u8("#EXTM3U\n")
                       + entry(u8("tvg-id=\"1Plus1.ua\" group-title=\"General\",1+1 Україна"), server.url(u8("/s/1")))
                       + entry(u8("group-title=\"News\",Перший"), server.url(u8("/s/dead")));
    // Lists the address /s/1 again under another title; the entry from the first list wins, and
    // with it the tvg-id.
    const QString ukr = u8("#EXTM3U\n")
                        + entry(u8("group-title=\"General\",1+1 Україна (576p)"), server.url(u8("/s/1")))
                        + entry(u8("group-title=\"Kids\",Плюсплюс"), server.url(u8("/s/2")));
    const QString index = u8("#EXTM3U\n") + entry(u8("group-title=\"Kids\",Плюсплюс"), server.url(u8("/s/2")))
                          + entry(u8("tvg-id=\"CNN.us\" group-title=\"News\",CNN"), server.url(u8("/s/3")));
    server.route(u"/iptv/countries/ua.m3u"_s, HttpResponse::text(b(ua)));
    server.route(u"/iptv/languages/ukr.m3u"_s, HttpResponse::text(b(ukr)));
    server.route(u"/iptv/index.m3u"_s, HttpResponse::text(b(index)));
    for (const char *p : {"/s/1", "/s/2", "/s/3"})
        server.route(QString::fromLatin1(p), HttpResponse::text("ts"));

    // Built from the index host, which SetUp pointed at the test server, so no request leaves the
    // machine.
    EXPECT_EQ(AppState::testTv(),
              (QStringList{server.url(u8("/iptv/countries/ua.m3u")), server.url(u8("/iptv/languages/ukr.m3u")),
                           server.url(u8("/iptv/index.m3u"))}));
    EXPECT_FALSE(state->hasTvSources());
    // The returned future covers the whole update, so sources, status and channels can be read
    // right after it.
    testutil::await(state->setTest(true), 30s);
    EXPECT_TRUE(state->hasTvSources());
    EXPECT_EQ(state->sources(), AppState::testTv());

    QStringList fetched;
    // Turning the test playlist on also reloads the radio, whose requests land on the same server;
    // the file ending picks out the playlists.
    for (const auto &r : server.requests())
        if (r.path.endsWith(u8(".m3u")))
            fetched << r.path;
    EXPECT_EQ(fetched,
              (QStringList{u8("/iptv/countries/ua.m3u"), u8("/iptv/languages/ukr.m3u"), u8("/iptv/index.m3u")}));
    EXPECT_EQ(server.count(u8("/s/1")), 1); // an address repeated across the lists is checked once

    // Seven entries in three lists come down to four addresses, and one of those is dead.
    ASSERT_EQ(state->status(), u8("Готово: 3 каналов"));
    const auto &chs = state->channels();
    ASSERT_EQ(chs.size(), 3);
    EXPECT_EQ(chs[0].name, u8("1+1 Україна"));
    EXPECT_EQ(chs[0].group, u8("Популярные"));
    EXPECT_EQ(chs[0].country, u8("ua"));
    EXPECT_TRUE(chs[0].tags.contains(u8("main")));
    EXPECT_EQ(chs[1].name, u8("Плюсплюс"));
    EXPECT_EQ(chs[1].group, u8("Детские"));
    EXPECT_TRUE(chs[1].tags.contains(u8("kids")));
    EXPECT_EQ(chs[2].name, u8("CNN"));
    EXPECT_EQ(chs[2].country, u8("other"));

    // Off with no own sources: the cache goes and the list empties.
    testutil::await(state->setTest(false), 30s);
    // Looked up on disk, since an empty channel list alone would not show that the file is gone; a
    // cache left behind could come back at a later load.
    EXPECT_FALSE(QFile::exists(dir.filePath(kCache)));
    EXPECT_TRUE(state->channels().isEmpty());
    EXPECT_TRUE(state->byName().isEmpty());
    EXPECT_EQ(state->status(), QString());
}

TEST_F(Pipeline, SourcesAndBlacklistText)
{
    store->set(u"sources"_s, Json::array({"http://a/1", "http://b/2", "http://a/1"}));
    // A repeated source is kept at its first place.
    EXPECT_EQ(state->sources(), (QStringList{u8("http://a/1"), u8("http://b/2")}));
    store->set(u"test_on"_s, true);
    // With the test playlist on, its three lists come before the user's own.
    EXPECT_EQ(state->sources(), (AppState::testTv() + QStringList{u8("http://a/1"), u8("http://b/2")}));

    // Only widens the access to a member that tests cannot call from outside; it adds no
    // behaviour.
    struct Probe : AppState {
        using AppState::AppState;
        using AppState::blacklistText;
    };
    Probe probe(store.get());
    store->set(u"blacklist"_s, Json::array({"name:Foo", "url:http://x"}));
    const QString asset = assets::readText(u"assets/blacklist.txt"_s).value_or(QString());
    ASSERT_FALSE(asset.isEmpty());
    // The user's lines follow the built-in text after a line break; without it the first of them
    // would run into the last built-in line.
    EXPECT_EQ(probe.blacklistText(), asset + u8("\nname:Foo\nurl:http://x"));
}

// ---- loading at scale -------------------------------------------------------------------

TEST_F(Pipeline, LargeCacheLoadsOffTheInterfaceThread)
{
    QString text = u8("#EXTM3U\n");
    const char *groups[] = {"News", "Kids", "Sport", "Movies", "Music", ""};
    // The address holds i and is therefore different in each entry, so none is a repeat. The
    // channel number starts over after 90000, and as that is a multiple of 3 and 6, the title and
    // group repeat too: entries 5, 90005 and 180005 are all "Канал 5 HD (+2)".
    for (int i = 0; i < 200000; ++i)
        text += u8("#EXTINF:-1 tvg-id=\"Ch%1.ua\" group-title=\"%2\",Канал %3 HD (+%4)\nhttp://h%5/s/%1\n")
                    .arg(i)
                    .arg(u8(groups[i % 6]))
                    .arg(i % 90000)
                    .arg(i % 3)
                    .arg(i % 7);
    ASSERT_NO_THROW(testutil::await(store->writeFile(kCache, text)));
    store->set(u"sources"_s, Json::array({"x"}));
    // Has to come before the load, which does the tagging; the comparison below reads the same
    // asset.
    state->installChannelDb(assets::readText(u"assets/channels_db.json"_s).value_or(u8("{}")));

    qint64 worst = 0;
    QElapsedTimer gap;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { worst = std::max(worst, gap.restart()); });
    QSignalSpy changed(state.get(), &AppState::changed);
    gap.start();
    beat.start(5);
    QElapsedTimer total;
    total.start();
    QFuture<void> f = state->loadChannels();
    // Still unfinished when the call returns, so the 200000 entries were not parsed inside it.
    EXPECT_FALSE(f.isFinished());
    // Waited for in a real event loop, as the interface thread runs: a loop of processEvents()
    // never sleeps and would take a core from the worker being watched.
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    // A way out if the load never ends: the loop stops after 120 s and the assertion below fails
    // instead of the test hanging.
    QTimer::singleShot(120s, &loop, &QEventLoop::quit);
    // Set after the connection above, so the finished signal cannot slip by before anyone listens.
    // The check that follows skips the loop when the work is already done.
    watcher.setFuture(f);
    if (!f.isFinished())
        loop.exec();
    ASSERT_TRUE(f.isFinished());
    beat.stop();
    std::cout << "200000 entries loaded in " << total.elapsed() << " ms; longest interface stall " << worst << " ms\n";
    // The stall is a figure to watch (printed above), not a pass mark: timings belong to benchmarks.
    EXPECT_EQ(changed.count(), 1);

    // The same list, in the same order, as parsing and tagging in place.
    ChannelDb db(assets::readText(u"assets/channels_db.json"_s).value_or(u8("{}")));
    QList<Channel> direct = parseM3u(text, parseBlacklist(QStringList()).names, {});
    // This test stores no blacklist lines of its own, so the asset alone gives the same rules as
    // the state uses.
    const Blacklist bl = parseBlacklist(assets::readText(u"assets/blacklist.txt"_s).value_or(QString()).split(u'\n'));
    direct = parseM3u(text, bl.names, bl.urls);
    for (Channel &c : direct)
        db.tag(c);
    ASSERT_EQ(state->channels().size(), direct.size());
    // Compares each 997th channel; the sizes were found equal just before, so the index is valid
    // in both lists.
    for (qsizetype i = 0; i < direct.size(); i += 997) {
        const Channel &a = state->channels()[i], &d = direct[i];
        EXPECT_EQ(a.name, d.name);
        EXPECT_EQ(a.group, d.group);
        EXPECT_EQ(a.urls, d.urls);
        EXPECT_EQ(a.tags, d.tags);
        EXPECT_EQ(a.country, d.country);
    }

    // Two loads in a row: only the later result is shown.
    store->set(u"sources"_s, Json::array());
    QFuture<void> a = state->loadChannels();
    // With no sources the list is emptied during the call itself, before the future is awaited.
    EXPECT_TRUE(state->channels().isEmpty());
    store->set(u"sources"_s, Json::array({"x"}));
    ASSERT_NO_THROW(testutil::await(store->writeFile(kCache, u8("#EXTINF:-1,Only\nhttp://o/\n"))));
    // Started while the first future may still be pending. Both are awaited before the check, so
    // an older load that ends late would be caught replacing the newer list.
    QFuture<void> second = state->loadChannels();
    testutil::await(second);
    testutil::await(a);
    ASSERT_EQ(state->channels().size(), 1);
    EXPECT_EQ(state->channels()[0].name, u8("Only"));
}
