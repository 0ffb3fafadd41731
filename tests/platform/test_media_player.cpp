// The libmpv player over real files and a loopback HTTP server.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "support/media_fixtures.h"
#include "platform/media_player.h"
#include "platform/mpv_node.h"
#include "support/http_server.h"
#include "support/wait_for.h"

namespace media = vesko::media;

using namespace std::chrono_literals;
using media::MpvPlayer;

namespace {

// Records every report of a player.
struct Reports
{
    explicit Reports(media::Player &p)
    {
        QObject::connect(&p, &media::Player::playingChanged, [this](bool v) { playing.append(v); });
        QObject::connect(&p, &media::Player::bufferingChanged, [this](bool v) { buffering.append(v); });
        QObject::connect(&p, &media::Player::positionChanged, [this](qint64 v) { positions.append(v); });
        QObject::connect(&p, &media::Player::durationChanged, [this](qint64 v) { duration = v; });
        QObject::connect(&p, &media::Player::completedChanged, [this](bool v) { completed.append(v); });
        QObject::connect(&p, &media::Player::videoWidthChanged, [this](int v) { width = v; });
        QObject::connect(&p, &media::Player::errorOccurred, [this](const QString &e) { errors.append(e); });
    }
    QList<bool> playing, buffering, completed;
    QList<qint64> positions;
    qint64 duration = 0;
    int width = 0;
    QStringList errors;
};

media::PlayerConfig audioOnly()
{
    media::PlayerConfig c;
    c.video = false;
    return c;
}

// How one libmpv reads loadfile's arguments: given by position, in this order after the command
// name; given by name, under these names.
struct LoadfileArgs
{
    const char *libmpv;
    unsigned long api;
    QStringList names;
};

const LoadfileArgs kLoadfileArgs[] = {
    {"0.35 to 0.37", MPV_MAKE_VERSION(2, 0), {QStringLiteral("url"), QStringLiteral("flags"), QStringLiteral("options")}},
    {"0.38 and later", MPV_MAKE_VERSION(2, 3),
     {QStringLiteral("url"), QStringLiteral("flags"), QStringLiteral("index"), QStringLiteral("options")}},
};

// A node as text: strings as they are, maps as "key=value;…", anything else by its format.
QString nodeText(const mpv_node &n)
{
    if (n.format == MPV_FORMAT_STRING)
        return QString::fromUtf8(n.u.string);
    if (n.format == MPV_FORMAT_NODE_MAP) {
        QStringList parts;
        for (int i = 0; i < n.u.list->num; ++i)
            parts << QString::fromUtf8(n.u.list->keys[i]) + QLatin1Char('=') + nodeText(n.u.list->values[i]);
        return parts.join(QLatin1Char(';'));
    }
    return QStringLiteral("<format %1>").arg(int(n.format));
}

// The command's name and its arguments as that libmpv binds them; "?" collects what it would refuse.
std::map<QString, QString> bindLoadfile(const mpv_node &cmd, const LoadfileArgs &libmpv)
{
    std::map<QString, QString> bound;
    const mpv_node_list *list = cmd.u.list;
    if (cmd.format == MPV_FORMAT_NODE_ARRAY) {
        bound[QStringLiteral("name")] = nodeText(list->values[0]);
        for (int i = 1; i < list->num; ++i)
            bound[i <= libmpv.names.size() ? libmpv.names[i - 1] : QStringLiteral("?")] = nodeText(list->values[i]);
    } else if (cmd.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < list->num; ++i) {
            const QString key = QString::fromUtf8(list->keys[i]);
            const bool known = key == QLatin1String("name") || libmpv.names.contains(key);
            bound[known ? key : QStringLiteral("?")] = nodeText(list->values[i]);
        }
    }
    return bound;
}

} // namespace

