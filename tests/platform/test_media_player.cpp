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

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;
using media::MpvPlayer;

namespace {

// Records every report of a player.
struct Reports {
    // Construct it before calling open, or the first reports are missed. Flags and positions keep
    // their whole history, because tests ask whether a value was ever seen; duration and width
    // keep only the last one.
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

// Without video a player needs no window or surface, so these tests can run with the plain event
// loop.
media::PlayerConfig audioOnly()
{
    media::PlayerConfig c;
    c.video = false;
    return c;
}

// How one libmpv reads loadfile's arguments: given by position, in this order after the command
// name; given by name, under these names.
struct LoadfileArgs {
    const char *libmpv;
    unsigned long api;
    QStringList names;
};

// The two forms differ in the third argument: the newer one has "index" where the older one has
// "options". The api number is used only in the trace text.
const LoadfileArgs kLoadfileArgs[] = {
    {"0.35 to 0.37", MPV_MAKE_VERSION(2, 0), {u"url"_s, u"flags"_s, u"options"_s}},
    {"0.38 and later", MPV_MAKE_VERSION(2, 3), {u"url"_s, u"flags"_s, u"index"_s, u"options"_s}},
};

// A node as text: strings as they are, maps as "key=value;…", anything else by its format.
QString nodeText(const mpv_node &n)
{
    // The format says which member of the union is valid, so it has to be tested before u.string
    // or u.list is read.
    if (n.format == MPV_FORMAT_STRING)
        return QString::fromUtf8(n.u.string);
    if (n.format == MPV_FORMAT_NODE_MAP) {
        QStringList parts;
        for (int i = 0; i < n.u.list->num; ++i)
            parts << QString::fromUtf8(n.u.list->keys[i]) + QLatin1Char('=') + nodeText(n.u.list->values[i]);
        return parts.join(QLatin1Char(';'));
    }
    return u"<format %1>"_s.arg(int(n.format));
}

// The command's name and its arguments as that libmpv binds them; "?" collects what it would refuse.
std::map<QString, QString> bindLoadfile(const mpv_node &cmd, const LoadfileArgs &libmpv)
{
    std::map<QString, QString> bound;
    const mpv_node_list *list = cmd.u.list;
    if (cmd.format == MPV_FORMAT_NODE_ARRAY) {
        bound[u"name"_s] = nodeText(list->values[0]);
        // values[0] is the command name, so argument i has the name at i - 1. A fourth value (i =
        // 3) is therefore "options" in the older list and "index" in the newer one. Values past
        // the end of the names go to "?".
        for (int i = 1; i < list->num; ++i)
            bound[i <= libmpv.names.size() ? libmpv.names[i - 1] : u"?"_s] = nodeText(list->values[i]);
    } else if (cmd.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < list->num; ++i) {
            const QString key = QString::fromUtf8(list->keys[i]);
            // In the map form the command itself is given under the key "name", which is not one
            // of its arguments.
            const bool known = key == QLatin1String("name") || libmpv.names.contains(key);
            bound[known ? key : u"?"_s] = nodeText(list->values[i]);
        }
    }
    return bound;
}

} // namespace

