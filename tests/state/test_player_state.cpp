// What the player changes in the state: favourites, the recent list with the last channel, a
// dead channel coming back, and the request to pause the music.

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "state/app_state.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;

namespace {

// The name also ends the address, so channels with different names differ in address as well.
Channel named(const QString &name)
{
    Channel ch;
    ch.name = name;
    ch.urls = {u"http://127.0.0.1/"_s + name};
    return ch;
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out << QString::fromUtf8(n);
    return out;
}

// The settings as written to disk, once every pending write has finished.
Json savedSettings(Store &store)
{
    testutil::await(store.save());
    QFile f(store.dataDir() + u"/settings.json"_s);
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    return Json::parse(f.readAll().toStdString());
}

// Each case makes its own, so nothing stored carries over. The store must outlive the state that
// points to it, and the directory must outlive the store; the member order gives both.
struct Fixture {
    QTemporaryDir dir;
    Store store{dir.path()};
    AppState state{&store};
    Fixture() { store.load(); }
    ~Fixture()
    {
        // Runs before the members are destroyed, so a save still under way finds its directory in
        // place.
        testutil::waitFor([&] { return !store.saving(); });
    }
};

} // namespace

TEST(PlayerState, ToggleFavourite)
{
    struct Case {
        const char *what;
        QStringList before;
        QStringList presses; // channel names, in order
        QStringList after;
    };
    // In the third case the first press takes C out, leaving A, B, and the second puts it back in
    // front: C, A, B. For a channel that was no favourite the two presses go the other way round,
    // in and out, and the list ends as it began.
    const Case cases[] = {
        {"a new favourite goes in front", names({"A", "B"}), names({"C"}), names({"C", "A", "B"})},
        {"a favourite is removed", names({"A", "B", "C"}), names({"B"}), names({"A", "C"})},
        {"twice on a favourite moves it to the front", names({"A", "B", "C"}), names({"C", "C"}),
         names({"C", "A", "B"})},
        {"twice on another leaves the list as it was", names({"A", "B"}), names({"C", "C"}), names({"A", "B"})},
        {"the first favourite", {}, names({"A"}), names({"A"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // Seeded through the store after the state was built, so the toggles have to work from the
        // stored list.
        f.store.set(keys::favorites, toJson(c.before));
        QSignalSpy favorites(&f.state, &AppState::favoritesChanged);
        QSignalSpy recent(&f.state, &AppState::recentChanged);
        for (const QString &name : c.presses)
            f.state.toggleFav(named(name));
        EXPECT_EQ(f.state.favorites(), c.after);
        // One signal per press, also when two presses cancel out.
        EXPECT_EQ(favorites.count(), c.presses.size());
        EXPECT_EQ(recent.count(), 0);
        // The key is spelled out instead of taken from the constants, so renaming a stored key,
        // which would lose users' lists, shows up here.
        EXPECT_EQ(savedSettings(f.store)["favorites"], toJson(c.after));
        EXPECT_EQ(f.state.isFav(named(c.presses.last())), c.after.contains(c.presses.last()));
    }
}

TEST(PlayerState, AddRecent)
{
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << u"C%1"_s.arg(i);
    struct Case {
        const char *what;
        QStringList before;
        QString lastBefore;
        QString channel;
        QStringList after;
        int notices;
    };
    // The list holds twelve names: New followed by C1 to C11 makes twelve, and C12 is gone. A call
    // is silent only when the channel is both in front and the last channel; with A in front but B
    // stored as last, the state still writes and signals once.
    const Case cases[] = {
        {"the first channel", {}, {}, u"A"_s, names({"A"}), 1},
        {"a new channel goes in front", names({"A", "B"}), u"A"_s, u"C"_s, names({"C", "A", "B"}), 1},
        {"a channel seen before moves to the front", names({"A", "B", "C"}), u"A"_s, u"C"_s, names({"C", "A", "B"}), 1},
        {"the thirteenth name falls off", twelve, u"C1"_s, u"New"_s, QStringList{u"New"_s} + twelve.mid(0, 11), 1},
        {"the same channel again changes nothing", names({"A", "B"}), u"A"_s, u"A"_s, names({"A", "B"}), 0},
        {"in front but not the last channel: stored again", names({"A", "B"}), u"B"_s, u"A"_s, names({"A", "B"}), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.store.put(keys::recent, toJson(c.before));
        f.store.set(keys::lastChannel, toStd(c.lastBefore));
        QSignalSpy recent(&f.state, &AppState::recentChanged);
        QSignalSpy favorites(&f.state, &AppState::favoritesChanged);
        f.state.addRecent(named(c.channel));
        EXPECT_EQ(f.state.recent(), c.after);
        // Checked in the silent case too, where the value must simply still be there.
        EXPECT_EQ(f.store.getText(keys::lastChannel), c.channel);
        EXPECT_EQ(recent.count(), c.notices);
        EXPECT_EQ(favorites.count(), 0);
        // Both reach the file in the same save.
        const Json saved = savedSettings(f.store);
        EXPECT_EQ(saved["recent"], toJson(c.after));
        EXPECT_EQ(saved["last_channel"], toStd(c.channel));
    }
}

TEST(PlayerState, ADeadChannelThatPlaysIsAliveWithOneRowSignal)
{
    Fixture f;
    QSignalSpy dead(&f.state, &AppState::channelDead);
    QSignalSpy alive(&f.state, &AppState::channelAlive);
    QSignalSpy changed(&f.state, &AppState::changed);
    QSignalSpy channels(&f.state, &AppState::channelsChanged);

    f.state.markAlive(u"A"_s); // not dead: nothing to say
    EXPECT_EQ(alive.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    f.state.markDead(u"A"_s);
    f.state.markDead(u"B"_s);
    ASSERT_TRUE(f.state.isDead(u"A"_s));
    // The second call finds A no longer dead and must stay silent, like the call at the start.
    f.state.markAlive(u"A"_s);
    f.state.markAlive(u"A"_s);
    EXPECT_FALSE(f.state.isDead(u"A"_s));
    EXPECT_TRUE(f.state.isDead(u"B"_s));
    // Asserted, not just expected, because the next line takes the first signal and needs one to
    // exist.
    ASSERT_EQ(alive.count(), 1);
    EXPECT_EQ(alive.first().first().toString(), u"A");
    EXPECT_EQ(dead.count(), 2);
    // Two deaths and one revival make three; the two calls on a living channel add nothing.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(channels.count(), 0) << "one row changed, not the list";
}

TEST(PlayerState, MusicPauseIsARequestNotAStateChange)
{
    Fixture f;
    QSignalSpy pause(&f.state, &AppState::musicPauseRequested);
    QSignalSpy changed(&f.state, &AppState::changed);
    // The state only passes the wish on: listeners of the general change signal must not be woken
    // by it.
    f.state.requestMusicPause();
    EXPECT_EQ(pause.count(), 1);
    EXPECT_EQ(changed.count(), 0);
}