TEST(MediaPlayer, LoadfileReadsTheSameOnOldAndNewLibmpv)
{
    const QString url = QStringLiteral("http://127.0.0.1:8000/live?a=1,b=2");
    const media::ItemOptions options{{QStringLiteral("user-agent"), QStringLiteral("VLC/3.0.20, x=\"y\"")},
                                     {QStringLiteral("referrer"), QStringLiteral("http://example.org/")}};
    media::MpvNodeTree tree;
    const mpv_node withOptions = media::loadfileCommand(tree, url, options);
    const mpv_node plain = media::loadfileCommand(tree, url, {});
    for (const LoadfileArgs &libmpv : kLoadfileArgs) {
        SCOPED_TRACE(QStringLiteral("libmpv %1 (client API %2.%3)")
                         .arg(QLatin1String(libmpv.libmpv))
                         .arg(libmpv.api >> 16)
                         .arg(libmpv.api & 0xffff)
                         .toStdString());
        const std::map<QString, QString> expected{
            {QStringLiteral("name"), QStringLiteral("loadfile")},
            {QStringLiteral("url"), url},
            {QStringLiteral("flags"), QStringLiteral("replace")},
            {QStringLiteral("options"), QStringLiteral("user-agent=VLC/3.0.20, x=\"y\";referrer=http://example.org/")}};
        EXPECT_EQ(bindLoadfile(withOptions, libmpv), expected);
        std::map<QString, QString> withoutOptions = expected;
        withoutOptions.erase(QStringLiteral("options"));
        EXPECT_EQ(bindLoadfile(plain, libmpv), withoutOptions);
    }

    // The positional form that was sent before: on 0.38 its options become the index.
    const mpv_node positional = tree.array({tree.string(QStringLiteral("loadfile")), tree.string(url),
                                            tree.string(QStringLiteral("replace")),
                                            tree.map({{QStringLiteral("user-agent"), tree.string(QStringLiteral("x"))}})});
    EXPECT_EQ(bindLoadfile(positional, kLoadfileArgs[0]).count(QStringLiteral("options")), 1u);
    EXPECT_EQ(bindLoadfile(positional, kLoadfileArgs[1]).count(QStringLiteral("options")), 0u);
}

TEST(MediaPlayer, LocalFileReportsPlayingPositionDurationAndCompletion)
{
    const QString file = mediatest::sineWav(440, 1.5);
    ASSERT_FALSE(file.isEmpty());
    MpvPlayer player(audioOnly());
    Reports r(player);

    testutil::await(player.open(file));
    ASSERT_TRUE(testutil::waitFor([&] { return r.completed.contains(true); }, 15s))
        << "errors: " << r.errors.join(QStringLiteral("; ")).toStdString();

    EXPECT_TRUE(r.playing.contains(true));
    EXPECT_FALSE(player.playing()) << "a finished item no longer plays";
    EXPECT_TRUE(std::any_of(r.positions.begin(), r.positions.end(), [](qint64 p) { return p > 300; }));
    EXPECT_NEAR(double(r.duration), 1500.0, 50.0);
    EXPECT_TRUE(r.buffering.contains(true)) << "opening counts as buffering";
    EXPECT_FALSE(player.buffering());
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_EQ(r.width, 0);
}

TEST(MediaPlayer, PauseSeekAndVolumeReachTheCore)
{
    MpvPlayer player(audioOnly());
    Reports r(player);
    testutil::await(player.open(mediatest::sineWav(440, 20)));
    ASSERT_TRUE(testutil::waitFor([&] { return player.playing(); }));

    player.pause();
    ASSERT_TRUE(testutil::waitFor([&] { return !player.playing(); }));
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("pause"))), QStringLiteral("yes"));
    player.playOrPause();
    ASSERT_TRUE(testutil::waitFor([&] { return player.playing(); }));

    player.seek(12000);
    ASSERT_TRUE(testutil::waitFor([&] { return player.position() >= 12000; }));
    EXPECT_LT(player.position(), 15000);

    for (auto [asked, stored] : {std::pair{55, "55.000000"}, {140, "100.000000"}, {-3, "0.000000"}}) {
        player.setVolume(asked);
        EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("volume"))), QString::fromLatin1(stored)) << asked;
    }

    player.stop();
    ASSERT_TRUE(testutil::waitFor([&] { return !player.playing(); }));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QStringLiteral("; ")).toStdString();
}

