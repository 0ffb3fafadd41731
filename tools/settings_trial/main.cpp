// A first start as a new user would have it, with only the remote's keys: the intro, the terms
// page, the test playlist switched on with one button, then every row of the settings page
// changed and checked for its effect. The test playlist, the radio directory and a media server
// are fakes on loopback, so nothing leaves the machine. A screenshot is saved at the main steps.
// Run it through tools/trial.sh settings_trial, which gives it a virtual display.
//
//   settings_trial OUT_DIR [uk|ru|en]

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

#include "app/application.h"
#include "core/channels/update.h"
#include "core/epg.h"
#include "core/i18n.h"
#include "core/radio.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "platform/media_player.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/fake_jellyfin.h"
#include "support/http_server.h"
#include "support/wait_for.h"
#include "support/trial.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::waitFor;

namespace {

QByteArray playlist(const QString &host)
{
    QByteArray m3u = "#EXTM3U\n";
    const char *names[] = {"Перший Тест", "Новини Тест", "Спорт Тест"};
    const char *groups[] = {"Общие", "Новости", "Спорт"};
    // The bound must match the lengths of both arrays. A fourth channel would also need its own
    // /live route and a new count in the wait for the test playlist.
    for (int i = 0; i < 3; ++i)
        m3u += "#EXTINF:-1 group-title=\"" + QByteArray(groups[i]) + "\"," + names[i] + "\n" + host.toUtf8() + "/live/"
               + QByteArray::number(i) + ".ts\n";
    return m3u;
}

} // namespace