TEST(MediaPlayer, LoadfileReadsTheSameOnOldAndNewLibmpv)
{
    // The commas, equals signs and quotes would need escaping in an option string; as node values
    // they have to come through unchanged.
    const QString url = u"http://127.0.0.1:8000/live?a=1,b=2"_s;
    const media::ItemOptions options{{u"user-agent"_s, u"VLC/3.0.20, x=\"y\""_s},
                                     {u"referrer"_s, u"http://example.org/"_s}};
    media::MpvNodeTree tree;
    const mpv_node withOptions = media::loadfileCommand(tree, url, options);
    const mpv_node plain = media::loadfileCommand(tree, url, {});
    for (const LoadfileArgs &libmpv : kLoadfileArgs) {
        SCOPED_TRACE(u"libmpv %1 (client API %2.%3)"_s.arg(QLatin1String(libmpv.libmpv))
                         .arg(libmpv.api >> 16)
                         .arg(libmpv.api & 0xffff)
                         .toStdString());
        // The maps are compared whole, so a stray "index" or a refused "?" argument fails the test
        // as surely as a wrong value does.
        const std::map<QString, QString> expected{
            {u"name"_s, u"loadfile"_s},
            {u"url"_s, url},
            {u"flags"_s, u"replace"_s},
            {u"options"_s, u"user-agent=VLC/3.0.20, x=\"y\";referrer=http://example.org/"_s}};
        EXPECT_EQ(bindLoadfile(withOptions, libmpv), expected);
        std::map<QString, QString> withoutOptions = expected;
        // Without options the argument must be left out altogether, not sent as an empty map.
        withoutOptions.erase(u"options"_s);
        EXPECT_EQ(bindLoadfile(plain, libmpv), withoutOptions);
    }

    // The positional form that was sent before: on 0.38 its options become the index.
    const mpv_node positional = tree.array({tree.string(u"loadfile"_s), tree.string(url), tree.string(u"replace"_s),
                                            tree.map({{u"user-agent"_s, tree.string(u"x"_s)}})});
    EXPECT_EQ(bindLoadfile(positional, kLoadfileArgs[0]).count(u"options"_s), 1u);
    EXPECT_EQ(bindLoadfile(positional, kLoadfileArgs[1]).count(u"options"_s), 0u);
}

TEST(MediaPlayer, LocalFileReportsPlayingPositionDurationAndCompletion)
{
    const QString file = mediatest::sineWav(440, 1.5);
    ASSERT_FALSE(file.isEmpty());
    MpvPlayer player(audioOnly());
    Reports r(player);

    testutil::await(player.open(file));
    // Completion is waited for first; the recorded history is then examined for what happened on
    // the way.
    ASSERT_TRUE(testutil::waitFor([&] { return r.completed.contains(true); }, 15s))
        << "errors: " << r.errors.join(u"; "_s).toStdString();

    EXPECT_TRUE(r.playing.contains(true));
    EXPECT_FALSE(player.playing()) << "a finished item no longer plays";
    // A position beyond 300 ms shows that the position is reported during playback and not just at
    // the start.
    EXPECT_TRUE(std::any_of(r.positions.begin(), r.positions.end(), [](qint64 p) { return p > 300; }));
    EXPECT_NEAR(double(r.duration), 1500.0, 50.0);
    EXPECT_TRUE(r.buffering.contains(true)) << "opening counts as buffering";
    EXPECT_FALSE(player.buffering());
    EXPECT_TRUE(r.errors.isEmpty());
    // The player was configured without video, so no width may have been reported.
    EXPECT_EQ(r.width, 0);
}

// A listener that starts each file from zero must learn its length even when the file before was
// as long (libmpv reports a property only when its value changes).
TEST(MediaPlayer, EachFileReportsItsDurationEvenWhenTheLastWasAsLong)
{
    // The different pitch makes two distinct files, while the equal length creates the case where
    // the property's value does not change.
    const QString first = mediatest::sineMp3(440, 1.5);
    const QString second = mediatest::sineMp3(660, 1.5);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    MpvPlayer player(audioOnly());
    QList<qint64> durations;
    QObject::connect(&player, &media::Player::durationChanged, [&](qint64 d) { durations.append(d); });
    for (const QString &file : {first, second}) {
        // Emptied before open, so the length of the previous file cannot satisfy the wait below.
        // The wait also skips a reported 0 and takes the first real length.
        durations.clear();
        testutil::await(player.open(file));
        ASSERT_TRUE(testutil::waitFor([&] { return !durations.isEmpty() && durations.last() > 0; }, 15s))
            << file.toStdString();
        EXPECT_NEAR(double(durations.last()), 1500.0, 50.0);
        EXPECT_EQ(player.duration(), durations.last());
        // As a song list does: the next file opens once this one has played to its end.
        ASSERT_TRUE(testutil::waitFor([&] { return player.completed(); }, 15s));
    }
}