TEST(MediaPlayer, FailuresReportLibmpvText)
{
    testutil::HttpServer server;
    server.route(QStringLiteral("/gone.mp3"), testutil::HttpResponse::error(404));
    struct Case
    {
        const char *what;
        QString url;
        QString mustContain;
    };
    const Case cases[] = {
        {"missing file", mediatest::workDir().filePath(QStringLiteral("no-such-file.wav")), QStringLiteral("loading failed")},
        {"HTTP 404", server.url(QStringLiteral("/gone.mp3")), QStringLiteral("loading failed")},
    };
    for (const Case &c : cases) {
        MpvPlayer player(audioOnly());
        Reports r(player);
        player.open(c.url);
        ASSERT_TRUE(testutil::waitFor([&] { return !r.errors.isEmpty(); }, 20s)) << c.what;
        EXPECT_TRUE(r.errors.first().contains(c.mustContain)) << c.what << ": " << r.errors.first().toStdString();
        EXPECT_FALSE(player.playing()) << c.what;
    }
}

TEST(MediaPlayer, PropertiesByName)
{
    MpvPlayer player(audioOnly());
    testutil::await(player.setProp(QStringLiteral("network-timeout"), QStringLiteral("15")));
    testutil::await(player.setProp(QStringLiteral("demuxer-readahead-secs"), QStringLiteral("20")));
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("network-timeout"))), QStringLiteral("15.000000"));
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("demuxer-readahead-secs"))), QStringLiteral("20.000000"));
    // The configuration the player was made with.
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("demuxer-max-bytes"))), QStringLiteral("33554432"));
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("vo"))), QStringLiteral("null"));
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("ytdl"))), QStringLiteral("no"));
    // A property without a value reads as empty text; an unknown one fails with libmpv's text.
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("metadata/by-key/icy-title"))), QString());
    EXPECT_EQ(testutil::failureOf(player.getProp(QStringLiteral("no-such-property"))),
              QStringLiteral("property not found"));
    EXPECT_EQ(testutil::failureOf(player.setProp(QStringLiteral("volume"), QStringLiteral("loud"))),
              QStringLiteral("unsupported format for accessing property"));
}

TEST(MediaPlayer, ProtocolListReachesTheDemuxerAsOneValue)
{
    media::PlayerConfig c = audioOnly();
    c.protocols = {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("tcp")};
    c.bufferBytes = 50331648;
    MpvPlayer player(c);
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("demuxer-lavf-o"))),
              QStringLiteral("protocol_whitelist=file,http,tcp"));
    EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("demuxer-max-back-bytes"))), QStringLiteral("50331648"));
}

