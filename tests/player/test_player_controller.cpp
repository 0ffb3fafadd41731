// The player page's rules without any view: a scripted player, time moved by hand, the real
// state and settings store.

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/json.h"
#include "player/player_controller.h"
#include "player/player_keys.h"
#include "player/programme_list.h"
#include "shell/common.h"
#include "support/qt_print.h"
#include "support/wait_for.h"
#include "player_fakes.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using namespace playertest;
using player::Action;
using player::Mode;

namespace {

// Everything is derived from the name, so tests can spell the results out: "a" gives the progress
// key "jf:a" and, for a server item, the ids "id-a", "src-a" and "play-a".
Vod vod(const QString &name, bool server = false)
{
    Vod v;
    v.url = u"http://127.0.0.1:9/"_s + name + u".mkv"_s;
    v.title = name;
    v.key = u"jf:"_s + name;
    v.info = u"Серия · 2024"_s;
    if (server)
        v.server = ServerPlayback{u"id-"_s + name, u"DirectStream"_s, u"src-"_s + name, u"play-"_s + name};
    return v;
}

// The surroundings of one controller. The order of the members matters: the store needs the
// directory and the state needs the store, so they are built in that order and destroyed in
// reverse. The callbacks capture this, so a Rig has to stay where it was built.
struct Rig {
    QTemporaryDir dir;
    Store store{dir.path()};
    TestState state{&store};
    ManualTime time;
    // The controller owns the player; this pointer only watches it and turns null when the player
    // is destroyed, which is how tests see that closing released it.
    QPointer<FakePlayer> fake;
    int playersMade = 0;
    bool holdOpens = false; // new players keep their opens unanswered
    QList<bool> fullScreen;
    int musicPauses = 0;
    std::shared_ptr<RecordingReports> reports = std::make_shared<RecordingReports>();
    std::unique_ptr<PlayerController> ctl;
    QStringList toasts;

    Rig()
    {
        store.load();
        QObject::connect(&state, &AppState::musicPauseRequested, [this] { ++musicPauses; });
    }
    ~Rig()
    {
        // The controller goes first, while the state, the timers and the toast list it reaches are
        // still alive. Then a save in progress is waited for, because the temporary directory is
        // removed right after this body.
        ctl.reset();
        testutil::waitFor([&] { return !store.saving(); });
    }

    player::Deps deps()
    {
        player::Deps d;
        // The flag for held opens is copied when the player is made, so it must be set before the
        // page is opened. To hold the opens of a running player, set the flag on the player
        // itself.
        d.makePlayer = [this]() -> std::unique_ptr<media::Player> {
            auto p = std::make_unique<FakePlayer>();
            p->unknownRead = QString();
            p->holdOpens = holdOpens;
            fake = p.get();
            ++playersMade;
            return p;
        };
        // The controller's timers run on the manual clock, so watchdogs, waits and hiding boxes
        // move on only when a test advances the time.
        d.makeTimer = [this] { return time.make(); };
        d.setFullScreen = [this](bool on) { fullScreen.append(on); };
        d.reports = reports;
        return d;
    }
    PlayerController &make()
    {
        ctl = std::make_unique<PlayerController>(&state, deps());
        // Only non-empty texts are collected, so a message that runs out adds nothing and the list
        // holds the messages in the order they appeared.
        QObject::connect(ctl.get(), &PlayerController::toastChanged, [this] {
            if (!ctl->toastText().isEmpty())
                toasts.append(ctl->toastText());
        });
        return *ctl;
    }
    PlayerController &live(const QList<Channel> &channels, int index = 0)
    {
        // Events are drained after opening so that an answer to the open that is still queued
        // arrives before the test emits player signals; reports that come earlier do not count as
        // a start.
        make().openChannels(channels, index);
        drainEvents();
        return *ctl;
    }
    PlayerController &video(const QList<Vod> &videos, int index = 0)
    {
        make().openVideos(videos, index);
        drainEvents();
        return *ctl;
    }
    FakePlayer &player() { return *fake; }
    // The current video plays: duration known, position reported.
    void videoPlays(qint64 durationSecs, qint64 positionSecs)
    {
        // The player signals use milliseconds while the helpers and the stored progress use
        // seconds. The duration goes first, so it is known when the position arrives.
        emit fake->durationChanged(durationSecs * 1000);
        emit fake->positionChanged(positionSecs * 1000);
    }
    std::optional<qint64> stored(const QString &key) const
    {
        // Reads the settings store and not the controller, so a test sees what was really kept. A
        // missing key and a value that is not a number both count as no resume point.
        const Json &map = store.getMap(keys::progress);
        const auto it = map.find(toStd(key));
        if (it == map.end() || !it->is_number())
            return std::nullopt;
        return it->get<qint64>();
    }
    void storeProgress(const QString &key, qint64 secs)
    {
        // Changes a copy of the whole map and puts it back, so the points of other videos survive.
        // A value that is not an object is replaced by an empty one before the key is set.
        Json map = store.getMap(keys::progress);
        if (!map.is_object())
            map = Json::object();
        map[toStd(key)] = secs;
        store.set(keys::progress, map);
    }
};

QList<Channel> channels(int n)
{
    QList<Channel> out;
    for (int i = 0; i < n; ++i)
        out.append(channel(u"Ch%1"_s.arg(i)));
    return out;
}

} // namespace

// Follows one live page from entering to closing. Closing must leave full screen and destroy the
// player at once, without waiting for the controller's own destruction, and a second close must
// not switch full screen again.
TEST(PlayerController, EnteringSetsUpTheEngineThenOpens)
{
    Rig r;
    Channel ch = channel(u"A"_s);
    r.live({ch});
    ASSERT_TRUE(r.fake);
    EXPECT_EQ(r.fullScreen, QList<bool>{true});
    EXPECT_EQ(r.musicPauses, 1);
    // Both properties reach the engine before the first open, in this order.
    const QList<std::pair<QString, QString>> expected = {{u"network-timeout"_s, u"15"_s},
                                                         {u"demuxer-readahead-secs"_s, u"20"_s}};
    EXPECT_EQ(r.player().sets, expected);
    EXPECT_EQ(r.player().opens.size(), 1);
    EXPECT_EQ(player::engineConfig().bufferBytes, 48 * 1024 * 1024);
    EXPECT_TRUE(player::engineConfig().video);
    // Opening a live channel makes it the most recent one.
    EXPECT_EQ(r.state.recent(), QStringList{u"A"_s});
    EXPECT_EQ(r.store.getText(keys::lastChannel), u"A");
    EXPECT_TRUE(r.ctl->showSpinner());
    EXPECT_TRUE(r.ctl->infoVisible());

    QPointer<FakePlayer> player = r.fake;
    r.ctl->close();
    EXPECT_EQ(r.fullScreen, (QList<bool>{true, false}));
    EXPECT_TRUE(player.isNull()) << "the player outlived the page";
    r.ctl->close();
    EXPECT_EQ(r.fullScreen.size(), 2);
}

