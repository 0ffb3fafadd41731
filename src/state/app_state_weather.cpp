/*
 * Gives the weather as a short text and refreshes it in up to two asynchronous steps: the stored
 * city is turned into a place, then the weather is fetched for that place. The place is kept
 * between refreshes, so the first step is skipped while its name equals the stored city. The
 * returned future carries no result; new weather is announced by weatherChanged.
 */
#include "state/app_state.h"

#include "core/async.h"
#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "core/weather.h"

using namespace Qt::StringLiterals;

namespace vesko {

QString AppState::weatherText() const
{
    if (!m_weather || !m_weather->temp)
        return {};
    return m_weather->symbol + u' ' + weather::fmtTemp(m_weather->temp);
}

// Every failure ends the refresh quietly: the last weather stays on screen while the network or
// the service is down.
QFuture<void> AppState::refreshWeather()
{
    async::Completer<void> promise;
    const QFuture<void> result = promise.future();
    const auto fetch = [this, promise](const Geo &geo) {
        async::whenDone(
            weather::fetchWeather(geo), this,
            [this, promise](const Weather &w) {
                m_weather = w;
                announce(&AppState::weatherChanged);
                promise.finish();
            },
            [promise] { promise.finish(); });
    };
    try {
        const QString city = m_store->getText(keys::weatherCity);
        if (m_geo && m_geo->name == city) {
            fetch(*m_geo);
            return result;
        }
        const QString language = weather::geocodeLanguage(i18n::currentLang());
        async::whenDone(
            weather::geocode(city, language), this,
            [this, promise, fetch](const std::optional<Geo> &geo) {
                // An unknown city clears the kept place too, so the next refresh looks the city up
                // again.
                m_geo = geo;
                if (geo)
                    fetch(*geo);
                else
                    promise.finish();
            },
            [promise] { promise.finish(); });
    } catch (...) {
        // Covers an exception thrown while a step is being started, before its callbacks could
        // finish the future.
        promise.finish();
    }
    return result;
}

} // namespace vesko
