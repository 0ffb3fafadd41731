/*
 * Holds the core of the application state: construction, the start-up sequence, the repeating
 * timers and the periodic check. init() loads the channels, then announces readiness, and only
 * after that starts the timers and the network refreshes. tick() compares stored times with the
 * injected clock and starts what is due. Slice changes made here go out through announce().
 */
#include "state/app_state.h"

#include <QLoggingCategory>

#include "core/async.h"
#include "core/assets.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "state/qml_objects.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcState, "vesko.state", QtWarningMsg)

namespace vesko {

namespace {

QFuture<void> done()
{
    return async::ready();
}

} // namespace

AppState::AppState(Store *store, QObject *parent) : AppState(store, Deps{}, parent) {}

AppState::AppState(Store *store, Deps deps, QObject *parent) : QObject(parent), m_store(store), m_deps(std::move(deps))
{
    // The fallback must be in place before the first nowSecs() call just below, since calling an
    // empty std::function throws.
    if (!m_deps.nowSecs)
        m_deps.nowSecs = [] { return QDateTime::currentSecsSinceEpoch(); };
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSecs());
    m_alarmAt = now;
    m_clock = new Clock(now, this);
    installChannelDb(u"{}"_s);
}

AppState::~AppState()
{
    // The flag is shared, so work holding a copy of the pointer can still read it after this
    // object is gone.
    m_leaving->store(true);
}

AppState *AppState::create(QQmlEngine *engine, QJSEngine *)
{
    return qml::provided<AppState>(engine);
}

// Only signals without arguments fit this pointer type; channelDead and channelAlive do not.
void AppState::announce(void (AppState::*slice)())
{
    emit(this->*slice)();
    emit changed();
}

qint64 AppState::nowSecs() const
{
    return m_deps.nowSecs();
}

bool AppState::testOn() const
{
    return m_store->getBool(keys::testOn);
}

void AppState::setUpdateOffered(bool on)
{
    if (m_updateOffered == on)
        return;
    m_updateOffered = on;
    announce(&AppState::updateOfferedChanged);
}

VeskoApi &AppState::api()
{
    if (!m_api)
        m_api = std::make_shared<VeskoApi>(m_deps.vendor);
    return *m_api;
}

QFuture<void> AppState::init()
{
    // A second call gets a finished future at once, even while the first is still loading, and the
    // timers are not created twice.
    if (m_initStarted)
        return done();
    m_initStarted = true;

    refreshTerms();

    if (!m_prefetch) // a prefetch installed it already
        installChannelDb(assets::readText(u"assets/channels_db.json"_s).value_or(u"{}"_s));

    // Whatever happens to the cached list, the program must leave its start-up view.
    return async::on(loadChannels(), this).then([this](QFuture<void> loaded) {
        // Taking the future itself lets this step run after a failed load too; waiting rethrows
        // the stored exception, which is dropped here.
        try {
            loaded.waitForFinished();
        } catch (...) {
        }
        m_ready = true;
        announce(&AppState::readyChanged);
        renewBulletin();

        jfFromStore();

        startTimers();

        epgStart();
        refreshWeather();
        refreshNews();
        checkAlarm();

        QTimer::singleShot(m_deps.firstTick, this, &AppState::tick);
    });
}

void AppState::startTimers()
{
    auto every = [this](std::chrono::milliseconds period, auto work) {
        auto *t = new QTimer(this);
        t->setInterval(period);
        connect(t, &QTimer::timeout, this, work);
        t->start();
        m_timers.append(t);
    };
    every(m_deps.clock, [this] { m_clock->setNow(QDateTime::fromSecsSinceEpoch(nowSecs())); });
    every(m_deps.tick, [this] { tick(); });
    every(m_deps.alarm, [this] { checkAlarm(); });
    // Without a service there is nothing to renew.
    if (api().enabled())
        every(m_deps.bulletin, [this] { renewBulletin(); });
}

void AppState::tick()
{
    const qint64 now = nowSecs();

    const qint64 hours = m_store->getInt(keys::autoUpdateH);
    const qint64 elapsed = now - m_store->getInt(keys::lastUpdate);
    // hours * 3600 < elapsed, without overflowing on a hand-edited hour count.
    const bool due = hours > 0 && elapsed > 0 && hours <= (elapsed - 1) / 3600;
    if (due && hasTvSources() && !m_updating)
        updateLists();

    refreshNews();

    // At the default period of ten minutes, about one check an hour falls into this window.
    if (QDateTime::fromSecsSinceEpoch(now).time().minute() < 10)
        refreshWeather();

    // A guide without a stored time counts as fetched at the epoch and so is due at once;
    // otherwise it is renewed after twelve hours.
    const qint64 epgTime = m_store->getIntOrNull(keys::epgTime).value_or(0);
    if (now - epgTime > 43200 && !m_epgLoading)
        loadEpgNow();
}

} // namespace vesko
