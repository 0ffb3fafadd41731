#include "state/app_state.h"

#include "core/alarm.h"
#include "core/async.h"
#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "core/telegram.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// How long an alert stays without news: an all-clear briefly, a threat until it is surely over.
constexpr qint64 kClearMinutes = 2;
constexpr qint64 kThreatMinutes = 20;

} // namespace

QString AppState::alarmLevel() const
{
    return m_alarm ? m_alarm->level : QString();
}

QString AppState::alarmPlaces() const
{
    if (!m_alarm)
        return {};
    // The user's own place names are shown as typed; only the national one is ours to translate.
    QStringList shown;
    for (const QString &place : m_alarm->places)
        shown << (place == alerts::kWholeCountry ? i18n::tr(place) : place);
    return shown.join(u", "_s);
}

qint64 AppState::alarmTime() const
{
    return m_alarm ? m_alarm->time : 0;
}

QFuture<void> AppState::checkAlarm()
{
    try {
        if (!m_store->getBool(keys::alarmOn)) {
            m_alarmWatcher.reset();
            if (m_alarm) {
                m_alarm.reset();
                announce(&AppState::alarmChanged);
            }
            return async::ready();
        }
        if (!m_alarmWatcher)
            m_alarmWatcher = std::make_shared<AlarmWatcher>();
        // Installed at every poll, so an edit of the places counts from the next one.
        m_alarmWatcher->setPlaces(alerts::splitPlaces(m_store->getText(keys::alarmPlaces)));

        async::Completer<void> promise;
        const QFuture<void> result = promise.future();
        async::whenDone(
            fetchTg(m_store->getText(keys::alarmChannel)), this,
            [this, promise, watcher = m_alarmWatcher](const QList<TgPost> &posts) {
                // Alerts switched off (or off and on again) during the download: this poll is stale.
                if (watcher != m_alarmWatcher) {
                    promise.finish();
                    return;
                }
                const qint64 now = nowSecs();
                const QList<AlarmEvent> events = watcher->feed(posts, now);
                if (!events.isEmpty()) {
                    m_alarm = events.back();
                    m_alarmAt = QDateTime::fromSecsSinceEpoch(now);
                    announce(&AppState::alarmChanged);
                    if (m_alarm->level != u"clear" && m_store->getBool(keys::alarmSound))
                        emit beepRequested();
                } else if (m_alarm) {
                    const qint64 minutes = (now - m_alarmAt.toSecsSinceEpoch()) / 60;
                    if (minutes >= (m_alarm->level == u"clear" ? kClearMinutes : kThreatMinutes)) {
                        m_alarm.reset();
                        announce(&AppState::alarmChanged);
                    }
                }
                promise.finish();
            },
            // A failed poll changes nothing; the time-outs run again at the next good one.
            [promise] { promise.finish(); });
        return result;
    } catch (...) {
        return async::ready();
    }
}

} // namespace vesko