// Header values come from playlists. Whatever they hold, each arrives as exactly one header with
// the same bytes, nothing else in the request changes, and the next item carries none of them.
TEST(MediaPlayer, HeadersApplyToOneItemByteForByte)
{
    const QByteArray audio = mediatest::readAll(mediatest::sineWav(440, 1));
    ASSERT_FALSE(audio.isEmpty());
    testutil::HttpServer server;
    server.route(QStringLiteral("/a.wav"), testutil::HttpResponse::text(audio, 200, "audio/wav"));
    server.route(QStringLiteral("/b.wav"), testutil::HttpResponse::text(audio, 200, "audio/wav"));

    struct Case
    {
        const char *what;
        QString agent;
        QString referer;
        QString token; // an extra header "X-Token", "" for none
    };
    const Case cases[] = {
        {"plain", QStringLiteral("VLC/3.0.20 LibVLC/3.0.20"), QStringLiteral("http://example.org/page"), {}},
        {"option syntax", QStringLiteral(R"(Mozilla/5.0 (X11, Linux), referrer=http://evil/,user-agent="x")"),
         QStringLiteral("http://a.example/?q=1,2&x=\"y\""), QStringLiteral("a,b=c")},
        {"quotes and brackets", QStringLiteral(R"(a" b' [c]=d, "e=f")"), {}, QStringLiteral(R"("quoted", 'single')")},
        {"Cyrillic", QStringLiteral("Плеєр/1.0"), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        MpvPlayer player(audioOnly());
        Reports r(player);
        media::HttpHeaders headers{{QStringLiteral("User-Agent"), c.agent}};
        if (!c.referer.isEmpty())
            headers.append({QStringLiteral("Referer"), c.referer});
        if (!c.token.isEmpty())
            headers.append({QStringLiteral("X-Token"), c.token});
        testutil::await(player.open(server.url(QStringLiteral("/a.wav")), headers));
        ASSERT_TRUE(testutil::waitFor([&] { return server.count(QStringLiteral("/a.wav")) > 0; }));
        ASSERT_TRUE(testutil::waitFor([&] { return player.playing() || !r.errors.isEmpty(); }));

        testutil::await(player.open(server.url(QStringLiteral("/b.wav"))));
        ASSERT_TRUE(testutil::waitFor([&] { return server.count(QStringLiteral("/b.wav")) > 0; }));

        for (const testutil::HttpRequest &req : server.requests()) {
            int agents = 0, referers = 0, tokens = 0;
            for (const auto &[name, value] : req.headers) {
                agents += name.compare("User-Agent", Qt::CaseInsensitive) == 0;
                referers += name.compare("Referer", Qt::CaseInsensitive) == 0;
                tokens += name.compare("X-Token", Qt::CaseInsensitive) == 0;
            }
            EXPECT_EQ(agents, 1) << req.path.toStdString();
            if (req.path == QStringLiteral("/a.wav")) {
                EXPECT_EQ(req.header("User-Agent"), c.agent.toUtf8());
                EXPECT_EQ(referers, c.referer.isEmpty() ? 0 : 1);
                EXPECT_EQ(req.header("Referer"), c.referer.toUtf8());
                EXPECT_EQ(tokens, c.token.isEmpty() ? 0 : 1);
                EXPECT_EQ(req.header("X-Token"), c.token.toUtf8());
            } else {
                EXPECT_NE(req.header("User-Agent"), c.agent.toUtf8());
                EXPECT_EQ(referers, 0);
                EXPECT_EQ(tokens, 0);
            }
        }
        // Nothing of the values leaked into the player's own settings.
        EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("referrer"))), QString());
        EXPECT_EQ(testutil::await(player.getProp(QStringLiteral("user-agent"))), QStringLiteral("libmpv"));
    }
}

TEST(MediaPlayer, LineBreaksInHeaderValuesCannotStartAnotherHeader)
{
    const QByteArray audio = mediatest::readAll(mediatest::sineWav(440, 1));
    testutil::HttpServer server;
    server.route(QStringLiteral("/a.wav"), testutil::HttpResponse::text(audio, 200, "audio/wav"));
    MpvPlayer player(audioOnly());
    testutil::await(player.open(server.url(QStringLiteral("/a.wav")),
                                {{QStringLiteral("User-Agent"), QStringLiteral("ua\r\nX-Injected: 1")},
                                 {QStringLiteral("Referer"), QStringLiteral("r\nCookie: a=b")}}));
    ASSERT_TRUE(testutil::waitFor([&] { return server.count(QStringLiteral("/a.wav")) > 0; }));
    const testutil::HttpRequest req = server.requests().first();
    EXPECT_FALSE(req.hasHeader("X-Injected"));
    EXPECT_FALSE(req.hasHeader("Cookie"));
    EXPECT_EQ(req.header("User-Agent"), QByteArray("ua  X-Injected: 1"));
}

TEST(MediaPlayer, NewerOpenHidesTheEndOfTheOlderItem)
{
    // The first item fails while the second is being opened: only the second one may report.
    testutil::HttpServer server;
    server.route(QStringLiteral("/slow404"), [](const testutil::HttpRequest &) {
        testutil::HttpResponse r = testutil::HttpResponse::error(404);
        r.headDelay = 300ms;
        return r;
    });
    MpvPlayer player(audioOnly());
    Reports r(player);
    player.open(server.url(QStringLiteral("/slow404")));
    player.open(mediatest::sineWav(440, 1));
    ASSERT_TRUE(testutil::waitFor([&] { return r.completed.contains(true); }, 15s));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QStringLiteral("; ")).toStdString();
}

