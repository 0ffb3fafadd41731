// The home screen with the clock, the weather and an air-raid alert, drawn by the real program
// against loopback fakes of the weather service (its recorded answer) and the alert channel's web
// preview. A missile post names the user's city in another grammatical case; the banner must turn
// red and the warning sound be asked for. Screenshots in OUT_DIR; run it through
// tools/trial.sh alert_trial, which gives it a virtual display.
//
//   alert_trial OUT_DIR [uk|ru|en] [size 0..2]

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <cstdio>

#include "app/application.h"
#include "core/telegram.h"
#include "core/weather.h"
#include "platform/media_player.h"
#include "state/app_state.h"
#include "support/http_server.h"
#include "support/quick_items.h"
#include "support/trial.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::waitFor;

namespace {

QByteArray preview(const QList<std::pair<qint64, QString>> &posts)
{
    QString html = u"<html><body><section class=\"tgme_channel_history\">"_s;
    qint64 id = 500;
    for (const auto &[time, text] : posts) {
        html +=
            u"<div class=\"tgme_widget_message js-widget_message\" data-post=\"povitryanatrivogaaa/%1\">"_s.arg(++id);
        html += u"<div class=\"tgme_widget_message_text js-message_text\" dir=\"auto\">%1</div>"_s.arg(text);
        html += u"<a class=\"tgme_widget_message_date\"><time datetime=\"%1\" class=\"time\">x</time></a></div>"_s.arg(
            QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate));
    }
    return (html + u"</section></body></html>"_s).toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    trial::beforeApp();
    QGuiApplication qapp(argc, argv);
    const auto args = trial::start(qapp, "alert_trial OUT_DIR [uk|ru|en] [size]");
    if (!args)
        return 2;
    const QString lang = args->lang;
    const int size = args->rest.isEmpty() ? 1 : args->rest.at(0).toInt();

    QFile recorded(testutil::sharedData(u"open-meteo/python-open-meteo/tests/fixtures/forecast.json"_s));
    if (!recorded.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the recorded forecast is absent: %s\n", qPrintable(recorded.fileName()));
        return 1;
    }
    testutil::HttpServer server;
    server.route(u"/v1/forecast"_s, HttpResponse::json(recorded.readAll()));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    server.route(u"/s/povitryanatrivogaaa"_s,
                 HttpResponse::text(preview({{now - 3000, u"Ранкове зведення: загроз немає"_s},
                                             {now - 400, u"Кар'єра у Києві: 200 вакансій"_s},
                                             {now - 240, u"🚀 Загроза балістики! Вибухи в Києві, усі в укриття"_s}})));
    weather::hosts() = {server.url(), server.url()};
    telegram::source().base = server.url(u"/s/"_s);
    media::setAudioOutput(u"null"_s);

    const auto data = trial::dataFolder(
        uR"({"lang":"%1","lang_set":true,"intro_ok":true,"alarm_on":true,"size":%2})"_s.arg(lang).arg(size));
    if (!data)
        return 1;

    trial::Run run(*args, {.numbered = false});
    Application *started = run.launch(data->path());
    if (!started)
        return 1;
    {
        Application &app = *started;
        QQuickWindow &window = run.window();
        // The event loop has not turned yet: the state's start-up (and with it the first poll) waits
        // for the shown window.
        QSignalSpy beeps(app.state(), &AppState::beepRequested);
        AppState *state = app.state();

        run.check(waitFor([&] { return state->ready(); }, 30s), "the home screen");
        run.check(waitFor([&] { return !state->weatherText().isEmpty(); }, 30s), "the weather");
        run.check(waitFor([&] { return state->alarmLevel() == u"red"; }, 30s), "the red alert");
        trial::settle(800ms);
        auto text = [&](const char *name) {
            QQuickItem *item = testutil::findItem(window.contentItem(), QString::fromLatin1(name));
            return item ? item->property("text").toString() : u"(missing)"_s;
        };
        QQuickItem *banner = testutil::findItem(window.contentItem(), u"alarmBanner"_s);
        run.check(banner && banner->isVisible() && banner->height() > 0, "the banner shows");
        std::printf("clock: %s  weather: %s\nbanner: %s | %s | %s  colour %s\nwarning sounds asked for: %d\n",
                    qPrintable(text("clockText")), qPrintable(text("weatherText")), qPrintable(text("alarmTitle")),
                    qPrintable(text("alarmPlaces")), qPrintable(text("alarmTime")),
                    banner ? qPrintable(banner->property("color").toString()) : "-", int(beeps.count()));
        run.check(beeps.count() == 1, "one warning sound");
        run.shot(qPrintable(u"home-alert-%1-size%2"_s.arg(lang).arg(size)));
    }
    return run.finish();
}
