#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/async.h"
#include "core/channels/channel.h"
#include "core/vod.h"
#include "platform/media_player.h"
#include "player/channel_panel_model.h"
#include "player/playback_reports.h"
#include "player/player_deps.h"
#include "player/player_keys.h"
#include "player/player_services.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

// The full-screen player's logic, for live channels and for videos. Live: zapping through the
// page's channel list, fallback addresses, the start watchdog and dead channels. Video: seeking,
// resuming where the person stopped, the next video and reports to the media server. Both: the
// information box, page messages, the remote's keys and the pointer's gestures. The page only lays
// this out.
//
// Every open takes a ticket; a delayed step (the open's answer, the resume wait, the watchdog)
// acts only while its ticket is the latest, so a quick zap never lets an old channel's timer touch
// the new one. Events of the player count only once the latest open has been accepted, which
// keeps a position report of the previous item from passing for the new one's start.
class VESKO_APP_EXPORT PlayerController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::PlayerServices *services READ services WRITE setServices NOTIFY wiringChanged REQUIRED)
    // What to play, set once before the page completes: a group key (live), or the video list
    // that openVideo() hands over (an opaque QList<Vod>), and the index to start at.
    Q_PROPERTY(QString groupKey READ groupKey WRITE setGroupKey NOTIFY wiringChanged)
    Q_PROPERTY(QVariant videos READ videos WRITE setVideos NOTIFY wiringChanged)
    Q_PROPERTY(int startIndex READ startIndex WRITE setStartIndex NOTIFY wiringChanged)

    Q_PROPERTY(bool live READ live NOTIFY modeChanged)
    Q_PROPERTY(QObject *player READ playerObject NOTIFY modeChanged)
    Q_PROPERTY(vesko::ChannelPanelModel *channels READ channels NOTIFY modeChanged)
    Q_PROPERTY(int count READ count NOTIFY modeChanged)
    Q_PROPERTY(int index READ index NOTIFY currentChanged)

    Q_PROPERTY(bool started READ started NOTIFY statusChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY statusChanged)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY statusChanged)
    Q_PROPERTY(bool showPause READ showPause NOTIFY playbackChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playbackChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY playbackChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY positionChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY positionChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY positionChanged)

    Q_PROPERTY(bool infoVisible READ infoVisible NOTIFY infoVisibleChanged)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY panelOpenChanged)
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged)
    Q_PROPERTY(bool newsOn READ newsOn NOTIFY modeChanged)

    // The current channel (live) for the information box and the panel.
    Q_PROPERTY(QString channelName READ channelName NOTIFY currentChanged)
    Q_PROPERTY(QString channelLogo READ channelLogo NOTIFY currentChanged)
    Q_PROPERTY(bool channelFav READ channelFav NOTIFY favoriteChanged)
    Q_PROPERTY(bool hasNow READ hasNow NOTIFY guideChanged)
    Q_PROPERTY(QString nowStart READ nowStart NOTIFY guideChanged)
    Q_PROPERTY(QString nowTitle READ nowTitle NOTIFY guideChanged)
    Q_PROPERTY(qreal nowProgress READ nowProgress NOTIFY guideChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY guideChanged)
    Q_PROPERTY(QString nextStart READ nextStart NOTIFY guideChanged)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY guideChanged)
    // The current video.
    Q_PROPERTY(QString videoTitle READ videoTitle NOTIFY currentChanged)
    Q_PROPERTY(QString videoInfo READ videoInfo NOTIFY currentChanged)

