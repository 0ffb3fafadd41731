/*
 * Drives the settings page's controller without any interface and checks what each action stores,
 * starts, asks and shows. Every test builds a `Page`, which fills a store in a temporary
 * directory, puts a recording state over it and hands the controller scripted dialogs. Answers are
 * queued before an action runs; the action takes them in order, and the test then reads the store,
 * the recorded calls and the questions asked. The media server tests go further and log in to a
 * fake Jellyfin server over loopback. Since a `Page` starts from the settings it is given, cases
 * do not affect one another through the store.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/async.h"
#include "core/i18n.h"
#include "core/radio.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "settings/settings_controller.h"
#include "state/app_state.h"
#include "support/fake_jellyfin.h"
#include "support/offline_services.h"
#include "support/qt_print.h"
#include "support/restore.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;

namespace {

// An invisible word joiner that ends labels built from names, addresses and stored values. Fixed
// texts, such as those of the update buttons, come without it. Exact comparisons see it, so
// expected labels have to include it.
const QString kKeep = u"\u2060"_s;

// A state that records which operations the page starts instead of running them.
class RecordingState : public AppState
{
public:
    using AppState::AppState;
    // Names of the operations started, in order, each spelled like its method.
    QStringList calls;
    // What the next `renewBulletin` will publish as the available update; empty means there is
    // none.
    std::optional<UpdateInfo> offer;

    QFuture<bool> updateLists() override
    {
        calls << u"updateLists"_s;
        // The future is already finished, so an action waiting for it goes on at once and the test
        // needs no real update.
        return async::ready(true);
    }
    QFuture<void> loadEpgNow() override { return record(u"loadEpgNow"_s); }
    QFuture<void> refreshNews() override { return record(u"refreshNews"_s); }
    QFuture<void> refreshWeather() override { return record(u"refreshWeather"_s); }
    QFuture<void> checkAlarm() override { return record(u"checkAlarm"_s); }
    QFuture<void> renewBulletin() override
    {
        // The offer is in place before the future is returned, so whoever waits for the bulletin
        // finds it. An empty offer also clears an earlier one.
        m_update = offer;
        return record(u"renewBulletin"_s);
    }
    // Sets the flags the page reads to tell whether an operation is running. The recorded
    // operations finish at once, so without this the busy state could not be seen.
    void setRunning(bool lists, bool epg)
    {
        m_updating = lists;
        m_epgLoading = epg;
    }

private:
    QFuture<void> record(const QString &name)
    {
        calls << name;
        return async::ready();
    }
};

// The page's controller with scripted dialogs: each question and text field takes the next
// answer of its queue and is written down.
struct Page {
    // The order of these members matters: the store uses the directory, the state points to the
    // store and the controller to the state. Destruction runs the other way, so each goes before
    // what it relies on.
    QTemporaryDir dir;
    Store store{dir.path()};
    std::unique_ptr<RecordingState> state;
    std::unique_ptr<SettingsController> page;
    // Initialised before the constructor body runs, so it gets the shared directory as it was
    // before the mirrors are replaced.
    testutil::Restore<radio::Directory> radioDirectory{radio::directory()};

    // An empty queue answers "no", so a test that forgets an answer cannot confirm anything by
    // accident.
    QList<bool> confirmAnswers;
    // An empty entry, or an empty queue, means the field was cancelled. That differs from an empty
    // string, which is an answer and may be stored.
    QList<std::optional<QString>> textAnswers;
    QStringList asked; // questions and text-field titles, in order
    QList<Dialogs::AskOptions> askOptions;
    QStringList toasts;
    QList<FoundServer> found;
    // Index into the servers found; -1 means that none was picked.
    int chosenServer = -1;
    QStringList checked; // addresses of server checks
    // Runs when a password field is asked for, before its answer is given. By then the address has
    // been checked and the user name entered, so a test can change the server between the check
    // and the login.
    std::function<void()> beforePassword;
    int reloads = 0, termsShown = 0, updatesShown = 0;

    // The settings go in after the store has loaded and before the state and the controller are
    // built, so both start out with them.
    explicit Page(const Json &settings = Json::object())
    {
        testutil::keepServicesOffline();
        // Keeps station lookups on this machine, since some tests add "radio-browser:" sources.
        radio::directory().mirrors = {u"http://127.0.0.1:9"_s};
        store.load();
        for (const auto &[key, value] : settings.items())
            store.put(QString::fromStdString(key), value);
        state = std::make_unique<RecordingState>(&store);
        SettingsController::Deps deps;
        deps.confirm = [this](const QString &q) {
            asked << q;
            return async::ready(confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst());
        };
        deps.askText = [this](const QString &title, const Dialogs::AskOptions &o) {
            asked << title;
            askOptions << o;
            if (o.password && beforePassword)
                beforePassword();
            return async::ready(textAnswers.isEmpty() ? std::optional<QString>() : textAnswers.takeFirst());
        };
        deps.toast = [this](const QString &m) { toasts << m; };
        deps.discover = [this] { return async::ready(found); };
        deps.chooseServer = [this](const QList<FoundServer> &) {
            // The fake writes this text itself; finding it in `asked` shows only that the chooser
            // was opened.
            asked << u"Выберите сервер"_s;
            return async::ready(chosenServer);
        };
        // Notes the address, then runs the program's own check, so the outcome depends on whether
        // a server really answers there.
        deps.checkServer = [this](const QString &address) {
            checked << address;
            return checkServer(address);
        };
        deps.reload = [this] { ++reloads; };
        deps.showTerms = [this] { ++termsShown; };
        deps.showUpdate = [this] {
            ++updatesShown;
            return async::ready();
        };
        page = std::make_unique<SettingsController>(state.get(), deps);
    }
    // Returns once the action has finished, its dialogs included, so tests can check results
    // straight away. The index matters only for actions on a list row; others leave it at -1.
    void run(SettingsController::Action action, int index = -1) { testutil::await(page->run(action, index)); }
    void choose(const QString &key, int index) { testutil::await(page->choose(key, index)); }
    // One flag per option, in the order the page shows them. An unknown key gives an empty list,
    // which no expected row equals.
    QList<bool> selected(const QString &key) const
    {
        QList<bool> out;
        for (const QVariant &o : page->choices().value(key).toList())
            out << o.toMap().value(u"selected"_s).toBool();
        return out;
    }
};

} // namespace

TEST(SettingsChoices, TheStoredValueSelectsItsOption)
{
    struct Case {
        const char *key;
        Json stored;
        QList<bool> selected;
    };
    // The update options stand in the order 24, 168, 0, and yes/no settings have "on" first. A
    // stored value that no option offers, such as 12 hours, "de" or "yes" for a switch, selects
    // nothing instead of falling back to a default. Numbers compare by value, so 24.0 still
    // selects 24.
    const Case cases[] = {
        {"auto_update_h", 24, {true, false, false}},
        {"auto_update_h", 168, {false, true, false}},
        {"auto_update_h", 0, {false, false, true}},
        {"auto_update_h", 12, {false, false, false}},
        {"auto_update_h", 24.0, {true, false, false}},
        {"lang", "uk", {false, true, false}},
        {"lang", "de", {false, false, false}},
        {"size", 2, {false, false, true}},
        {"resume_tv", false, {false, true}},
        {"test_on", true, {true, false}},
        {"mu_af", true, {true, false}},
        {"news_on", false, {false, true}},
        {"alarm_on", true, {true, false}},
        {"alarm_sound", false, {false, true}},
        {"alarm_sound", "yes", {false, false}},
    };
    for (const Case &c : cases) {
        Page p(Json{{c.key, c.stored}});
        EXPECT_EQ(p.selected(QString::fromUtf8(c.key)), c.selected) << c.key << " " << c.stored.dump();
    }
    Page p;
    const QVariantList langs = p.page->choices().value(u"lang"_s).toList();
    ASSERT_EQ(langs.size(), 3);
    EXPECT_EQ(langs[1].toMap().value(u"label"_s).toString(), u"Українська"_s + kKeep);
}

TEST(SettingsChoices, WritingAnOptionRunsItsFollowUp)
{
    struct Case {
        const char *key;
        int index;
        Json stored;
        QStringList calls;
        int reloads;
    };
    // The index is the option's place, not its value: 1 stores 168 for the update interval and
    // false for a switch. Language and size reload the interface, news and alarm start their own
    // operation, and the others are only stored.
    const Case cases[] = {
        {"lang", 1, "uk", {}, 1},
        {"size", 2, 2, {}, 1},
        {"auto_update_h", 1, 168, {}, 0},
        {"resume_tv", 1, false, {}, 0},
        {"mu_af", 1, false, {}, 0},
        {"news_on", 1, false, {u"refreshNews"_s}, 0},
        {"alarm_on", 0, true, {u"checkAlarm"_s}, 0},
        {"alarm_sound", 1, false, {}, 0},
    };
    for (const Case &c : cases) {
        Page p;
        // Attached before the choice, so it counts only the redraws that follow. One is enough;
        // more are allowed.
        QSignalSpy redrawn(p.page.get(), &SettingsController::pageChanged);
        p.choose(QString::fromUtf8(c.key), c.index);
        EXPECT_EQ(p.store.get(QString::fromUtf8(c.key)), c.stored) << c.key;
        EXPECT_EQ(p.state->calls, c.calls) << c.key;
        EXPECT_EQ(p.reloads, c.reloads) << c.key;
        EXPECT_GE(redrawn.count(), 1) << c.key;
    }
    Page p;
    // Choosing a language also sets a second key that records that a choice was made.
    p.choose(u"lang"_s, 2);
    EXPECT_EQ(p.store.getText(keys::lang), u"en");
    EXPECT_TRUE(p.store.getBool(keys::langSet));
}

TEST(SettingsTestPlaylist, OnAtOnceOffOnlyAfterYes)
{
    {
        // Starts switched off, so option 0 is a real change: it is stored and the lists are
        // updated with no question asked.
        Page p(Json{{"test_on", false}, {"radio_sources", Json::array()}});
        p.choose(keys::testOn, 0);
        EXPECT_TRUE(p.store.getBool(keys::testOn));
        EXPECT_TRUE(p.asked.isEmpty());
        EXPECT_EQ(p.state->calls, QStringList{u"updateLists"_s});
        EXPECT_EQ(p.selected(keys::testOn), (QList<bool>{true, false}));
    }
    // Both answers get the same question. After "no" the setting must still be true, hence the
    // comparison with `!yes`.
    for (bool yes : {false, true}) {
        Page p(Json{{"test_on", true}, {"radio_sources", Json::array()}, {"sources", {"http://127.0.0.1:9/a.m3u"}}});
        p.confirmAnswers = {yes};
        p.choose(keys::testOn, 1);
        EXPECT_EQ(p.asked, QStringList{u"Выключить тестовый плейлист? Его каналы и радио пропадут."_s});
        EXPECT_EQ(p.store.getBool(keys::testOn), !yes) << "answer " << yes;
    }
}

TEST(SettingsSources, AddressesAreAddedAndRemovedAsTyped)
{
    struct Case {
        const char *what;
        QStringList before;
        std::optional<QString> typed;
        QStringList after;
        bool updated;
    };
    // The text is trimmed and must contain "://"; otherwise the list stays as it was and no update
    // starts. An address already present is added again, so the stored list may hold equal
    // entries.
    const Case cases[] = {
        {"a new address, trimmed", {}, u"  http://lists.example/tv.m3u \n"_s, {u"http://lists.example/tv.m3u"_s}, true},
        {"a duplicate is listed twice",
         {u"http://lists.example/tv.m3u"_s},
         u"http://lists.example/tv.m3u"_s,
         {u"http://lists.example/tv.m3u"_s, u"http://lists.example/tv.m3u"_s},
         true},
        {"no ://", {u"http://a.example/x.m3u"_s}, u"lists.example/tv.m3u"_s, {u"http://a.example/x.m3u"_s}, false},
        {"cancelled", {}, std::nullopt, {}, false},
        {"blank", {}, u"   "_s, {}, false},
    };
    for (const Case &c : cases) {
        Page p(Json{{"sources", toJson(c.before)}});
        p.textAnswers = {c.typed};
        p.run(SettingsController::AddSource);
        EXPECT_EQ(p.asked, QStringList{u"Адрес плейлиста (m3u)"_s}) << c.what;
        // `value(0)` gives default options if no field was asked for, so a missing question fails
        // this check instead of reading past the end of the list.
        EXPECT_EQ(p.askOptions.value(0).hint, u"https://…") << c.what;
        EXPECT_EQ(p.store.list(keys::sources), c.after) << c.what;
        EXPECT_EQ(p.state->calls.contains(u"updateLists"_s), c.updated) << c.what;
    }

    // Labels show just the host of an address and the whole text of anything else. The two equal
    // entries therefore look the same, and they set up the removal below.
    Page p(Json{{"sources", {"http://a.example/1.m3u", "not an address", "http://a.example/1.m3u"}}});
    EXPECT_EQ(p.page->sourceLabels(),
              (QStringList{u"a.example"_s + kKeep, u"not an address"_s + kKeep, u"a.example"_s + kKeep}));
    QSignalSpy listChanged(p.page.get(), &SettingsController::sourcesChanged);
    // The first removal is refused and the second confirmed, so both runs use the same row and the
    // same starting list.
    p.confirmAnswers = {false, true};
    p.run(SettingsController::RemoveSource, 2);
    EXPECT_EQ(p.store.list(keys::sources).size(), 3) << "\"Нет\" keeps it";
    p.run(SettingsController::RemoveSource, 2);
    // The first equal entry goes; no update starts.
    EXPECT_EQ(p.store.list(keys::sources), (QStringList{u"not an address"_s, u"http://a.example/1.m3u"_s}));
    EXPECT_FALSE(p.state->calls.contains(u"updateLists"_s));
    // Two runs but one signal: the refused removal announces nothing.
    EXPECT_EQ(listChanged.count(), 1);
    ASSERT_EQ(p.asked.size(), 2);
    // The question quotes the full address, because the label's host alone would not tell two
    // lists on one server apart.
    EXPECT_TRUE(p.asked[1].contains(u"«http://a.example/1.m3u»"_s)) << p.asked[1].toStdString();
}

TEST(SettingsSources, RadioListsAcceptTheDirectoryPrefix)
{
    struct Case {
        QString typed;
        bool added;
    };
    // An entry needs "://" or the prefix "radio-browser:". The prefix is matched with its exact
    // case, so "Radio-browser:PL" is refused.
    const Case cases[] = {
        {u"radio-browser:PL"_s, true},
        {u"http://127.0.0.1:9/r.pls"_s, true},
        {u"radio.example/r.pls"_s, false},
        {u"Radio-browser:PL"_s, false},
    };
    for (const Case &c : cases) {
        Page p(Json{{"radio_sources", Json::array()}, {"test_on", false}});
        QSignalSpy radio(p.state.get(), &AppState::radioChanged);
        p.textAnswers = {c.typed};
        p.run(SettingsController::AddRadioSource);
        EXPECT_EQ(p.asked, QStringList{u"Адрес плейлиста радио (m3u, pls)"_s});
        EXPECT_EQ(p.store.list(keys::radioSources), c.added ? QStringList{c.typed} : QStringList())
            << c.typed.toStdString();
        // The state's signal is watched instead of `calls`, because the recording state does not
        // replace the loading of stations.
        EXPECT_EQ(radio.count() > 0, c.added) << "the stations are loaded again: " << c.typed.toStdString();
    }
    // Three kinds of label: a directory entry becomes "radio-browser UA", an address shrinks to
    // its host without the port 8000, and other text stays whole.
    Page p(Json{{"radio_sources", {"radio-browser:UA", "http://r.example:8000/list.pls", "odd"}}});
    EXPECT_EQ(p.page->radioLabels(),
              (QStringList{u"radio-browser UA"_s + kKeep, u"r.example"_s + kKeep, u"odd"_s + kKeep}));
}

TEST(SettingsNews, ChannelNamesFromLinksMentionsAndPlainNames)
{
    struct Case {
        QString typed;
        QStringList names;
    };
    // Commas, semicolons and white space all separate names, and runs of them yield no empty ones.
    // A link gives its last part, so t.me/s/news_feed becomes news_feed. Three letters are too few
    // while the four of dup1 pass; dashes and Cyrillic letters are refused. Repeats are dropped
    // with regard to case, so dup1 and Dup1 both stay.
    const Case cases[] = {
        {u"@channel_one, https://t.me/channel_two; abc"_s, {u"channel_one"_s, u"channel_two"_s}},
        {u"t.me/s/news_feed\nplain_name  @plain_name"_s, {u"news_feed"_s, u"plain_name"_s}},
        {u"https://t.me/abc, @abc, name-with-dash, Четыре"_s, {}},
        {u""_s, {}},
        {u";;, ,\t"_s, {}},
        {u"dup1 dup1 Dup1"_s, {u"dup1"_s, u"Dup1"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsController::newsChannelNames(c.typed), c.names) << c.typed.toStdString();

    Page p(Json{{"news_channels", {"old_one", "old_two"}}});
    EXPECT_EQ(p.page->newsLabel(), u"✏ old_one, old_two"_s + kKeep);
    p.textAnswers = {u"@channel_one, https://t.me/channel_two; abc"_s};
    p.run(SettingsController::EditNewsChannels);
    // The field opens with the present names joined by commas, and the answer replaces the whole
    // list, so names missing from it are gone.
    EXPECT_EQ(p.askOptions.value(0).initial, u"old_one, old_two");
    EXPECT_EQ(p.store.list(keys::newsChannels), (QStringList{u"channel_one"_s, u"channel_two"_s}));
    EXPECT_EQ(p.state->calls, QStringList{u"refreshNews"_s});
    // Even an empty list is stored.
    p.textAnswers = {u"abc"_s};
    p.run(SettingsController::EditNewsChannels);
    // "abc" yields no names. Checking for an array tells a stored empty list from a key with no
    // list in it, which `list()` alone would not show.
    EXPECT_TRUE(p.store.getList(keys::newsChannels).is_array());
    EXPECT_TRUE(p.store.list(keys::newsChannels).isEmpty());
    // Cancelled: nothing changes.
    p.store.set(keys::newsChannels, Json{"kept_one"});
    // The list was just set to something non-empty, so a cancelled field that cleared it would be
    // noticed.
    p.textAnswers = {std::nullopt};
    p.run(SettingsController::EditNewsChannels);
    EXPECT_EQ(p.store.list(keys::newsChannels), QStringList{u"kept_one"_s});
}

TEST(SettingsPlaces, CityAndPlaces)
{
    Page p(Json{{"weather_city", "Киев"}, {"alarm_places", "Киев"}});
    EXPECT_EQ(p.page->cityLabel(), u"🏙 Киев"_s + kKeep);
    p.textAnswers = {u"  Львов "_s};
    p.run(SettingsController::EditCity);
    EXPECT_EQ(p.askOptions.value(0).initial, u"Киев");
    EXPECT_EQ(p.store.getText(keys::weatherCity), u"Львов");
    EXPECT_EQ(p.state->calls, QStringList{u"refreshWeather"_s});
    // City and places treat a blank answer differently: the city keeps its old value, while the
    // places below are stored as an empty string.
    p.textAnswers = {u"  "_s};
    p.run(SettingsController::EditCity);
    EXPECT_EQ(p.store.getText(keys::weatherCity), u"Львов") << "a blank city is not taken";

    p.textAnswers = {u"  "_s};
    p.run(SettingsController::EditPlaces);
    EXPECT_EQ(p.store.get(keys::alarmPlaces), Json("")) << "an empty answer is stored";
    EXPECT_EQ(p.page->placesLabel(), u"📍 "_s + kKeep);
    p.textAnswers = {std::nullopt};
    // The places were empty after the step before. Only with a real value here can the test tell
    // "left alone" from "emptied".
    p.store.set(keys::alarmPlaces, "Одесса");
    p.run(SettingsController::EditPlaces);
    EXPECT_EQ(p.store.getText(keys::alarmPlaces), u"Одесса");

    QSignalSpy beep(p.state.get(), &AppState::beepRequested);
    p.run(SettingsController::Beep);
    EXPECT_EQ(beep.count(), 1);
}

TEST(SettingsRunning, ButtonsOfRunningOperationsDoNothing)
{
    Page p;
    EXPECT_EQ(p.page->listsLabel(), u"🔄 Обновить сейчас");
    EXPECT_EQ(p.page->epgLabel(), u"🔄 Загрузить заново");
    p.run(SettingsController::UpdateLists);
    p.run(SettingsController::ReloadEpg);
    EXPECT_EQ(p.state->calls, (QStringList{u"updateLists"_s, u"loadEpgNow"_s}));
    // The two earlier calls finished at once, so the running state has to be set by hand. From
    // here the labels change and the same two buttons must start nothing, which leaves the count
    // at 2.
    p.state->setRunning(true, true);
    EXPECT_EQ(p.page->listsLabel(), u"⏳ Обновляю…");
    EXPECT_EQ(p.page->epgLabel(), u"⏳ Загружается…");
    p.run(SettingsController::UpdateLists);
    p.run(SettingsController::ReloadEpg);
    EXPECT_EQ(p.state->calls.size(), 2);

    p.run(SettingsController::ShowTerms);
    EXPECT_EQ(p.termsShown, 1);
    // The text holds the program's version, so it has to change along with it. The new state has
    // no channels, hence the 0.
    EXPECT_EQ(p.page->footer(), u"Vesko TV 5.2.2 · каналов: 0");
}

TEST(SettingsUpdate, LatestVersionOrTheOffer)
{
    Page p;
    p.run(SettingsController::CheckUpdate);
    EXPECT_EQ(p.state->calls, QStringList{u"renewBulletin"_s});
    EXPECT_EQ(p.toasts, QStringList{u"У вас последняя версия"_s});
    EXPECT_EQ(p.updatesShown, 0);
    // The second check finds this offer only because `renewBulletin` copies it into the state, so
    // the action must renew first and decide afterwards.
    p.state->offer = UpdateInfo{u"5.3.0"_s, u"http://127.0.0.1:9/setup.exe"_s, {}, false, 0};
    p.run(SettingsController::CheckUpdate);
    EXPECT_EQ(p.updatesShown, 1);
    // Still the one toast from the first check: an offer opens the update window instead.
    EXPECT_EQ(p.toasts.size(), 1);
}

TEST(SettingsServer, SearchFindsNoneOneOrSeveral)
{
    testutil::FakeJellyfin server;
    {
        // With `found` empty the search ends in a message. No address is checked, and the page no
        // longer shows itself as searching.
        Page p;
        p.run(SettingsController::Search);
        EXPECT_EQ(p.page->serverMessage(), u"Сервер не найден. Он включён? Введите адрес вручную.");
        EXPECT_FALSE(p.page->searching());
        EXPECT_TRUE(p.checked.isEmpty());
    }
    {
        Page p;
        // A single server is taken without the chooser, and its address goes straight to the check
        // and the login. The two answers are used in order: user name, then password.
        p.found = {{server.url(), u"Home"_s}};
        p.textAnswers = {server.user, server.password};
        p.run(SettingsController::Search);
        EXPECT_EQ(p.checked, QStringList{server.url()});
        EXPECT_TRUE(p.state->jfConnected());
        EXPECT_EQ(p.toasts, QStringList{u"Медиасервер подключён"_s});
    }
    // The fake server is second in the list, so connecting with index 1 proves that the chosen row
    // was used and not the first. With -1 the same credentials are queued but must not lead to a
    // connection.
    for (int chosen : {-1, 1}) {
        Page p;
        p.found = {{u"http://127.0.0.1:9"_s, u"A"_s}, {server.url(), u"B"_s}};
        p.chosenServer = chosen;
        p.textAnswers = {server.user, server.password};
        p.run(SettingsController::Search);
        EXPECT_TRUE(p.asked.contains(u"Выберите сервер"_s));
        EXPECT_EQ(p.state->jfConnected(), chosen == 1) << chosen;
    }
}

TEST(SettingsServer, LoginMessages)
{
    struct Case {
        const char *what;
        QString address; // empty: the fake
        std::optional<QString> user;
        std::optional<QString> password;
        bool goneBeforeLogin;
        QString message;
        bool connected;
        int questions; // text fields asked
    };
    // Login checks the address, asks for the user, then for the password, and only then signs in.
    // The number of questions shows where it stopped: 0 if nothing answers, 1 after a blank user
    // name, 2 once the password was asked for. Giving up at a field leaves the message empty,
    // since that is not an error.
    const Case cases[] = {
        {"right password", {}, u"anna"_s, u"secret"_s, false, {}, true, 2},
        {"wrong password", {}, u"anna"_s, u"wrong"_s, false, u"Неверное имя или пароль"_s, false, 2},
        {"server gone after the check", {}, u"anna"_s, u"secret"_s, true, u"Сервер не отвечает"_s, false, 2},
        {"nothing there", u"http://127.0.0.1:9"_s, u"anna"_s, u"secret"_s, false,
         u"По этому адресу сервер не отвечает"_s, false, 0},
        {"no user", {}, u"  "_s, u"secret"_s, false, {}, false, 1},
        {"password cancelled", {}, u"anna"_s, std::nullopt, false, {}, false, 2},
    };
    for (const Case &c : cases) {
        // Each case has its own server, held by pointer because one case destroys it in the middle
        // of the login.
        auto server = std::make_unique<testutil::FakeJellyfin>();
        Page p(Json{{"jf_user", "anna"}});
        p.textAnswers = {c.user, c.password};
        // The check has already succeeded when the server goes, so the failure falls on the login
        // itself and gives a different message from an address where nothing answers. In this case
        // `server` is null afterwards; the only later use of it is under `connected`.
        if (c.goneBeforeLogin)
            p.beforePassword = [&server] { server.reset(); };
        testutil::await(p.page->login(c.address.isEmpty() ? server->url() : c.address));
        EXPECT_EQ(p.page->serverMessage(), c.message) << c.what;
        EXPECT_EQ(p.state->jfConnected(), c.connected) << c.what;
        EXPECT_EQ(p.askOptions.size(), c.questions) << c.what;
        if (!p.askOptions.isEmpty()) {
            // The stored user name is offered as the starting text, in an ordinary field; only the
            // second field hides what is typed.
            EXPECT_EQ(p.askOptions[0].initial, u"anna") << c.what;
            EXPECT_FALSE(p.askOptions[0].password);
        }
        if (p.askOptions.size() > 1) {
            EXPECT_TRUE(p.askOptions[1].password) << c.what;
        }
        if (c.connected) {
            EXPECT_TRUE(p.page->connected());
            EXPECT_EQ(p.page->connectedText(), server->url() + u" · anna"_s + kKeep);
        }
    }
}

TEST(SettingsServer, EnteredAddressGetsASchemeAndDisconnectAsksFirst)
{
    testutil::FakeJellyfin server;
    const QString hostAndPort = server.url().mid(QStringLiteral("http://").size());
    Page p;
    p.textAnswers = {u"  "_s + hostAndPort + u" "_s, server.user, server.password};
    p.run(SettingsController::EnterAddress);
    EXPECT_EQ(p.askOptions.value(0).initial, u"http://192.168.1.");
    EXPECT_EQ(p.askOptions.value(0).hint, u"http://192.168.1.10:8096");
    // The blanks are gone and the scheme is added before the check, so the server is contacted at
    // a complete address.
    EXPECT_EQ(p.checked, QStringList{u"http://"_s + hostAndPort});
    ASSERT_TRUE(p.state->jfConnected());

    p.textAnswers = {u""_s};
    p.run(SettingsController::EnterAddress);
    // The one check is from the successful login above; the empty answer adds none.
    EXPECT_EQ(p.checked.size(), 1) << "an empty address is not tried";

    // "No" comes first and must leave the connection standing, so that the second run still has
    // something to disconnect. The question is asked both times.
    p.confirmAnswers = {false, true};
    p.run(SettingsController::Disconnect);
    EXPECT_TRUE(p.state->jfConnected());
    p.run(SettingsController::Disconnect);
    EXPECT_FALSE(p.state->jfConnected());
    EXPECT_EQ(p.asked.count(u"Отключить медиасервер?"_s), 2);
}
