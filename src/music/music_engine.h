#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "vesko/app_export.h"

class QQmlEngine;
class QJSEngine;
#include "core/async.h"
#include "core/json.h"
#include "core/local_media.h"
#include "core/radio.h"
#include "core/timer.h"
#include "platform/media_player.h"

namespace vesko {

using namespace Qt::StringLiterals;

class Store;

// One entry of a play list: a local song or a radio station. QML holds it as a value; the
// default-made item is none (empty key) and stands for "no current item".
struct VESKO_APP_EXPORT MusicItem {
    Q_GADGET
    QML_VALUE_TYPE(musicItem)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString sub MEMBER sub CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(bool isStation READ isStation CONSTANT)
    Q_PROPERTY(QString logo READ logo CONSTANT)
    Q_PROPERTY(QString group READ group CONSTANT)

public:
    std::optional<Song> song;
    QString title;
    QString sub;
    QString url;
    QString key;
    std::optional<Station> station;

    MusicItem() = default;
    explicit MusicItem(const Song &song);
    explicit MusicItem(const Station &station);

    bool isStation() const { return station.has_value(); }
    bool isNone() const { return key.isEmpty() && !song && !station; }
    QString logo() const { return station ? station->logo : QString(); }
    QString group() const { return station ? station->group : QString(); }
    bool operator==(const MusicItem &o) const
    {
        return key == o.key && title == o.title && sub == o.sub && url == o.url && song == o.song
               && station == o.station;
    }
};

namespace music {

// The filter graph that measures three bands (channels 3–5 of the merged stream) beside the
// untouched stereo signal (channels 1–2), which alone goes on to the output.
inline const QString kLevelFilter =
    u"@lv:lavfi=[aformat=channel_layouts=stereo,asplit=4[a][b][c][d];"
    "[b]lowpass=f=180,pan=mono|c0=0.5*c0+0.5*c1[lo];"
    "[c]bandpass=f=900:width_type=o:w=2,pan=mono|c0=0.5*c0+0.5*c1[mi];"
    "[d]highpass=f=3500,pan=mono|c0=0.5*c0+0.5*c1[hi];"
    "[a][lo][mi][hi]amerge=inputs=4,astats=metadata=1:reset=1,pan=stereo|c0=c0|c1=c1]"_s;

inline const QString kStationAgent = u"VLC/3.0.20 LibVLC/3.0.20"_s;

// An RMS level in dB as the filter writes it ("-inf" for silence) to 0…1: −52 dB and below is 0,
// −8 dB and above is 1; absent, unreadable or below −90 counts as −90.
VESKO_APP_EXPORT double dbToLevel(const std::optional<QString> &db);

// Low, mid, high and overall level from the text of "af-metadata/lv" (key=value or JSON form);
// nothing when the text holds no channel level at all.
VESKO_APP_EXPORT std::optional<std::array<double, 4>> parseLevels(const QString &text);

// The configuration of the music player.
VESKO_APP_EXPORT media::PlayerConfig playerConfig();

} // namespace music

// The audio engine: one play list, played one item at a time, with shuffle, favourites, volume,
// the title a station sends and live sound levels for the visualiser. All of it runs on the
// interface thread; `changed()` announces every change of the public state except the position
// (`positionChanged()`, so a song's clock never rebuilds the lists) and the levels, which the
// visualiser reads on its own clock (`levelsChanged()`).
class VESKO_APP_EXPORT MusicEngine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool buffering READ buffering NOTIFY changed)
    Q_PROPERTY(bool shuffled READ shuffled NOTIFY changed)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY changed)
    Q_PROPERTY(QString streamTitle READ streamTitle NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY changed)
    Q_PROPERTY(QString currentSub READ currentSub NOTIFY changed)
    Q_PROPERTY(bool currentIsStation READ currentIsStation NOTIFY changed)
    Q_PROPERTY(int volume READ volume NOTIFY changed)
    Q_PROPERTY(QList<qreal> levels READ levelList NOTIFY levelsChanged)
    // The current item, or none.
    Q_PROPERTY(vesko::MusicItem current READ currentItem NOTIFY changed)
    Q_PROPERTY(QString currentKey READ currentKey NOTIFY changed)
    // The visualiser's look from "mu_vis": "bars", or "lights" for anything else ("off" included).
    Q_PROPERTY(QString visMode READ visMode NOTIFY visModeChanged)

