/*
 * Checks the weather code from its small helpers up to its network calls. The plain tests cover
 * rounding, symbols, the built-in city and the language choice. The WeatherService fixture points
 * the global hosts() at one local server; its tests set a route, run geocode or fetchWeather and
 * compare the result, and some also check the request that was sent. Throughout, a failed future
 * is kept apart from one that succeeds with nothing to report.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/weather.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using namespace vesko::weather;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

const QString kFixtures = u"open-meteo/python-open-meteo/tests/fixtures/"_s;

// Gives nullopt when the file cannot be opened, so that a test can skip instead of failing where
// the shared data is absent.
std::optional<QByteArray> recorded(const QString &name)
{
    QFile f(testutil::sharedData(kFixtures + name));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Both services on one loopback fake, restored afterwards.
class WeatherService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the two assignments, since hosts() is shared by the whole program and
        // TearDown puts this copy back.
        m_saved = hosts();
        hosts().geocoding = server.url();
        // Both services can share one server because their paths differ: /v1/search and
        // /v1/forecast.
        hosts().forecast = server.url();
    }
    void TearDown() override { hosts() = m_saved; }

    HttpServer server;

private:
    Hosts m_saved;
};

} // namespace

TEST(Weather, FmtTempRoundsHalfAwayFromZero)
{
    struct C {
        double t;
        QString want;
    };
    // Halves move away from zero, so -2.5 gives -3 and 2.5 gives 3. Positive values get a plus
    // sign; -0.4 rounds to zero and must print without any sign.
    const C cases[] = {
        {0.4, u"0°"_s}, {0.6, u"+1°"_s}, {-2.5, u"-3°"_s},  {2.5, u"+3°"_s},  {-0.4, u"0°"_s},
        {-5, u"-5°"_s}, {1, u"+1°"_s},   {17.7, u"+18°"_s}, {-0.5, u"-1°"_s}, {0.5, u"+1°"_s},
    };
    for (const C &c : cases)
        EXPECT_EQ(fmtTemp(roundTemp(c.t)), c.want) << c.t;
    EXPECT_EQ(fmtTemp(std::nullopt), u""_s);
    // NaN becomes "no temperature", which fmtTemp prints as an empty string.
    EXPECT_EQ(roundTemp(std::nan("")), std::nullopt);
}

TEST(Weather, SymbolTable)
{
    // The last three codes, 4, 52 and -1, are not in the table and give an empty string, not an
    // error.
    const std::pair<int, QString> cases[] = {
        {0, u"☀"_s},     {1, u"🌤"_s},  {2, u"⛅"_s},     {3, u"☁"_s},     {45, u"🌫"_s}, {48, u"🌫"_s},
        {51, u"🌦"_s}, {53, u"🌦"_s}, {80, u"🌦"_s}, {55, u"🌧"_s}, {67, u"🌧"_s}, {82, u"🌧"_s},
        {71, u"🌨"_s}, {85, u"🌨"_s}, {75, u"❄"_s},    {86, u"❄"_s},    {95, u"⛈"_s},    {99, u"⛈"_s},
        {4, u""_s},      {52, u""_s},     {-1, u""_s},
    };
    for (const auto &[code, want] : cases) {
        EXPECT_EQ(symbolFor(code), want) << code;
        // One code point each, no variation selector.
        if (!want.isEmpty()) {
            // Counted in code points, because a symbol such as 🌤 takes two UTF-16 units and size()
            // would report 2.
            EXPECT_EQ(want.toUcs4().size(), 1) << code;
        }
    }
}

TEST(Weather, BuiltInCityInAnyCase)
{
    // Blanks around the name and letter case are ignored, and a blank name also means Kyiv.
    // Whichever spelling is asked for, the result carries the Ukrainian one.
    for (const QString &name : {u"Київ"_s, u"КИЇВ"_s, u" kyiv "_s, u"KiEv"_s, u"Киев"_s, u""_s, u"   "_s}) {
        const auto g = builtInCity(name);
        ASSERT_TRUE(g) << name.toStdString();
        EXPECT_EQ(*g, (Geo{50.4501, 30.5234, u"Київ"_s}));
    }
    // The whole name must match: this longer word merely begins with the city's name.
    EXPECT_FALSE(builtInCity(u"Київщина"_s));
    EXPECT_FALSE(builtInCity(u"Lviv"_s));
}

TEST(Weather, GeocodeLanguage)
{
    EXPECT_EQ(geocodeLanguage(u"uk"_s), u"uk"_s);
    EXPECT_EQ(geocodeLanguage(u"en"_s), u"en"_s);
    EXPECT_EQ(geocodeLanguage(u"ru"_s), u"ru"_s);
    // A language other than the three above falls back to Russian.
    EXPECT_EQ(geocodeLanguage(u"de"_s), u"ru"_s);
}

TEST_F(WeatherService, BuiltInCityMakesNoRequest)
{
    const auto g = testutil::await(geocode(u"KYIV"_s, u"en"_s));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name, u"Київ"_s);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WeatherService, GeocodeRecordedAnswers)
{
    const auto found = recorded(u"geocoding.json"_s);
    const auto empty = recorded(u"geocoding_empty.json"_s);
    const auto missing = recorded(u"geocoding_missing_fields.json"_s);
    if (!found || !empty || !missing)
        GTEST_SKIP() << "shared test data absent: " << testutil::sharedData(kFixtures).toStdString();

    server.route(u"/v1/search"_s, HttpResponse::json(*found));
    // The outer blanks are trimmed before the request and the inner one is sent as %20. The
    // returned name comes from the answer, not from what was typed.
    const auto g = testutil::await(geocode(u"  Ензеде Town "_s, u"uk"_s));
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, (Geo{52.21833, 6.89583, u"Enschede"_s}));
    ASSERT_EQ(server.requests().size(), 1);
    const auto rq = server.requests().front();
    EXPECT_EQ(rq.path, u"/v1/search"_s);
    EXPECT_EQ(rq.query, u"count=1&language=uk&format=json&name=%D0%95%D0%BD%D0%B7%D0%B5%D0%B4%D0%B5%20Town"_s);
    EXPECT_EQ(rq.queryItem(u"name"_s), u"Ензеде Town"_s);

    server.route(u"/v1/search"_s, HttpResponse::json(*empty));
    // A search that finds nothing succeeds with an empty value, unlike a broken answer, which
    // fails.
    EXPECT_EQ(testutil::await(geocode(u"Nowhere"_s, u"ru"_s)), std::nullopt);

    server.route(u"/v1/search"_s, HttpResponse::json(*missing));
    EXPECT_EQ(testutil::await(geocode(u"Antarctica"_s, u"en"_s)), (Geo{-78.15856, 16.40626, u"Antarctica"_s}));
}

TEST_F(WeatherService, GeocodeOddAnswers)
{
    struct C {
        const char *body;
        // When this is true the expected value below is not looked at.
        bool fails;
        std::optional<Geo> want;
    };
    // An empty list, or results that are not a list, means the city was not found. An entry
    // without a name takes the name asked for, "Town". An entry that is not an object, or has a
    // latitude given as text, fails the call, as does a body that is not a JSON object.
    const C cases[] = {
        {R"({"results":[]})", false, std::nullopt},
        {R"({"results":"x"})", false, std::nullopt},
        {R"({"results":[{"latitude":1.5,"longitude":2}]})", false, Geo{1.5, 2, u"Town"_s}},
        {R"({"results":[{"latitude":"1","longitude":2,"name":"A"}]})", true, {}},
        {R"({"results":[7]})", true, {}},
        {R"([1,2])", true, {}},
        {"<html>busy</html>", true, {}},
    };
    for (const C &c : cases) {
        server.route(u"/v1/search"_s, HttpResponse::json(c.body));
        auto f = geocode(u"Town"_s, u"ru"_s);
        const auto failure = testutil::failureOf(f);
        EXPECT_EQ(failure.has_value(), c.fails) << c.body;
        // The result is read only once the future is known to hold a value.
        if (!c.fails && !failure) {
            EXPECT_EQ(f.result(), c.want) << c.body;
        }
    }
    server.route(u"/v1/search"_s, HttpResponse::error(503));
    EXPECT_TRUE(testutil::failureOf(geocode(u"Town"_s, u"ru"_s)));
}

TEST_F(WeatherService, ForecastRecordedAnswers)
{
    const auto full = recorded(u"forecast.json"_s);
    const auto minimal = recorded(u"forecast_minimal.json"_s);
    if (!full || !minimal)
        GTEST_SKIP() << "shared test data absent: " << testutil::sharedData(kFixtures).toStdString();

    server.route(u"/v1/forecast"_s, HttpResponse::json(*full));
    const Weather w = testutil::await(fetchWeather(Geo{50.4501, 30.5234, u"Київ"_s}));
    EXPECT_EQ(w, (Weather{18, u"⛅"_s})); // 17.7 and code 2
    ASSERT_EQ(server.requests().size(), 1);
    // Compared as one string, so the order of the parameters and the unescaped commas are checked
    // too.
    EXPECT_EQ(server.requests().front().query,
              u"latitude=50.4501&longitude=30.5234&current=temperature_2m,weather_code&hourly=temperature_2m,"
              "weather_code,precipitation_probability&forecast_days=2&timezone=auto"_s);

    // Without current conditions there is nothing to show: a failure, so the old weather stays.
    server.route(u"/v1/forecast"_s, HttpResponse::json(*minimal));
    EXPECT_TRUE(testutil::failureOf(fetchWeather(Geo{1, 2, u"x"_s})));
}

TEST_F(WeatherService, ForecastOddAnswers)
{
    struct C {
        const char *body;
        bool fails;
        Weather want;
    };
    // A bad field empties only itself: without a temperature, code 71 still gives its symbol. 3.0
    // is accepted as code 3 but 2.5 is not a code, and 1e300 is too large for a temperature. The
    // call fails only when there is no current object to read.
    const C cases[] = {
        {R"({"current":{"temperature_2m":-2.5,"weather_code":999}})", false, {-3, u""_s}},
        {R"({"current":{"weather_code":71}})", false, {std::nullopt, u"🌨"_s}},
        {R"({"current":{"temperature_2m":"warm","weather_code":"sun"}})", false, {}},
        {R"({"current":{"temperature_2m":0.4,"weather_code":3.0}})", false, {0, u"☁"_s}},
        {R"({"current":{"temperature_2m":1e300,"weather_code":2.5}})", false, {}},
        {R"({"current":[]})", true, {}},
        {R"("ok")", true, {}},
        {"not json at all", true, {}},
    };
    for (const C &c : cases) {
        server.route(u"/v1/forecast"_s, HttpResponse::json(c.body));
        // Chosen to strain number formatting: the first would turn into -1e-06 in a default
        // conversion, and the second needs 17 significant digits to read back unchanged.
        auto f = fetchWeather(Geo{-0.000001, 179.99999999999997, {}});
        const auto failure = testutil::failureOf(f);
        EXPECT_EQ(failure.has_value(), c.fails) << c.body;
        if (!c.fails && !failure) {
            EXPECT_EQ(f.result(), c.want) << c.body;
        }
    }
    // Coordinates in the shortest form that reads back, never with an exponent.
    EXPECT_EQ(server.requests().back().queryItem(u"latitude"_s), u"-0.000001"_s);
    EXPECT_EQ(server.requests().back().queryItem(u"longitude"_s), u"179.99999999999997"_s);
}
