// The home screen with the clock, the weather and an air-raid alert, drawn by the real program
// against loopback fakes of the weather service (its recorded answer) and the alert channel's web
// preview. A missile post names the user's city in another grammatical case; the banner must turn
// red and the warning sound be asked for. Screenshots in OUT_DIR; run it through
// tools/alert_trial.sh, which gives it a virtual display.
//
//   alert_trial OUT_DIR [uk|ru|en] [size 0..2]

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

#include "app/application.h"
#include "core/telegram.h"
#include "core/weather.h"
#include "platform/media_player.h"
#include "state/app_state.h"
#include "support/http_server.h"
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

void settle(std::chrono::milliseconds ms)
{
    waitFor([] { return false; }, ms);
}

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication qapp(argc, argv);
    QGuiApplication::setOrganizationName(u"Vesko"_s);
    QGuiApplication::setApplicationName(u"Vesko TV"_s);
    const QStringList args = qapp.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: alert_trial OUT_DIR [uk|ru|en] [size]\n");
        return 2;
    }
    const QDir out(args.at(1));
    QDir().mkpath(out.path());
    const QString lang = args.size() > 2 ? args.at(2) : u"uk"_s;
    const int size = args.size() > 3 ? args.at(3).toInt() : 1;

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

    QTemporaryDir data;
    QFile settings(data.filePath(u"settings.json"_s));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(
        uR"({"lang":"%1","lang_set":true,"intro_ok":true,"alarm_on":true,"size":%2})"_s.arg(lang).arg(size).toUtf8());
    settings.close();

    int failures = 0;
    auto check = [&](bool ok, const char *what) {
        if (!ok) {
            ++failures;
            std::fprintf(stderr, "FAILED: %s\n", what);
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
        // The state's start-up (and with it the first poll) runs once the window is up.
        QSignalSpy beeps(app.state(), &AppState::beepRequested);
        window.show();
        AppState *state = app.state();

        check(waitFor([&] { return state->ready(); }, 30s), "the home screen");
        check(waitFor([&] { return !state->weatherText().isEmpty(); }, 30s), "the weather");
        check(waitFor([&] { return state->alarmLevel() == u"red"; }, 30s), "the red alert");
        settle(800ms);
        auto text = [&](const char *name) {
            QQuickItem *item = findItem(window.contentItem(), QString::fromLatin1(name));
            return item ? item->property("text").toString() : u"(missing)"_s;
        };
        QQuickItem *banner = findItem(window.contentItem(), u"alarmBanner"_s);
        check(banner && banner->isVisible() && banner->height() > 0, "the banner shows");
        std::printf("clock: %s  weather: %s\nbanner: %s | %s | %s  colour %s\nwarning sounds asked for: %d\n",
                    qPrintable(text("clockText")), qPrintable(text("weatherText")), qPrintable(text("alarmTitle")),
                    qPrintable(text("alarmPlaces")), qPrintable(text("alarmTime")),
                    banner ? qPrintable(banner->property("color").toString()) : "-", int(beeps.count()));
        check(beeps.count() == 1, "one warning sound");
        const QString file = out.filePath(u"home-alert-%1-size%2.png"_s.arg(lang).arg(size));
        check(window.grabWindow().save(file, "PNG", 0), "the screenshot");
        std::printf("%s\n", qPrintable(file));
    }
    return failures == 0 ? 0 : 1;
}
