/*
 * Checks which work AppState starts by itself: at start-up, in the periodic check and from its
 * repeating timers. RecordingState logs the operations instead of running them, so the tests
 * compare the order or number of log entries while the sequence under test stays real. Settings
 * and ages come from a Store in a temporary folder, and Deps supplies the time or the timer
 * intervals where a test has to control them.
 */
#include <QDate>
#include <QElapsedTimer>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <vector>

#include "state/app_state.h"
#include "core/assets.h"
#include "core/store.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;
using vesko::AppState;
using vesko::Json;
using vesko::Store;

namespace {

QFuture<void> doneFuture()
{
    return QtFuture::makeReadyFuture();
}

// The real state with the work it starts replaced by a log, so that tests see which operations
// the start-up sequence and the periodic check start without any network work.
class RecordingState : public AppState
{
public:
    using AppState::AppState;

    QStringList log;
    bool realLoadChannels = false;
    std::shared_ptr<QPromise<void>> channelsGate; // holds loadChannels until the test opens it

    int count(const QString &op) const { return int(log.count(op)); }
    // The recorded updateLists and loadEpgNow do not touch these flags, so a test sets them to
    // pretend that a download is running.
    void setUpdating(bool on) { m_updating = on; }
    void setEpgLoading(bool on) { m_epgLoading = on; }

