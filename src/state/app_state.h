#pragma once

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/alarm.h"
#include "core/async.h"
#include "core/channels/channel.h"
#include "core/epg.h"
#include "core/news.h"
#include "core/radio.h"
#include "core/vesko_api.h"
#include "core/weather.h"
#include "vesko/app_export.h"

class QQmlEngine;
class QJSEngine;

namespace vesko {

class Store;
// Behaviour classes of later features; held through shared_ptr so that this file and the state's
// destructor never need their definitions.
class ChannelDb;
class AlarmWatcher;
class CredentialStore;
class Jellyfin;
class VeskoApi;

// The current local time, refreshed by the state's clock timer. Observed separately from the
// state so that the minute display does not rebuild every screen.
class VESKO_APP_EXPORT Clock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by AppState")
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
public:
    explicit Clock(QDateTime now, QObject *parent = nullptr) : QObject(parent), m_now(std::move(now)) {}
    QDateTime now() const { return m_now; }
    void setNow(const QDateTime &now)
    {
        m_now = now;
        emit nowChanged();
    }

signals:
    void nowChanged();

private:
    QDateTime m_now;
};

// The one observable application state, observed by slice: each area (channels, update status,
// guide, radio, ready…) has its own change signal and every property notifies its own slice, so
// an update's progress text never touches a view of the channel list. `changed()` follows every
// slice signal for whoever wants to hear of everything. Everything lives on the interface thread.
//
// Naming: the leading underscore of module-private operations is dropped in C++ (the periodic
// check is `tick()`, the guide start `epgStart()`, and so on); they are protected members here.
//
// Feature operations live in their feature's own source file (app_state_<feature>.cpp); each group
// below names the file that defines it. The operations that `init()` and `tick()` start are
// virtual so that tests can watch which work a check starts without running it.
class VESKO_APP_EXPORT AppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool updating READ updating NOTIFY statusChanged)
    Q_PROPERTY(bool epgLoading READ epgLoading NOTIFY epgChanged)
    Q_PROPERTY(QString radioErr READ radioErr NOTIFY radioChanged)
    Q_PROPERTY(bool radioLoading READ radioLoading NOTIFY radioChanged)
    Q_PROPERTY(bool updateOffered READ updateOffered WRITE setUpdateOffered NOTIFY updateOfferedChanged)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY channelsChanged)
    Q_PROPERTY(bool testOn READ testOn NOTIFY testOnChanged)
    Q_PROPERTY(vesko::Clock *clock READ clock CONSTANT)
    // The weather as the header shows it: symbol, space, temperature; "" without a temperature.
    Q_PROPERTY(QString weatherText READ weatherText NOTIFY weatherChanged)
    // The alert the banner shows: level "" when there is none.
    Q_PROPERTY(QString alarmLevel READ alarmLevel NOTIFY alarmChanged)
    Q_PROPERTY(QString alarmPlaces READ alarmPlaces NOTIFY alarmChanged)
    // The post's time as a local date-time (the epoch when the post had none).
    Q_PROPERTY(QDateTime alarmPosted READ alarmPosted NOTIFY alarmChanged)
    Q_PROPERTY(bool jfConnected READ jfConnected NOTIFY jellyfinChanged)
    Q_PROPERTY(bool needIntro READ needIntro NOTIFY termsChanged)