int main(int argc, char **argv)
{
    trial::beforeApp();
    QGuiApplication qapp(argc, argv);
    const auto args = trial::start(qapp, "settings_trial OUT_DIR [uk|ru|en]");
    // Exit code 2 means unusable arguments and 1 a failed preparation or launch; after that the
    // code comes from run.finish().
    if (!args)
        return 2;
    const QString lang = args->lang;

    testutil::HttpServer server;
    const QString base = server.url();
    // These paths and /mine.m3u below answer with the same body, so the names and stream addresses
    // are the same whichever list is read.
    for (const char *path : {"/iptv/countries/ua.m3u", "/iptv/languages/ukr.m3u", "/iptv/index.m3u"})
        server.route(QString::fromUtf8(path), HttpResponse::text(playlist(base), 200, "audio/x-mpegurl"));
    server.route(u"/mine.m3u"_s, HttpResponse::text(playlist(base), 200, "audio/x-mpegurl"));
    for (int i = 0; i < 3; ++i)
        server.route(u"/live/%1.ts"_s.arg(i), HttpResponse::text(QByteArray(8192, 'G'), 200, "video/mp2t"));
    // An empty array is a valid answer with no stations in it.
    server.route(u"/json/stations/search"_s, HttpResponse::json("[]"));
    server.route(u"/radio.m3u"_s,
                 HttpResponse::text("#EXTM3U\n#EXTINF:-1,Radio Test\n" + base.toUtf8() + "/live/0.ts\n", 200,
                                    "audio/x-mpegurl"));
    testutil::FakeJellyfin jellyfin;
    // This and the next three lines are set through free functions, not through the Application,
    // so they belong before run.launch. Set later, they could miss requests made during start-up.
    updateConfig().indexHost = base;
    epgEnv().defaultSources.clear();
    radio::directory().mirrors = {base};
    media::setAudioOutput(u"null"_s);

    // A clean start: nothing but the language.
    const auto data = trial::dataFolder(uR"({"lang":"%1","lang_set":true,"news_on":false})"_s.arg(lang));
    if (!data)
        return 1;

    // Declared after the data folder and both fake servers, so it is destroyed before them and
    // they outlast whatever it still holds.
    trial::Run run(*args, {.numbered = true, .lang = true});
    Application *started = run.launch(data->path());
    if (!started)
        return 1;
    {
        // The block keeps these references from being used once run.finish() is called.
        Application &app = *started;
        QQuickWindow &window = run.window();
        AppState *state = app.state();
        Store &store = *app.store();
        // Asked afresh at each use, because changing the text size rebuilds the interface and a
        // stored pointer could refer to the old one.
        auto nav = [&] { return app.shell()->navigator(); };
        // Down through the settings page (Up when it lies above) to a control whose name begins so.
        auto reachPrefix = [&](const QString &prefix) {
            auto there = [&] { return run.focused().startsWith(prefix); };
            QStringList path;
            // Tests before each press, so a control that already has the focus costs no key. The
            // names passed on the way are collected for the failure message.
            auto step = [&](Qt::Key k, int times) {
                for (int i = 0; i < times && !there(); ++i) {
                    run.key(k);
                    path << run.focused();
                }
                return there();
            };
            // Up gets more presses than Down because it first has to undo a fruitless walk: after
            // 40 steps down, 60 up still leave 20 for controls above the starting point.
            if (step(Qt::Key_Down, 40) || step(Qt::Key_Up, 60))
                return true;
            std::fprintf(stderr, "no %s on the way: %s\n", qPrintable(prefix), qPrintable(path.join(u' ')));
            return false;
        };
        // The walk stops at the first name with this beginning, so the full comparison fails if a
        // longer name that starts the same comes earlier on the way.
        auto reach = [&](const QString &name) { return reachPrefix(name) && run.focused() == name; };
        // Across a row of options to one of them.
        auto option = [&](const QString &key, int index) {
            const QString name = u"choice_%1_%2"_s.arg(key).arg(index);
            // Lands on whichever option of the row takes the focus, then moves sideways. For
            // "size" and 2, landing on choice_size_1 gives at = 1, so Right is pressed until
            // choice_size_2. This moves the focus only; the caller presses Return to choose.
            if (!reachPrefix(u"choice_%1_"_s.arg(key)))
                return false;
            // Counts from the end because a key may hold underscores itself:
            // choice_auto_update_h_1 still gives 1.
            const int at = run.focused().section(u'_', -1).toInt();
            return run.pressUntil(
                index < at ? Qt::Key_Left : Qt::Key_Right, [&] { return run.focused() == name; }, 3);
        };
        // Types into the text field of an open dialog and submits it.
        auto answer = [&](const QString &text, bool more = false) {
            if (!waitFor([&] { return run.focused() == u"field"; }))
                return false;
            // Selects and deletes what the field already holds, so the text replaces it instead of
            // being added to it.
            QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(&window, Qt::Key_Backspace);
            run.type(text);
            // Remembered before Return and used just for comparison. A following dialog's field
            // has the name "field" too, so the name could not tell the two apart.
            QQuickItem *field = window.activeFocusItem();
            run.key(Qt::Key_Return);
            // The next key belongs to the next dialog, or to the page once the focus is back on
            // one of its controls.
            if (more)
                return waitFor([&] { return window.activeFocusItem() != field; });
            // The focus item can be null while the dialog closes, hence the test of now before it
            // is used. Depth 1 shows that the dialog has left the navigator.
            return waitFor([&] {
                QQuickItem *now = window.activeFocusItem();
                return nav()->depth() == 1 && now && now != field && now->activeFocusOnTab();
            });
        };
        // The focus climbs to the row of sections and moves right to section3. The comma
        // expression makes a finished walk count as true. The focus stays on the section, so
        // callers press Down to enter the page.
        auto openSettings = [&] {
            return run.pressUntil(
                       Qt::Key_Up, [&] { return run.focused().startsWith(u"section"_s); }, 60)
                   && run.pressUntil(
                       Qt::Key_Right, [&] { return run.focused() == u"section3"; }, 4)
                   && (run.key(Qt::Key_Return), true);
        };

        // 1. The intro on a clean start, and the terms page from it.
        run.check(waitFor([&] { return run.focused() == u"introWithTest"; }, 30s), "the intro appears");
        run.shot("intro");
        // The buttons wrap where their labels are long: the terms button may be on the next line.
        auto onTerms = [&] { return run.focused() == u"introTerms"; };
        run.check(run.pressUntil(Qt::Key_Right, onTerms, 2) || run.pressUntil(Qt::Key_Down, onTerms, 1),
                  "the terms button");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return nav()->depth() == 2; }), "the terms page opens");
        run.shot("terms");
        run.key(Qt::Key_PageDown);
        run.key(Qt::Key_PageDown);
        run.shot("terms-scrolled");
        run.key(Qt::Key_Back);
        run.check(waitFor([&] { return nav()->depth() == 1; }), "the terms page closes");

        // 2. One button: the test playlist starts.
        auto onFirst = [&] { return run.focused() == u"introWithTest"; };
        run.check(run.pressUntil(Qt::Key_Up, onFirst, 1) || run.pressUntil(Qt::Key_Left, onFirst, 3),
                  "back on the first button");
        run.key(Qt::Key_Return);
        // Read with no wait, so both values must be stored by the time run.key returns.
        run.check(store.getBool(keys::introOk) && store.getBool(keys::testOn), "terms accepted, test playlist on");
        run.check(waitFor([&] { return state->channelCount() == 3; }, 60s), "the test playlist's channels arrive");
        run.check(waitFor([&] { return run.focused() == u"section0"; }), "the home screen has the focus");
        run.shot("tv-test-playlist");

        // 3. The settings page, row by row.
        run.check(openSettings(), "the settings section");
        run.key(Qt::Key_Down);
        run.check(run.focused() == u"checkUpdate", "the first control of the settings page");
        run.shot("settings-top");

        run.check(option(u"size"_s, 2), "text size: very large");
        // Kept for two comparisons: very large text must make the design width smaller, and going
        // back to large must restore exactly this value.
        const int widthBefore = app.shell()->designWidth();
        run.key(Qt::Key_Return);
        run.check(store.getInt(keys::size) == 2 && app.shell()->designWidth() < widthBefore, "larger texts at once");
        run.shot("settings-large-text");
        run.check(openSettings(), "the settings section after the rebuild");
        run.key(Qt::Key_Down);
        // Return is pressed only when the option was reached; otherwise it would set off whatever
        // control has the focus. The stored value is checked either way.
        if (run.check(option(u"size"_s, 1), "text size: large, as it was"))
            run.key(Qt::Key_Return);
        run.check(store.getInt(keys::size) == 1 && app.shell()->designWidth() == widthBefore, "the texts as they were");
        run.check(openSettings(), "the settings section again");
        run.key(Qt::Key_Down);

        if (run.check(option(u"auto_update_h"_s, 1), "update: weekly"))
            run.key(Qt::Key_Return);
        // The value is in hours: 7 days of 24 hours make 168.
        run.check(store.getInt(keys::autoUpdateH) == 168, "weekly stored");
        // In the on-or-off rows used here, option 0 stores true and option 1 false, so index 1
        // turns this off.
        if (run.check(option(u"resume_tv"_s, 1), "on start: the channel list"))
            run.key(Qt::Key_Return);
        run.check(!store.getBool(keys::resumeTv), "resume off stored");

        run.check(reach(u"addSource"_s), "add a playlist");
        run.key(Qt::Key_Return);
        run.check(answer(base + u"/mine.m3u"_s), "the address typed");
        run.check(store.list(keys::sources) == QStringList{base + u"/mine.m3u"_s}, "the playlist stored");
        // The request count is needed because this list repeats the test channels, so the channel
        // count would show nothing new. It also keeps the wait from passing before the update has
        // begun.
        run.check(waitFor([&] { return server.count(u"/mine.m3u"_s) >= 1 && !state->updating(); }, 60s),
                  "the lists were updated with it");

        run.check(reach(u"reloadEpg"_s), "the guide's button");
        run.key(Qt::Key_Return);
        // Tests that loading has ended, not that programmes arrived; the default guide sources
        // were cleared above.
        run.check(waitFor([&] { return !state->epgLoading(); }, 30s), "the guide reload ends");

        run.check(reach(u"addRadioSource"_s), "add a radio list");
        run.key(Qt::Key_Return);
        run.check(answer(base + u"/radio.m3u"_s), "the radio address typed");
        run.check(waitFor([&] { return !state->radioLoading() && server.count(u"/radio.m3u"_s) >= 1; }, 30s),
                  "the stations were loaded with it");
        if (run.check(option(u"mu_af"_s, 1), "light music off"))
            run.key(Qt::Key_Return);
        run.check(!store.getBool(keys::muAf), "light music off stored");

        run.check(reach(u"searchServer"_s), "the media server's row");
        run.key(Qt::Key_Right);
        run.check(run.focused() == u"enterAddress", "the media server's address button");
        run.key(Qt::Key_Return);
        // Address, user and password come in three dialogs in a row. The first two pass true
        // because the page does not get the focus back between them; waiting for it there would
        // time out.
        run.check(answer(jellyfin.url(), true), "the server address typed");
        run.check(answer(jellyfin.user, true), "the user typed");
        run.check(answer(jellyfin.password), "the password typed");
        run.check(waitFor([&] { return state->jfConnected(); }, 30s), "the media server is connected");
        run.shot("settings-media-server");

        run.check(reach(u"city"_s), "the city");
        run.key(Qt::Key_Return);
        run.check(answer(u"Львів"_s), "the city typed");
        run.check(store.getText(keys::weatherCity) == u"Львів", "the city stored");
        run.check(reach(u"newsChannels"_s), "the news channels");
        run.key(Qt::Key_Return);
        run.check(answer(u"@channel_one, https://t.me/channel_two; abc"_s), "the channels typed");
        // Commas and semicolons both separate entries. The @ and the link's beginning are
        // stripped, and "abc" is dropped, which leaves two names from three entries.
        run.check(store.list(keys::newsChannels) == QStringList({u"channel_one"_s, u"channel_two"_s}),
                  "two channel names stored");
        run.shot("settings-news");
        if (run.check(option(u"alarm_on"_s, 0), "alerts on"))
            run.key(Qt::Key_Return);
        run.check(store.getBool(keys::alarmOn), "alerts on stored");
        if (run.check(option(u"alarm_sound"_s, 1), "alert sound off"))
            run.key(Qt::Key_Return);
        run.check(!store.getBool(keys::alarmSound), "alert sound off stored");
        run.check(reach(u"places"_s), "my places");
        run.key(Qt::Key_Return);
        run.check(answer(u"Львів, Київ"_s), "the places typed");
        // Unlike the news channels, the places are kept as one text, just as typed.
        run.check(store.getText(keys::alarmPlaces) == u"Львів, Київ", "the places stored");
        run.shot("settings-bottom");

        // 4. The test playlist off again, after "Да".
        if (run.check(option(u"test_on"_s, 1), "test playlist: off"))
            run.key(Qt::Key_Return);
        // Turning the playlist off opens a question above the page, which makes the depth 2; the
        // setting is checked after the answer.
        run.check(waitFor([&] { return nav()->depth() == 2; }), "the question");
        run.shot("settings-test-off-question");
        run.key(Qt::Key_Return); // "Да" has the focus
        run.check(!store.getBool(keys::testOn), "the test playlist is off");

        // 5. Last, the ticker: once shown it lies under the page.
        if (run.check(option(u"news_on"_s, 0), "the ticker on"))
            run.key(Qt::Key_Return);
        run.check(store.getBool(keys::newsOn), "the ticker shown");
    }
    // A failed check does not end the run early, so the steps after it are still tried before the
    // result is returned here.
    return run.finish();
}
