// The music page's logic without QML: the lists of the three tabs, the radio group filter and
// Back, the shuffle's first song, the empty texts, the play panel's lines and buttons, the library
// scan and its cache, and the disco page's keys. The engine is the real one over a fake player.

#include <QAbstractItemModelTester>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "music/music_controller.h"
#include "music/music_engine.h"
#include "support/fake_player.h"
#include "support/manual_time.h"
#include "support/qt_print.h"
#include "support/state_with_lists.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using testutil::FakePlayer;
using testutil::waitFor;
using vesko::Json;
using vesko::MusicController;
using vesko::MusicEngine;
using vesko::MusicItem;
using vesko::Song;
using vesko::Station;

namespace {

// The state with a radio list, as its loader publishes one.
class RadioState : public testutil::StateWithLists
{
public:
    using StateWithLists::StateWithLists;
    // Both fields are in place before the signal goes out, so a slot that reads the state at once
    // sees a list and an error that belong together. Leaving out `err` clears the error of an
    // earlier call.
    void setRadio(const QList<Station> &list, const QString &err = {})
    {
        m_stations = list;
        m_radioErr = err;
        announce(&AppState::radioChanged);
    }
    // As the test playlist switch leaves it: no list until the reload ends.
    void clearRadio()
    {
        // An unset list is not an empty one: the controller shows it as Loading with a station
        // count of -1, while an empty list counts as loaded and shows a text. The error stays as
        // it was.
        m_stations.reset();
        announce(&AppState::radioChanged);
    }
};

// The path doubles as the key by which the engine names the current song, so songs that must be
// told apart need different paths.
Song song(const QString &path, const QString &title, const QString &artist = {})
{
    Song s;
    s.path = path;
    s.title = title;
    s.artist = artist;
    s.folder = u"/m"_s;
    return s;
}

// The address is built from the name, so stations with different names also count as different
// favourites. Nothing is fetched from it here, because the player is a fake one.
Station station(const QString &name, const QString &group)
{
    Station s;
    s.name = name;
    s.url = u"http://127.0.0.1:9/"_s + name;
    s.group = group;
    return s;
}

QStringList titles(const QList<MusicItem> &items)
{
    QStringList out;
    for (const MusicItem &i : items)
        out << i.title;
    return out;
}

// Scanned in this order; the library reads "Alpha — Zebra", "beta — Apple", "Gamma".
const QList<Song> kScanned{song(u"/m/2.mp3"_s, u"Apple"_s, u"beta"_s), song(u"/m/1.mp3"_s, u"Zebra"_s, u"Alpha"_s),
                           song(u"/m/3.mp3"_s, u"Gamma"_s)};
const QList<Station> kStations{station(u"Jazz One"_s, u"Джаз и блюз"_s), station(u"Rock One"_s, u"Рок"_s),
                               station(u"Rock Two"_s, u"Рок"_s)};

// Each test works on a temporary store with a real state and engine. The controller is given plain
// pointers to the state and the engine, and the engine is built on the store. The members are
// therefore declared in the order store, state, engine, controller: destruction runs the other
// way, and users go before what they use.
class Controller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<vesko::Store>(dir.path());
        store->load();
        // Written before the state is built, so the state finds the test playlist switched off
        // from its start.
        store->set(vesko::keys::testOn, false);
        state = std::make_unique<RadioState>(store.get());
        MusicEngine::Deps d;
        // The engine owns the player and `player` only borrows the newest one. It stays null until
        // the engine makes a player, which is why the tests assert it after the first activate().
        d.makePlayer = [this](MusicEngine::PlayerKind) -> std::unique_ptr<vesko::media::Player> {
            auto p = std::make_unique<FakePlayer>();
            player = p.get();
            return p;
        };
        d.nowMs = [this] { return time.now; };
        d.makeTimer = [this] { return time.make(); };
        engine = std::make_unique<MusicEngine>(*store, d);
    }
    void TearDown() override
    {
        // The controller goes while the state and the engine still live. Only then is the store
        // waited for, so a cache write under way ends before the store and its temporary folder
        // are destroyed.
        controller.reset();
        waitFor([&] { return !store->saving(); });
    }

    // A controller whose scan answers with `songs` at once.
    MusicController &make(const QList<Song> &songs = kScanned)
    {
        MusicController::Deps d;
        d.nowMs = [this] { return time.now; };
        d.scan = [songs](QStringList, vesko::local_media::MusicCache cache) {
            return QtFuture::makeReadyFuture(MusicController::ScanResult{songs, cache});
        };
        controller = std::make_unique<MusicController>(state.get(), engine.get(), d);
        // From here on the tester checks the model's changes for consistency. In Fatal mode a
        // broken model rule ends the test program at once instead of being logged.
        tester = std::make_unique<QAbstractItemModelTester>(controller->items(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Even with a ready future, the result may reach the controller only after its constructor
        // has returned. The wait asks for has_value() and not for songs, since a scan that found
        // nothing still has to end it.
        EXPECT_TRUE(waitFor([&] { return controller->songs().has_value(); }));
        return *controller;
    }

    QStringList shown() const { return titles(controller->items()->items()); }

    QTemporaryDir dir;
    std::unique_ptr<vesko::Store> store;
    std::unique_ptr<RadioState> state;
    testutil::ManualTime time;
    FakePlayer *player = nullptr;
    std::unique_ptr<MusicEngine> engine;
    std::unique_ptr<MusicController> controller;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(Controller, EachTabListsItsEntriesAndFavouriteStationsComeBeforeFavouriteSongs)
{
    state->setRadio(kStations);
    MusicController &c = make();
    // Favourites, newest first: a song, then two stations, then another song.
    engine->toggleFav(MusicItem(kScanned[2]));
    engine->toggleFav(MusicItem(kStations[2]));
    // Liked after "Rock Two", so it goes in front of it: the stored stations read "Jazz One",
    // "Rock Two", and the favourites tab must show them that way.
    engine->toggleFav(MusicItem(kStations[0]));
    engine->toggleFav(MusicItem(kScanned[0]));

    struct Case {
        QString tab;
        QStringList titles;
    } cases[] = {
        {u"songs"_s, {u"Zebra"_s, u"Apple"_s, u"Gamma"_s}},
        {u"radio"_s, {u"Jazz One"_s, u"Rock One"_s, u"Rock Two"_s}},
        // Stations in stored order, then songs in library order (not in the order they were liked).
        {u"fav"_s, {u"Jazz One"_s, u"Rock Two"_s, u"Apple"_s, u"Gamma"_s}},
    };
    for (const Case &k : cases) {
        c.selectTab(k.tab);
        EXPECT_EQ(c.tab(), k.tab);
        EXPECT_EQ(shown(), k.titles) << k.tab.toStdString();
        EXPECT_EQ(titles(c.entries(k.tab)), k.titles) << k.tab.toStdString();
        EXPECT_EQ(c.content(), MusicController::Content::List) << k.tab.toStdString();
    }
    // The counts describe the whole lists, whichever tab is chosen: the favourites tab with its
    // four rows is the current one now.
    EXPECT_EQ(c.songCount(), 3);
    EXPECT_EQ(c.stationCount(), 3);

    // A heart taken away on the favourites tab takes the row away.
    engine->toggleFav(MusicItem(kStations[2]));
    // The favourites tab is still chosen from the loop's last turn, so the model has to drop the
    // row by itself, without another selectTab().
    EXPECT_EQ(shown(), (QStringList{u"Jazz One"_s, u"Apple"_s, u"Gamma"_s}));
}

TEST_F(Controller, RowsMarkTheFavouritesAndTheCurrentItem)
{
    MusicController &c = make();
    auto *model = c.items();
    // "Gamma" is library row 2 while row 1 becomes the current one. The two roles are thus true on
    // different rows, and mixing them up would fail.
    engine->toggleFav(MusicItem(kScanned[2]));
    c.activate(1); // "Apple"
    ASSERT_TRUE(player);
    const int current = vesko::MusicListModel::CurrentRole;
    const int favorite = vesko::MusicListModel::FavoriteRole;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex i = model->index(row);
        EXPECT_EQ(model->data(i, current).toBool(), row == 1) << row;
        EXPECT_EQ(model->data(i, favorite).toBool(), model->data(i, vesko::MusicListModel::TitleRole) == u"Gamma"_s)
            << row;
    }
}

// OK on the current row pauses and resumes it; OK on another row plays the tab's list from there.
TEST_F(Controller, ActivatingTheCurrentRowTogglesAndAnotherRowPlaysTheList)
{
    MusicController &c = make();
    c.activate(2);
    ASSERT_TRUE(player);
    EXPECT_EQ(engine->currentKey(), u"/m/3.mp3"_s);
    EXPECT_EQ(engine->items().size(), 3);
    EXPECT_FALSE(engine->shuffled());
    // Kept to tell the two outcomes apart: the current row adds a toggle and no open, another row
    // adds exactly one open.
    const int opens = int(player->opens.size());
    c.activate(2);
    EXPECT_EQ(player->toggles, 1);
    EXPECT_EQ(player->opens.size(), opens);
    // Row 0 is "Zebra" (/m/1.mp3), which comes second in kScanned: rows count in library order,
    // not in the order of the scan.
    c.activate(0);
    EXPECT_EQ(engine->currentKey(), u"/m/1.mp3"_s);
    EXPECT_EQ(player->opens.size(), opens + 1);
}

TEST(MusicShuffle, TheFirstSongIsTheCurrentMillisecondModuloTheCount)
{
    // Only the last three digits of the time matter: 1'700'000'000'998 leaves 998, and 998 = 3 *
    // 332 + 2, so song 2 of three comes first.
    struct Case {
        qint64 now;
        int count;
        int start;
    } cases[] = {
        {1'700'000'000'000, 3, 0},                                      // millisecond 0
        {1'700'000'000'999, 3, 0},                                      // 999 % 3
        {1'700'000'000'998, 3, 2},                                      // 998 % 3
        {1'700'000'000'457, 1000, 457}, {1'700'000'000'457, 2000, 457}, // the millisecond only reaches 999
        {1'700'000'000'457, 1, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(MusicController::shuffleStart(k.now, k.count), k.start) << k.now << " " << k.count;
}

TEST_F(Controller, ShuffleAllStartsTheWholeLibraryShuffledFromTheMillisecondsSong)
{
    time.now = 1'700'000'000'998; // 998 % 3 = 2: "Gamma" in library order
    MusicController &c = make();
    ASSERT_TRUE(c.canShuffleAll());
    c.shuffleAll();
    EXPECT_TRUE(engine->shuffled());
    EXPECT_EQ(engine->items().size(), 3);
    EXPECT_EQ(engine->currentKey(), u"/m/3.mp3"_s);
    // pos() counts in the play order, not in the library: "Gamma" is library index 2, but the
    // shuffle puts the chosen song first, so the position is 0.
    EXPECT_EQ(engine->pos(), 0);
}

TEST_F(Controller, ARadioGroupFiltersTheStationsAndBackClearsItFirst)
{
    state->setRadio(kStations);
    MusicController &c = make();
    EXPECT_TRUE(c.groups().isEmpty()); // only on the radio tab
    c.selectTab(u"radio"_s);
    EXPECT_EQ(c.groups(), (QStringList{u"Джаз и блюз"_s, u"Рок"_s}));

    c.selectGroup(u"Рок"_s);
    EXPECT_EQ(c.groupFilter(), u"Рок"_s);
    EXPECT_EQ(shown(), (QStringList{u"Rock One"_s, u"Rock Two"_s}));
    // The chosen group again clears the filter.
    c.selectGroup(u"Рок"_s);
    EXPECT_EQ(shown().size(), 3);

    c.selectGroup(u"Джаз и блюз"_s);
    EXPECT_EQ(shown(), QStringList{u"Jazz One"_s});
    // back() returns true when it has used the press itself, here to clear the filter. With no
    // filter left it returns false and leaves the press to the caller.
    EXPECT_TRUE(c.back());
    EXPECT_EQ(c.groupFilter(), QString());
    EXPECT_EQ(shown().size(), 3);
    EXPECT_FALSE(c.back()); // the home screen's turn

    // Another tab clears the filter too.
    c.selectGroup(u"Рок"_s);
    c.selectTab(u"songs"_s);
    c.selectTab(u"radio"_s);
    EXPECT_EQ(c.groupFilter(), QString());
    EXPECT_EQ(shown().size(), 3);
}

TEST_F(Controller, EmptyListsSayWhyAndTheRadioTabOffersTheTestPlaylist)
{
    // No sources and the test playlist off: the state publishes an empty list with its error.
    MusicController &c = make({});
    // The state publishes its radio list in its own time. Without this wait the radio case below
    // could still find Loading instead of Empty.
    ASSERT_TRUE(waitFor([&] { return state->radioLoaded(); }));
    EXPECT_EQ(c.songCount(), 0);
    EXPECT_FALSE(c.canShuffleAll());

    struct Case {
        QString tab;
        QString text;
        bool offerTest;
    } cases[] = {
        {u"songs"_s, u"Песен не найдено.\nПоложите музыку в папку «Music» или вставьте флешку."_s, false},
        {u"radio"_s, state->radioErr(), true},
        {u"fav"_s, u"Здесь будет любимая музыка.\nВключите песню и нажмите ❤"_s, false},
    };
    // Makes sure that the expected radio text is a real message; two blank strings would compare
    // equal in the loop as well.
    ASSERT_TRUE(state->radioErr().startsWith(u"Радиостанций нет."_s));
    for (const Case &k : cases) {
        c.selectTab(k.tab);
        EXPECT_EQ(c.content(), MusicController::Content::Empty) << k.tab.toStdString();
        EXPECT_EQ(c.emptyText(), k.text) << k.tab.toStdString();
        EXPECT_EQ(c.offerTest(), k.offerTest) << k.tab.toStdString();
    }

    // A loaded list without an error and with nothing in it.
    state->setRadio({});
    // setRadio({}) has also cleared the error through its default argument, so the page falls back
    // to a text of its own.
    c.selectTab(u"radio"_s);
    EXPECT_EQ(c.emptyText(), u"Станций нет"_s);
    // With the test playlist on there is nothing to offer.
    state->setTestFlag(true);
    EXPECT_FALSE(c.offerTest());
}

TEST_F(Controller, ListsWaitForTheirDataBehindTheProgressIndicator)
{
    // make() does not fit here because it waits for the songs. This promise stays unfinished until
    // the test has looked at the waiting states.
    MusicController::Deps d;
    QPromise<MusicController::ScanResult> scan;
    d.scan = [&](QStringList, vesko::local_media::MusicCache) { return scan.future(); };
    MusicController c(state.get(), engine.get(), d);
    EXPECT_EQ(c.content(), MusicController::Content::Loading);
    EXPECT_EQ(c.songCount(), -1);
    // Takes away any list the state may have published by itself, so that the radio tab really has
    // to wait.
    state->clearRadio();
    c.selectTab(u"radio"_s);
    EXPECT_EQ(c.content(), MusicController::Content::Loading);
    EXPECT_EQ(c.stationCount(), -1);
    state->setRadio(kStations);
    EXPECT_EQ(c.content(), MusicController::Content::List);
    EXPECT_EQ(c.stationCount(), 3);
    c.selectTab(u"fav"_s);
    EXPECT_EQ(c.content(), MusicController::Content::Empty); // favourites never wait
    scan.start();
    scan.addResult(MusicController::ScanResult{kScanned, {}});
    scan.finish();
    ASSERT_TRUE(waitFor([&] { return c.songCount() == 3; }));
    c.selectTab(u"songs"_s);
    EXPECT_EQ(c.content(), MusicController::Content::List);
}

// The scan's cache reaches its file even when the page went while the scan ran.
TEST_F(Controller, TheCacheIsWrittenAfterThePageHasGone)
{
    const Song old = song(u"/m/old.mp3"_s, u"Old"_s);
    vesko::local_media::MusicCache before;
    before.insert(u"/m/old.mp3|1|30000"_s, old);
    // The wait puts the file on disk before the controller is built and reads it.
    store->writeFile(MusicController::cacheFile(), vesko::local_media::musicCacheText(before)).waitForFinished();

    auto scan = std::make_shared<QPromise<MusicController::ScanResult>>();
    vesko::local_media::MusicCache handedIn;
    MusicController::Deps d;
    d.scan = [&](QStringList, vesko::local_media::MusicCache cache) {
        handedIn = cache;
        return scan->future();
    };
    auto c = std::make_unique<MusicController>(state.get(), engine.get(), d);
    // A filled `handedIn` shows that the file was read and that the scan has begun, so the reset
    // below surely happens while the scan runs.
    ASSERT_TRUE(waitFor([&] { return !handedIn.isEmpty(); }));
    EXPECT_EQ(handedIn.value(u"/m/old.mp3|1|30000"_s), old);
    c.reset();

    vesko::local_media::MusicCache after = handedIn;
    after.insert(u"/m/new.mp3|2|40000"_s, kScanned[0]);
    scan->start();
    scan->addResult(MusicController::ScanResult{{kScanned[0], old}, after});
    scan->finish();
    // The file already held one entry, so a size of 2 can only come from the new write. The
    // comparison after it checks the entries themselves.
    ASSERT_TRUE(waitFor([&] {
        return vesko::local_media::parseMusicCache(store->readFile(MusicController::cacheFile())).size() == 2;
    }));
    EXPECT_EQ(vesko::local_media::parseMusicCache(store->readFile(MusicController::cacheFile())), after);
}

TEST_F(Controller, AnUnreadableCacheIsHandedToTheScanAsEmpty)
{
    store->writeFile(MusicController::cacheFile(), u"[1, 2"_s).waitForFinished();
    // The optional tells a scan that was never called from one that was called with an empty
    // cache; a plain cache would look the same in both cases.
    std::optional<vesko::local_media::MusicCache> handedIn;
    MusicController::Deps d;
    d.scan = [&](QStringList, vesko::local_media::MusicCache cache) {
        handedIn = cache;
        return QtFuture::makeReadyFuture(MusicController::ScanResult{{}, cache});
    };
    MusicController c(state.get(), engine.get(), d);
    ASSERT_TRUE(waitFor([&] { return handedIn.has_value() && c.songCount() == 0; }));
    EXPECT_TRUE(handedIn->isEmpty());
    // The cache is empty both before and after the scan, yet the file is written anew: text that
    // could not be parsed gives way to an empty object.
    ASSERT_TRUE(waitFor([&] { return store->readFile(MusicController::cacheFile()) == u"{}"_s; }));
}

// A rescan that found nothing new leaves the file as it is; one that added a song, or that read
// entries it had to drop, writes the cache anew.
TEST_F(Controller, TheCacheIsWrittenOnlyWhenTheScanChangedIt)
{
    const Song old = song(u"/m/old.mp3"_s, u"Old"_s);
    vesko::local_media::MusicCache one;
    one.insert(u"/m/old.mp3|1|30000"_s, old);
    const QString canonical = vesko::local_media::musicCacheText(one);
    // The same content spaced out: a rewrite would be seen as the canonical text.
    const QString spaced = u"{ "_s + canonical.mid(1, canonical.size() - 2) + u" }"_s;
    // mid(1, size - 2) strips the outer braces so that a second entry can be added. Its value 7 is
    // no song object, so parsing drops it and one valid entry remains.
    const QString withBad = u"{"_s + canonical.mid(1, canonical.size() - 2) + uR"(, "bad": 7 })"_s;
    struct Case {
        const char *name;
        QString file;
        bool addSong;
        QString after; // the file once the scan ended
    };
    vesko::local_media::MusicCache two = one;
    two.insert(u"/m/new.mp3|2|40000"_s, kScanned[0]);
    const std::vector<Case> cases{
        {"unchanged", spaced, false, spaced},
        {"a song added", spaced, true, vesko::local_media::musicCacheText(two)},
        {"an entry dropped", withBad, false, canonical},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        store->writeFile(MusicController::cacheFile(), k.file).waitForFinished();
        MusicController::Deps d;
        d.scan = [&](QStringList, vesko::local_media::MusicCache cache) {
            if (k.addSong)
                cache.insert(u"/m/new.mp3|2|40000"_s, kScanned[0]);
            return QtFuture::makeReadyFuture(MusicController::ScanResult{{old}, cache});
        };
        MusicController c(state.get(), engine.get(), d);
        // The scan returns the single song `old` in each case, even when it adds another entry to
        // the cache, so a count of 1 marks its end for all three.
        ASSERT_TRUE(waitFor([&] { return c.songCount() == 1; }));
        if (k.after != k.file) {
            // The rewrite lands on the writer thread; wait for it (a busy machine delays it).
            EXPECT_TRUE(waitFor([&] { return store->readFile(MusicController::cacheFile()) == k.after; }))
                << store->readFile(MusicController::cacheFile()).value_or(QString()).toStdString();
            continue;
        }
        // One writer thread serves the data folder: once this write is done, any cache write is.
        store->writeFile(u"sentinel"_s, QByteArray("x")).waitForFinished();
        EXPECT_EQ(store->readFile(MusicController::cacheFile()), k.after);
    }
}

TEST(MusicLibrary, SongsSortByTheirLineLowerCased)
{
    // Lower-casing serves the comparison only, and the lines keep their own letters. Compared as
    // they stand, capitals would come first: "A", "B — a", "alpha — Zed", "b".
    const QList<Song> sorted = MusicController::sorted({song(u"/1"_s, u"b"_s), song(u"/2"_s, u"Zed"_s, u"alpha"_s),
                                                        song(u"/3"_s, u"A"_s), song(u"/4"_s, u"a"_s, u"B"_s)});
    QStringList lines;
    for (const Song &s : sorted)
        lines << s.line();
    // "a", "alpha — zed", "b", "b — a": equal keys keep the scan's order.
    EXPECT_EQ(lines, (QStringList{u"A"_s, u"alpha — Zed"_s, u"b"_s, u"B — a"_s}));
}

TEST_F(Controller, TheVisualModeOffShowsAsLightsAndSwitchesToBars)
{
    MusicController &c = make();
    struct Case {
        const char *stored;
        QString shown;
        QString label;
        QString next;
    } cases[] = {
        {"off", u"lights"_s, u"✨"_s, u"bars"_s},
        {"lights", u"lights"_s, u"✨"_s, u"bars"_s},
        {"bars", u"bars"_s, u"▮▮"_s, u"lights"_s},
        {nullptr, u"lights"_s, u"✨"_s, u"bars"_s}, // never set
    };
    for (const Case &k : cases) {
        if (k.stored)
            store->set(vesko::keys::muVis, k.stored);
        else
            store->set(vesko::keys::muVis, nullptr);
        EXPECT_EQ(engine->visMode(), k.shown) << (k.stored ? k.stored : "unset");
        EXPECT_EQ(c.visLabel(), k.label) << (k.stored ? k.stored : "unset");
        // The switch starts from the mode that is shown, not from the stored text: "off" shows as
        // lights, so it turns into bars just as "lights" does.
        engine->toggleVisMode();
        EXPECT_EQ(store->getText(vesko::keys::muVis), k.next) << (k.stored ? k.stored : "unset");
    }
}

TEST_F(Controller, ThePanelShowsTheSongsProgressAndTheStationsTitleAndState)
{
    state->setRadio(kStations);
    MusicController &c = make();
    EXPECT_EQ(c.secondLine(), QString());

    c.activate(0); // "Alpha — Zebra"
    ASSERT_TRUE(player);
    EXPECT_TRUE(c.songShown());
    EXPECT_EQ(c.shuffleLabel(), u"🔀"_s);
    EXPECT_EQ(c.favLabel(), u"❤"_s);
    c.toggleFav();
    EXPECT_EQ(c.favLabel(), u"💔"_s);
    engine->toggleShuffle();
    EXPECT_EQ(c.shuffleLabel(), u"🔀✔"_s);
    EXPECT_EQ(c.coverSource(), MusicController::coverUrl(u"/m/1.mp3"_s));

    // Both times are cut to whole seconds first: 61'500 and 123'900 ms become 61 and 123, which
    // gives 61/123, "1:01" and "2:03". A length of 900 ms becomes 0 s, where the fraction is 0
    // instead of a division by zero.
    struct Case {
        qint64 position, duration;
        qreal fraction;
        QString elapsed, total;
    } cases[] = {
        {0, 0, 0, u"0:00"_s, u"0:00"_s},
        {30'000, 900, 0, u"0:30"_s, u"0:00"_s}, // under a second long: no bar
        {61'500, 123'900, 61.0 / 123, u"1:01"_s, u"2:03"_s},
        {200'000, 123'000, 1, u"3:20"_s, u"2:03"_s}, // clamped
    };
    for (const Case &k : cases) {
        emit player->durationChanged(k.duration);
        // After the first, each position lies more than the engine's 900 ms publishing step from
        // the one before, so it reaches the panel unchanged.
        emit player->positionChanged(k.position);
        EXPECT_DOUBLE_EQ(c.progress(), k.fraction) << k.position;
        EXPECT_EQ(c.elapsedText(), k.elapsed) << k.position;
        EXPECT_EQ(c.totalText(), k.total) << k.position;
    }

    emit player->playingChanged(true);
    EXPECT_EQ(c.playLabel(), u"⏸"_s);
    engine->setVolume(80);
    c.volumeUp();
    EXPECT_EQ(engine->volume(), 90);
    c.volumeDown();
    c.volumeDown();
    EXPECT_EQ(engine->volume(), 70);
    EXPECT_EQ(c.volumeText(), u"Громкость: 70%"_s);

    // A station: its group until it sends a title, "connecting" while it buffers.
    c.selectTab(u"radio"_s);
    c.activate(1);
    EXPECT_FALSE(c.songShown());
    EXPECT_EQ(c.coverSource(), QString());
    EXPECT_EQ(c.secondLine(), u"Рок"_s);
    EXPECT_FALSE(c.connecting());
    emit player->bufferingChanged(true);
    EXPECT_TRUE(c.connecting());
    // The engine reads the title on a timer of its own, so the property has to be set before the
    // hand-driven clock moves on.
    player->props.insert(u"metadata/by-key/icy-title"_s, u"Band - Song"_s);
    time.advance(std::chrono::milliseconds(6000));
    ASSERT_TRUE(waitFor([&] { return engine->streamTitle() == u"Band - Song"_s; }));
    EXPECT_EQ(c.secondLine(), u"Band - Song"_s);

    // Errors carry the mark that keeps them untranslated.
    emit player->errorOccurred(u"HTTP 404"_s);
    EXPECT_EQ(c.errorText(), u"⚠ HTTP 404"_s + vesko::i18n::kNoTranslate);
}

TEST_F(Controller, TheDiscoPageKeysCommandTheEngine)
{
    using Action = vesko::DiscoController::Action;
    struct Case {
        int key;
        std::optional<Action> action;
    } cases[] = {
        {Qt::Key_Return, Action::Toggle}, {Qt::Key_Enter, Action::Toggle},
        {Qt::Key_Select, Action::Toggle}, {Qt::Key_MediaTogglePlayPause, Action::Toggle},
        {Qt::Key_Right, Action::Next},    {Qt::Key_MediaNext, Action::Next},
        {Qt::Key_Left, Action::Prev},     {Qt::Key_MediaPrevious, Action::Prev},
        {Qt::Key_Up, Action::SwitchLook}, {Qt::Key_Down, Action::SwitchLook},
        {Qt::Key_Back, std::nullopt},     {Qt::Key_Escape, std::nullopt},
        {Qt::Key_A, std::nullopt},
    };
    for (const Case &k : cases)
        EXPECT_EQ(vesko::DiscoController::actionFor(k.key), k.action) << k.key;

    MusicController &c = make();
    vesko::DiscoController disco;
    disco.setEngine(engine.get());
    c.activate(0);
    EXPECT_EQ(disco.title(), u"Zebra"_s);
    EXPECT_EQ(disco.subtitle(), u"Alpha"_s);
    // No position has been reported, so the Left key below goes back to "Zebra"; late in a song,
    // going back would restart it instead.
    EXPECT_TRUE(disco.key(Qt::Key_Right));
    EXPECT_EQ(disco.title(), u"Apple"_s);
    EXPECT_TRUE(disco.key(Qt::Key_Left));
    EXPECT_EQ(disco.title(), u"Zebra"_s);
    // Up and Down both switch to the other look. The mode was never set and shows as lights, so
    // the first press gives bars and the second gives lights again.
    EXPECT_TRUE(disco.key(Qt::Key_Up));
    EXPECT_EQ(engine->visMode(), u"bars"_s);
    EXPECT_TRUE(disco.key(Qt::Key_Down));
    EXPECT_EQ(engine->visMode(), u"lights"_s);
    const int toggles = player->toggles;
    EXPECT_TRUE(disco.key(Qt::Key_Return));
    disco.tap();
    EXPECT_EQ(player->toggles, toggles + 2);
    EXPECT_FALSE(disco.key(Qt::Key_Escape));
}

} // namespace
