// A first start as a new user would have it, with only the remote's keys: the intro, the terms
// page, the test playlist switched on with one button, then every row of the settings page
// changed and checked for its effect. The test playlist, the radio directory and a media server
// are fakes on loopback, so nothing leaves the machine. A screenshot is saved at the main steps.
// Run it through tools/settings_trial.sh, which gives it a virtual display.
//
//   settings_trial OUT_DIR [uk|ru|en]

#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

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
#include "support/offline_services.h"
#include "support/quick_items.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::waitFor;

namespace {

void settle(std::chrono::milliseconds ms)
{
    waitFor([] { return false; }, ms);
}

QByteArray playlist(const QString &host)
{
    QByteArray m3u = "#EXTM3U\n";
    const char *names[] = {"Перший Тест", "Новини Тест", "Спорт Тест"};
    const char *groups[] = {"Общие", "Новости", "Спорт"};
    for (int i = 0; i < 3; ++i)
        m3u += "#EXTINF:-1 group-title=\"" + QByteArray(groups[i]) + "\"," + names[i] + "\n" + host.toUtf8() + "/live/"
               + QByteArray::number(i) + ".ts\n";
    return m3u;
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication qapp(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // the steps and the failures in their order
    testutil::keepServicesOffline();
    QGuiApplication::setOrganizationName(u"Vesko"_s);
    QGuiApplication::setApplicationName(u"Vesko TV"_s);
    const QStringList args = qapp.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: settings_trial OUT_DIR [uk|ru|en]\n");
        return 2;
    }
    const QDir out(args.at(1));
    QDir().mkpath(out.path());
    const QString lang = args.size() > 2 ? args.at(2) : u"uk"_s;

    testutil::HttpServer server;
    const QString base = server.url();
    for (const char *path : {"/iptv/countries/ua.m3u", "/iptv/languages/ukr.m3u", "/iptv/index.m3u"})
        server.route(QString::fromUtf8(path), HttpResponse::text(playlist(base), 200, "audio/x-mpegurl"));
    server.route(u"/mine.m3u"_s, HttpResponse::text(playlist(base), 200, "audio/x-mpegurl"));
    for (int i = 0; i < 3; ++i)
        server.route(u"/live/%1.ts"_s.arg(i), HttpResponse::text(QByteArray(8192, 'G'), 200, "video/mp2t"));
    server.route(u"/json/stations/search"_s, HttpResponse::json("[]"));
    server.route(u"/radio.m3u"_s,
                 HttpResponse::text("#EXTM3U\n#EXTINF:-1,Radio Test\n" + base.toUtf8() + "/live/0.ts\n", 200,
                                    "audio/x-mpegurl"));
    testutil::FakeJellyfin jellyfin;
    updateConfig().indexHost = base;
    epgEnv().defaultSources.clear();
    radio::directory().mirrors = {base};
    media::setAudioOutput(u"null"_s);

    // A clean start: nothing but the language.
    QTemporaryDir data;
    QFile settings(data.filePath(u"settings.json"_s));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(uR"({"lang":"%1","lang_set":true,"news_on":false})"_s.arg(lang).toUtf8());
    settings.close();

    int failures = 0;
    auto check = [&](bool ok, const char *what) {
        if (!ok) {
            ++failures;
            std::fprintf(stderr, "FAILED: %s\n", what);
        } else {
            std::printf("ok: %s\n", what);
        }
        return ok;
    };

    {
        QQuickWindow window;
        window.setTitle(u"Vesko TV"_s);
        window.resize(1280, 720);
        Application app(&window, {u"vesko_tv"_s}, Application::Options{data.path(), true});
        if (const QString err = app.start(); !err.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(err));
            return 1;
        }
        window.show();
        AppState *state = app.state();
        Store &store = *app.store();
        auto nav = [&] { return app.shell()->navigator(); };

        auto focused = [&] { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); };
        auto key = [&](Qt::Key k) {
            QTest::keyClick(&window, k);
            settle(150ms);
        };
        auto pressUntil = [&](Qt::Key k, const std::function<bool()> &done, int times = 40) {
            for (int i = 0; i < times && !done(); ++i)
                key(k);
            return done();
        };
        // Down through the settings page (Up when it lies above) to a control whose name begins so.
        auto reachPrefix = [&](const QString &prefix) {
            auto there = [&] { return focused().startsWith(prefix); };
            QStringList path;
            auto step = [&](Qt::Key k, int times) {
                for (int i = 0; i < times && !there(); ++i) {
                    key(k);
                    path << focused();
                }
                return there();
            };
            if (step(Qt::Key_Down, 40) || step(Qt::Key_Up, 60))
                return true;
            std::fprintf(stderr, "no %s on the way: %s\n", qPrintable(prefix), qPrintable(path.join(u' ')));
            return false;
        };
        auto reach = [&](const QString &name) { return reachPrefix(name) && focused() == name; };
        // Across a row of options to one of them.
        auto option = [&](const QString &key, int index) {
            const QString name = u"choice_%1_%2"_s.arg(key).arg(index);
            if (!reachPrefix(u"choice_%1_"_s.arg(key)))
                return false;
            const int at = focused().section(u'_', -1).toInt();
            return pressUntil(
                index < at ? Qt::Key_Left : Qt::Key_Right, [&] { return focused() == name; }, 3);
        };
        // Types into the text field of an open dialog and submits it.
        auto answer = [&](const QString &text, bool more = false) {
            if (!waitFor([&] { return focused() == u"field"; }))
                return false;
            QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(&window, Qt::Key_Backspace);
            for (const QChar c : text) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(&window, &press);
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(&window, &release);
            }
            QQuickItem *field = window.activeFocusItem();
            key(Qt::Key_Return);
            // The next key belongs to the next dialog, or to the page once the focus is back on
            // one of its controls.
            if (more)
                return waitFor([&] { return window.activeFocusItem() != field; });
            return waitFor([&] {
                QQuickItem *now = window.activeFocusItem();
                return nav()->depth() == 1 && now && now != field && now->activeFocusOnTab();
            });
        };
        int n = 0;
        auto shot = [&](const char *name) {
            settle(800ms);
            const QString file =
                out.filePath(u"%1-%2-%3.png"_s.arg(++n, 2, 10, QLatin1Char('0')).arg(QLatin1String(name), lang));
            if (!window.grabWindow().save(file, "PNG", 0)) {
                ++failures;
                std::fprintf(stderr, "could not save %s\n", qPrintable(file));
                return;
            }
            std::printf("%s  [focus: %s]\n", qPrintable(file), qPrintable(focused()));
            std::fflush(stdout);
        };
        auto openSettings = [&] {
            return pressUntil(
                       Qt::Key_Up, [&] { return focused().startsWith(u"section"_s); }, 60)
                   && pressUntil(
                       Qt::Key_Right, [&] { return focused() == u"section3"; }, 4)
                   && (key(Qt::Key_Return), true);
        };

        // 1. The intro on a clean start, and the terms page from it.
        check(waitFor([&] { return focused() == u"introWithTest"; }, 30s), "the intro appears");
        shot("intro");
        // The buttons wrap where their labels are long: the terms button may be on the next line.
        auto onTerms = [&] { return focused() == u"introTerms"; };
        check(pressUntil(Qt::Key_Right, onTerms, 2) || pressUntil(Qt::Key_Down, onTerms, 1), "the terms button");
        key(Qt::Key_Return);
        check(waitFor([&] { return nav()->depth() == 2; }), "the terms page opens");
        shot("terms");
        key(Qt::Key_PageDown);
        key(Qt::Key_PageDown);
        shot("terms-scrolled");
        key(Qt::Key_Back);
        check(waitFor([&] { return nav()->depth() == 1; }), "the terms page closes");

        // 2. One button: the test playlist starts.
        auto onFirst = [&] { return focused() == u"introWithTest"; };
        check(pressUntil(Qt::Key_Up, onFirst, 1) || pressUntil(Qt::Key_Left, onFirst, 3), "back on the first button");
        key(Qt::Key_Return);
        check(store.getBool(keys::introOk) && store.getBool(keys::testOn), "terms accepted, test playlist on");
        check(waitFor([&] { return state->channelCount() == 3; }, 60s), "the test playlist's channels arrive");
        check(waitFor([&] { return focused() == u"section0"; }), "the home screen has the focus");
        shot("tv-test-playlist");

        // 3. The settings page, row by row.
        check(openSettings(), "the settings section");
        key(Qt::Key_Down);
        check(focused() == u"checkUpdate", "the first control of the settings page");
        shot("settings-top");

        check(option(u"size"_s, 2), "text size: very large");
        const int widthBefore = app.shell()->designWidth();
        key(Qt::Key_Return);
        check(store.getInt(keys::size) == 2 && app.shell()->designWidth() < widthBefore, "larger texts at once");
        shot("settings-large-text");
        check(openSettings(), "the settings section after the rebuild");
        key(Qt::Key_Down);
        if (check(option(u"size"_s, 1), "text size: large, as it was"))
            key(Qt::Key_Return);
        check(store.getInt(keys::size) == 1 && app.shell()->designWidth() == widthBefore, "the texts as they were");
        check(openSettings(), "the settings section again");
        key(Qt::Key_Down);

        if (check(option(u"auto_update_h"_s, 1), "update: weekly"))
            key(Qt::Key_Return);
        check(store.getInt(keys::autoUpdateH) == 168, "weekly stored");
        if (check(option(u"resume_tv"_s, 1), "on start: the channel list"))
            key(Qt::Key_Return);
        check(!store.getBool(keys::resumeTv), "resume off stored");

        check(reach(u"addSource"_s), "add a playlist");
        key(Qt::Key_Return);
        check(answer(base + u"/mine.m3u"_s), "the address typed");
        check(store.list(keys::sources) == QStringList{base + u"/mine.m3u"_s}, "the playlist stored");
        check(waitFor([&] { return server.count(u"/mine.m3u"_s) >= 1 && !state->updating(); }, 60s),
              "the lists were updated with it");

        check(reach(u"reloadEpg"_s), "the guide's button");
        key(Qt::Key_Return);
        check(waitFor([&] { return !state->epgLoading(); }, 30s), "the guide reload ends");

        check(reach(u"addRadioSource"_s), "add a radio list");
        key(Qt::Key_Return);
        check(answer(base + u"/radio.m3u"_s), "the radio address typed");
        check(waitFor([&] { return !state->radioLoading() && server.count(u"/radio.m3u"_s) >= 1; }, 30s),
              "the stations were loaded with it");
        if (check(option(u"mu_af"_s, 1), "light music off"))
            key(Qt::Key_Return);
        check(!store.getBool(keys::muAf), "light music off stored");

        check(reach(u"searchServer"_s), "the media server's row");
        key(Qt::Key_Right);
        check(focused() == u"enterAddress", "the media server's address button");
        key(Qt::Key_Return);
        check(answer(jellyfin.url(), true), "the server address typed");
        check(answer(jellyfin.user, true), "the user typed");
        check(answer(jellyfin.password), "the password typed");
        check(waitFor([&] { return state->jfConnected(); }, 30s), "the media server is connected");
        shot("settings-media-server");

        check(reach(u"city"_s), "the city");
        key(Qt::Key_Return);
        check(answer(u"Львів"_s), "the city typed");
        check(store.getText(keys::weatherCity) == u"Львів", "the city stored");
        check(reach(u"newsChannels"_s), "the news channels");
        key(Qt::Key_Return);
        check(answer(u"@channel_one, https://t.me/channel_two; abc"_s), "the channels typed");
        check(store.list(keys::newsChannels) == QStringList({u"channel_one"_s, u"channel_two"_s}),
              "two channel names stored");
        shot("settings-news");
        if (check(option(u"alarm_on"_s, 0), "alerts on"))
            key(Qt::Key_Return);
        check(store.getBool(keys::alarmOn), "alerts on stored");
        if (check(option(u"alarm_sound"_s, 1), "alert sound off"))
            key(Qt::Key_Return);
        check(!store.getBool(keys::alarmSound), "alert sound off stored");
        check(reach(u"places"_s), "my places");
        key(Qt::Key_Return);
        check(answer(u"Львів, Київ"_s), "the places typed");
        check(store.getText(keys::alarmPlaces) == u"Львів, Київ", "the places stored");
        shot("settings-bottom");

        // 4. The test playlist off again, after "Да".
        if (check(option(u"test_on"_s, 1), "test playlist: off"))
            key(Qt::Key_Return);
        check(waitFor([&] { return nav()->depth() == 2; }), "the question");
        shot("settings-test-off-question");
        key(Qt::Key_Return); // "Да" has the focus
        check(!store.getBool(keys::testOn), "the test playlist is off");

        // 5. Last, the ticker: once shown it lies under the page.
        if (check(option(u"news_on"_s, 0), "the ticker on"))
            key(Qt::Key_Return);
        check(store.getBool(keys::newsOn), "the ticker shown");
    }
    media::waitForDisposals(10000);
    std::printf("%s\n", failures ? "some steps failed" : "every step passed");
    return failures ? 1 : 0;
}