public:
    using Deps = player::Deps;

    // One row of the channel panel, in pixels.
    static constexpr qint64 kPanelRowHeight = 74;

    // For QML: the wiring comes through the properties; the page starts on completion.
    explicit PlayerController(QObject *parent = nullptr);
    PlayerController(AppState *state, Deps deps, QObject *parent = nullptr);
    // Closes first (see close()).
    ~PlayerController() override;

    // Entering the page: full screen, music paused, a new player, the first open.
    void openChannels(const QList<Channel> &channels, int index);
    void openVideos(const QList<Vod> &videos, int index);
    // Leaving it: progress saved and reported, timers stopped, the player disposed, full screen
    // off. Later calls do nothing.
    Q_INVOKABLE void close();

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    PlayerServices *services() const { return m_services; }
    void setServices(PlayerServices *services);
    QString groupKey() const { return m_groupKey; }
    void setGroupKey(const QString &key);
    QVariant videos() const { return QVariant::fromValue(m_videos); }
    void setVideos(const QVariant &videos);
    int startIndex() const { return m_startIndex; }
    void setStartIndex(int index);

    bool live() const { return m_mode == player::Mode::Live; }
    bool isOpen() const { return m_opened && !m_closed; }
    media::Player *player() const { return m_player.get(); }
    QObject *playerObject() const { return m_player.get(); }
    ChannelPanelModel *channels() const { return m_panelModel.get(); }
    const QList<Channel> &channelList() const { return m_channels; }
    const QList<Vod> &videoList() const { return m_videos; }
    int count() const;
    int index() const { return m_idx; }
    int urlIndex() const { return m_urlIndex; }
    bool started() const { return m_started; }
    bool failed() const { return m_failed; }
    QString error() const { return m_error; }
    bool showSpinner() const { return !m_started && !m_failed && m_error.isEmpty(); }
    bool showPause() const { return !live() && m_started && !m_playing && !m_buffering; }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    QString positionText() const;
    QString durationText() const;
    qreal progress() const;
    bool infoVisible() const { return m_infoVisible; }
    bool panelOpen() const { return m_panelOpen; }
    QString toastText() const { return m_toastText; }
    bool newsOn() const;

    QString channelName() const;
    QString channelLogo() const;
    bool channelFav() const;
    bool hasNow() const { return m_guide.now.has_value(); }
    QString nowStart() const;
    QString nowTitle() const { return m_guide.now ? m_guide.now->title : QString(); }
    qreal nowProgress() const { return m_guide.progress; }
    bool hasNext() const { return m_guide.next.has_value(); }
    QString nextStart() const;
    QString nextTitle() const { return m_guide.next ? m_guide.next->title : QString(); }
    QString videoTitle() const;
    QString videoInfo() const;

    // The key of a key-down or key-repeat event; true when the player used it.
    Q_INVOKABLE bool key(int qtKey, bool autoRepeat);
    // Back: true when it closed the panel; otherwise the page closes.
    Q_INVOKABLE bool back();
    // Pointer input on the video.
    Q_INVOKABLE void tap();
    // A vertical swipe ended with this velocity (negative: upwards).
    Q_INVOKABLE void swipe(qreal velocityY);
    // A wheel turn, in Qt's angle delta (negative: scrolling down).
    Q_INVOKABLE void wheel(qreal angleDeltaY);
    Q_INVOKABLE void mouseMoved();

    Q_INVOKABLE void showInfo();
    Q_INVOKABLE void openPanel();
    Q_INVOKABLE void closePanel();
    // The panel's row: makes it the current channel, closes the panel and opens it.
    Q_INVOKABLE void goTo(int index);
    Q_INVOKABLE void toggleFavourite();
    // Where the panel's list starts, in pixels, for a list view of that height: the current
    // channel as the fourth row, never past the end of the list.
    Q_INVOKABLE qreal panelOffset(qreal viewHeight) const;

    // The operations of the page, public for tests.
    void switchChannel(int step);
    void seekBy(qint64 deltaSecs);
    void saveProgress();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wiringChanged();
    void modeChanged();
    void currentChanged();
    void statusChanged();
    void playbackChanged();
    void positionChanged();
    void infoVisibleChanged();
    void panelOpenChanged();
    void toastChanged();
    void favoriteChanged();
    void guideChanged();
    // The page should close (the last video ended).
    void closeRequested();

private:
    struct GuideNow {
        std::optional<Prog> now;
        std::optional<Prog> next;
        qreal progress = 0;
    };

    void enter();
    void subscribe();
    void open();
    void openLive(async::LatestTicket::Ticket seq);
    void openVideo(async::LatestTicket::Ticket seq);
    void resumeWait(async::LatestTicket::Ticket seq, qint64 saved, int stepsDone);
    void ok();
    void fail();
    void ended();
    void onPosition(qint64 ms);
    void perform(player::Action action, bool &handled);
    void toast(const QString &text);
    void report(PlaybackReport::Kind kind, qint64 positionSecs, bool paused = false);
    void refreshGuide();
    std::optional<Vod> currentVideo() const;
    std::optional<Channel> currentChannel() const;
    qint64 nowSecs() const;
    void setError(const QString &error);

    QPointer<AppState> m_state;
    QPointer<PlayerServices> m_services;
    Deps m_deps;
    QString m_groupKey;
    bool m_hasGroup = false;
    int m_startIndex = 0;
    bool m_complete = true;
    bool m_opened = false;
    bool m_closed = false;

    player::Mode m_mode = player::Mode::Live;
    QList<Channel> m_channels;
    QList<Vod> m_videos;
    std::unique_ptr<ChannelPanelModel> m_panelModel;
    std::unique_ptr<media::Player> m_player;

    int m_idx = 0;
    int m_urlIndex = 0;
    bool m_started = false;
    bool m_failed = false;
    QString m_error;
    bool m_infoVisible = true;
    bool m_panelOpen = false;
    bool m_playing = false;
    bool m_buffering = true;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QString m_toastText;
    GuideNow m_guide;

    async::LatestTicket m_opens;
    // The latest open has been accepted by the player: its events are this item's.
    bool m_accepted = false;

    std::unique_ptr<Timer> m_infoTimer;
    std::unique_ptr<Timer> m_watchdog;
    std::unique_ptr<Timer> m_progressTimer;
    std::unique_ptr<Timer> m_toastTimer;
    std::unique_ptr<Timer> m_resumeTimer;
};

} // namespace vesko
