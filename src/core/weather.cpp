/*
 * Turns a city name into coordinates and coordinates into current weather for display. geocode()
 * answers from builtInCity() when it can and otherwise sends a search request whose JSON goes
 * through geoFromAnswer(); the resulting Geo feeds fetchWeather(), and weatherFromAnswer() reduces
 * that reply to a rounded temperature and a symbol. Both requests take their address from the one
 * shared hosts() object. The two parsers throw on malformed answers, which reaches the caller as a
 * failed future.
 */
#include "core/weather.h"

#include <QLocale>
#include <QUrl>

#include <cmath>
#include <stdexcept>

#include "core/async.h"
#include "core/net.h"

using namespace Qt::StringLiterals;

namespace vesko::weather {

namespace {

// Shortest text that reads back to the same double, never in exponent form.
QString coord(double v)
{
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

} // namespace

Hosts &hosts()
{
    // One mutable instance for the process: a changed host applies to URLs built afterwards, while
    // requests already sent keep the old one.
    static Hosts h;
    return h;
}

std::optional<Geo> builtInCity(const QString &name)
{
    // Spaces and letter case are ignored, so " KYIV " matches. The returned name is "Київ"
    // whichever spelling was typed.
    const QString key = name.trimmed().toLower();
    if (key.isEmpty() || key == u"київ" || key == u"киев" || key == u"kyiv" || key == u"kiev")
        return Geo{50.4501, 30.5234, u"Київ"_s};
    return std::nullopt;
}

std::optional<Geo> geoFromAnswer(const Json &answer, const QString &typed)
{
    if (!answer.is_object())
        throw std::runtime_error("geocoding answer is not an object");
    const auto results = answer.find("results");
    // A missing, mistyped or empty list means "no such place" and is not an error; only a
    // malformed first result throws.
    if (results == answer.end() || !results->is_array() || results->empty())
        return std::nullopt;
    const Json &first = results->front();
    if (!first.is_object())
        throw std::runtime_error("geocoding result is not an object");
    const auto lat = first.find("latitude");
    const auto lon = first.find("longitude");
    if (lat == first.end() || lon == first.end() || !lat->is_number() || !lon->is_number())
        throw std::runtime_error("geocoding result without coordinates");
    const auto name = first.find("name");
    // A result without a usable name still counts, under the name the user typed.
    return Geo{lat->get<double>(), lon->get<double>(),
               name != first.end() && name->is_string() ? fromStd(name->get<std::string>()) : typed};
}

QFuture<std::optional<Geo>> geocode(const QString &city, const QString &language)
{
    const QString name = city.trimmed();
    if (auto built = builtInCity(name))
        return async::ready(std::optional<Geo>(*built));
    // Percent-encoding keeps a space or "&" in the city from breaking the query: "New York" is
    // sent as "New%20York". The encoded text is pure ASCII, so fromLatin1 loses nothing.
    const QString url = hosts().geocoding + u"/v1/search?count=1&language="_s + language + u"&format=json&name="_s
                        + QString::fromLatin1(QUrl::toPercentEncoding(name));
    return net::getJson(url).then([name](const Json &answer) { return geoFromAnswer(answer, name); });
}

QString symbolFor(qint64 code)
{
    // Several codes share a symbol: 51, 53 and 80 give the same one. An unlisted code such as 4
    // gives "".
    switch (code) {
    case 0:
        return u"\u2600"_s;
    case 1:
        return u"\U0001F324"_s;
    case 2:
        return u"\u26C5"_s;
    case 3:
        return u"\u2601"_s;
    case 45:
    case 48:
        return u"\U0001F32B"_s;
    case 51:
    case 53:
    case 80:
        return u"\U0001F326"_s;
    case 55:
    case 56:
    case 57:
    case 61:
    case 63:
    case 65:
    case 66:
    case 67:
    case 81:
    case 82:
        return u"\U0001F327"_s;
    case 71:
    case 73:
    case 77:
    case 85:
        return u"\U0001F328"_s;
    case 75:
    case 86:
        return u"\u2744"_s;
    case 95:
    case 96:
    case 99:
        return u"\u26C8"_s;
    default:
        return {};
    }
}

std::optional<int> roundTemp(double t)
{
    // Far outside any air temperature; keeps the conversion to int defined.
    if (!std::isfinite(t) || std::abs(t) > 1e6)
        return std::nullopt;
    // 2.5 becomes 3 and -0.5 becomes -1.
    return int(std::lround(t));
}

Weather weatherFromAnswer(const Json &answer)
{
    if (!answer.is_object())
        throw std::runtime_error("forecast answer is not an object");
    const auto current = answer.find("current");
    if (current == answer.end() || !current->is_object())
        throw std::runtime_error("forecast answer without current conditions");
    // Temperature and symbol are filled independently, so an answer lacking one still delivers the
    // other.
    Weather w;
    const auto temp = current->find("temperature_2m");
    if (temp != current->end() && temp->is_number())
        w.temp = roundTemp(temp->get<double>());
    const auto code = current->find("weather_code");
    // The service writes codes as integers; 2.0 is read as 2, 2.5 as no code.
    if (code != current->end() && code->is_number()) {
        const double c = code->get<double>();
        // The range is tested before the cast, because converting a double that does not fit into
        // qint64 is undefined.
        if (std::isfinite(c) && c == std::floor(c) && std::abs(c) < 1e6)
            w.symbol = symbolFor(qint64(c));
    }
    return w;
}

QFuture<Weather> fetchWeather(const Geo &geo)
{
    const QString url = hosts().forecast + u"/v1/forecast?latitude="_s + coord(geo.latitude) + u"&longitude="_s
                        + coord(geo.longitude)
                        + u"&current=temperature_2m,weather_code&hourly=temperature_2m,weather_code,"
                          "precipitation_probability&forecast_days=2&timezone=auto"_s;
    return net::getJson(url).then([](const Json &answer) { return weatherFromAnswer(answer); });
}

QString fmtTemp(std::optional<int> t)
{
    if (!t)
        return {};
    // Only the plus is added by hand; QString::number writes the minus itself, and zero gets no
    // sign.
    return (*t >= 1 ? u"+"_s : QString()) + QString::number(*t) + u"°"_s;
}

QString geocodeLanguage(const QString &interfaceLang)
{
    if (interfaceLang == u"en" || interfaceLang == u"uk")
        return interfaceLang;
    // Any other interface language searches in Russian.
    return u"ru"_s;
}

} // namespace vesko::weather
