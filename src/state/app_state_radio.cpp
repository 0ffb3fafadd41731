/*
 * Loads the radio stations, from the cache file when it is recent and from the configured sources
 * otherwise. loadRadio runs on the interface thread, where it alone changes the list, the error
 * text and the loading flag; joining and encoding go to a worker that gets copies. The flag admits
 * one load at a time, and every way out clears it before announcing and settling the promise.
 */
#include "state/app_state.h"

#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "core/async.h"
#include "core/address.h"
#include "core/i18n.h"
#include "core/radio.h"
#include "core/store.h"
#include "core/settings_keys.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

constexpr qint64 kRadioFresh = 604'800; // a week
const QString kRadioCache = u"radio.json"_s;

// The cached list, or nothing when the text is not an array of station objects. A cache written
// before lists were held to network addresses may still hold others; they are dropped here too.
std::optional<QList<Station>> decodeStations(const QString &text)
{
    // With exceptions off, broken JSON gives a discarded value, which is not an array and so
    // counts as no cache.
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    if (!j.is_array())
        return std::nullopt;
    QList<Station> out;
    out.reserve(qsizetype(j.size()));
    qsizetype refused = 0;
    for (const Json &e : j) {
        // One entry of the wrong kind rejects the whole cache, while a refused address below costs
        // only that station.
        if (!e.is_object())
            return std::nullopt;
        Station s = Station::fromJson(e);
        if (isNetworkAddress(s.url))
            out << std::move(s);
        else
            ++refused;
    }
    reportRefused(u"radio cache"_s, refused);
    return out;
}

QString encodeStations(const QList<Station> &list)
{
    Json j = Json::array();
    for (const Station &s : list)
        j.push_back(s.toJson());
    // The replace handler swaps invalid UTF-8 for a substitute character; the default one would
    // throw.
    return QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The stations of one refresh joined on a worker: with a large list, de-duplicating and encoding
// the cache held the interface thread for seconds.
struct Joined {
    QList<Station> stations;
    QString cache; // the JSON form, when there are stations
    QStringList failed;
};

} // namespace

QList<Station> AppState::radio() const
{
    return m_stations.value_or(QList<Station>{});
}

QFuture<void> AppState::loadRadio(bool force)
{
    // A call during a running load gets a finished future at once, not that load's, and its force
    // is not remembered.
    if (m_radioLoading)
        return async::ready();
    m_radioLoading = true;
    announce(&AppState::radioChanged);

    async::Completer<void> promise;
    const QFuture<void> result = promise.future();
    // Whatever goes wrong, the flag is cleared and the views hear of it before the failure
    // reaches the caller.
    auto fail = [this, promise](std::exception_ptr e) {
        m_radioLoading = false;
        announce(&AppState::radioChanged);
        promise.fail(e);
    };

    try {
        const QStringList sources = m_store->list(keys::radioSources);
        const bool test = m_store->getBool(keys::testOn);
        if (!test && sources.isEmpty()) {
            m_stations = QList<Station>{};
            m_radioErr = i18n::tr(u"Радиостанций нет. Включите тестовый плейлист или добавьте свой в Настройках."_s);
            m_radioLoading = false;
            announce(&AppState::radioChanged);
            promise.finish();
            return result;
        }
        m_radioErr.clear();

        const std::optional<QString> cached = m_store->readFile(kRadioCache);
        // A missing time reads as 0, which makes the cache stale.
        const qint64 time = m_store->getIntOrNull(keys::radioTime).value_or(0);
        // A forced load passes over even a fresh cache and goes to the sources.
        if (cached && !force) {
            if (auto list = decodeStations(*cached)) {
                m_stations = std::move(*list);
                announce(&AppState::radioChanged);
                // A list three days old (259,200 s) ends the load here; one eight days old
                // (691,200 s) stays on show while the download goes on.
                if (nowSecs() - time < kRadioFresh) {
                    m_radioLoading = false;
                    announce(&AppState::radioChanged);
                    promise.finish();
                    return result;
                }
            }
        }

        // Without the test playlist an empty, finished result stands in, so one chain serves both
        // cases.
        QFuture<radio::FetchResult> testPart =
            test ? radio::fetchRadio({u"radio-browser:UA"_s}) : async::ready(radio::FetchResult{});
        async::on(testPart, this)
            .then([this, sources, promise, fail](const radio::FetchResult &fromTest) {
                auto joining = radio::fetchRadio(sources)
                                   .then([fromTest](const radio::FetchResult &own) {
                                       return QtConcurrent::run(
                                           [stations = fromTest.stations + own.stations, failed = own.failed] {
                                               // Test stations come before the user's own in the
                                               // joined list; only the user's failed sources are
                                               // carried on to be named.
                                               Joined j{radio::dedupeStations(stations), {}, failed};
                                               if (!j.stations.isEmpty())
                                                   j.cache = encodeStations(j.stations);
                                               return j;
                                           });
                                   })
                                   .unwrap();
                // The outer step does not wait for this chain, so it needs its own failure handler
                // to clear the flag.
                async::on(joining, this)
                    .then([this, promise](const Joined &joined) {
                        if (!joined.stations.isEmpty()) {
                            m_stations = joined.stations;
                            m_radioErr = joined.failed.isEmpty()
                                             ? QString()
                                             : i18n::trf(u"Не загрузились: %s"_s, {joined.failed.join(u", "_s)});
                            // A failed cache write is ignored, as the list is already in memory.
                            m_store->writeFile(kRadioCache, joined.cache).onFailed([] {});
                            m_store->set(keys::radioTime, nowSecs());
                        } else if (!m_stations) {
                            // Reached only with no list at all: an empty download keeps earlier
                            // stations, and radioTime stays put, so a stale cache is tried again
                            // at the next load.
                            m_stations = QList<Station>{};
                            m_radioErr = i18n::tr(u"Радио не загрузилось. Проверьте интернет."_s);
                        }
                        m_radioLoading = false;
                        announce(&AppState::radioChanged);
                        promise.finish();
                    })
                    .onFailed([fail] { fail(std::current_exception()); });
            })
            .onFailed([fail] { fail(std::current_exception()); });
    } catch (...) {
        fail(std::current_exception());
    }
    return result;
}

} // namespace vesko