// A channel's own agent replaces the default one, while a missing referer means that the header is
// absent and not sent blank. An empty text has to behave like a missing one in both places.
TEST(PlayerController, LiveHeadersPerChannel)
{
    struct Case {
        const char *what;
        std::optional<QString> agent;
        std::optional<QString> referer;
        QString expectAgent;
        std::optional<QString> expectReferer;
    };
    const Case cases[] = {
        {"nothing given", std::nullopt, std::nullopt, u"VLC/3.0.20 LibVLC/3.0.20"_s, std::nullopt},
        {"an agent of its own", u"Kodi/20"_s, std::nullopt, u"Kodi/20"_s, std::nullopt},
        {"a referer", std::nullopt, u"http://site.example/"_s, u"VLC/3.0.20 LibVLC/3.0.20"_s,
         u"http://site.example/"_s},
        {"both", u"Mozilla/5.0"_s, u"http://r.example/"_s, u"Mozilla/5.0"_s, u"http://r.example/"_s},
        {"empty texts count as none", u""_s, u""_s, u"VLC/3.0.20 LibVLC/3.0.20"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        Channel ch = channel(u"A"_s);
        ch.userAgent = c.agent;
        ch.referer = c.referer;
        r.live({ch});
        EXPECT_EQ(r.player().lastUrl(), ch.urls.first());
        EXPECT_EQ(r.player().header(u"User-Agent"_s), c.expectAgent);
        EXPECT_EQ(r.player().hasHeader(u"Referer"_s), c.expectReferer.has_value());
        if (c.expectReferer) {
            EXPECT_EQ(r.player().header(u"Referer"_s), *c.expectReferer);
        }
    }
}

// Each address of one channel either fails in its own way or plays.
TEST(PlayerController, FallbackAddresses)
{
    // Error is a reported failure, Silence is an address that reports nothing until the watchdog
    // fires, Plays is a normal start, and PicturePlays is a start known only from the picture's
    // width.
    enum Outcome { Error, Silence, Plays, PicturePlays };
    struct Case {
        const char *what;
        QStringList urls;
        QList<Outcome> outcomes; // for each address that reaches the player, in order
        QStringList toasts;
        bool dead;
        int opens;
    };
    const QString a = u"http://127.0.0.1:9/a"_s, b = u"http://127.0.0.1:9/b"_s, c = u"http://127.0.0.1:9/c"_s;
    // An address that is a file path is passed over before it reaches the player, but it still
    // counts in the message. With a file path and b, the toast says 2 of 2 although the player
    // sees a single open; with a file path alone, the channel is dead after no opens, so there is
    // no outcome to play out.
    const Case cases[] = {
        {"third of three plays",
         {a, b, c},
         {Error, Error, Plays},
         {u"Пробую запасной адрес (2 из 3)"_s, u"Пробую запасной адрес (3 из 3)"_s},
         false,
         3},
        {"silence counts as a failure",
         {a, b},
         {Silence, PicturePlays},
         {u"Пробую запасной адрес (2 из 2)"_s},
         false,
         2},
        {"all fail",
         {a, b, c},
         {Error, Silence, Error},
         {u"Пробую запасной адрес (2 из 3)"_s, u"Пробую запасной адрес (3 из 3)"_s},
         true,
         3},
        {"a file path is never opened",
         {u"/etc/passwd"_s, b},
         {Plays},
         {u"Пробую запасной адрес (2 из 2)"_s},
         false,
         1},
        {"only a file path", {u"file:///etc/passwd"_s}, {}, {}, true, 0},
        {"the first plays", {a, b}, {Plays}, {}, false, 1},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        Rig r;
        QSignalSpy dead(&r.state, &AppState::channelDead);
        auto &ctl = r.live({channel(u"A"_s, cs.urls)});
        for (Outcome o : cs.outcomes) {
            switch (o) {
            case Error:
                emit r.player().errorOccurred(u"loading failed"_s);
                break;
            case Silence:
                // The limit is 20 seconds exactly: one millisecond earlier the channel must not
                // have failed, and the last millisecond sets the watchdog off.
                r.time.advance(19'999ms);
                ASSERT_FALSE(ctl.failed());
                r.time.advance(1ms);
                break;
            case Plays:
                r.player().plays();
                break;
            case PicturePlays:
                emit r.player().videoWidthChanged(1280);
                break;
            }
            // A failure makes the controller open the next address. That open has to be accepted
            // before the next outcome is emitted, or its reports would be ignored as belonging to
            // the previous address.
            drainEvents();
        }
        EXPECT_EQ(r.toasts, cs.toasts);
        EXPECT_EQ(r.player().opens.size(), cs.opens);
        EXPECT_EQ(r.state.isDead(u"A"_s), cs.dead);
        EXPECT_EQ(ctl.failed(), cs.dead);
        EXPECT_EQ(ctl.started(), !cs.dead);
        EXPECT_EQ(dead.count(), cs.dead ? 1 : 0);
        EXPECT_EQ(ctl.error(), cs.dead ? u"Канал сейчас не работает.\n▲ ▼ — другой канал"_s : QString());
        EXPECT_EQ(ctl.showSpinner(), false);
        // Later errors of a playing or given-up channel change nothing.
        const int opens = int(r.player().opens.size());
        // Thirty seconds is longer than the watchdog's twenty, so a watchdog left running after a
        // start or after giving up would show here as another open or message.
        emit r.player().errorOccurred(u"late"_s);
        r.time.advance(30s);
        EXPECT_EQ(r.player().opens.size(), opens);
        EXPECT_EQ(r.toasts, cs.toasts);
    }
}

// A dead mark does not stop a channel from being opened directly; it matters when zapping looks
// for the next one. Once playback starts the mark is removed and the signal is sent once.
TEST(PlayerController, ADeadChannelThatPlaysIsAliveAgain)
{
    Rig r;
    r.state.markDead(u"A"_s);
    QSignalSpy alive(&r.state, &AppState::channelAlive);
    r.live({channel(u"A"_s), channel(u"B"_s)});
    r.player().plays();
    EXPECT_FALSE(r.state.isDead(u"A"_s));
    EXPECT_EQ(alive.count(), 1);
}

// The times add up as follows: A opens at 0 s and its watchdog is due at 20 s. The zap comes at 15
// s, so at 21 s nothing may have happened to B. B's own watchdog is due at 35 s, which is 15 + 6 +
// 14, and then moves it to its second address.
TEST(PlayerController, AnOldWatchdogDoesNothingAfterAZap)
{
    Rig r;
    auto &ctl = r.live({channel(u"A"_s, {u"http://127.0.0.1:9/a1"_s, u"http://127.0.0.1:9/a2"_s}),
                        channel(u"B"_s, {u"http://127.0.0.1:9/b1"_s, u"http://127.0.0.1:9/b2"_s})});
    r.time.advance(15s);
    EXPECT_TRUE(ctl.key(Qt::Key_Down, false));
    drainEvents();
    ASSERT_EQ(r.player().lastUrl(), u"http://127.0.0.1:9/b1");
    // A's watchdog would have fired now.
    r.time.advance(6s);
    EXPECT_EQ(r.player().lastUrl(), u"http://127.0.0.1:9/b1");
    EXPECT_EQ(ctl.urlIndex(), 0);
    EXPECT_TRUE(r.toasts.isEmpty());
    EXPECT_FALSE(r.state.isDead(u"A"_s));
    // B's own watchdog still works.
    r.time.advance(14s);
    EXPECT_EQ(r.player().lastUrl(), u"http://127.0.0.1:9/b2");
    EXPECT_EQ(r.toasts, QStringList{u"Пробую запасной адрес (2 из 2)"_s});
}

// Both channels share one player, so a late report of the old stream looks just like one of the
// new stream. The open is held to create that gap: neither a position nor a picture width counts
// before it is accepted, and acceptance alone is not a start either. Only the report after it is.
TEST(PlayerController, PositionsOfThePreviousItemAreNotAStart)
{
    Rig r;
    auto &ctl = r.live(channels(2));
    r.player().holdOpens = true;
    ctl.switchChannel(+1);
    // The old channel's last report arrives before the player accepted the new address.
    r.player().plays(90'000);
    emit r.player().videoWidthChanged(720);
    EXPECT_FALSE(ctl.started());
    r.player().heldOpens.last()->finish();
    drainEvents();
    EXPECT_FALSE(ctl.started());
    r.player().plays(500);
    EXPECT_TRUE(ctl.started());
}

TEST(PlayerKeys, TheMapAsATable)
{
    struct Case {
        Mode mode;
        int key;
        bool repeat;
        std::optional<Action> action;
    };
    // Swallow and no action differ: a swallowed key is handled without effect, while a key without
    // an action is left unhandled. Holding Up or Down in live mode must not race through the
    // channels, but the channel and page keys do repeat. In a video, holding Left or Right turns a
    // 10 second step into a 30 second one.
    const Case cases[] = {
        {Mode::Live, Qt::Key_Down, false, Action::NextChannel},
        {Mode::Live, Qt::Key_Down, true, Action::Swallow},
        {Mode::Live, Qt::Key_Up, false, Action::PreviousChannel},
        {Mode::Live, Qt::Key_Up, true, Action::Swallow},
        {Mode::Live, Qt::Key_ChannelDown, true, Action::NextChannel},
        {Mode::Live, Qt::Key_ChannelUp, true, Action::PreviousChannel},
        {Mode::Live, Qt::Key_PageDown, false, Action::NextChannel},
        {Mode::Live, Qt::Key_PageUp, true, Action::PreviousChannel},
        {Mode::Live, Qt::Key_MediaTogglePlayPause, false, Action::TogglePause},
        {Mode::Live, Qt::Key_Space, false, Action::TogglePause},
        {Mode::Live, Qt::Key_Return, false, Action::OpenPanel},
        {Mode::Live, Qt::Key_Enter, false, Action::OpenPanel},
        {Mode::Live, Qt::Key_Select, false, Action::OpenPanel},
        {Mode::Live, Qt::Key_Left, false, Action::OpenPanel},
        {Mode::Live, Qt::Key_Right, true, Action::OpenPanel},
        {Mode::Live, Qt::Key_Menu, false, Action::OpenPanel},
        {Mode::Live, Qt::Key_MediaNext, false, std::nullopt},
        {Mode::Live, Qt::Key_Escape, false, std::nullopt},
        {Mode::Live, Qt::Key_A, false, std::nullopt},
        {Mode::Video, Qt::Key_PageUp, false, Action::Swallow},
        {Mode::Video, Qt::Key_ChannelDown, true, Action::Swallow},
        {Mode::Video, Qt::Key_Return, false, Action::TogglePause},
        {Mode::Video, Qt::Key_Select, false, Action::TogglePause},
        {Mode::Video, Qt::Key_Space, false, Action::TogglePause},
        {Mode::Video, Qt::Key_MediaTogglePlayPause, false, Action::TogglePause},
        {Mode::Video, Qt::Key_Left, false, Action::SeekBack10},
        {Mode::Video, Qt::Key_Left, true, Action::SeekBack30},
        {Mode::Video, Qt::Key_AudioRewind, true, Action::SeekBack30},
        {Mode::Video, Qt::Key_Right, false, Action::SeekForward10},
        {Mode::Video, Qt::Key_AudioForward, false, Action::SeekForward10},
        {Mode::Video, Qt::Key_Right, true, Action::SeekForward30},
        {Mode::Video, Qt::Key_Up, false, Action::ShowInfo},
        {Mode::Video, Qt::Key_Down, true, Action::ShowInfo},
        {Mode::Video, Qt::Key_MediaNext, false, Action::NextVideo},
        {Mode::Video, Qt::Key_Menu, false, std::nullopt},
        {Mode::Video, Qt::Key_Back, false, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = player::actionFor(c.mode, c.key, c.repeat);
        EXPECT_EQ(got.has_value(), c.action.has_value()) << std::hex << c.key << " repeat " << c.repeat;
        if (got && c.action) {
            EXPECT_EQ(int(*got), int(*c.action)) << std::hex << c.key << " repeat " << c.repeat;
        }
    }
}

// Compares each pair of rules once. The same key may appear twice in one mode if one rule is for a
// first press and the other for a repeat, as with Left in a video; if both could match the same
// press, the table would not settle which action is meant.
TEST(PlayerKeys, NoKeyIsMappedTwice)
{
    const QList<player::KeyRule> &rules = player::keyRules();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        for (qsizetype j = i + 1; j < rules.size(); ++j) {
            const auto &a = rules[i];
            const auto &b = rules[j];
            const bool overlapRepeat =
                a.repeat == player::Repeat::Any || b.repeat == player::Repeat::Any || a.repeat == b.repeat;
            EXPECT_FALSE(a.mode == b.mode && a.key == b.key && overlapRepeat)
                << "rules " << i << " and " << j << " map key " << std::hex << a.key << " twice";
        }
    }
}

// Keys on a running page: what they do to the channel, the panel, the position and the player.
TEST(PlayerController, KeysOnTheRunningPage)
{
    struct Case {
        const char *what;
        bool video;
        int start;
        bool panelOpen;
        int key;
        bool repeat;
        bool handled;
        int index; // afterwards
        int opens; // new opens
        int toggles;
        bool panel; // afterwards
        QList<qint64> seeks;
    };
    // Live cases run on four channels, so Up from 0 wraps to 3 and Down from 3 to 0. Video cases
    // run on three videos, which do not wrap: next track on index 2 is not handled. Videos stand
    // at 600 of 1200 seconds, so Left gives 590'000 ms and held Left 570'000.
    const Case cases[] = {
        {"Down zaps", false, 1, false, Qt::Key_Down, false, true, 2, 1, 0, false, {}},
        {"held Down is swallowed", false, 1, false, Qt::Key_Down, true, true, 1, 0, 0, false, {}},
        {"held Channel Down zaps", false, 1, false, Qt::Key_ChannelDown, true, true, 2, 1, 0, false, {}},
        {"Up wraps to the last", false, 0, false, Qt::Key_Up, false, true, 3, 1, 0, false, {}},
        {"Page Down wraps to the first", false, 3, false, Qt::Key_PageDown, false, true, 0, 1, 0, false, {}},
        {"Space pauses live TV", false, 1, false, Qt::Key_Space, false, true, 1, 0, 1, false, {}},
        {"OK opens the panel", false, 1, false, Qt::Key_Return, false, true, 1, 0, 0, true, {}},
        {"Right opens the panel", false, 1, false, Qt::Key_Right, false, true, 1, 0, 0, true, {}},
        {"keys are not handled with the panel open", false, 1, true, Qt::Key_Down, false, false, 1, 0, 0, true, {}},
        {"an unknown key", false, 1, false, Qt::Key_A, false, false, 1, 0, 0, false, {}},
        {"OK pauses a video", true, 0, false, Qt::Key_Return, false, true, 0, 0, 1, false, {}},
        {"Left seeks back 10 s", true, 0, false, Qt::Key_Left, false, true, 0, 0, 0, false, {590'000}},
        {"held Left seeks back 30 s", true, 0, false, Qt::Key_Left, true, true, 0, 0, 0, false, {570'000}},
        {"held fast forward 30 s", true, 0, false, Qt::Key_AudioForward, true, true, 0, 0, 0, false, {630'000}},
        {"Page Down does nothing in a video", true, 0, false, Qt::Key_PageDown, false, true, 0, 0, 0, false, {}},
        {"next track", true, 0, false, Qt::Key_MediaNext, false, true, 1, 1, 0, false, {}},
        {"next track on the last video does nothing",
         true,
         2,
         false,
         Qt::Key_MediaNext,
         false,
         false,
         2,
         0,
         0,
         false,
         {}},
        {"the panel never opens in a video", true, 0, false, Qt::Key_Menu, false, false, 0, 0, 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        PlayerController &ctl =
            c.video ? r.video({vod(u"a"_s), vod(u"b"_s), vod(u"c"_s)}, c.start) : r.live(channels(4), c.start);
        if (c.video)
            r.videoPlays(1200, 600);
        if (c.panelOpen)
            ctl.openPanel();
        // Opening the page has already used one open, so opens are counted from here. Pause
        // toggles and seeks are compared as totals, which also shows that the setup caused none.
        const qsizetype opens = r.player().opens.size();
        EXPECT_EQ(ctl.key(c.key, c.repeat), c.handled);
        drainEvents();
        EXPECT_EQ(ctl.index(), c.index);
        EXPECT_EQ(r.player().opens.size() - opens, c.opens);
        EXPECT_EQ(r.player().toggles, c.toggles);
        EXPECT_EQ(ctl.panelOpen(), c.panel);
        EXPECT_EQ(r.player().seeks, c.seeks);
    }
}

// The search goes round the list in the direction of the step until it meets a channel that is not
// dead. From 1 backwards with 0 and 3 dead it passes both and stops at 2. If no other is alive it
// comes back to the current channel and opens that again.
TEST(PlayerController, ZappingSkipsDeadChannels)
{
    struct Case {
        const char *what;
        QStringList dead;
        int start;
        int step;
        int index;
    };
    const Case cases[] = {
        {"over one dead channel", {u"Ch1"_s}, 0, +1, 2},
        {"backwards over two, wrapping", {u"Ch0"_s, u"Ch3"_s}, 1, -1, 2},
        {"all others dead: the current one again", {u"Ch0"_s, u"Ch2"_s, u"Ch3"_s}, 1, +1, 1},
        {"all dead: the current one again", {u"Ch0"_s, u"Ch1"_s, u"Ch2"_s, u"Ch3"_s}, 2, -1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        auto &ctl = r.live(channels(4), c.start);
        for (const QString &d : c.dead)
            r.state.markDead(d);
        const qsizetype opens = r.player().opens.size();
        ctl.switchChannel(c.step);
        EXPECT_EQ(ctl.index(), c.index);
        EXPECT_EQ(r.player().opens.size(), opens + 1) << "zapping always opens";
        EXPECT_EQ(r.player().lastUrl(), u"http://127.0.0.1:9/Ch%1"_s.arg(c.index));
    }
    // A list of one channel does not zap at all.
    Rig r;
    auto &ctl = r.live(channels(1));
    // With a single channel the key still counts as handled, but unlike the case where the others
    // are dead, nothing is opened again.
    EXPECT_TRUE(ctl.key(Qt::Key_Down, false));
    EXPECT_EQ(r.player().opens.size(), 1);
}

// What closing does to a resume point depends on the length and the position. Videos shorter than
// 300 seconds get none. A stop at 25 seconds keeps the older point, while 31 replaces it. Near the
// end the point is removed: at 1140 of 1200 it goes, but at 1109, with 91 seconds left, it is
// kept.
TEST(PlayerController, ResumePointsOfVideos)
{
    struct Case {
        const char *what;
        qint64 duration; // seconds
        std::optional<qint64> before;
        qint64 stopAt;
        std::optional<qint64> after;
    };
    const Case cases[] = {
        {"20 minutes stopped at 10:00", 1200, std::nullopt, 600, 600},
        {"stopped at 19:00 counts as watched", 1200, 600, 1140, std::nullopt},
        {"stopped 91 s before the end", 1200, std::nullopt, 1109, 1109},
        {"stopped at 0:25 leaves the old point", 1200, 600, 25, 600},
        {"stopped at 0:31", 1200, 600, 31, 31},
        {"a 4-minute video never gets one", 240, std::nullopt, 120, std::nullopt},
        {"just under five minutes", 299, std::nullopt, 120, std::nullopt},
        {"five minutes", 300, std::nullopt, 120, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        if (c.before)
            r.storeProgress(u"jf:a"_s, *c.before);
        r.video({vod(u"a"_s)});
        // A stored point above 30 seconds starts a wait for the duration, which ends after 10
        // seconds with a seek in any case. Letting it pass first makes the position reported below
        // the last one the controller knows when it closes.
        if (c.before && *c.before > 30)
            r.time.advance(10s); // the resume wait runs out
        r.videoPlays(c.duration, c.stopAt);
        r.ctl->close();
        EXPECT_EQ(r.stored(u"jf:a"_s), c.after);
    }
}

// Saving follows a timer and not the position reports: the position from the start is written at
// 10 s, and the one reported after that has to wait for 20 s. Milliseconds become whole seconds,
// so 200'000 is stored as 200.
TEST(PlayerController, ProgressIsSavedEveryTenSeconds)
{
    Rig r;
    r.video({vod(u"a"_s)});
    r.videoPlays(1200, 100);
    r.time.advance(9s);
    EXPECT_EQ(r.stored(u"jf:a"_s), std::nullopt);
    r.time.advance(1s);
    EXPECT_EQ(r.stored(u"jf:a"_s), 100);
    emit r.player().positionChanged(200'000);
    r.time.advance(10s);
    EXPECT_EQ(r.stored(u"jf:a"_s), 200);
}

// Seeking before the duration is known is put off: the controller looks again each 250 ms and
// seeks at the first look after the duration came. The position shows the target right away,
// though the test reports none.
TEST(PlayerController, ResumeSeeksOnceTheDurationIsKnown)
{
    Rig r;
    r.storeProgress(u"jf:a"_s, 600);
    auto &ctl = r.video({vod(u"a"_s)});
    r.time.advance(1s);
    EXPECT_TRUE(r.player().seeks.isEmpty()) << "no duration yet";
    emit r.player().durationChanged(1'200'000);
    r.time.advance(250ms);
    EXPECT_EQ(r.player().seeks, QList<qint64>{600'000});
    EXPECT_EQ(r.toasts, QStringList{u"Продолжаю с 10:00"_s});
    EXPECT_EQ(ctl.position(), 600'000);
    // Without a duration the seek comes after 40 waits of a quarter second.
    Rig late;
    // 9750 ms is 39 waits, one short of the limit. The point of 3725 seconds is 1 hour, 2 minutes
    // and 5 seconds, which also covers the message format with hours.
    late.storeProgress(u"jf:a"_s, 3725);
    late.video({vod(u"a"_s)});
    late.time.advance(9750ms);
    EXPECT_TRUE(late.player().seeks.isEmpty());
    late.time.advance(250ms);
    EXPECT_EQ(late.player().seeks, QList<qint64>{3'725'000});
    EXPECT_EQ(late.toasts, QStringList{u"Продолжаю с 1:02:05"_s});
}

// The switch comes 2 s into the wait for a's duration. The duration emitted afterwards belongs to
// b, and a wait left over from a would take it as its cue; the 20 s that follow also cover the
// seek made without a duration.
TEST(PlayerController, OnlyTheLatestOpenResumes)
{
    Rig r;
    r.storeProgress(u"jf:a"_s, 600);
    auto &ctl = r.video({vod(u"a"_s), vod(u"b"_s)});
    r.time.advance(2s);
    ASSERT_TRUE(ctl.key(Qt::Key_MediaNext, false));
    drainEvents();
    EXPECT_EQ(r.player().lastUrl(), vod(u"b"_s).url);
    emit r.player().durationChanged(1'200'000);
    r.time.advance(20s);
    EXPECT_TRUE(r.player().seeks.isEmpty()) << "a's resume point reached b";
    EXPECT_TRUE(r.toasts.isEmpty());
}

TEST(PlayerController, SeekClamping)
{
    struct Case {
        qint64 position, duration, delta, target; // seconds
    };
    // A target past the end goes to 2 seconds before it: 1195 + 10 is 1205, so 1198. Landing
    // exactly on the end is allowed, so 1190 + 10 stays 1200. From 1199 a step forward therefore
    // moves back to 1198. With a duration of 1 the result would be -1 and is raised to 0. Without
    // a known duration there is no upper limit, so 100 + 30 is 130.
    const Case cases[] = {
        {5, 1200, -10, 0},      {0, 1200, -30, 0},      {600, 1200, 10, 610}, {1195, 1200, 10, 1198},
        {1190, 1200, 10, 1200}, {1199, 1200, 30, 1198}, {100, 0, 30, 130},    {1, 1, 30, 0},
    };
    for (const Case &c : cases) {
        Rig r;
        auto &ctl = r.video({vod(u"a"_s)});
        // A duration of 0 in the table means that none is ever reported, which is how a stream of
        // unknown length looks to the controller.
        if (c.duration > 0)
            emit r.player().durationChanged(c.duration * 1000);
        emit r.player().positionChanged(c.position * 1000);
        ctl.seekBy(c.delta);
        EXPECT_EQ(r.player().seeks, QList<qint64>{c.target * 1000}) << c.position << " + " << c.delta;
        EXPECT_EQ(ctl.position(), c.target * 1000);
        EXPECT_TRUE(ctl.infoVisible());
    }
}

TEST(PlayerController, TheEndOfAVideo)
{
    Rig r;
    // A point of 20 seconds is too early to resume from, so b starts without a seek. The point of
    // a is stored only after opening, so that a does not resume either but has something to lose
    // when it ends.
    r.storeProgress(u"jf:b"_s, 20);
    auto &ctl = r.video({vod(u"a"_s), vod(u"b"_s)});
    QSignalSpy close(&ctl, &PlayerController::closeRequested);
    r.storeProgress(u"jf:a"_s, 700);
    r.videoPlays(1200, 1199);
    emit r.player().completedChanged(true);
    drainEvents();
    EXPECT_EQ(r.stored(u"jf:a"_s), std::nullopt);
    EXPECT_EQ(ctl.index(), 1);
    EXPECT_EQ(r.player().lastUrl(), vod(u"b"_s).url);
    EXPECT_EQ(close.count(), 0);
    r.videoPlays(1200, 1199);
    // After the last video there is nothing to move to, so the controller asks for the page to be
    // closed and the index stays. The finished video's point is removed here as well.
    emit r.player().completedChanged(true);
    EXPECT_EQ(close.count(), 1);
    EXPECT_EQ(r.stored(u"jf:b"_s), std::nullopt);
    EXPECT_EQ(ctl.index(), 1);
}

// A failing video does not lead on to the next one in the list: the page keeps its index, shows
// the error and stops the spinner after a single open.
TEST(PlayerController, AFailedVideoStaysWithItsError)
{
    Rig r;
    auto &ctl = r.video({vod(u"a"_s), vod(u"b"_s)});
    emit r.player().errorOccurred(u"loading failed"_s);
    EXPECT_EQ(ctl.error(), u"Не удалось открыть видео");
    EXPECT_EQ(ctl.index(), 0);
    EXPECT_EQ(r.player().opens.size(), 1);
    EXPECT_FALSE(ctl.showSpinner());
}

TEST(PlayerController, ClosingWithWorkPending)
{
    struct Case {
        const char *what;
        bool video;
        bool holdOpen;
    };
    const Case cases[] = {
        {"a resume wait", true, false},
        {"a watchdog", false, false},
        {"an open not yet accepted", false, true},
        {"a video open not yet accepted", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        // The stored point makes the video cases start a resume wait. It must also survive the
        // close, since no position was ever reported that could replace it.
        r.storeProgress(u"jf:a"_s, 600);
        r.holdOpens = c.holdOpen;
        r.make();
        if (c.video)
            r.ctl->openVideos({vod(u"a"_s)}, 0);
        else
            r.ctl->openChannels({channel(u"A"_s, {u"http://127.0.0.1:9/1"_s, u"http://127.0.0.1:9/2"_s})}, 0);
        drainEvents();
        // The promises are kept beyond the player's life so that they can be finished after the
        // close, as an answer that comes too late.
        const auto held = r.fake->heldOpens;
        r.time.advance(1s);
        QPointer<FakePlayer> player = r.fake;
        r.ctl->close();
        EXPECT_TRUE(player.isNull());
        for (const auto &promise : held)
            promise->finish();
        // One minute outlasts the resume wait of 10 s, the progress timer and the watchdog of 20
        // s. The channel has a second address, so a watchdog still running would betray itself
        // with a message.
        r.time.advance(60s);
        drainEvents();
        EXPECT_TRUE(r.toasts.isEmpty());
        EXPECT_FALSE(r.state.isDead(u"A"_s));
        EXPECT_EQ(r.stored(u"jf:a"_s), 600);
        EXPECT_EQ(r.playersMade, 1);
    }
}

TEST(PlayerController, InfoBoxAndMessageTimers)
{
    Rig r;
    auto &ctl = r.live(channels(3));
    EXPECT_TRUE(ctl.infoVisible());
    r.time.advance(5999ms);
    EXPECT_TRUE(ctl.infoVisible());
    r.time.advance(1ms);
    EXPECT_FALSE(ctl.infoVisible());
    // Moving the mouse shows it again, for six seconds from then.
    ctl.mouseMoved();
    EXPECT_TRUE(ctl.infoVisible());
    // Shown at 0 s by the mouse and again at 4 s, the box is still there at 8 s, when the first
    // six seconds are over, and goes at 10 s.
    r.time.advance(4s);
    ctl.showInfo();
    r.time.advance(4s);
    EXPECT_TRUE(ctl.infoVisible()) << "showing again restarts the six seconds";
    r.time.advance(2s);
    EXPECT_FALSE(ctl.infoVisible());

    ctl.toggleFavourite();
    EXPECT_EQ(ctl.toastText(), u"Добавлено в любимые");
    r.time.advance(2999ms);
    EXPECT_FALSE(ctl.toastText().isEmpty());
    r.time.advance(1ms);
    EXPECT_TRUE(ctl.toastText().isEmpty());
}

TEST(PlayerController, ReportsToTheMediaServer)
{
    using Kind = PlaybackReport::Kind;
    // Builds the report expected for the server item "a"; positions are in seconds, and only the
    // kind, the position and the pause state vary.
    const auto ids = [](Kind kind, qint64 pos, bool paused) {
        return PlaybackReport{kind, u"id-a"_s, u"src-a"_s, u"play-a"_s, u"DirectStream"_s, pos, paused};
    };
    {
        SCOPED_TRACE("a server item");
        Rig r;
        // Twenty seconds is too little to resume from, yet the start report still carries the
        // stored point.
        r.storeProgress(u"jf:a"_s, 20);
        r.video({vod(u"a"_s, true)});
        emit r.player().playingChanged(true);
        r.videoPlays(1200, 100);
        r.time.advance(10s);
        emit r.player().playingChanged(false);
        r.time.advance(10s);
        r.ctl->close();
        // Start comes with the opening, and playback beginning adds no report of its own. The
        // timer reports at 10 s, pausing reports at once, and the timer reports again at 20 s, now
        // paused. The stop report says not paused even though the video was paused when the page
        // closed.
        const QList<PlaybackReport> expected = {ids(Kind::Start, 20, false), ids(Kind::Progress, 100, false),
                                                ids(Kind::Progress, 100, true), ids(Kind::Progress, 100, true),
                                                ids(Kind::Stop, 100, false)};
        EXPECT_EQ(r.reports->sent, expected);
    }
    {
        SCOPED_TRACE("a resumed server item reports where it resumed");
        Rig r;
        r.storeProgress(u"jf:a"_s, 600);
        r.video({vod(u"a"_s, true)});
        emit r.player().durationChanged(1'200'000);
        r.time.advance(250ms);
        ASSERT_FALSE(r.reports->sent.isEmpty());
        EXPECT_EQ(r.reports->sent.first(), ids(Kind::Start, 600, false));
    }
    {
        SCOPED_TRACE("never started: no stop report");
        Rig r;
        r.video({vod(u"a"_s, true)});
        r.ctl->close();
        // The start report goes out with the opening, before anything plays. A stop report needs
        // playback to have begun, so here the start stands alone.
        EXPECT_EQ(r.reports->sent, QList<PlaybackReport>{ids(Kind::Start, 0, false)});
    }
    {
        SCOPED_TRACE("no server configured");
        Rig r;
        r.reports->on = false;
        r.video({vod(u"a"_s, true)});
        r.videoPlays(1200, 100);
        r.time.advance(30s);
        r.ctl->close();
        EXPECT_TRUE(r.reports->sent.isEmpty());
    }
    {
        SCOPED_TRACE("a local file");
        Rig r;
        r.video({vod(u"a"_s, false)});
        r.videoPlays(1200, 100);
        r.time.advance(30s);
        r.ctl->close();
        EXPECT_TRUE(r.reports->sent.isEmpty());
    }
}

TEST(PlayerController, PointerInput)
{
    struct Case {
        const char *what;
        bool video;
        bool panelOpen;
        std::function<void(PlayerController &)> act;
        int index;
        bool panel;
        bool info;
    };
    // Negative values mean next for both gestures, but zero differs: a swipe without speed counts
    // as previous, while a wheel step of zero does nothing. Live cases start in the middle of
    // three channels, so both directions stay clear of wrapping.
    const Case cases[] = {
        {"tap opens the panel", false, false, [](PlayerController &c) { c.tap(); }, 1, true, false},
        {"tap closes the panel", false, true, [](PlayerController &c) { c.tap(); }, 1, false, false},
        {"tap on a video shows the box", true, false, [](PlayerController &c) { c.tap(); }, 0, false, true},
        {"swipe up: next", false, false, [](PlayerController &c) { c.swipe(-800); }, 2, false, true},
        {"swipe down: previous", false, false, [](PlayerController &c) { c.swipe(800); }, 0, false, true},
        {"swipe without speed: previous", false, false, [](PlayerController &c) { c.swipe(0); }, 0, false, true},
        {"wheel down: next", false, false, [](PlayerController &c) { c.wheel(-120); }, 2, false, true},
        {"wheel up: previous", false, false, [](PlayerController &c) { c.wheel(120); }, 0, false, true},
        {"wheel with the panel open", false, true, [](PlayerController &c) { c.wheel(-120); }, 1, true, false},
        {"sideways wheel", false, false, [](PlayerController &c) { c.wheel(0); }, 1, false, false},
        {"mouse move", false, false, [](PlayerController &c) { c.mouseMoved(); }, 1, false, true},
        {"swipe in a video", true, false, [](PlayerController &c) { c.swipe(-800); }, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        PlayerController &ctl = c.video ? r.video({vod(u"a"_s), vod(u"b"_s)}) : r.live(channels(3), 1);
        if (c.panelOpen)
            ctl.openPanel();
        // Seven seconds outlast the box's six, so a visible box afterwards comes from the action
        // itself. They are also short of the 20 s watchdog, so the live channel has not given up
        // yet.
        r.time.advance(7s); // the box has gone
        ASSERT_FALSE(ctl.infoVisible());
        c.act(ctl);
        EXPECT_EQ(ctl.index(), c.index);
        EXPECT_EQ(ctl.panelOpen(), c.panel);
        EXPECT_EQ(ctl.infoVisible(), c.info);
    }
}

TEST(PlayerController, BackClosesThePanelFirst)
{
    Rig r;
    auto &ctl = r.live(channels(3));
    ctl.openPanel();
    // The result tells whether Back was used up. With the panel open it closes the panel and
    // returns true; the second time there is nothing left to close, so the key is left to the
    // caller.
    EXPECT_TRUE(ctl.back());
    EXPECT_FALSE(ctl.panelOpen());
    EXPECT_FALSE(ctl.back());
}

TEST(PlayerController, ThePanelGoesToARow)
{
    Rig r;
    auto &ctl = r.live({channel(u"A"_s), channel(u"B"_s, {u"http://127.0.0.1:9/b1"_s, u"http://127.0.0.1:9/b2"_s})});
    ctl.switchChannel(+1);
    // The error moves B to its second address, so that choosing the same row again has something
    // to reset. Choosing the current channel is thus not ignored: it opens again from the first
    // address.
    emit r.player().errorOccurred(u"x"_s);
    ASSERT_EQ(ctl.urlIndex(), 1);
    ctl.openPanel();
    ctl.goTo(1);
    EXPECT_FALSE(ctl.panelOpen());
    EXPECT_EQ(ctl.urlIndex(), 0) << "a chosen channel starts at its first address";
    EXPECT_EQ(r.player().lastUrl(), u"http://127.0.0.1:9/b1");
    // The list has two rows, so row 7 does not exist and the request leaves the current channel as
    // it is.
    ctl.goTo(7);
    EXPECT_EQ(ctl.index(), 1);
}

TEST(PlayerController, FavouriteButton)
{
    Rig r;
    r.store.set(keys::favorites, toJson({u"X"_s, u"A"_s}));
    auto &ctl = r.live({channel(u"A"_s), channel(u"B"_s)});
    QSignalSpy fav(&ctl, &PlayerController::favoriteChanged);
    ASSERT_TRUE(ctl.channelFav());
    ctl.toggleFavourite();
    EXPECT_FALSE(ctl.channelFav());
    EXPECT_EQ(ctl.toastText(), u"Убрано из любимых");
    ctl.toggleFavourite();
    EXPECT_TRUE(ctl.channelFav());
    EXPECT_EQ(ctl.toastText(), u"Добавлено в любимые");
    // The list began as X, A. Taking A out and putting it back places it in front, so a favourite
    // that is added again does not return to its old place.
    EXPECT_EQ(r.state.favorites(), (QStringList{u"A"_s, u"X"_s}));
    EXPECT_GE(fav.count(), 2);
}

TEST(PlayerController, PanelOffset)
{
    struct Case {
        int count, index;
        qreal viewHeight, offset;
    };
    // Rows are 74 high and the view shows eight of them. The current row is kept fourth from the
    // top: row 4 scrolls by one row and row 50 by 47. At the end the offset stops at 7400 - 592,
    // where row 99 would otherwise ask for 96 * 74. Five rows fit into the view, so nothing
    // scrolls.
    const Case cases[] = {
        {100, 0, 592, 0},        {100, 3, 592, 0},           {100, 4, 592, 74},
        {100, 50, 592, 47 * 74}, {100, 99, 592, 7400 - 592}, {5, 4, 592, 0},
    };
    for (const Case &c : cases) {
        Rig r;
        auto &ctl = r.live(channels(c.count), c.index);
        EXPECT_DOUBLE_EQ(ctl.panelOffset(c.viewHeight), c.offset) << c.count << " rows, at " << c.index;
    }
}

TEST(PlayerController, TheGuideInTheInformationBox)
{
    struct Case {
        const char *what;
        QList<Prog> progs;
        bool hasNow;
        QString nowTitle;
        qreal progress;
        QString nextTitle;
    };
    // The first programme began 900 seconds ago and lasts 3600, hence 0.25. A stop of 0 means the
    // end is unknown, so the programme is on air with an empty bar, but any other stop before the
    // start rules it out. When nothing is on air, a later programme is not announced as next.
    const Case cases[] = {
        {"a quarter through",
         {{kNow - 900, kNow + 2700, u"Новини"_s, {}}, {kNow + 2700, kNow + 5000, u"Кіно"_s, {}}},
         true,
         u"Новини"_s,
         0.25,
         u"Кіно"_s},
        {"no stop time: on air, empty bar", {{kNow - 600, 0, u"Ефір"_s, {}}}, true, u"Ефір"_s, 0, {}},
        {"stop before start", {{kNow - 60, kNow - 120, u"Збій"_s, {}}}, false, {}, 0, {}},
        {"nothing on air", {{kNow + 60, kNow + 120, u"Пізніше"_s, {}}}, false, {}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.state.setGuide({{u"A"_s, c.progs}});
        auto &ctl = r.live({channel(u"A"_s)});
        EXPECT_EQ(ctl.hasNow(), c.hasNow);
        EXPECT_EQ(ctl.nowTitle(), c.nowTitle);
        EXPECT_DOUBLE_EQ(ctl.nowProgress(), c.progress);
        EXPECT_EQ(ctl.nextTitle(), c.nextTitle);
        EXPECT_EQ(ctl.hasNext(), !c.nextTitle.isEmpty());
    }
}

TEST(ProgrammeRows, FromTheFirstProgrammeNotEnded)
{
    auto progs = [](int n, qint64 first, qint64 len) {
        QList<Prog> out;
        for (int i = 0; i < n; ++i)
            out.append({first + i * len, first + (i + 1) * len, u"P%1"_s.arg(i), {}});
        return out;
    };
    struct Case {
        const char *what;
        QList<Prog> progs;
        QString firstTitle;
        int rows;
        int onAirRow; // -1: none
    };
    // The three programmes follow each other from one hour before now, so P2 begins exactly now.
    // With their stops set to 0, P0 and P1 must not be taken for running ones, and the rows begin
    // at P2.
    QList<Prog> zeroStops = progs(3, kNow - 3600, 1800);
    zeroStops[0].stop = 0;
    zeroStops[1].stop = 0;
    QList<Prog> openEnded = progs(2, kNow - 3600, 1800);
    openEnded.append({kNow - 300, 0, u"Open"_s, {}});
    // In the first case P5 runs from 100 seconds ago to 500 ahead; 25 programmes remain from there
    // and the list is cut at 20. If none has a stop after now, the rows start from the beginning
    // and no row is on air, not even an open-ended one that has begun, unlike in the information
    // box.
    const Case cases[] = {
        {"on air in the middle", progs(30, kNow - 5 * 600 - 100, 600), u"P5"_s, 20, 0},
        {"all in the past: the first 20 from the start", progs(30, kNow - 40000, 600), u"P0"_s, 20, -1},
        {"all in the future", progs(3, kNow + 600, 600), u"P0"_s, 3, -1},
        {"a stop of 0 never counts as not ended", zeroStops, u"P2"_s, 1, 0},
        {"only open-ended ones left: from the start", openEnded, u"P0"_s, 3, -1},
        {"empty", {}, {}, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<ProgrammeRow> rows = programmeRows(c.progs, kNow);
        ASSERT_EQ(rows.size(), c.rows);
        if (!rows.isEmpty()) {
            EXPECT_EQ(rows.first().prog.title, c.firstTitle);
        }
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].onAir, i == c.onAirRow) << i;
    }
}

TEST(ProgrammeRows, TheDialogFollowsTheGuide)
{
    Rig r;
    // The list is made before there is a guide and is not made again, so the texts and rows below
    // come from it following the state.
    ProgrammeList list(&r.state, u"A"_s);
    EXPECT_TRUE(list.rows().isEmpty());
    EXPECT_EQ(list.emptyText(), u"Для этого канала программы нет");
    r.state.setEpgLoading(true);
    EXPECT_EQ(list.emptyText(), u"Программа загружается…");
    // Loading is still switched on here: rows that exist take precedence, and the empty text goes
    // away.
    r.state.setGuide(
        {{u"A"_s, {{kNow - 60, kNow + 60, u"Зараз"_s, u"Опис"_s}, {kNow + 60, kNow + 120, u"Далі"_s, {}}}}});
    ASSERT_EQ(list.rows().size(), 2);
    EXPECT_TRUE(list.emptyText().isEmpty());
    const QVariantMap first = list.rows().first().toMap();
    EXPECT_EQ(first.value(u"title"_s).toString(), u"Зараз");
    EXPECT_EQ(first.value(u"desc"_s).toString(), u"Опис");
    EXPECT_TRUE(first.value(u"onAir"_s).toBool());
    // The expected time goes through the same formatter, so the check does not depend on the
    // machine's time zone.
    EXPECT_EQ(first.value(u"time"_s).toString(), Common::hhmmTs(kNow - 60));
    EXPECT_FALSE(list.rows().last().toMap().value(u"onAir"_s).toBool());
}
