#pragma once

#include <QFuture>
#include <QString>

#include <optional>

#include "core/json.h"

namespace vesko {

using namespace Qt::StringLiterals;

// A resolved weather city.
struct Geo {
    double latitude = 0;
    double longitude = 0;
    QString name;

    bool operator==(const Geo &) const = default;
};

// Current conditions.
struct Weather {
    std::optional<int> temp; // whole degrees Celsius; none when the service gave none
    QString symbol;          // "" for a weather code outside the table

    bool operator==(const Weather &) const = default;
};

namespace weather {

// Where the geocoding and forecast services live, each as scheme and host. Tests point them at
// fakes on loopback.
struct Hosts {
    QString geocoding = u"https://geocoding-api.open-meteo.com"_s;
    QString forecast = u"https://api.open-meteo.com"_s;
};
Hosts &hosts();

// The city that needs no request: Kyiv under any of its usual spellings, or no name at all.
std::optional<Geo> builtInCity(const QString &name);

// The coordinates of a city in the given language ("uk", "ru", "en"); none when the service knows
// no such place. Fails on network errors and answers that are not what the service sends.
QFuture<std::optional<Geo>> geocode(const QString &city, const QString &language);
// The search answer read: none without results; throws on a first result without coordinates.
std::optional<Geo> geoFromAnswer(const Json &answer, const QString &typed);

QFuture<Weather> fetchWeather(const Geo &geo);
// The forecast answer read; throws when it holds no "current" object (nothing to show, and the
// weather shown before must stay).
Weather weatherFromAnswer(const Json &answer);

// The symbol of a WMO weather code, "" outside the table.
QString symbolFor(qint64 code);

// The whole degree nearest to `t`, halves away from zero; none for a value that is no temperature.
std::optional<int> roundTemp(double t);

// "+5°", "0°", "-3°"; "" for none.
QString fmtTemp(std::optional<int> t);

// The geocoding language for an interface language.
QString geocodeLanguage(const QString &interfaceLang);

} // namespace weather

} // namespace vesko