public:
    enum class PlayerKind { Music, Beep };

    // What the engine draws from its surroundings; tests replace the player, the clock and the
    // timers.
    struct Deps {
        std::function<std::unique_ptr<media::Player>(PlayerKind)> makePlayer;
        std::chrono::milliseconds startWatchdog{8000};
        std::chrono::milliseconds metaPeriod{6000};
        std::chrono::milliseconds skipDelay{1000};
        // Milliseconds since the epoch.
        std::function<qint64()> nowMs;
        // QTimers when empty.
        std::function<std::unique_ptr<Timer>()> makeTimer;
    };
    static Deps defaultDeps();

    // QML takes the engine that the composition root handed to its engine.
    static MusicEngine *create(QQmlEngine *engine, QJSEngine *);

    MusicEngine(Store &store, Deps deps, QObject *parent = nullptr);
    ~MusicEngine() override;

    Q_INVOKABLE QFuture<void> play(const QList<vesko::MusicItem> &items, int start, bool shuffled = false);
    Q_INVOKABLE QFuture<void> next();
    Q_INVOKABLE QFuture<void> prev();
    Q_INVOKABLE QFuture<void> toggle();
    Q_INVOKABLE QFuture<void> stop();
    Q_INVOKABLE void toggleShuffle();
    Q_INVOKABLE QFuture<void> setVolume(int volume);
    Q_INVOKABLE bool isFav(const vesko::MusicItem &item) const;
    Q_INVOKABLE void toggleFav(const vesko::MusicItem &item);
    QStringList favSongs() const;
    Json favRadio() const;
    Q_INVOKABLE void pollLevels();
    QFuture<void> beep();
    QFuture<void> pauseForVideo();

    const QList<MusicItem> &items() const { return m_items; }
    const QList<int> &order() const { return m_order; }
    int pos() const { return m_pos; }
    bool shuffled() const { return m_shuffled; }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    QString streamTitle() const { return m_streamTitle; }
    QString error() const { return m_error; }
    const std::array<double, 4> &levels() const { return m_levels; }
    int levelFailures() const { return m_levelFailures; }
    bool filterOn() const { return m_filterOn; }
    bool started() const { return m_started; }
    int volume() const;

    std::optional<MusicItem> current() const;
    MusicItem currentItem() const { return current().value_or(MusicItem()); }
    QString currentKey() const;
    bool active() const { return current().has_value(); }
    QString visMode() const;
    // "mu_vis" becomes "lights" after "bars", else "bars".
    Q_INVOKABLE void toggleVisMode();
    QString currentTitle() const;
    QString currentSub() const;
    bool currentIsStation() const;

    // The music player, when it has been made.
    media::Player *musicPlayer() const { return m_player.get(); }

signals:
    // Everything public but the position and the levels.
    void changed();
    // The position moved by a second or more (songs redraw their clock about once a second).
    void positionChanged();
    void levelsChanged();
    void visModeChanged();

private:
    void notify() { emit changed(); }
    media::Player *player();
    QFuture<void> open();
    QFuture<void> setAf(bool on);
    void disableAf();
    void onPosition(qint64 ms);
    void onCompleted(bool completed);
    void onError(const QString &message);
    void readMeta();
    QList<qreal> levelList() const { return {m_levels[0], m_levels[1], m_levels[2], m_levels[3]}; }

    Store &m_store;
    Deps m_deps;
    std::unique_ptr<media::Player> m_player;
    QList<MusicItem> m_items;
    QList<int> m_order;
    int m_pos = -1;
    bool m_shuffled = false;
    bool m_playing = false;
    bool m_buffering = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QString m_streamTitle;
    QString m_error;
    std::unique_ptr<Timer> m_metaTimer;
    std::array<double, 4> m_levels{0, 0, 0, 0};
    int m_levelFailures = 0;
    bool m_levelInFlight = false;
    qint64 m_lastLevelRequest = 0;
    bool m_filterOn = false;
    bool m_started = false;
    int m_errorCount = 0;
    std::unique_ptr<Timer> m_watchdog;
    std::unique_ptr<Timer> m_skipTimer;
    std::unique_ptr<media::Player> m_beepPlayer;

    // Delayed work of an open that a later open or a stop overtook does nothing.
    async::LatestTicket m_opens;
};

} // namespace vesko