    QFuture<void> loadChannels() override
    {
        log << u"loadChannels"_s;
        if (realLoadChannels)
            return AppState::loadChannels();
        if (channelsGate)
            return channelsGate->future();
        return doneFuture();
    }
    QFuture<bool> updateLists() override
    {
        log << u"updateLists"_s;
        return QtFuture::makeReadyFuture(true);
    }
    QFuture<void> loadEpgNow() override { return record(u"loadEpgNow"_s); }
    QFuture<void> refreshNews() override { return record(u"refreshNews"_s); }
    QFuture<void> refreshWeather() override { return record(u"refreshWeather"_s); }
    QFuture<void> checkAlarm() override { return record(u"checkAlarm"_s); }
    QFuture<void> refreshTerms() override { return record(u"refreshTerms"_s); }
    QFuture<void> renewBulletin() override { return record(u"renewBulletin"_s); }

protected:
    QFuture<void> epgStart() override { return record(u"epgStart"_s); }
    void jfFromStore() override { log << u"jfFromStore"_s; }

private:
    QFuture<void> record(const QString &op)
    {
        log << op;
        return doneFuture();
    }
};

// Built in local time, because the check looks at the minute of the local hour; from a UTC time,
// zones with a half-hour offset would get another minute.
qint64 localAt(int minute)
{
    return QDateTime(QDate(2026, 5, 4), QTime(12, minute)).toSecsSinceEpoch();
}

// An empty optional means that the key is left out of the store, which is not the same as an age
// of zero.
struct TickCase {
    const char *name;
    qint64 autoUpdateH = 24;
    std::optional<qint64> lastUpdateAgo; // seconds before now; none: never updated
    bool testOn = false;
    // Only has to be non-empty: updateLists is replaced, so nothing is fetched from here.
    QStringList sources{u"http://127.0.0.1:9/a.m3u"_s};
    std::optional<qint64> epgAgo; // none: "epg_time" absent
    bool updating = false;
    bool epgLoading = false;
    int minute = 30;
    bool expectUpdate = false;
    bool expectEpg = false;
    bool expectWeather = false;
};

// Ages are in seconds, but autoUpdateH is in hours.
constexpr qint64 H = 3600;

TEST(AppStateTick, StartsOnlyDueWork)
{
    std::vector<TickCase> cases;
    // Each row starts with nothing due but the news: list and guide one hour old, minute 30. The
    // edit changes only what the row is about, so a started operation can be traced to it.
    auto add = [&](const char *name, auto edit) {
        TickCase c;
        c.name = name;
        c.lastUpdateAgo = 1 * H;
        c.epgAgo = 1 * H;
        edit(c);
        cases.push_back(c);
    };
    add("25 h since the update", [](TickCase &c) {
        c.lastUpdateAgo = 25 * H;
        c.expectUpdate = true;
    });
    add("23 h since the update", [](TickCase &c) { c.lastUpdateAgo = 23 * H; });
    add("exactly 24 h is not yet due", [](TickCase &c) { c.lastUpdateAgo = 24 * H; });
    // The limit is strict: an age of 86400 seconds is not above 24 h, 86401 is.
    add("24 h and a second", [](TickCase &c) {
        c.lastUpdateAgo = 24 * H + 1;
        c.expectUpdate = true;
    });
    add("never updated", [](TickCase &c) {
        c.lastUpdateAgo.reset();
        c.expectUpdate = true;
    });
    add("period of 2 h", [](TickCase &c) {
        c.autoUpdateH = 2;
        c.lastUpdateAgo = 3 * H;
        c.expectUpdate = true;
    });
    add("automatic updates off", [](TickCase &c) {
        c.autoUpdateH = 0;
        c.lastUpdateAgo = 1000 * H;
    });
    // This many hours times 3600 does not fit in a qint64, so a plain product would overflow. The
    // row expects no update although none was ever recorded.
    add("hand-edited huge period", [](TickCase &c) {
        c.autoUpdateH = std::numeric_limits<qint64>::max();
        c.lastUpdateAgo.reset();
    });
    add("no tv source", [](TickCase &c) {
        c.sources.clear();
        c.lastUpdateAgo = 1000 * H;
    });
    add("test playlist only", [](TickCase &c) {
        c.sources.clear();
        c.testOn = true;
        c.lastUpdateAgo = 25 * H;
        c.expectUpdate = true;
    });
    add("update already running", [](TickCase &c) {
        c.lastUpdateAgo = 25 * H;
        c.updating = true;
    });
    add("guide 11 h old", [](TickCase &c) { c.epgAgo = 11 * H; });
    // The guide is still fresh at 12 h and due by 13 h, so its limit differs from the 24 h of the
    // lists.
    add("guide 12 h old", [](TickCase &c) { c.epgAgo = 12 * H; });
    add("guide 13 h old", [](TickCase &c) {
        c.epgAgo = 13 * H;
        c.expectEpg = true;
    });
    add("guide never downloaded", [](TickCase &c) {
        c.epgAgo.reset();
        c.expectEpg = true;
    });
    add("guide download running", [](TickCase &c) {
        c.epgAgo = 13 * H;
        c.epgLoading = true;
    });
    // Weather is due in minutes 0 to 9 of the hour; the rows at 0, 9 and 10 mark both ends of that
    // window.
    add("first minutes of the hour", [](TickCase &c) {
        c.minute = 9;
        c.expectWeather = true;
    });
    add("top of the hour", [](TickCase &c) {
        c.minute = 0;
        c.expectWeather = true;
    });
    add("tenth minute", [](TickCase &c) { c.minute = 10; });

    for (const TickCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Store store(dir.path());
        store.load();
        // Ages become stored times against this one value: 25 h old is now - 90000. The state gets
        // the same value, so a slow run cannot shift a limit.
        const qint64 now = localAt(c.minute);
        store.put(u"auto_update_h"_s, c.autoUpdateH);
        store.put(u"test_on"_s, c.testOn);
        store.put(u"sources"_s, vesko::toJson(c.sources));
        if (c.lastUpdateAgo)
            store.put(u"last_update"_s, now - *c.lastUpdateAgo);
        if (c.epgAgo)
            store.put(u"epg_time"_s, now - *c.epgAgo);

        AppState::Deps timing;
        timing.nowSecs = [now] { return now; };
        RecordingState state(&store, timing);
        state.setUpdating(c.updating);
        state.setEpgLoading(c.epgLoading);

        state.tick();
        EXPECT_EQ(state.count(u"updateLists"_s), c.expectUpdate ? 1 : 0);
        EXPECT_EQ(state.count(u"loadEpgNow"_s), c.expectEpg ? 1 : 0);
        EXPECT_EQ(state.count(u"refreshWeather"_s), c.expectWeather ? 1 : 0);
        EXPECT_EQ(state.count(u"refreshNews"_s), 1);
        EXPECT_FALSE(store.saving()) << "the check must not write settings";
    }
}

TEST(AppStateInit, StartUpSequenceThenFirstCheck)
{
    struct Case {
        const char *name;
        bool loadFails;
    };
    for (const Case c : {Case{"cached list loaded", false}, Case{"cached list failed", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Store store(dir.path());
        store.load();
        AppState::Deps timing;
        // Long enough that the first check does not mix into the log compared below; the other
        // intervals keep their defaults, which are checked too.
        timing.firstTick = 150ms;
        RecordingState state(&store, timing);
        state.channelsGate = std::make_shared<QPromise<void>>();
        // Started but not finished, so init stays waiting on loadChannels until the test lets it
        // go.
        state.channelsGate->start();

        // Keeps the value of ready at the first notice only; empty means that no notice came. A
        // listener that reads the state on that notice must find it ready.
        std::optional<bool> readyAtFirstNotice;
        QObject::connect(&state, &AppState::changed, [&] {
            if (!readyAtFirstNotice)
                readyAtFirstNotice = state.ready();
        });

        QFuture<void> init = state.init();
        EXPECT_EQ(state.log, (QStringList{u"refreshTerms"_s, u"loadChannels"_s}));
        // The condition is never true, so the full 50 ms pass and a sequence that did not wait for
        // the channels would show itself.
        testutil::waitFor([] { return false; }, 50ms);
        EXPECT_FALSE(state.ready()) << "ready before the cached list finished loading";
        EXPECT_TRUE(state.timers().isEmpty());

        QElapsedTimer sinceReady;
        // The exception has to be set before finish. Both rows then expect the same result, since
        // a broken cache must not stop the start-up.
        if (c.loadFails)
            state.channelsGate->setException(std::make_exception_ptr(std::runtime_error("broken cache")));
        state.channelsGate->finish();
        ASSERT_TRUE(testutil::waitFor([&] { return init.isFinished(); }));
        sinceReady.start();
        EXPECT_TRUE(state.ready());
        EXPECT_EQ(readyAtFirstNotice, std::optional<bool>(true));
        EXPECT_EQ(state.log, (QStringList{u"refreshTerms"_s, u"loadChannels"_s, u"renewBulletin"_s, u"jfFromStore"_s,
                                          u"epgStart"_s, u"refreshWeather"_s, u"refreshNews"_s, u"checkAlarm"_s}));

        ASSERT_EQ(state.timers().size(), 3);
        EXPECT_EQ(state.timers()[0]->intervalAsDuration(), 15s);
        EXPECT_EQ(state.timers()[1]->intervalAsDuration(), 600s);
        EXPECT_EQ(state.timers()[2]->intervalAsDuration(), 45s);

        // The one-shot first check: it always refreshes the news.
        ASSERT_TRUE(testutil::waitFor([&] { return state.count(u"refreshNews"_s) == 2; }, 5s));
        // init accounts for one refresh and the repeating check is 600 s away, so the second came
        // from the one-shot. Its timer may start slightly before sinceReady does, hence 120 and
        // not the full 150.
        EXPECT_GE(sinceReady.elapsed(), 120);
        EXPECT_EQ(state.count(u"loadEpgNow"_s), 1) << "no guide yet, so the first check loads one";

        // init runs once.
        EXPECT_TRUE(state.init().isFinished());
        EXPECT_EQ(state.count(u"loadChannels"_s), 1);
    }
}

TEST(AppStateTimers, ClockCheckAndAlertsRepeat)
{
    QTemporaryDir dir;
    Store store(dir.path());
    store.load();
    std::atomic<qint64> now{localAt(30)};
    AppState::Deps timing;
    timing.clock = 40ms;
    timing.tick = 100ms;
    timing.firstTick = 30ms;
    timing.alarm = 60ms;
    timing.nowSecs = [&] { return now.load(); };
    RecordingState state(&store, timing);
    const QDateTime constructed = state.clock()->now();
    EXPECT_EQ(constructed.toSecsSinceEpoch(), localAt(30));
    EXPECT_EQ(state.alarmAt(), constructed);

    QSignalSpy clockSpy(state.clock(), &vesko::Clock::nowChanged);
    QSignalSpy stateSpy(&state, &AppState::changed);
    testutil::await(state.init());
    const int changesAfterInit = int(stateSpy.count());

    // Time moves on; the clock follows every period although nothing else changes.
    QDateTime last = state.clock()->now();
    int advances = 0;
    for (int i = 0; i < 4; ++i) {
        now += 15;
        // Counted after the time has moved, so the signal waited for is one sent with the new
        // time.
        const int before = int(clockSpy.count());
        ASSERT_TRUE(testutil::waitFor([&] { return clockSpy.count() > before; }, 2s));
        const QDateTime shown = state.clock()->now();
        EXPECT_EQ(shown.toSecsSinceEpoch(), now.load());
        if (shown > last)
            ++advances;
        last = shown;
    }
    EXPECT_EQ(advances, 4);
    EXPECT_EQ(int(stateSpy.count()), changesAfterInit) << "the clock must not notify the whole state";

    // init and the first check give one refresh each, so four need at least two runs of the
    // repeating timer.
    ASSERT_TRUE(testutil::waitFor([&] { return state.count(u"refreshNews"_s) >= 4; }, 3s))
        << "the periodic check does not repeat";
    ASSERT_TRUE(testutil::waitFor([&] { return state.count(u"checkAlarm"_s) >= 4; }, 3s))
        << "the alert check does not repeat";
}

TEST(AppStateInit, MissingCatalogueStillReachesReady)
{
    QTemporaryDir dir;
    QTemporaryDir emptyAssets;
    const QString savedRoot = vesko::assets::root();
    vesko::assets::setRoot(emptyAssets.path());
    ASSERT_FALSE(vesko::assets::readText(u"assets/channels_db.json"_s).has_value());

    Store store(dir.path());
    store.load();
    store.put(u"sources"_s, Json::array({"http://127.0.0.1:9/a.m3u"}));
    // The cached result of an earlier playlist update.
    testutil::await(store.writeFile(u"playlist_tv.m3u8"_s, u"#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:9/1\n"
                                                           "#EXTINF:-1,Two\nhttp://127.0.0.1:9/2\n"_s));
    RecordingState state(&store);
    // Only the channel loading becomes real; the other operations are still just logged.
    state.realLoadChannels = true;
    QSignalSpy spy(&state, &AppState::changed);
    testutil::await(state.init());
    // Put back before the checks, because a failed ASSERT returns from the test at once and would
    // leave the empty root for later tests.
    vesko::assets::setRoot(savedRoot);

    EXPECT_TRUE(state.ready());
    EXPECT_GE(spy.count(), 1);
    EXPECT_NE(state.channelDb(), nullptr);
    ASSERT_EQ(state.channels().size(), 2);
    EXPECT_EQ(state.channels()[0].name, u"One"_s);
    EXPECT_TRUE(state.byName().contains(u"Two"_s));
}

} // namespace