TEST(MediaPlayer, PauseSeekAndVolumeReachTheCore)
{
    MpvPlayer player(audioOnly());
    Reports r(player);
    // Twenty seconds leave room to seek to 12 s and still be playing afterwards.
    testutil::await(player.open(mediatest::sineWav(440, 20)));
    ASSERT_TRUE(testutil::waitFor([&] { return player.playing(); }));

    player.pause();
    ASSERT_TRUE(testutil::waitFor([&] { return !player.playing(); }));
    // Asks the core itself, since playing() alone would show only the player's own view.
    EXPECT_EQ(testutil::await(player.getProp(u"pause"_s)), u"yes"_s);
    player.playOrPause();
    ASSERT_TRUE(testutil::waitFor([&] { return player.playing(); }));

    player.seek(12000);
    ASSERT_TRUE(testutil::waitFor([&] { return player.position() >= 12000; }));
    // The upper bound tells a seek to 12 s from a jump to the end of the 20 s tone.
    EXPECT_LT(player.position(), 15000);

    // Volumes are limited to 0 to 100 before they are stored: 140 becomes 100 and -3 becomes 0.
    // The core returns them as text with six decimals.
    for (auto [asked, stored] : {std::pair{55, "55.000000"}, {140, "100.000000"}, {-3, "0.000000"}}) {
        player.setVolume(asked);
        EXPECT_EQ(testutil::await(player.getProp(u"volume"_s)), QString::fromLatin1(stored)) << asked;
    }

    player.stop();
    ASSERT_TRUE(testutil::waitFor([&] { return !player.playing(); }));
    // Pausing, seeking and stopping are normal operations and must not be reported as errors.
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u"; "_s).toStdString();
}

TEST(MediaPlayer, FailuresReportLibmpvText)
{
    testutil::HttpServer server;
    server.route(u"/gone.mp3"_s, testutil::HttpResponse::error(404));
    struct Case {
        const char *what;
        QString url;
        QString mustContain;
    };
    const Case cases[] = {
        {"missing file", mediatest::workDir().filePath(u"no-such-file.wav"_s), u"loading failed"_s},
        {"HTTP 404", server.url(u"/gone.mp3"_s), u"loading failed"_s},
    };
    for (const Case &c : cases) {
        MpvPlayer player(audioOnly());
        Reports r(player);
        // The returned future is not awaited, because the failure is expected through
        // errorOccurred once loading has been tried.
        player.open(c.url);
        ASSERT_TRUE(testutil::waitFor([&] { return !r.errors.isEmpty(); }, 20s)) << c.what;
        EXPECT_TRUE(r.errors.first().contains(c.mustContain)) << c.what << ": " << r.errors.first().toStdString();
        EXPECT_FALSE(player.playing()) << c.what;
    }
}

TEST(MediaPlayer, PropertiesByName)
{
    MpvPlayer player(audioOnly());
    // Written as whole numbers and read back with decimals, because libmpv holds both properties
    // as floating point.
    testutil::await(player.setProp(u"network-timeout"_s, u"15"_s));
    testutil::await(player.setProp(u"demuxer-readahead-secs"_s, u"20"_s));
    EXPECT_EQ(testutil::await(player.getProp(u"network-timeout"_s)), u"15.000000"_s);
    EXPECT_EQ(testutil::await(player.getProp(u"demuxer-readahead-secs"_s)), u"20.000000"_s);
    // The configuration the player was made with.
    EXPECT_EQ(testutil::await(player.getProp(u"demuxer-max-bytes"_s)), u"33554432"_s);
    // The null output follows from the audio-only configuration.
    EXPECT_EQ(testutil::await(player.getProp(u"vo"_s)), u"null"_s);
    EXPECT_EQ(testutil::await(player.getProp(u"ytdl"_s)), u"no"_s);
    // A property without a value reads as empty text; an unknown one fails with libmpv's text.
    EXPECT_EQ(testutil::await(player.getProp(u"metadata/by-key/icy-title"_s)), QString());
    EXPECT_EQ(testutil::failureOf(player.getProp(u"no-such-property"_s)), u"property not found"_s);
    // A value that cannot be read as a number fails the returned future, so the caller learns of
    // it without a separate error report.
    EXPECT_EQ(testutil::failureOf(player.setProp(u"volume"_s, u"loud"_s)),
              u"unsupported format for accessing property"_s);
}

