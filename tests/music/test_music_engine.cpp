// The music engine: queue logic, favourites and levels over a scripted player; titles, levels,
// the start watchdog and playback over the real libmpv player and loopback streams.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "support/fake_player.h"
#include "support/manual_time.h"
#include "support/media_fixtures.h"
#include "core/store.h"
#include "music/music_engine.h"
#include "support/http_server.h"
#include "support/wait_for.h"

namespace media = vesko::media;

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;
using testutil::FakePlayer;
using testutil::ManualTime;
using vesko::Json;
using vesko::MusicEngine;
using vesko::MusicItem;

namespace {

// Used where a test expects that nothing happens: there is no condition to wait for, so whatever
// is already queued is delivered before the check.
void drainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Only "c" has no album, which gives the tests a song whose subtitle is the artist alone, without
// the separator.
vesko::Song song(const QString &name)
{
    vesko::Song s;
    s.path = u"/music/"_s + name + u".mp3"_s;
    s.title = name;
    s.artist = u"Artist"_s;
    s.album = name == u"c"_s ? QString() : u"Album"_s;
    s.folder = u"/music"_s;
    return s;
}

vesko::Station station(const QString &name, const QString &url)
{
    vesko::Station s;
    s.name = name;
    s.url = url;
    s.group = u"Поп"_s;
    return s;
}

// Titles run "a", "b", "c" and so on, so the addresses are already in alphabetical order. The
// shuffle test relies on that when it compares a sorted list with this one.
QList<MusicItem> songs(int n)
{
    QList<MusicItem> items;
    for (int i = 0; i < n; ++i)
        items.append(MusicItem(song(QString(QChar('a' + i)))));
    return items;
}

// Engines are locals of the tests, so they are gone before TearDown() waits for the store they
// were built on. `fake` and `beepFake` point into players that an engine owns: they are valid only
// while that engine lives, and the next engine's player replaces them.
class Engine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<vesko::Store>(dir.path());
        store->load();
        // Far from zero, so the level meter's "80 ms since the last read" holds for the first.
        time.now = 1'000'000;
    }
    void TearDown() override
    {
        // A store must not go while its background write is still running.
        testutil::waitFor([&] { return !store->saving(); });
    }

    // An engine over fake players on `time`, with the real durations.
    std::unique_ptr<MusicEngine> fakeEngine()
    {
        MusicEngine::Deps d;
        d.makePlayer = [this](MusicEngine::PlayerKind kind) -> std::unique_ptr<media::Player> {
            auto p = std::make_unique<FakePlayer>();
            // The flags are copied when the player is made, so they must be set before the first
            // play(). To change a player that already exists, a test sets the field on `fake`
            // itself.
            p->failSets = refuseSets;
            p->holdSets = holdSets;
            (kind == MusicEngine::PlayerKind::Music ? fake : beepFake) = p.get();
            return p;
        };
        handTimed(d);
        return std::make_unique<MusicEngine>(*store, d);
    }

    // An engine over real libmpv players; its timers run on `time` when `byHand`, else shortened.
    std::unique_ptr<MusicEngine> realEngine(bool byHand = false)
    {
        MusicEngine::Deps d = MusicEngine::defaultDeps();
        if (byHand) {
            handTimed(d);
        } else {
            // Shortened because these timers run in real time. The start watchdog keeps its
            // default, so tests that need it pass `byHand` and move the clock instead.
            d.metaPeriod = 200ms;
            d.skipDelay = 100ms;
        }
        return std::make_unique<MusicEngine>(*store, d);
    }

    // The clock and the timers are replaced together, so that one time.advance() moves both and
    // they cannot disagree.
    void handTimed(MusicEngine::Deps &d)
    {
        d.nowMs = [this] { return time.now; };
        d.makeTimer = [this] { return time.make(); };
    }

    // Empty both before a player exists and before it has opened anything, so a test can compare
    // it without a check for null.
    QString opened() const { return fake && !fake->opens.isEmpty() ? fake->opens.last().url : QString(); }

    QTemporaryDir dir;
    std::unique_ptr<vesko::Store> store;
    FakePlayer *fake = nullptr;
    FakePlayer *beepFake = nullptr;
    bool refuseSets = false;
    bool holdSets = false;
    ManualTime time;
    // The default durations. Tests advance the clock by these fields and not by literal numbers,
    // so they still hold when a default changes.
    const MusicEngine::Deps durations;
};

} // namespace

TEST(MusicItem, FieldsFromSongAndStation)
{
    const MusicItem a(song(u"a"_s));
    EXPECT_FALSE(a.isStation());
    EXPECT_EQ(a.title, u"a"_s);
    EXPECT_EQ(a.sub, u"Artist · Album"_s);
    EXPECT_EQ(a.url, u"/music/a.mp3"_s);
    EXPECT_EQ(a.key, a.url);
    EXPECT_EQ(MusicItem(song(u"c"_s)).sub, u"Artist"_s);

    const MusicItem r(station(u"Radio X"_s, u"http://x/live"_s));
    EXPECT_TRUE(r.isStation());
    EXPECT_EQ(r.title, u"Radio X"_s);
    EXPECT_EQ(r.sub, u"Поп"_s);
    EXPECT_EQ(r.url, u"http://x/live"_s);
    EXPECT_EQ(r.key, r.url);
    EXPECT_FALSE(r.song.has_value());
}