public:
    // What the state draws from its surroundings; tests shorten the periods and pin the time.
    struct Deps {
        std::chrono::milliseconds clock{15'000};
        std::chrono::milliseconds tick{600'000};
        std::chrono::milliseconds firstTick{20'000};
        std::chrono::milliseconds alarm{45'000};
        // How often the service bulletin is fetched again while the program runs.
        std::chrono::milliseconds bulletin{6 * 3600'000};
        // Current time in whole seconds since the epoch.
        std::function<qint64()> nowSecs;
        // Where the media server's token is kept; without one it stays in the settings file,
        // which is then made readable by its owner only.
        std::shared_ptr<CredentialStore> credentials = nullptr;
        // The vendor service's base address; "" for none (then terms stay built in, no
        // bulletin arrives and no update is offered).
        QString vendor = vendor::serviceUrl();
    };

    explicit AppState(Store *store, QObject *parent = nullptr);
    AppState(Store *store, Deps deps, QObject *parent = nullptr);
    ~AppState() override;

    // QML takes the state that the composition root handed to its engine.
    static AppState *create(QQmlEngine *engine, QJSEngine *);

    // Start-up sequence; the future finishes when every step has been issued (after `ready`).
    QFuture<void> init();
    // Starts reading the cached channel list on a worker ahead of init(), so that the reading
    // overlaps the building of the interface; init()'s load takes the result over. Nothing
    // happens without a cache, or once init() has run.
    void prefetchChannels();
    // The periodic check (every tick period, and once after firstTick): starts due work only.
    void tick();

    // The setting "test_on".
    bool testOn() const;

    Store &store() const { return *m_store; }
    Clock *clock() const { return m_clock; }
    qint64 nowSecs() const;

    bool ready() const { return m_ready; }
    QString status() const { return m_status; }
    bool updating() const { return m_updating; }
    bool epgLoading() const { return m_epgLoading; }
    QString radioErr() const { return m_radioErr; }
    bool radioLoading() const { return m_radioLoading; }
    bool updateOffered() const { return m_updateOffered; }
    void setUpdateOffered(bool on);
    int channelCount() const { return int(m_channels.size()); }

    const QList<Channel> &channels() const { return m_channels; }
    const QHash<QString, Channel> &byName() const { return m_byName; }
    const QSet<QString> &deadChannels() const { return m_deadChannels; }
    const QHash<QString, QList<Prog>> &epg() const { return m_epg; }
    const std::optional<Weather> &weather() const { return m_weather; }
    const std::optional<Geo> &geo() const { return m_geo; }
    const QList<NewsItem> &news() const { return m_news; }
    const std::optional<AlarmEvent> &alarm() const { return m_alarm; }
    QDateTime alarmAt() const { return m_alarmAt; }
    const ServiceBulletin &bulletin() const { return m_bulletin; }
    const QList<AdItem> &inbox() const { return m_inbox; }
    const std::optional<UpdateInfo> &update() const { return m_update; }
    const QList<QTimer *> &timers() const { return m_timers; }
    // Made on first read from the setting "terms_cache".
    const Terms &terms();

    // --- channels and playlist updates (app_state_channels.cpp) ---
    virtual QFuture<void> loadChannels();
    virtual QFuture<bool> updateLists();
    QFuture<void> setTest(bool on);
    QStringList sources() const;
    static QStringList testTv();
    bool hasTvSources() const;
    // Builds the channel catalogue from the text of its asset and installs it as channelDb.
    void installChannelDb(const QString &catalogueText);
    const ChannelDb *channelDb() const { return m_channelDb.get(); }
    // A channel whose addresses all failed in this run; a successful update forgets them all.
    void markDead(const QString &name);
    bool isDead(const QString &name) const { return m_deadChannels.contains(name); }

    // --- groups, favourites and recent channels (app_state_groups.cpp) ---
    // The channels of a group key: "__fav__" and "__recent__" in their stored order, "__all__"
    // and group names ordered by rank (stable, so equal ranks keep the playlist order).
    QList<Channel> group(const QString &key) const;
    // 0: a main Ukrainian channel, 1: main, 2: Ukrainian, 3: any other.
    static int rank(const Channel &channel);
    QStringList favorites() const;
    bool isFav(const Channel &channel) const;
    QStringList recent() const;

    // --- the player's changes to favourites, recent channels and liveness (app_state_player.cpp) ---
    // Removes the channel's name from "favorites" when it is there, else puts it in front.
    void toggleFav(const Channel &channel);
    // Puts the name in front of "recent" (once, at most 12 names) and makes it "last_channel".
    void addRecent(const Channel &channel);
    // A dead channel played after all: it leaves the dead set.
    void markAlive(const QString &name);
    // Music must not play over a video; the composition root hands this to the music engine.
    void requestMusicPause();

    // --- programme guide (app_state_epg.cpp) ---
    virtual QFuture<void> loadEpgNow();
    std::optional<QList<Prog>> epgFor(const Channel &channel) const;

    // --- local media (app_state_media.cpp) ---
    QStringList storageRoots() const;
    QStringList musicDirs() const;
    QStringList videoDirs() const;

    // --- radio (app_state_radio.cpp) ---
    QFuture<void> loadRadio(bool force = false);
    // The station list, or an empty list while it has not been loaded.
    QList<Station> radio() const;
    bool radioLoaded() const { return m_stations.has_value(); }

    // --- media server (app_state_jellyfin.cpp) ---
    // This installation's id: made once and kept in the settings.
    QString deviceId();
    // Logs in and keeps the server; a failed login (JfError) stores nothing.
    QFuture<void> jfLogin(const QString &address, const QString &user, const QString &password);
    void jfLogout();
    // The connected server, or null.
    std::shared_ptr<Jellyfin> jellyfin() const { return m_jellyfin; }
    bool jfConnected() const { return m_jellyfin != nullptr; }

    // --- news ticker (app_state_news.cpp) ---
    // Fetches the news when "news_on" is set; only a non-empty result replaces the list. Never
    // fails.
    virtual QFuture<void> refreshNews();
    // The ticker's entries: the news, the bulletin's vendor headlines and its announcements.
    QList<TickerEntry> tickerItems() const;
    // Local "hh:mm" of a moment.
    static QString hm(qint64 secs);

    // --- weather (app_state_weather.cpp) ---
    virtual QFuture<void> refreshWeather();
    QString weatherText() const;

    // --- air-raid alerts (app_state_alarm.cpp) ---
    virtual QFuture<void> checkAlarm();
    QString alarmLevel() const;
    QString alarmPlaces() const;
    qint64 alarmTime() const;
    QDateTime alarmPosted() const { return QDateTime::fromSecsSinceEpoch(alarmTime()); }

    // The vendor service's client (made on first use).
    VeskoApi &api();

    // --- terms and intro (app_state_terms.cpp) ---
    // Fetches the vendor's terms; a valid answer replaces and caches them. Never fails.
    virtual QFuture<void> refreshTerms();
    // Unless the intro was accepted and no newer terms re-ask.
    bool needIntro();
    Q_INVOKABLE void acceptTerms();

    // --- service bulletin (app_state_bulletin.cpp) ---
    // Obtains a fresh bulletin (GET <vendor>/app-api/bulletin) and takes it over; never fails.
    // Runs once the state is ready, every `Deps::bulletin` after that, and when the settings
    // page asks for it. A failed or refused answer keeps what the state has.
    virtual QFuture<void> renewBulletin();
    // Makes a bulletin the current one: new inbox messages are queued, its offer replaces ours.
    void takeBulletin(ServiceBulletin bulletin);
    // Removes every inbox message with this id.
    void dismissInbox(qint64 id);

signals:
    // One signal per slice of the state; `changed()` follows each of them.
    void readyChanged();
    // The channel list was replaced (and with it byName and the channel count).
    void channelsChanged();
    // One channel joined the dead set (a replaced list comes with channelsChanged instead).
    void channelDead(const QString &name);
    // One channel left the dead set because it played.
    void channelAlive(const QString &name);
    void favoritesChanged();
    void recentChanged();
    // status and updating.
    void statusChanged();
    // The guide or epgLoading.
    void epgChanged();
    // The station list, radioErr or radioLoading.
    void radioChanged();
    void updateOfferedChanged();
    void testOnChanged();
    // The news list.
    void newsChanged();
    // The media server was connected, replaced or dropped.
    void jellyfinChanged();
    // The terms or their acceptance (and with them needIntro).
    void termsChanged();
    // The bulletin, the inbox or the update offer.
    void bulletinChanged();
    void changed();
    // Not a slice of the state: a request to whoever plays music (see requestMusicPause).
    void musicPauseRequested();
    // weather and geo.
    void weatherChanged();
    // The current alert (alarm and alarmAt).
    void alarmChanged();
    // Not a slice either: the alert's warning sound, played by whoever plays music.
    void beepRequested();

protected:
    // Announce one slice: its own signal, then changed().
    void announce(void (AppState::*slice)());

    // --- channels and playlist updates (app_state_channels.cpp) ---
    QString blacklistText() const;
    void setStatus(const QString &status, bool updating);
    async::LatestTicket m_channelLoads;

    // --- programme guide (app_state_epg.cpp) ---
    // Cached guide first, then a download when the cache is empty or old.
    virtual QFuture<void> epgStart();

    // --- media server (app_state_jellyfin.cpp) ---
    // Reconnects a media server saved in the settings.
    virtual void jfFromStore();
    // The token's name in the credential store.
    QString jfTokenKey();
    // Keeps the token where it is safe; the text for "jf_token" in the settings ("" when the
    // credential store took it).
    QFuture<QString> keepToken(const QString &token);
    // Moves a token found in the settings into the credential store when that takes it.
    void moveTokenToCredentials(const QString &token);

    // Fields, in the order of the state's data model. Feature files read and write them directly.
    Store *m_store;
    std::shared_ptr<const ChannelDb> m_channelDb;
    QList<Channel> m_channels;
    QHash<QString, Channel> m_byName;
    QSet<QString> m_deadChannels;
    QHash<QString, QList<Prog>> m_epg;
    bool m_epgLoading = false;
    QString m_status;
    bool m_updating = false;
    std::optional<Weather> m_weather;
    std::optional<Geo> m_geo;
    QList<NewsItem> m_news;
    std::optional<AlarmEvent> m_alarm;
    QDateTime m_alarmAt;
    std::shared_ptr<AlarmWatcher> m_alarmWatcher; // while alert watching is on (not built yet)
    std::shared_ptr<Jellyfin> m_jellyfin;         // the connected media server
    std::shared_ptr<VeskoApi> m_api;              // made on first use
    ServiceBulletin m_bulletin;
    bool m_ready = false;
    QList<AdItem> m_inbox;
    QSet<qint64> m_inboxSeen; // every inbox id ever queued in this run
    std::optional<UpdateInfo> m_update;
    bool m_updateOffered = false;
    std::optional<QList<Station>> m_stations; // none until the first load finished
    QString m_radioErr;
    bool m_radioLoading = false;
    QList<QTimer *> m_timers;
    Clock *m_clock;
    std::optional<Terms> m_terms;

private:
    void startTimers();

    // A cache read started by prefetchChannels() and the inputs it was started with.
    struct ChannelRead;
    std::shared_ptr<ChannelRead> m_prefetch;

    Deps m_deps;
    bool m_initStarted = false;
    // Set when the state goes: background work still running (a guide download) stops early
    // instead of holding the program's exit.
    std::shared_ptr<std::atomic<bool>> m_leaving = std::make_shared<std::atomic<bool>>(false);
};

} // namespace vesko
