/*
 * Runs the life of the application state. Construction prepares a clock and an empty channel
 * database, init() loads the cached channels and then starts the timers, and tick() decides at
 * each beat which refreshes are due. Current time comes through nowSecs(), so a clock function
 * passed in Timing steers these decisions. A global pointer leads QML to the instance that C++
 * created and owns.
 */
#include "app_state.h"

#include <QJSEngine>
#include <QQmlEngine>

#include "core/assets.h"
#include "core/store.h"

namespace vesko {

namespace {

AppState *g_instance = nullptr;

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

} // namespace

AppState::AppState(Store *store, QObject *parent) : AppState(store, Timing{}, parent) {}

AppState::AppState(Store *store, Timing timing, QObject *parent)
    : QObject(parent), m_store(store), m_timing(std::move(timing))
{
    // Must be filled before nowSecs() is first called, just below.
    if (!m_timing.nowSecs)
        m_timing.nowSecs = [] { return QDateTime::currentSecsSinceEpoch(); };
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSecs());
    m_alarmAt = now;
    m_clock = new Clock(now, this);
    installChannelDb(QStringLiteral("{}"));
    g_instance = this;
}

AppState::~AppState()
{
    // A newer instance may have taken the pointer over; the older one must then leave it alone.
    if (g_instance == this)
        g_instance = nullptr;
}

AppState *AppState::instance() { return g_instance; }

AppState *AppState::create(QQmlEngine *, QJSEngine *)
{
    // The state belongs to start-up, not to the QML engine.
    QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
    return g_instance;
}

qint64 AppState::nowSecs() const { return m_timing.nowSecs(); }

bool AppState::testOn() const { return m_store->getBool(QStringLiteral("test_on")); }

void AppState::setUpdateOffered(bool on)
{
    if (m_updateOffered == on)
        return;
    m_updateOffered = on;
    notify();
}

const Terms &AppState::terms()
{
    // Built on first use and kept, so a later change of terms_cache shows only once m_terms is
    // emptied.
    if (!m_terms)
        m_terms = Terms{m_store->getMap(QStringLiteral("terms_cache"))};
    return *m_terms;
}

QFuture<void> AppState::init()
{
    // A repeated call gets a finished future even while the first load is still running.
    if (m_initStarted)
        return done();
    m_initStarted = true;

    refreshTerms();

    installChannelDb(assets::readText(QStringLiteral("assets/channels_db.json")).value_or(QStringLiteral("{}")));

    // Whatever happens to the cached list, the program must leave its start-up view.
    return loadChannels().then(this, [this](QFuture<void> loaded) {
        // The future is already finished, so this does not block; it only rethrows a failure,
        // which is dropped here.
        try {
            loaded.waitForFinished();
        } catch (...) {
        }
        m_ready = true;
        notify();
        renewBulletin();

        jfFromStore();

        startTimers();

        epgStart();
        refreshWeather();
        refreshNews();
        checkAlarm();

        // The repeating timer first fires after a whole period; this adds one tick with a delay of
        // its own.
        QTimer::singleShot(m_timing.firstTick, this, &AppState::tick);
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
    every(m_timing.clock, [this] { m_clock->setNow(QDateTime::fromSecsSinceEpoch(nowSecs())); });
    every(m_timing.tick, [this] { tick(); });
    every(m_timing.alarm, [this] { checkAlarm(); });
}

void AppState::tick()
{
    const qint64 now = nowSecs();

    const qint64 hours = m_store->getInt(QStringLiteral("auto_update_h"));
    const qint64 elapsed = now - m_store->getInt(QStringLiteral("last_update"));
    // hours * 3600 < elapsed, without overflowing on a hand-edited hour count.
    const bool due = hours > 0 && elapsed > 0 && hours <= (elapsed - 1) / 3600;
    // For 2 hours, 7200 elapsed seconds give 7199 / 3600 = 1, not yet due; 7201 give 2, due. An
    // elapsed time of zero or less, as after the clock was set back, is never due.
    if (due && hasTvSources() && !m_updating)
        updateLists();

    refreshNews();

    if (QDateTime::fromSecsSinceEpoch(now).time().minute() < 10)
        refreshWeather();

    // A missing time counts as 0, so a guide that was never loaded is overdue at once; otherwise
    // it is renewed after twelve hours.
    const qint64 epgTime = m_store->getIntOrNull(QStringLiteral("epg_time")).value_or(0);
    if (now - epgTime > 43200 && !m_epgLoading)
        loadEpgNow();
}

// Features whose issues have not landed yet: these steps do nothing until then.

void AppState::jfFromStore() {}

QFuture<void> AppState::refreshNews() { return done(); }

QFuture<void> AppState::refreshWeather() { return done(); }

QFuture<void> AppState::checkAlarm() { return done(); }

QFuture<void> AppState::refreshTerms() { return done(); }

QFuture<void> AppState::renewBulletin() { return done(); }

} // namespace vesko