TEST(MusicLevels, DecibelsToLevels)
{
    // The expected levels lie on a straight line from -52 dB (0) to -8 dB (1), clamped at both
    // ends: -30 gives 22/44 = 0.5 and -41 gives 11/44 = 0.25. Infinite, unreadable or absent
    // values give 0.
    struct Case {
        std::optional<QString> db;
        double level;
    };
    const Case cases[] = {
        {u"-inf"_s, 0},  {u"inf"_s, 0}, {std::nullopt, 0}, {u"-90.5"_s, 0}, {u"-90"_s, 0}, {u"-52"_s, 0},
        {u"-30"_s, 0.5}, {u"-8"_s, 1},  {u"-3.25"_s, 1},   {u"12"_s, 1},    {u"abc"_s, 0}, {u"-41"_s, 0.25},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(vesko::music::dbToLevel(c.db), c.level, 1e-9) << (c.db ? c.db->toStdString() : "absent");
}

TEST(MusicLevels, ParsesBothTextForms)
{
    struct Case {
        const char *what;
        QString text;
        std::optional<std::array<double, 4>> levels;
    };
    // The result is not in channel order: channels 3, 4 and 5 fill bands 0 to 2, and channel 1
    // fills band 3. In the first case channel 1 at -30 dB therefore ends up as the last 0.5. A
    // channel that is absent counts as 0, and the "Overall" entry is ignored.
    const Case cases[] = {
        {"key=value",
         u"lavfi.astats.1.RMS_level=-30\nlavfi.astats.3.RMS_level=-8\n"
         "lavfi.astats.4.RMS_level=-inf\nlavfi.astats.5.RMS_level=-41"_s,
         std::array<double, 4>{1, 0, 0.25, 0.5}},
        {"JSON",
         uR"({"lavfi.astats.3.RMS_level":"-30.000000","lavfi.astats.5.RMS_level": "-95",)"
         R"("lavfi.astats.Overall.RMS_level":"-1"})"_s,
         std::array<double, 4>{0.5, 0, 0, 0}},
        {"later value of a channel wins", u"lavfi.astats.3.RMS_level=-52 lavfi.astats.3.RMS_level=-8"_s,
         std::array<double, 4>{1, 0, 0, 0}},
        {"nothing matches", u"lavfi.astats.Overall.RMS_level=-3"_s, std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        // Without a single known channel there is no result at all, which is not the same as four
        // zeros: the engine counts such a text as a failed read.
        const auto got = vesko::music::parseLevels(c.text);
        ASSERT_EQ(got.has_value(), c.levels.has_value()) << c.what;
        if (got) {
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR((*got)[i], (*c.levels)[i], 1e-9) << c.what << " band " << i;
        }
    }
}

TEST_F(Engine, PlayingAnEmptyListChangesNothing)
{
    auto e = fakeEngine();
    testutil::await(e->play({}, 0));
    // The player is made only when there is something to open, so an empty list leaves even the
    // factory uncalled.
    EXPECT_EQ(fake, nullptr);
    EXPECT_EQ(e->pos(), -1);
    EXPECT_FALSE(e->active());
}

// Sequences of queue operations over three songs (a, b, c) or a station in the middle.
TEST_F(Engine, QueueOperations)
{
    struct Case {
        const char *what;
        bool stationInMiddle;
        int start;
        // Steps: 'n' next, 'p' prev, 'P' prev with the published position at 7 s, 'S' stop.
        const char *steps;
        int pos;              // expected pos afterwards
        const char *lastOpen; // expected last opened item title
        int seeks;
    };
    const Case cases[] = {
        {"start", false, 1, "", 1, "b", 0},
        {"next", false, 0, "n", 1, "b", 0},
        {"next wraps", false, 2, "n", 0, "a", 0},
        {"prev wraps", false, 0, "p", 2, "c", 0},
        {"prev early goes back", false, 1, "p", 0, "a", 0},
        {"prev late restarts the song", false, 1, "P", 1, "b", 1},
        {"prev on a station always goes back", true, 1, "P", 0, "a", 0},
        {"stop leaves no current item", false, 1, "S", -1, "b", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto e = fakeEngine();
        QList<MusicItem> items = songs(3);
        // Same title and place as the song it replaces, so the expectations can go on naming items
        // by title.
        if (c.stationInMiddle)
            items[1] = MusicItem(station(u"b"_s, u"http://radio/b"_s));
        testutil::await(e->play(items, c.start));
        for (const char *s = c.steps; *s; ++s) {
            switch (*s) {
            case 'n':
                testutil::await(e->next());
                break;
            case 'p':
                testutil::await(e->prev());
                break;
            case 'P':
                // 7 s is late enough for prev() to restart a song with a seek to its beginning
                // instead of going back. A station has no beginning to seek to, so the same step
                // goes back there.
                emit fake->positionChanged(7000);
                testutil::await(e->prev());
                break;
            case 'S':
                testutil::await(e->stop());
                break;
            }
        }
        EXPECT_EQ(e->pos(), c.pos);
        auto last = std::find_if(items.begin(), items.end(),
                                 [&](const MusicItem &i) { return i.title == QLatin1String(c.lastOpen); });
        // Guards the dereference below against a title that is not in the list.
        ASSERT_NE(last, items.end());
        EXPECT_EQ(fake->opens.last().url, last->url);
        EXPECT_EQ(fake->seeks.size(), c.seeks);
        EXPECT_EQ(e->active(), c.pos >= 0);
    }
}

TEST_F(Engine, ShuffleStartsWithTheChosenItemAndToggleKeepsTheCurrentOne)
{
    auto e = fakeEngine();
    const QList<MusicItem> items = songs(8);
    for (int start : {0, 5, 7}) {
        testutil::await(e->play(items, start, true));
        EXPECT_TRUE(e->shuffled());
        EXPECT_EQ(e->pos(), 0);
        EXPECT_EQ(e->order().first(), start);
        // The order is random after its first entry, so the test checks that all eight indices are
        // there and not where they stand.
        EXPECT_EQ(std::set<int>(e->order().begin(), e->order().end()), std::set<int>({0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(opened(), items[start].url);
    }

    // Played without the shuffle flag, which also ends the shuffle of the loop above: the order is
    // the list's own again and next() leads from item 3 to item 4.
    testutil::await(e->play(items, 3));
    testutil::await(e->next()); // item 4 plays
    const int opens = int(fake->opens.size());
    e->toggleShuffle();
    EXPECT_TRUE(e->shuffled());
    EXPECT_EQ(e->current()->url, items[4].url);
    EXPECT_EQ(e->order().first(), 4);
    // Switching off restores the list's order and moves pos() to the current item's own index.
    // Item 4 stood at the front of the shuffled order and is at 4 now, while the playing goes on.
    e->toggleShuffle();
    EXPECT_FALSE(e->shuffled());
    EXPECT_EQ(e->pos(), 4);
    EXPECT_EQ(e->order(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(fake->opens.size(), opens) << "the playing item goes on without a new open";
}

TEST_F(Engine, ShuffleWithAStartOutsideTheListStillPlaysEveryItemOnce)
{
    const QList<MusicItem> items = songs(5);
    // Below the list, one past its end, and far beyond it.
    for (int start : {-1, 5, 42}) {
        SCOPED_TRACE(start);
        auto e = fakeEngine();
        testutil::await(e->play(items, start, true));
        EXPECT_EQ(std::set<int>(e->order().begin(), e->order().end()), std::set<int>({0, 1, 2, 3, 4}));
        // The set comparison alone would miss an index that occurs twice; with the size it proves
        // that each one occurs exactly once.
        EXPECT_EQ(e->order().size(), items.size());
        // play() has opened the first item, so four more steps cover the five songs without
        // wrapping round.
        for (int i = 1; i < items.size(); ++i)
            testutil::await(e->next());
        QStringList played;
        for (const auto &o : std::as_const(fake->opens))
            played << o.url;
        QStringList all;
        for (const MusicItem &item : items)
            all << item.url;
        // The play order is random, so the addresses are sorted before the comparison; `all` is in
        // sorted order by the way songs() names its items.
        std::sort(played.begin(), played.end());
        EXPECT_EQ(played, all);
    }
}

TEST_F(Engine, CompletionAdvancesOnlyStartedSongs)
{
    struct Case {
        const char *what;
        bool station;
        qint64 positionFirst; // reported before completion
        bool advances;
    };
    // The mark for "started" lies between 200 and 400 ms. It is judged by the reported position:
    // 400 ms is below the 900 ms step at which a position is published.
    const Case cases[] = {
        {"started song", false, 400, true},
        {"song that never started", false, 200, false},
        {"station", true, 5000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto e = fakeEngine();
        QList<MusicItem> items = songs(2);
        if (c.station)
            items[0] = MusicItem(station(u"R"_s, u"http://r"_s));
        testutil::await(e->play(items, 0));
        emit fake->positionChanged(c.positionFirst);
        emit fake->completedChanged(true);
        // Two of the three cases expect no change, so there is nothing to wait for; the queued
        // work is run and the position is read afterwards.
        drainEvents();
        EXPECT_EQ(e->pos(), c.advances ? 1 : 0);
    }
}

TEST_F(Engine, PositionIsPublishedInStepsOf900Ms)
{
    auto e = fakeEngine();
    testutil::await(e->play(songs(1), 0));
    int notes = 0;
    int others = 0;
    // Connected after play(), so that the signals of the opening itself are not counted.
    QObject::connect(e.get(), &MusicEngine::positionChanged, [&] { ++notes; });
    // The position is a slice of its own: the rest of the engine's views do not hear of it.
    QObject::connect(e.get(), &MusicEngine::changed, [&] { ++others; });
    // The step is measured from the last published value and in both directions: 1500 is 600 past
    // 900 and stays unpublished, 1800 is 900 past it, and the return to 900 is again a full step.
    // That makes three notes.
    const std::pair<qint64, qint64> steps[] = {{100, 0}, {899, 0}, {900, 900}, {1500, 900}, {1800, 1800}, {900, 900}};
    for (auto [reported, published] : steps) {
        emit fake->positionChanged(reported);
        EXPECT_EQ(e->position(), published) << reported;
    }
    EXPECT_EQ(notes, 3);
    EXPECT_EQ(others, 0);
}

TEST_F(Engine, TwoFailingSongsAreSkippedAndTheThirdStops)
{
    auto e = fakeEngine();
    testutil::await(e->play(songs(5), 0));
    // The first two errors lead from 0 to 1 and from 1 to 2 once the delay is over. The third
    // leaves the queue at 2 and shows the message instead.
    for (int i = 0; i < 3; ++i) {
        emit fake->errorOccurred(u"loading failed"_s);
        EXPECT_EQ(e->pos(), i) << "the skip waits";
        time.advance(durations.skipDelay);
    }
    EXPECT_EQ(e->pos(), 2) << "two skips";
    EXPECT_EQ(e->error(), u"Не удаётся воспроизвести: loading failed"_s);

    // A song that plays resets the count: two more skips are allowed.
    emit fake->positionChanged(500);
    emit fake->errorOccurred(u"x"_s);
    time.advance(durations.skipDelay);
    EXPECT_EQ(e->pos(), 3);
    EXPECT_EQ(e->error(), QString()) << "the new open clears the error";

    // A choice of the user's before the skip is due cancels the skip.
    emit fake->errorOccurred(u"y"_s);
    // No skip has happened yet, so this goes from 3 back to 2. If the armed skip survived, the
    // advance below would move on to 3 again.
    testutil::await(e->prev());
    time.advance(durations.skipDelay);
    EXPECT_EQ(e->pos(), 2);

    // A station error stays visible and skips nothing.
    auto r = fakeEngine();
    // The song after the station gives a wrong skip somewhere to go, so staying at 0 means
    // something. From here on `fake` is the new engine's player.
    testutil::await(r->play({MusicItem(station(u"R"_s, u"http://r"_s)), MusicItem(song(u"a"_s))}, 0));
    emit fake->errorOccurred(u"timeout"_s);
    time.advance(durations.skipDelay);
    EXPECT_EQ(r->pos(), 0);
    EXPECT_EQ(r->error(), u"timeout"_s);
}

TEST_F(Engine, StationsSendTheRadioUserAgentAndSongsNoHeaders)
{
    auto e = fakeEngine();
    testutil::await(e->play({MusicItem(song(u"a"_s)), MusicItem(station(u"R"_s, u"http://r/live"_s))}, 0));
    EXPECT_TRUE(fake->opens.last().headers.isEmpty());
    testutil::await(e->next());
    ASSERT_EQ(fake->opens.last().headers.size(), 1);
    EXPECT_EQ(fake->opens.last().headers.first().name, u"User-Agent"_s);
    EXPECT_EQ(fake->opens.last().headers.first().value, u"VLC/3.0.20 LibVLC/3.0.20"_s);
    // No volume was set in this test, so 90 is the default the engine takes from the store.
    EXPECT_EQ(fake->volume, 90) << "the stored volume reaches the new player";
}

TEST_F(Engine, VolumeIsClampedAndStored)
{
    auto e = fakeEngine();
    testutil::await(e->play(songs(1), 0));
    // Clamped to 0..100 before use: 120 becomes 100 and -5 becomes 0, and the store and the player
    // must get the same value.
    for (auto [asked, stored] : {std::pair{120, 100}, {-5, 0}, {40, 40}}) {
        testutil::await(e->setVolume(asked));
        EXPECT_EQ(store->getInt(u"volume"_s), stored);
        EXPECT_EQ(fake->volume, stored);
    }
}

TEST_F(Engine, ToggleOpensFirstThenPausesAndPauseForVideoOnlyWhenPlaying)
{
    auto e = fakeEngine();
    testutil::await(e->toggle());
    EXPECT_EQ(fake, nullptr) << "nothing to open";
    testutil::await(e->play(songs(2), 1));
    testutil::await(e->toggle());
    EXPECT_EQ(fake->toggles, 1);
    testutil::await(e->pauseForVideo());
    // The fake has not reported that it plays, so there is nothing to pause. Only its
    // playingChanged(true) below makes the pause reach the player.
    EXPECT_EQ(fake->pauses, 0);
    emit fake->playingChanged(true);
    testutil::await(e->pauseForVideo());
    EXPECT_EQ(fake->pauses, 1);
}

TEST_F(Engine, Favourites)
{
    auto e = fakeEngine();
    const MusicItem a(song(u"a"_s)), b(song(u"b"_s));
    e->toggleFav(a);
    e->toggleFav(b);
    EXPECT_EQ(e->favSongs(), QStringList({b.key, a.key})) << "newest first";
    EXPECT_TRUE(e->isFav(a));
    e->toggleFav(a);
    EXPECT_FALSE(e->isFav(a));
    EXPECT_EQ(e->favSongs(), QStringList({b.key}));

    const vesko::Station x = station(u"X"_s, u"http://x"_s);
    // Toggling an address that is already there removes it, so a duplicate cannot be made that way
    // and is written straight into the store.
    Json dup = Json::array({x.toJson(), station(u"Y"_s, u"http://y"_s).toJson(), x.toJson()});
    dup[2]["name"] = "X again";
    store->set(u"radio_fav"_s, dup);
    const MusicItem rx(x);
    EXPECT_TRUE(e->isFav(rx));
    // Stations are matched by address, whatever their name. The first X goes, which leaves Y and
    // "X again", so the station still counts as a favourite.
    e->toggleFav(rx);
    ASSERT_EQ(e->favRadio().size(), 2u) << "only the first object with the address goes";
    EXPECT_EQ(e->favRadio()[1]["name"], "X again");
    EXPECT_TRUE(e->isFav(rx));
    // The first call removes "X again" and leaves only Y; the second puts X back in front of it.
    e->toggleFav(rx);
    e->toggleFav(rx);
    EXPECT_EQ(e->favRadio()[0], x.toJson()) << "added at the front in the station's JSON form";
    EXPECT_FALSE(e->isFav(MusicItem(song(u"x"_s))));
}

TEST_F(Engine, StreamTitleRules)
{
    struct Case {
        const char *what;
        std::optional<QString> icy;   // nothing: the read fails, as libmpv's does without the key
        std::optional<QString> media; // nothing: the read fails
        QString shown;
    };
    const Case cases[] = {
        {"ICY title", u"Artist - Song"_s, u"live"_s, u"Artist - Song"_s},
        {"media title when ICY is empty", QString(), u"Morning Show"_s, u"Morning Show"_s},
        {"media title when the stream has no ICY title", std::nullopt, u"Morning Show"_s, u"Morning Show"_s},
        {"the station's own name", u"Radio X"_s, u"live"_s, QString()},
        {"the station's own name as media title", std::nullopt, u"Radio X"_s, QString()},
        {"an address", u"http://radio.example/live"_s, u"x"_s, QString()},
        {"an address as media title", QString(), u"https://radio.example/live.mp3"_s, QString()},
        {"failed reads keep the old title", std::nullopt, std::nullopt, u"before"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto e = fakeEngine();
        testutil::await(e->play({MusicItem(station(u"Radio X"_s, u"http://x"_s))}, 0));
        // Gives the engine a title to lose: when both reads fail "before" must stay, while a title
        // that is rejected must turn into an empty one.
        fake->props[u"metadata/by-key/icy-title"_s] = u"before"_s;
        time.advance(durations.metaPeriod);
        ASSERT_EQ(e->streamTitle(), u"before"_s);
        fake->props.clear();
        if (c.icy)
            fake->props[u"metadata/by-key/icy-title"_s] = *c.icy;
        if (c.media)
            fake->props[u"media-title"_s] = *c.media;
        const int gets = fake->gets;
        time.advance(durations.metaPeriod - 1ms);
        EXPECT_EQ(fake->gets, gets) << "no read before the period is over";
        time.advance(1ms);
        // An ICY text that is not empty settles the matter in one read, even when it is then
        // rejected as the station's own name or an address. Only an empty or failed ICY read is
        // followed by the media title.
        EXPECT_EQ(fake->gets, gets + (c.icy && !c.icy->isEmpty() ? 1 : 2));
        EXPECT_EQ(e->streamTitle(), c.shown);
    }

    // Songs read no titles.
    auto s = fakeEngine();
    testutil::await(s->play(songs(1), 0));
    time.advance(3 * durations.metaPeriod);
    EXPECT_EQ(fake->gets, 0);
}

TEST_F(Engine, LevelReadsAreLimitedAndFallBackToTheClock)
{
    // Set before play(), because the filter is put on the player when an item is opened.
    store->set(u"mu_af"_s, true);
    auto e = fakeEngine();
    testutil::await(e->play(songs(1), 0));
    ASSERT_TRUE(e->filterOn());
    ASSERT_EQ(fake->sets.last(), std::make_pair(u"af"_s, vesko::music::kLevelFilter));
    // Levels are read only while the player is playing; otherwise a poll just lets them fade.
    emit fake->playingChanged(true);

    // One read in flight at a time, at most one per 80 ms.
    fake->holdReads = true;
    time.now += 100;
    e->pollLevels();
    e->pollLevels();
    EXPECT_EQ(fake->gets, 1);
    {
        // Only a finished future ends the read in flight, so the exception is followed by
        // finish(). This failure is the first one counted.
        auto failed = fake->heldReads.takeFirst();
        failed->setException(std::make_exception_ptr(media::PlayerError("property unavailable")));
        failed->finish();
    }
    EXPECT_EQ(e->levelFailures(), 1);
    time.now += 40;
    e->pollLevels();
    EXPECT_EQ(fake->gets, 1) << "40 ms after the last read";
    // 40 + 40 ms make the full 80 since the last read began, so this poll may read again.
    time.now += 40;
    e->pollLevels();
    EXPECT_EQ(fake->gets, 2);
    auto held = fake->heldReads.takeFirst();
    held->addResult(u"lavfi.astats.1.RMS_level=-30\nlavfi.astats.3.RMS_level=-8"_s);
    held->finish();
    ASSERT_TRUE(testutil::waitFor([&] { return e->levels()[0] == 1.0; }, 1s));
    // One good answer sets the count back to 0, so only failures in a row lead to the clock.
    EXPECT_EQ(e->levelFailures(), 0);
    EXPECT_NEAR(e->levels()[3], 0.5, 1e-9);
    fake->holdReads = false;

    // 25 texts without levels in a row: from then on the clock drives the levels.
    fake->props[u"af-metadata/lv"_s] = u"nothing here"_s;
    for (int i = 0; i < 25; ++i) {
        // Exactly the least gap between two reads, so that each poll in the loop really issues
        // one.
        time.now += 80;
        e->pollLevels();
        ASSERT_TRUE(testutil::waitFor([&] { return e->levelFailures() == i + 1; }, 1s))
            << "read " << i << ": failures " << e->levelFailures() << ", reads " << fake->gets;
    }
    EXPECT_EQ(e->levelFailures(), 25);
    const int gets = fake->gets;
    // Any fixed time will do from here on, even one that is earlier than before: the levels are
    // now a function of the clock alone, taken in seconds, so 123'456 ms is t = 123.456.
    time.now = 123'456;
    e->pollLevels();
    EXPECT_EQ(fake->gets, gets);
    const double t = 123.456;
    EXPECT_NEAR(e->levels()[0], 0.55 + 0.35 * std::sin(7.5 * t) * std::sin(1.3 * t), 1e-9);
    EXPECT_NEAR(e->levels()[1], 0.4 + 0.3 * std::sin(3.1 * t), 1e-9);
    EXPECT_NEAR(e->levels()[2], 0.35 + 0.3 * std::sin(5.3 * t), 1e-9);
    EXPECT_EQ(e->levels()[3], 0.6);

    // The next open counts again; when playback stops the levels fade.
    testutil::await(e->next());
    EXPECT_EQ(e->levelFailures(), 0);
    const auto before = e->levels();
    emit fake->playingChanged(false);
    // Without playback a poll reads nothing and multiplies each level by 0.85; 0.6 would become
    // 0.51.
    e->pollLevels();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(e->levels()[i], before[i] * 0.85, 1e-9);
}

TEST_F(Engine, FilterThatCannotBeSetStaysOff)
{
    store->set(u"mu_af"_s, true);
    // Has to come before play(), since the player copies the flag when it is made.
    refuseSets = true;
    auto e = fakeEngine();
    testutil::await(e->play(songs(1), 0));
    ASSERT_EQ(fake->sets.size(), 1);
    EXPECT_FALSE(e->filterOn()) << "a failed change leaves the flag off";
    EXPECT_EQ(fake->opens.size(), 1) << "playback goes on";
    // A filter that cannot be set costs only this playback. An error or a silent start while the
    // filter is on also switches the stored setting off.
    EXPECT_TRUE(store->getBool(u"mu_af"_s)) << "the setting stays as the user left it";
}

TEST_F(Engine, AnErrorWhileTheFilterIsOnRestartsWithoutIt)
{
    store->set(u"mu_af"_s, true);
    {
        auto e = fakeEngine();
        testutil::await(e->play(songs(2), 0));
        ASSERT_TRUE(e->filterOn());
        // Set on the player itself, because the fixture's flag is read only when a player is made.
        // Further property changes now fail, and the restart must go through all the same.
        fake->failSets = true;
        emit fake->errorOccurred(u"audio filter failed"_s);
        ASSERT_TRUE(testutil::waitFor([&] { return fake->opens.size() == 2; }, 1s));
        EXPECT_FALSE(e->filterOn());
        EXPECT_FALSE(store->getBool(u"mu_af"_s));
        EXPECT_EQ(e->pos(), 0) << "the same item restarts without the filter";
    }
}

TEST_F(Engine, WatchdogReopensWithoutTheFilterOnlyWhenNothingStarted)
{
    struct Case {
        const char *what;
        bool filter;
        bool started;
        bool reopens;
    };
    const Case cases[] = {
        {"silent stream with filter", true, false, true},
        {"started stream", true, true, false},
        {"no filter", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, because the first one ends with the setting switched off.
        store->set(u"mu_af"_s, c.filter);
        auto e = fakeEngine();
        testutil::await(e->play({MusicItem(station(u"R"_s, u"http://r"_s))}, 0));
        if (c.started)
            emit fake->positionChanged(1000);
        // One millisecond short of the limit nothing may happen yet; the next one reaches it
        // exactly.
        time.advance(durations.startWatchdog - 1ms);
        EXPECT_EQ(fake->opens.size(), 1);
        time.advance(1ms);
        EXPECT_EQ(fake->opens.size(), c.reopens ? 2 : 1);
        EXPECT_EQ(store->getBool(u"mu_af"_s), c.filter && !c.reopens);
        EXPECT_EQ(e->filterOn(), c.filter && !c.reopens);
    }
}

// Nothing of a stopped start acts later: not the open itself, not its watchdog (which would switch
// the level filter off for good), not a pending skip.
TEST_F(Engine, StopCancelsEverythingTheStartLeftPending)
{
    struct Case {
        const char *what;
        bool station;
        bool stopWhileFilterIsSet; // the open still waits for the filter
        bool failFirst;            // a song error armed a skip
    };
    const Case cases[] = {
        {"station playing", true, false, false},
        {"station still being opened", true, true, false},
        {"song with a skip armed", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The skip case needs the filter off: with the filter on, an error restarts the same item
        // without it instead of arming a skip.
        store->set(u"mu_af"_s, !c.failFirst);
        holdSets = c.stopWhileFilterIsSet;
        auto e = fakeEngine();
        QList<MusicItem> items = songs(2);
        if (c.station)
            items[0] = MusicItem(station(u"R"_s, u"http://r"_s));
        // Not awaited here: while the filter change is held back this future cannot finish, and
        // the test would never reach stop().
        QFuture<void> started = e->play(items, 0);
        if (c.failFirst)
            emit fake->errorOccurred(u"loading failed"_s);

        testutil::await(e->stop());
        // Released only after stop(), so the open that waited for the filter goes on in a queue
        // that has already ended. It has to notice that and open nothing.
        for (const auto &held : std::as_const(fake->heldSets))
            held->finish();
        testutil::await(started);
        // The sum is longer than any of the three delays, so whichever timer was left running
        // would have fired by now.
        time.advance(durations.startWatchdog + durations.metaPeriod + durations.skipDelay);

        EXPECT_EQ(fake->opens.size(), c.stopWhileFilterIsSet ? 0 : 1);
        EXPECT_EQ(fake->gets, 0) << "no title reads";
        EXPECT_EQ(e->pos(), -1);
        EXPECT_FALSE(e->active());
        EXPECT_EQ(store->getBool(u"mu_af"_s), !c.failFirst) << "the setting stays as it was";
    }
}

TEST_F(Engine, BeepUsesItsOwnPlayerAtFullVolume)
{
    auto e = fakeEngine();
    testutil::await(e->play(songs(1), 0));
    emit fake->playingChanged(true);
    testutil::await(e->beep());
    testutil::await(e->beep());
    ASSERT_NE(beepFake, nullptr);
    EXPECT_NE(beepFake, fake);
    EXPECT_EQ(beepFake->volume, 100);
    // Two opens on one fake show that the second beep used the same player again; a new player
    // would have replaced `beepFake` and counted only one.
    EXPECT_EQ(beepFake->opens.size(), 2);
    EXPECT_EQ(beepFake->opens.first().url, u"asset:///assets/alarm.wav"_s);
    EXPECT_EQ(fake->pauses, 0) << "music is not paused";
}

// ---- over the real libmpv player ----

TEST_F(Engine, RealPlayerPlaysThroughTheQueueAndWraps)
{
    const QString a = mediatest::sineWav(330, 0.8), b = mediatest::sineWav(550, 0.9);
    auto e = realEngine();
    vesko::Song sa = song(u"a"_s), sb = song(u"b"_s);
    sa.path = a;
    sb.path = b;
    QList<int> played;
    // The signal also comes for changes that have nothing to do with the queue, so a position is
    // noted only while something plays and only when it differs from the last one noted.
    QObject::connect(e.get(), &MusicEngine::changed, [&] {
        if (e->playing() && (played.isEmpty() || played.last() != e->pos()))
            played.append(e->pos());
    });
    testutil::await(e->play({MusicItem(sa), MusicItem(sb)}, 0));
    ASSERT_TRUE(testutil::waitFor([&] { return played.size() >= 3; }, 20s))
        << played.size() << " " << e->error().toStdString();
    EXPECT_EQ(played.mid(0, 3), QList<int>({0, 1, 0})) << "the end of the last song goes on with the first";
    EXPECT_TRUE(e->error().isEmpty());
    EXPECT_EQ(testutil::await(e->musicPlayer()->getProp(u"vo"_s)), u"null"_s);
    EXPECT_EQ(testutil::await(e->musicPlayer()->getProp(u"demuxer-lavf-o"_s)),
              u"protocol_whitelist=udp,rtp,tcp,tls,data,file,http,https,crypto"_s);
    // 33554432 bytes are 32 MiB.
    EXPECT_EQ(testutil::await(e->musicPlayer()->getProp(u"demuxer-max-bytes"_s)), u"33554432"_s);

    testutil::await(e->stop());
    EXPECT_FALSE(e->active());
    EXPECT_FALSE(e->playing());
}

TEST_F(Engine, RealPlayerSongErrorsSkipTwiceThenStop)
{
    auto e = realEngine();
    QList<MusicItem> items;
    for (int i = 0; i < 4; ++i) {
        vesko::Song s = song(QString::number(i));
        s.path = mediatest::workDir().filePath(u"missing%1.mp3"_s.arg(i));
        items.append(MusicItem(s));
    }
    testutil::await(e->play(items, 0));
    ASSERT_TRUE(testutil::waitFor([&] { return e->error().startsWith(u"Не удаётся воспроизвести: "_s); }, 15s));
    // Items 0 and 1 are skipped and item 2 stops the queue with the message, so the fourth file is
    // never tried.
    EXPECT_EQ(e->pos(), 2);
    EXPECT_TRUE(e->error().contains(u"loading failed"_s)) << e->error().toStdString();
}

TEST_F(Engine, RealStationTitleFromIcyMetadataOrTheMediaTitle)
{
    const QByteArray mp3 = mediatest::readAll(mediatest::sineMp3(440, 4));
    // A stream that names itself only in an ID3 tag at its start, as some stations' streams do.
    const QByteArray tagged = mediatest::readAll(mediatest::make(
        u"tagged_440_4.mp3"_s,
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=44100:duration=4"_s, u"-ac"_s, u"2"_s,
         u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s, u"-metadata"_s, u"title=Evening Jazz"_s}));
    ASSERT_FALSE(mp3.isEmpty());
    ASSERT_FALSE(tagged.isEmpty());
    struct Case {
        const char *what;
        QStringList sent; // ICY titles; none: no "StreamTitle" at all
        QByteArray audio;
        QByteArray icyName;
        QString shown;
    };
    const Case cases[] = {
        {"a song title", {u"Artist - Song"_s}, mp3, {}, u"Artist - Song"_s},
        {"the station's own name", {u"Radio X"_s}, mp3, {}, QString()},
        {"an address", {u"http://radio.example/now"_s}, mp3, {}, QString()},
        {"no ICY title: the stream's own title", {}, tagged, "Night FM", u"Evening Jazz"_s},
        {"no ICY title, an untitled stream: the name of its address", {}, mp3, "Night FM", u"live"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::HttpServer server;
        testutil::IcyStream icy;
        icy.metaInt = 8000;
        icy.titles = c.sent;
        icy.audio = c.audio;
        icy.name = c.icyName;
        icy.pace = 50ms;
        server.route(u"/live"_s, testutil::HttpResponse::radio(icy));
        // Timers by hand, streaming in real time: the engine asks for the title only when the test
        // moves the clock, after the stream is known to carry it.
        auto e = realEngine(true);
        testutil::await(e->play({MusicItem(station(u"Radio X"_s, server.url(u"/live"_s)))}, 0));
        ASSERT_TRUE(testutil::waitFor([&] { return e->started(); }, 15s)) << e->error().toStdString();
        EXPECT_EQ(server.requests().first().header("User-Agent"), QByteArray("VLC/3.0.20 LibVLC/3.0.20"));
        media::Player *p = e->musicPlayer();
        const QString icyTitle = u"metadata/by-key/icy-title"_s;
        if (c.sent.isEmpty()) {
            // What the engine has to cope with: libmpv fails the read of a key the stream lacks.
            EXPECT_EQ(testutil::failureOf(p->getProp(icyTitle)), u"property not found"_s);
        } else {
            // The title arrives inside the stream, some time after playback has started. If the
            // clock moved on before libmpv knows it, the engine would read too early and find
            // nothing.
            ASSERT_TRUE(
                testutil::waitFor([&] { return testutil::await(p->getProp(icyTitle)) == c.sent.first(); }, 15s));
        }

        time.advance(durations.metaPeriod);
        // The core answers reads in the order they were asked: once these two are answered, so
        // are the engine's ICY read and the media-title read that may follow it.
        testutil::failureOf(p->getProp(icyTitle));
        // Asked after the engine's own reads, so its answer also marks the point at which they are
        // done; the text itself serves only the failure message.
        const QString mediaTitle = testutil::await(p->getProp(u"media-title"_s));
        EXPECT_EQ(e->streamTitle(), c.shown) << "media title " << mediaTitle.toStdString();
        testutil::await(e->stop());
    }
}

TEST_F(Engine, RealLevelFilterSeparatesLowFromHigh)
{
    store->set(u"mu_af"_s, true);
    struct Case {
        int hz;
        bool lowWins;
    };
    for (const Case c : {Case{100, true}, Case{6000, false}}) {
        SCOPED_TRACE(c.hz);
        auto e = realEngine();
        vesko::Song s = song(u"tone"_s);
        // The tone lasts longer than the 15 s the measuring below may take.
        s.path = mediatest::sineWav(c.hz, 20);
        testutil::await(e->play({MusicItem(s)}, 0));
        ASSERT_TRUE(testutil::waitFor([&] { return e->started(); }, 15s)) << e->error().toStdString();
        ASSERT_TRUE(e->filterOn());
        // Poll like the visualiser until the filter has measured the tone.
        int updates = 0;
        auto counter = QObject::connect(e.get(), &MusicEngine::levelsChanged, [&] { ++updates; });
        const bool measured = testutil::waitFor(
            [&] {
                e->pollLevels();
                const auto lv = e->levels();
                // The first few updates are passed over, and the band of the tone must lead by a
                // clear 0.3, so a chance value does not end the wait.
                return updates > 5 && lv[3] > 0.3 && (c.lowWins ? lv[0] > lv[2] + 0.3 : lv[2] > lv[0] + 0.3);
            },
            15s);
        // The lambda refers to `updates`, which is destroyed before the engine declared above it.
        // Without this the engine could still signal into a variable that is gone.
        QObject::disconnect(counter);
        const auto lv = e->levels();
        EXPECT_TRUE(measured) << "low " << lv[0] << ", mid " << lv[1] << ", high " << lv[2] << ", overall " << lv[3];
        // No failures means that these levels were measured; after 25 of them in a row they would
        // come from the clock.
        EXPECT_EQ(e->levelFailures(), 0);
        EXPECT_TRUE(store->getBool(u"mu_af"_s));
    }
}

TEST_F(Engine, RealSilentStationIsReopenedWithoutTheFilter)
{
    store->set(u"mu_af"_s, true);
    testutil::HttpServer server;
    server.route(u"/silent"_s, testutil::HttpResponse::silent());
    auto e = realEngine(true);
    testutil::await(e->play({MusicItem(station(u"Mute FM"_s, server.url(u"/silent"_s)))}, 0));
    ASSERT_TRUE(e->filterOn());
    // The clock may move only after the first request has arrived; otherwise the watchdog could
    // fire before the stream was even asked for.
    ASSERT_TRUE(testutil::waitFor([&] { return server.count(u"/silent"_s) == 1; }, 10s));
    time.advance(durations.startWatchdog);
    // At least two, not exactly two: what matters is that the address was requested once more
    // after the watchdog.
    ASSERT_TRUE(testutil::waitFor([&] { return server.count(u"/silent"_s) >= 2; }, 10s));
    EXPECT_FALSE(store->getBool(u"mu_af"_s));
    EXPECT_FALSE(e->filterOn());
    EXPECT_EQ(testutil::await(e->musicPlayer()->getProp(u"af"_s)), QString());
    testutil::await(e->stop());
}

TEST_F(Engine, RealBeepPlaysTheAlarmAsset)
{
    MusicEngine::Deps d = MusicEngine::defaultDeps();
    media::Player *beeper = nullptr;
    // A copy taken before the factory is replaced. A call to d.makePlayer inside the new lambda
    // would call the lambda itself. The lambda refers to `base` and `beeper`, so both are declared
    // before the engine that uses it.
    auto base = d.makePlayer;
    d.makePlayer = [&](MusicEngine::PlayerKind kind) {
        auto p = base(kind);
        if (kind == MusicEngine::PlayerKind::Beep)
            beeper = p.get();
        return p;
    };
    MusicEngine e(*store, d);
    testutil::await(e.beep());
    ASSERT_NE(beeper, nullptr);
    bool completed = false;
    QString error;
    // Latched: once the end was reported, a later change back to false does not hide it from the
    // wait.
    QObject::connect(beeper, &media::Player::completedChanged, [&](bool v) { completed = completed || v; });
    QObject::connect(beeper, &media::Player::errorOccurred, [&](const QString &m) { error = m; });
    // An error ends the wait too, so a failed start shows its own message instead of running into
    // the time limit.
    ASSERT_TRUE(testutil::waitFor([&] { return completed || !error.isEmpty(); }, 10s));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(testutil::await(beeper->getProp(u"volume"_s)), u"100.000000"_s);
}