TEST(MediaPlayer, ProtocolListReachesTheDemuxerAsOneValue)
{
    media::PlayerConfig c = audioOnly();
    // Commas also separate the entries of demuxer-lavf-o, so the joined list has to be passed in a
    // way that keeps "file,http,tcp" as the value of one key.
    c.protocols = {u"file"_s, u"http"_s, u"tcp"_s};
    // This is 48 MiB, different from the 32 MiB that PropertiesByName reads for the forward
    // buffer, so the back buffer is seen to follow the configuration.
    c.bufferBytes = 50331648;
    MpvPlayer player(c);
    EXPECT_EQ(testutil::await(player.getProp(u"demuxer-lavf-o"_s)), u"protocol_whitelist=file,http,tcp"_s);
    EXPECT_EQ(testutil::await(player.getProp(u"demuxer-max-back-bytes"_s)), u"50331648"_s);
}

// Header values come from playlists. Whatever they hold, each arrives as exactly one header with
// the same bytes, nothing else in the request changes, and the next item carries none of them.
TEST(MediaPlayer, HeadersApplyToOneItemByteForByte)
{
    // The same audio is served under two paths, and the path later tells which item a recorded
    // request belongs to.
    const QByteArray audio = mediatest::readAll(mediatest::sineWav(440, 1));
    ASSERT_FALSE(audio.isEmpty());
    testutil::HttpServer server;
    server.route(u"/a.wav"_s, testutil::HttpResponse::text(audio, 200, "audio/wav"));
    server.route(u"/b.wav"_s, testutil::HttpResponse::text(audio, 200, "audio/wav"));

    struct Case {
        const char *what;
        QString agent;
        QString referer;
        QString token; // an extra header "X-Token", "" for none
    };
    // The values contain what option parsing would trip over: separators, quotes, brackets, text
    // that looks like a further option, and non-ASCII letters.
    const Case cases[] = {
        {"plain", u"VLC/3.0.20 LibVLC/3.0.20"_s, u"http://example.org/page"_s, {}},
        {"option syntax", uR"(Mozilla/5.0 (X11, Linux), referrer=http://evil/,user-agent="x")"_s,
         u"http://a.example/?q=1,2&x=\"y\""_s, u"a,b=c"_s},
        {"quotes and brackets", uR"(a" b' [c]=d, "e=f")"_s, {}, uR"("quoted", 'single')"_s},
        {"Cyrillic", u"Плеєр/1.0"_s, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The server is shared by all cases, so older requests must go or they would satisfy the
        // waits and be checked against the wrong values.
        server.clearRequests();
        MpvPlayer player(audioOnly());
        Reports r(player);
        media::HttpHeaders headers{{u"User-Agent"_s, c.agent}};
        // An empty referer or token means that the header is not passed at all, and the counts
        // below then expect 0.
        if (!c.referer.isEmpty())
            headers.append({u"Referer"_s, c.referer});
        if (!c.token.isEmpty())
            headers.append({u"X-Token"_s, c.token});
        testutil::await(player.open(server.url(u"/a.wav"_s), headers));
        ASSERT_TRUE(testutil::waitFor([&] { return server.count(u"/a.wav"_s) > 0; }));
        // An error ends the wait too, so a rejected header does not have to run into the timeout.
        ASSERT_TRUE(testutil::waitFor([&] { return player.playing() || !r.errors.isEmpty(); }));

        // Opened on the same player without headers, which shows whether anything of the first
        // item stays behind.
        testutil::await(player.open(server.url(u"/b.wav"_s)));
        ASSERT_TRUE(testutil::waitFor([&] { return server.count(u"/b.wav"_s) > 0; }));

        // One item may be fetched with several requests, so each recorded one is checked and not
        // only the first.
        for (const testutil::HttpRequest &req : server.requests()) {
            int agents = 0, referers = 0, tokens = 0;
            // Headers are counted by name, without regard to case, because a lookup by name alone
            // would not reveal a duplicate.
            for (const auto &[name, value] : req.headers) {
                agents += name.compare("User-Agent", Qt::CaseInsensitive) == 0;
                referers += name.compare("Referer", Qt::CaseInsensitive) == 0;
                tokens += name.compare("X-Token", Qt::CaseInsensitive) == 0;
            }
            // This holds for the second item too: with no agent given, libmpv sends its own.
            EXPECT_EQ(agents, 1) << req.path.toStdString();
            if (req.path == u"/a.wav"_s) {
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
        EXPECT_EQ(testutil::await(player.getProp(u"referrer"_s)), QString());
        EXPECT_EQ(testutil::await(player.getProp(u"user-agent"_s)), u"libmpv"_s);
    }
}

TEST(MediaPlayer, LineBreaksInHeaderValuesCannotStartAnotherHeader)
{
    const QByteArray audio = mediatest::readAll(mediatest::sineWav(440, 1));
    testutil::HttpServer server;
    server.route(u"/a.wav"_s, testutil::HttpResponse::text(audio, 200, "audio/wav"));
    MpvPlayer player(audioOnly());
    testutil::await(player.open(server.url(u"/a.wav"_s),
                                {{u"User-Agent"_s, u"ua\r\nX-Injected: 1"_s}, {u"Referer"_s, u"r\nCookie: a=b"_s}}));
    ASSERT_TRUE(testutil::waitFor([&] { return server.count(u"/a.wav"_s) > 0; }));
    const testutil::HttpRequest req = server.requests().first();
    EXPECT_FALSE(req.hasHeader("X-Injected"));
    EXPECT_FALSE(req.hasHeader("Cookie"));
    // Each line-break character becomes one space, so "\r\n" leaves two, and the rest of the text
    // stays inside the same value.
    EXPECT_EQ(req.header("User-Agent"), QByteArray("ua  X-Injected: 1"));
}

TEST(MediaPlayer, NewerOpenHidesTheEndOfTheOlderItem)
{
    // The first item fails while the second is being opened: only the second one may report.
    testutil::HttpServer server;
    server.route(u"/slow404"_s, [](const testutil::HttpRequest &) {
        testutil::HttpResponse r = testutil::HttpResponse::error(404);
        // The delay makes the 404 arrive when the second open has already been requested.
        r.headDelay = 300ms;
        return r;
    });
    MpvPlayer player(audioOnly());
    Reports r(player);
    player.open(server.url(u"/slow404"_s));
    player.open(mediatest::sineWav(440, 1));
    // Completion of the second item is awaited before the errors are checked, which gives the late
    // failure time to show up.
    ASSERT_TRUE(testutil::waitFor([&] { return r.completed.contains(true); }, 15s));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u"; "_s).toStdString();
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
    // No events are processed between the two opens and this line, so the replaced open must be
    // finished by the second call itself.
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(testutil::failureOf(first), std::nullopt);
    // The condition is never true, so this simply runs events for 300 ms, in which a held item
    // must not start.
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
    // The surface is never marked ready here, so playback can start only if the player gives up
    // waiting. The positions were cleared first, so that the earlier playback cannot satisfy this.
    ASSERT_TRUE(testutil::waitFor([&] { return !r.positions.isEmpty() && player.position() > 200; }, 15s));
    // The player has dropped the flag itself, so later opens are not held back again.
    EXPECT_FALSE(player.awaitingVideoOutput());

    // A held item fails with the player when it is disposed; stop drops it quietly.
    MpvPlayer other(audioOnly());
    other.setAwaitingVideoOutput(true);
    QFuture<void> dropped = other.open(file);
    other.stop();
    // No value here means that the future ended without a failure: stop counts as a normal end for
    // a held open.
    EXPECT_EQ(testutil::failureOf(dropped), std::nullopt);
    EXPECT_FALSE(other.buffering());
    QFuture<void> held = other.open(file);
    other.dispose();
    EXPECT_EQ(testutil::failureOf(held), u"player disposed"_s);
}

TEST(MediaPlayer, AssetAddressesPlayTheBundledFile)
{
    MpvPlayer player(audioOnly());
    Reports r(player);
    testutil::await(player.open(u"asset:///assets/alarm.wav"_s));
    ASSERT_TRUE(testutil::waitFor([&] { return r.completed.contains(true) || !r.errors.isEmpty(); }, 15s));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u"; "_s).toStdString();
    // The bounds are wide because only a plausible length matters: the bundled sound lasts between
    // one and three seconds.
    EXPECT_GT(r.duration, 1000);
    EXPECT_LT(r.duration, 3000);
}

TEST(MediaPlayer, DisposeFailsOutstandingRequestsAndEndsTheCore)
{
    // The count of live cores covers the whole process, and cores may still be ending after
    // earlier tests. Without this wait they could vanish between the two counts.
    ASSERT_TRUE(media::waitForDisposals(20000));
    const int before = media::liveCores();
    {
        // The inner scope also runs the destructor on a player that is already disposed, which
        // must not end the core twice.
        MpvPlayer player(audioOnly());
        player.open(mediatest::sineWav(440, 5));
        // Disposal follows at once, with no events processed in between, so the request is still
        // unanswered and has to be failed by dispose.
        QFuture<QString> pending = player.getProp(u"time-pos"_s);
        player.dispose();
        EXPECT_TRUE(player.disposed());
        EXPECT_EQ(testutil::failureOf(pending), u"player disposed"_s);
        EXPECT_EQ(testutil::failureOf(player.open(u"x"_s)), u"player disposed"_s);
        player.play(); // no effect, no crash
    }
    // A core goes on ending after dispose has returned, so the count is final only after this
    // wait.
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
    // The volatile pointers keep the compiler from removing an allocation whose contents are never
    // used.
    void *volatile first = std::malloc(kProbe);
    std::memset(first, 0, kProbe);
    // This free is the trigger: with its dynamic threshold, glibc would raise the limit to the
    // size of the freed mapping and serve the next equal request from the heap.
    std::free(first);

    // hblkhd counts the bytes in separately mapped blocks. Mappings are rounded up to whole pages,
    // so with 4 KiB pages the request for 10485824 bytes adds 10489856, hence "at least" below.
    const size_t before = mallinfo2().hblkhd;
    void *volatile next = std::malloc(kProbe);
    const size_t mapped = mallinfo2().hblkhd - before;
    std::free(next);
    EXPECT_GE(mapped, kProbe);
#endif
}

TEST(MediaPlayer, DeletingThePlayerFromItsOwnReportIsSafe)
{
    // Allocated with new because the handler deletes it; a player on the stack would be destroyed
    // twice.
    auto *player = new MpvPlayer(audioOnly());
    QPointer<MpvPlayer> watch(player);
    // The deletion happens while the player is still emitting, so the code that emits must not
    // touch the object afterwards.
    QObject::connect(player, &media::Player::playingChanged, [player](bool on) {
        if (on)
            delete player;
    });
    player->open(mediatest::sineWav(440, 2));
    ASSERT_TRUE(testutil::waitFor([&] { return watch.isNull(); }, 15s));
    // The core outlives the deleted object for a while, and its end is awaited so that it does not
    // run on into later tests.
    ASSERT_TRUE(media::waitForDisposals(20000));
}
