/*
 * Exercises AppState's radio list loading and its choice of media folders, using temporary folders
 * and local HTTP servers. A radio test writes sources, a cache file and a cache time first, then
 * calls loadRadio and checks the stations, error text, flags and requests seen by the servers. The
 * clock is fixed there, so a cache's age depends purely on the time stored for it. The folder
 * tests change the process environment and the disk instead, then ask the same AppState again.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "state/app_state.h"
#include "core/i18n.h"
#include "core/local_media.h"
#include "core/radio.h"
#include "core/store.h"
#include "support/qt_print.h"
#include "support/http_server.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

constexpr qint64 kNow = 1'800'000'000;
constexpr qint64 kWeek = 604'800;

// Runs an AppState against two local servers, one in place of the directory mirror and one serving
// playlists. radio::directory() is shared beyond the fixture, so it is saved on construction and
// put back on destruction.
class RadioState : public ::testing::Test
{
protected:
    RadioState() : m_saved(radio::directory())
    {
        m_mirror.handle([this](const testutil::HttpRequest &) {
            return m_mirrorUp ? HttpResponse::json(R"([{"name":"Dir One","url_resolved":"http://dir/1","tags":"jazz"},
                                                      {"name":"Dir Two","url_resolved":"http://dir/2"}])")
                              : HttpResponse::error(503);
        });
        // The second entry repeats the mirror's name Dir One under another address. When both
        // sources load, one Dir One remains, so duplicates are matched by name, not by address.
        m_files.route(u"/own.m3u"_s,
                      HttpResponse::text("#EXTINF:-1,Own\nhttp://own/1\n#EXTINF:-1,Dir One\nhttp://own/dup\n"));
        m_files.route(u"/gone.m3u"_s, HttpResponse::error(404));
        m_files.route(u"/empty.m3u"_s, HttpResponse::text("#EXTM3U\n"));
    }
    ~RadioState() override { radio::directory() = m_saved; }

    // A new data folder, store and state; table cases call it once per case.
    void SetUp() override
    {
        i18n::setupLang(u"ru"_s, std::nullopt);
        radio::directory().mirrors = {m_mirror.url()};
        radio::directory().stall = 1s;
        m_mirrorUp = true;
        m_mirror.clearRequests();
        m_files.clearRequests();
        // The state holds a plain pointer to the store, and the store works in the folder, so they
        // are dropped in that order.
        m_state.reset();
        m_store.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<Store>(m_dir->path());
        m_store->load();
        AppState::Deps timing;
        timing.nowSecs = [] { return kNow; };
        m_state = std::make_unique<AppState>(m_store.get(), timing);
    }
    // Ends the state before the destructor puts the directory settings back, while the store and
    // servers still exist.
    void TearDown() override { m_state.reset(); }

    void cache(const QList<Station> &list, qint64 time)
    {
        Json j = Json::array();
        for (const Station &s : list)
            j.push_back(s.toJson());
        writeFileAtomic(m_dir->filePath(u"radio.json"_s), QByteArray::fromStdString(j.dump()));
        m_store->set(u"radio_time"_s, time);
    }
    void load(bool force = false) { testutil::await(m_state->loadRadio(force), 20s); }
    QStringList names() const
    {
        QStringList n;
        for (const Station &s : m_state->radio())
            n << s.name;
        return n;
    }
    int fetches() const { return m_mirror.requests().size() + m_files.requests().size(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    HttpServer m_mirror;
    HttpServer m_files;
    bool m_mirrorUp = true;
    radio::Directory m_saved;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppState> m_state;
};

const QList<Station> kCached{{u"Cached A"_s, u"http://c/a"_s, {}, {}, {}, u"Рок"_s},
                             {u"Cached B"_s, u"http://c/b"_s, {}, {}, {}, u"Разное"_s}};

} // namespace

// A new store names no sources. The load still counts as done: radioLoaded turns true with an
// empty list, and the error text tells the user what to do.
TEST_F(RadioState, NoSourcesAndTestOff)
{
    EXPECT_FALSE(m_state->radioLoaded());
    load();
    EXPECT_TRUE(m_state->radioLoaded());
    EXPECT_TRUE(m_state->radio().isEmpty());
    EXPECT_EQ(m_state->radioErr(), u"Радиостанций нет. Включите тестовый плейлист или добавьте свой в Настройках."_s);
    EXPECT_FALSE(m_state->radioLoading());
    EXPECT_EQ(fetches(), 0);
}

// The cache is fresh for exactly one week after "radio_time"; a stale one is shown at once and
// then replaced, and force skips it.
TEST_F(RadioState, CacheFreshness)
{
    struct C {
        const char *what;
        qint64 age;
        bool force;
        bool refreshed;
    };
    // The limit is tested on both sides. An age of 604,799 s stores the time 1,799,395,201 and the
    // cache is used; at 604,800 s, stored as 1,799,395,200, it is fetched anew. The third cache is
    // 10 s old, so force alone explains its refresh.
    for (const C &c : {C{"fresh", kWeek - 1, false, false}, C{"a week old", kWeek, false, true},
                       C{"fresh but forced", 10, true, true}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        m_store->set(u"radio_sources"_s, Json::array({toStd(m_files.url(u"/own.m3u"_s))}));
        cache(kCached, kNow - c.age);
        QFuture<void> f = m_state->loadRadio(c.force);
        // The cached list is visible at once unless the load was forced.
        EXPECT_EQ(m_state->radioLoaded(), !c.force);
        testutil::await(f, 20s);
        EXPECT_FALSE(m_state->radioLoading());
        if (!c.refreshed) {
            EXPECT_EQ(m_state->radio(), kCached);
            EXPECT_EQ(fetches(), 0);
            // Using the cache must not renew its time, or a list read often would never grow
            // stale.
            EXPECT_EQ(m_store->getInt(u"radio_time"_s), kNow - c.age);
            continue;
        }
        EXPECT_EQ(names(), (QStringList{u"Own"_s, u"Dir One"_s}));
        EXPECT_EQ(m_state->radioErr(), QString());
        EXPECT_EQ(m_store->getInt(u"radio_time"_s), kNow);
        // The test does not count on the file being on disk when the load ends, so it polls for a
        // fetched address. Without the wait it could parse the old list.
        ASSERT_TRUE(testutil::waitFor(
            [&] { return m_store->readFile(u"radio.json"_s).value_or(QString()).contains(u"http://own/1"_s); }));
        const Json written = Json::parse(m_store->readFile(u"radio.json"_s)->toStdString());
        ASSERT_TRUE(written.is_array());
        EXPECT_EQ(Station::fromJson(written[0]), m_state->radio()[0]);
    }
}

TEST_F(RadioState, RefreshOutcomes)
{
    struct C {
        const char *what;
        QStringList sources;
        bool testOn;
        bool mirrorUp;
        bool withCache;
        QStringList want;
        // Empty when no error is expected. A failed source is named when other stations loaded;
        // with nothing to show, the general text takes its place.
        QString err;
    };
    const QString own = m_files.url(u"/own.m3u"_s), gone = m_files.url(u"/gone.m3u"_s),
                  empty = m_files.url(u"/empty.m3u"_s);
    // The blank source in the second row is not reported as failed, so the error names just the
    // 404 playlist. The fourth row pairs a 404 with a playlist that loads but holds no stations;
    // together they count as finding nothing.
    const std::vector<C> cases{
        {"test directory joined with own playlist, de-duplicated",
         {own},
         true,
         true,
         false,
         {u"Dir One"_s, u"Dir Two"_s, u"Own"_s},
         {}},
        {"failed own source listed when something loaded",
         {gone, u"  "_s, own},
         false,
         true,
         false,
         {u"Own"_s, u"Dir One"_s},
         u"Не загрузились: "_s + gone},
        {"failed test directory is never listed", {own}, true, false, false, {u"Own"_s, u"Dir One"_s}, {}},
        {"nothing at all and nothing shown",
         {gone, empty},
         false,
         true,
         false,
         {},
         u"Радио не загрузилось. Проверьте интернет."_s},
        {"nothing found keeps the older list without an error",
         {gone},
         false,
         true,
         true,
         {u"Cached A"_s, u"Cached B"_s},
         {}},
        {"directory source in the user's list",
         {u"radio-browser:"_s},
         false,
         true,
         false,
         {u"Dir One"_s, u"Dir Two"_s},
         {}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        m_mirrorUp = c.mirrorUp;
        m_store->set(u"test_on"_s, c.testOn);
        m_store->set(u"radio_sources"_s, toJson(c.sources));
        if (c.withCache)
            cache(kCached, kNow - 2 * kWeek);
        load();
        EXPECT_TRUE(m_state->radioLoaded());
        EXPECT_EQ(names(), c.want);
        EXPECT_EQ(m_state->radioErr(), c.err);
        // The time exists if the cache helper wrote it or if stations were found. A load that
        // finds nothing must not set it, or the empty result would pass as fresh for a week.
        EXPECT_EQ(m_store->getIntOrNull(u"radio_time"_s).has_value(), c.withCache || !c.want.isEmpty());
    }
}

TEST_F(RadioState, OneLoadAtATimeAndCorruptCache)
{
    m_store->set(u"radio_sources"_s, Json::array({toStd(m_files.url(u"/own.m3u"_s))}));
    writeFileAtomic(m_dir->filePath(u"radio.json"_s), "{not json");
    // A current time, so age gives no reason to fetch; the unreadable file alone does.
    m_store->set(u"radio_time"_s, kNow);
    QSignalSpy changed(m_state.get(), &AppState::changed);
    QFuture<void> first = m_state->loadRadio();
    EXPECT_TRUE(m_state->radioLoading());
    EXPECT_FALSE(m_state->radioLoaded()); // the corrupt cache was ignored
    // Even a forced call starts nothing while a load runs: it returns a finished future, and the
    // single playlist request counted below confirms it.
    QFuture<void> second = m_state->loadRadio(true);
    EXPECT_TRUE(second.isFinished());
    testutil::await(first, 20s);
    EXPECT_EQ(m_files.requests().size(), 1);
    EXPECT_EQ(names(), (QStringList{u"Own"_s, u"Dir One"_s}));
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(m_state->radioLoading());
}

// A cache written before lists were held to network addresses may hold others.
TEST_F(RadioState, CachedStationsAreHeldToNetworkAddresses)
{
    m_store->set(u"radio_sources"_s, Json::array({toStd(m_files.url(u"/own.m3u"_s))}));
    const Station filter{u"Filter"_s, u"av://lavfi:sine"_s, {}, {}, {}};
    const Station file{u"File"_s, u"file:///etc/passwd"_s, {}, {}, {}};
    // Unwanted entries sit before and between the good ones, to show that they are dropped singly
    // and the rest keep their order. At age zero the cache is fresh, so the filtering happens on
    // reading it, without a fetch.
    cache({filter, kCached[0], file, kCached[1]}, kNow);
    load();
    EXPECT_EQ(m_state->radio(), kCached);
    EXPECT_EQ(fetches(), 0);
}

// Views learn of radioLoading only through `changed`: on every way through a load, both the start
// and the end are announced, and each announcement shows the flag as it then is.
TEST_F(RadioState, StartAndEndOfALoadAreAnnounced)
{
    struct C {
        const char *what;
        bool withSources;
        qint64 cacheAge; // -1: no cache
    };
    for (const C &c : {C{"no sources", false, -1}, C{"fresh cache", true, 10}, C{"refresh", true, -1},
                       C{"stale cache, then refresh", true, 2 * kWeek}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.withSources)
            m_store->set(u"radio_sources"_s, Json::array({toStd(m_files.url(u"/own.m3u"_s))}));
        if (c.cacheAge >= 0)
            cache(kCached, kNow - c.cacheAge);
        QSignalSpy changed(m_state.get(), &AppState::changed);
        QList<bool> shown;
        // Samples the flag during each signal, because after the await just its last value could
        // be seen.
        QObject::connect(m_state.get(), &AppState::changed, [&] { shown << m_state->radioLoading(); });
        QFuture<void> f = m_state->loadRadio();
        // Checked before the await, so loadRadio has to announce the start before it returns. It
        // also keeps shown.first() off an empty list.
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_TRUE(shown.first()) << "the start of the load was not announced";
        testutil::await(f, 20s);
        EXPECT_FALSE(m_state->radioLoading());
        EXPECT_FALSE(shown.last()) << "the end of the load was not announced";
        EXPECT_EQ(changed.count(), shown.size());
    }
}

// Tests folder lookup with HOME and USERPROFILE cleared, so the home of whoever runs the tests has
// no effect. An unset variable is remembered as nullopt, apart from an empty one, so that TearDown
// can tell them apart.
class MediaDirs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *v : {"HOME", "USERPROFILE"}) {
            m_env.push_back({v, qEnvironmentVariableIsSet(v) ? std::optional(qgetenv(v)) : std::nullopt});
            qunsetenv(v);
        }
        m_store = std::make_unique<Store>(m_data.path());
        m_store->load();
        m_state = std::make_unique<AppState>(m_store.get());
    }
    void TearDown() override
    {
        for (const auto &[name, value] : m_env) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    QTemporaryDir m_data, m_home;
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_env;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppState> m_state;
};

// HOME wins over USERPROFILE, and with neither set the root is the current folder. One state
// answers all three times, so the roots are not fixed when it is built.
TEST_F(MediaDirs, Roots)
{
    EXPECT_EQ(m_state->storageRoots(), QStringList{u"."_s});
    qputenv("USERPROFILE", "C:\\Users\\u");
    EXPECT_EQ(m_state->storageRoots(), QStringList{u"C:\\Users\\u"_s});
    qputenv("HOME", m_home.path().toUtf8());
    EXPECT_EQ(m_state->storageRoots(), QStringList{m_home.path()});
}

TEST_F(MediaDirs, DefaultAndChosenFolders)
{
    qputenv("HOME", m_home.path().toUtf8());
    const QString h = m_home.path();
    // Nothing of the default names: nothing to scan, so the scan finds nothing.
    EXPECT_TRUE(m_state->musicDirs().isEmpty());
    local_media::MusicCache cache;
    EXPECT_TRUE(local_media::scanMusic(m_state->musicDirs(), cache).isEmpty());

    for (const char *d : {"Downloads", "Музыка", "Music", "DCIM", "Видео", "Other"})
        QDir(h).mkpath(QString::fromUtf8(d));
    QFile(h + u"/Movies"_s).open(QIODevice::WriteOnly); // a file of that name is no folder
    // The order follows neither creation nor the alphabet: Downloads was made first yet comes last
    // here. It serves both lists, while Other is not a default name and appears in neither.
    EXPECT_EQ(m_state->musicDirs(), (QStringList{h + u"/Music"_s, h + u"/Музыка"_s, h + u"/Downloads"_s}));
    EXPECT_EQ(m_state->videoDirs(), (QStringList{h + u"/Видео"_s, h + u"/Downloads"_s, h + u"/DCIM"_s}));

    // A chosen list replaces the defaults whole, and music and video are set apart: the three
    // video folders stay until mv_dirs is set too.
    m_store->set(u"mu_dirs"_s, Json::array({"/x", "/y"}));
    EXPECT_EQ(m_state->musicDirs(), (QStringList{u"/x"_s, u"/y"_s}));
    EXPECT_EQ(m_state->videoDirs().size(), 3);
    m_store->set(u"mv_dirs"_s, Json::array({"/v"}));
    EXPECT_EQ(m_state->videoDirs(), QStringList{u"/v"_s});
}
