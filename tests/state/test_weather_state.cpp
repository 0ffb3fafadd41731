/*
 * Checks how AppState turns a city setting into coordinates and a forecast into the short weather
 * text. One local server plays both the geocoding and the forecast service, and the tests tell
 * them apart by path when counting requests. A refresh looks the city up if its position is not
 * already known, then asks for the forecast; failures at either step must leave the last text
 * standing.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/i18n.h"
#include "core/store.h"
#include "core/weather.h"
#include "state/app_state.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

// Gives nullopt when the shared data is absent, which the callers turn into a skipped test, not a
// failure.
std::optional<QByteArray> recorded(const QString &name)
{
    QFile f(testutil::sharedData(u"open-meteo/python-open-meteo/tests/fixtures/"_s + name));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

class WeatherState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        i18n::setupLang(u"ru"_s, std::nullopt);
        m_saved = weather::hosts();
        weather::hosts() = {server.url(), server.url()};
        store = std::make_unique<Store>(dir.path());
        store->load();
        state = std::make_unique<AppState>(store.get());
    }
    // The hosts are shared beyond the fixture, so the state goes before they are put back. The
    // language is reset because a test here switches it.
    void TearDown() override
    {
        state.reset();
        weather::hosts() = m_saved;
        i18n::setupLang(u"ru"_s, std::nullopt);
    }
    void refresh() { testutil::await(state->refreshWeather()); }
    int searches() const { return server.count(u"/v1/search"_s); }
    int forecasts() const { return server.count(u"/v1/forecast"_s); }

    HttpServer server;
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<AppState> state;

private:
    weather::Hosts m_saved;
};

} // namespace

TEST_F(WeatherState, BuiltInCityThenRecordedForecast)
{
    const auto forecast = recorded(u"forecast.json"_s);
    if (!forecast)
        GTEST_SKIP() << "shared test data absent: " << testutil::sharedData(u"open-meteo"_s).toStdString();
    server.route(u"/v1/forecast"_s, HttpResponse::json(*forecast));
    QSignalSpy changed(state.get(), &AppState::weatherChanged);
    refresh();
    // No city is set, so the built-in one comes with its coordinates and needs no search.
    EXPECT_EQ(searches(), 0);
    EXPECT_EQ(forecasts(), 1);
    EXPECT_EQ(state->geo(), (Geo{50.4501, 30.5234, u"Київ"_s}));
    EXPECT_EQ(state->weatherText(), u"⛅ +18°"_s);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(WeatherState, GeocodesInTheInterfaceLanguageOnceWhileTheNameHolds)
{
    const auto geo = recorded(u"geocoding.json"_s);
    if (!geo)
        GTEST_SKIP() << "shared test data absent: " << testutil::sharedData(u"open-meteo"_s).toStdString();
    server.route(u"/v1/search"_s, HttpResponse::json(*geo));
    server.route(u"/v1/forecast"_s, HttpResponse::json(R"({"current":{"temperature_2m":-0.4,"weather_code":71}})"));
    const std::pair<QString, QString> langs[] = {{u"uk"_s, u"uk"_s}, {u"en"_s, u"en"_s}, {u"ru"_s, u"ru"_s}};
    for (const auto &[ui, want] : langs) {
        i18n::setupLang(ui, std::nullopt);
        // A new state starts without the position found in the previous language; otherwise the
        // unchanged city name would suppress the search whose language is being checked.
        state = std::make_unique<AppState>(store.get());
        server.clearRequests();
        store->set(u"weather_city"_s, "Enschede");
        refresh();
        refresh();
        EXPECT_EQ(searches(), 1) << ui.toStdString(); // the service's name equals the setting
        EXPECT_EQ(server.requests().front().queryItem(u"language"_s), want);
        EXPECT_EQ(forecasts(), 2);
        // The temperature is rounded to whole degrees, and -0.4 must show as 0, without a minus
        // sign.
        EXPECT_EQ(state->weatherText(), u"🌨 0°"_s);
    }

    // A service that spells the city otherwise makes every refresh geocode again.
    server.clearRequests();
    // The comparison is case-sensitive: the service answers Enschede, which never equals this
    // setting, so two refreshes make two searches.
    store->set(u"weather_city"_s, "enschede");
    refresh();
    refresh();
    EXPECT_EQ(searches(), 2);
}

TEST_F(WeatherState, FailuresKeepTheLastWeather)
{
    server.route(u"/v1/forecast"_s, HttpResponse::json(R"({"current":{"temperature_2m":21.5,"weather_code":999}})"));
    refresh();
    // A code outside the table: the temperature alone, after the space.
    ASSERT_EQ(state->weatherText(), u" +22°"_s);

    QSignalSpy changed(state.get(), &AppState::weatherChanged);
    // Four kinds of failure: an error status, a body that is not JSON, a current of the wrong
    // type, and no current at all. None may change the text or emit weatherChanged.
    for (const HttpResponse &bad : {HttpResponse::error(500), HttpResponse::json("nonsense"),
                                    HttpResponse::json(R"({"current":"x"})"), HttpResponse::json("{}")}) {
        server.route(u"/v1/forecast"_s, bad);
        refresh();
        EXPECT_EQ(state->weatherText(), u" +22°"_s);
    }
    EXPECT_EQ(changed.count(), 0);

    // An unknown city drops the Geo; the old weather stays and no forecast is asked for.
    server.route(u"/v1/search"_s, HttpResponse::json(R"({"generationtime_ms":0.1})"));
    store->set(u"weather_city"_s, "Nowhere");
    // Earlier refreshes have already asked for forecasts, so the check compares with this count,
    // not with zero.
    const int before = forecasts();
    refresh();
    EXPECT_EQ(state->geo(), std::nullopt);
    EXPECT_EQ(forecasts(), before);
    EXPECT_EQ(state->weatherText(), u" +22°"_s);

    // A broken search answer leaves things as they were too.
    server.route(u"/v1/search"_s, HttpResponse::json("[[["));
    refresh();
    EXPECT_EQ(state->weatherText(), u" +22°"_s);
}