TEST(MediaPlayer, OpensWaitForAVideoSurfaceThatIsStillPreparing)
{
    MpvPlayer player(audioOnly());
    Reports r(player);
    const QString file = mediatest::sineWav(440, 3);

    // Held back while the surface prepares; a newer open replaces the held one without failing it.
    player.setAwaitingVideoOutput(true);
    QFuture<void> first = player.open(file);
    QFuture<void> second = player.open(file);
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(testutil::failureOf(first), std::nullopt);
    testutil::waitFor([] { return false; }, 300ms);
    EXPECT_TRUE(r.positions.isEmpty());
    EXPECT_TRUE(player.buffering()) << "waiting for the picture counts as loading";
    EXPECT_FALSE(player.playing());

    // The surface is ready: the held item starts.
    player.setAwaitingVideoOutput(false);
    EXPECT_EQ(testutil::failureOf(second), std::nullopt);
    ASSERT_TRUE(testutil::waitFor([&] { return player.position() > 200; }, 15s));
    player.stop();

    // A surface that never gets drawn holds the sound back only for a while.
    r.positions.clear();
    player.setAwaitingVideoOutput(true);
    player.open(file);
    ASSERT_TRUE(testutil::waitFor([&] { return !r.positions.isEmpty() && player.position() > 200; }, 15s));
    EXPECT_FALSE(player.awaitingVideoOutput());

    // A held item fails with the player when it is disposed; stop drops it quietly.
    MpvPlayer other(audioOnly());
    other.setAwaitingVideoOutput(true);
    QFuture<void> dropped = other.open(file);
    other.stop();
    EXPECT_EQ(testutil::failureOf(dropped), std::nullopt);
    EXPECT_FALSE(other.buffering());
    QFuture<void> held = other.open(file);
    other.dispose();
    EXPECT_EQ(testutil::failureOf(held), QStringLiteral("player disposed"));
}

TEST(MediaPlayer, AssetAddressesPlayTheBundledFile)
{
    MpvPlayer player(audioOnly());
    Reports r(player);
    testutil::await(player.open(QStringLiteral("asset:///assets/alarm.wav")));
    ASSERT_TRUE(testutil::waitFor([&] { return r.completed.contains(true) || !r.errors.isEmpty(); }, 15s));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QStringLiteral("; ")).toStdString();
    EXPECT_GT(r.duration, 1000);
    EXPECT_LT(r.duration, 3000);
}

TEST(MediaPlayer, DisposeFailsOutstandingRequestsAndEndsTheCore)
{
    ASSERT_TRUE(media::waitForDisposals(20000));
    const int before = media::liveCores();
    {
        MpvPlayer player(audioOnly());
        player.open(mediatest::sineWav(440, 5));
        QFuture<QString> pending = player.getProp(QStringLiteral("time-pos"));
        player.dispose();
        EXPECT_TRUE(player.disposed());
        EXPECT_EQ(testutil::failureOf(pending), QStringLiteral("player disposed"));
        EXPECT_EQ(testutil::failureOf(player.open(QStringLiteral("x"))), QStringLiteral("player disposed"));
        player.play(); // no effect, no crash
    }
    ASSERT_TRUE(media::waitForDisposals(20000));
    EXPECT_EQ(media::liveCores(), before);
}

// libmpv allocates and clears a 10 MiB probe buffer for every open. Had glibc moved its
// thresholds after the first one was freed, the next ones would come from its heaps, which then
// keep that much free for good.
TEST(MediaPlayer, LargeBlocksGetTheirOwnPagesAfterOneWasFreed)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "glibc's own allocator only";
#else
    ASSERT_TRUE(media::waitForDisposals(20000));
    constexpr size_t kProbe = 10 * 1024 * 1024 + 64;
    void *volatile first = std::malloc(kProbe);
    std::memset(first, 0, kProbe);
    std::free(first);

    const size_t before = mallinfo2().hblkhd;
    void *volatile next = std::malloc(kProbe);
    const size_t mapped = mallinfo2().hblkhd - before;
    std::free(next);
    EXPECT_GE(mapped, kProbe);
#endif
}

TEST(MediaPlayer, DeletingThePlayerFromItsOwnReportIsSafe)
{
    auto *player = new MpvPlayer(audioOnly());
    QPointer<MpvPlayer> watch(player);
    QObject::connect(player, &media::Player::playingChanged, [player](bool on) {
        if (on)
            delete player;
    });
    player->open(mediatest::sineWav(440, 2));
    ASSERT_TRUE(testutil::waitFor([&] { return watch.isNull(); }, 15s));
    ASSERT_TRUE(media::waitForDisposals(20000));
}
