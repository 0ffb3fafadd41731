/*
 * Runs one player session over a fixed list of channels or videos, from entering the page to
 * closing it. openChannels() or openVideos() stores the list and calls enter(), which creates the
 * timers and the player, connects the signals and hands over to open(). Every change of item or of
 * fallback address goes through open(), which resets the per-item state and takes a new ticket
 * that older callbacks are checked against. Player events then lead to ok(), fail() or ended(),
 * and these decide whether to keep playing, try another address, advance or ask the page to close.
 * close() undoes enter() and is final: a closed controller cannot be opened again.
 */
#include "player/player_controller.h"

#include <algorithm>

#include "core/address.h"
#include "core/i18n.h"
#include "core/local_media.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "player/player_log.h"
#include "player/player_services.h"
#include "shell/common.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// Sent as the User-Agent for a live channel that names none or names an empty one.
const QString kDefaultAgent = u"VLC/3.0.20 LibVLC/3.0.20"_s;
// A position beyond this means the picture or the sound is really moving.
constexpr qint64 kStartedMs = 300;
// Position reports come many times a second; the box redraws about twice a second.
constexpr qint64 kPositionStepMs = 500;
// Resume points: none in the first half minute, none in the last minute and a half (watched),
// and none at all for videos shorter than five minutes.
constexpr qint64 kResumeMinSecs = 30;
constexpr qint64 kWatchedTailSecs = 90;
constexpr qint64 kResumeMinDurationSecs = 300;
// A seek past the end lands this far before it, so the video does not end at once.
constexpr qint64 kSeekEndMarginMs = 2000;
constexpr qint64 kMaxPanelRows = 1048576;

} // namespace

PlayerController::PlayerController(QObject *parent) : QObject(parent)
{
    // Made by QML: the wiring arrives as properties and the page starts once it has.
    m_complete = false;
}

PlayerController::PlayerController(AppState *state, Deps deps, QObject *parent)
    : QObject(parent), m_state(state), m_deps(std::move(deps))
{}

PlayerController::~PlayerController()
{
    // Does nothing when the page has already closed the controller, so an explicit close()
    // followed by destruction stops the player and reports only once.
    close();
}

void PlayerController::setState(AppState *state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit wiringChanged();
}

void PlayerController::setServices(PlayerServices *services)
{
    if (m_services == services)
        return;
    m_services = services;
    emit wiringChanged();
}

void PlayerController::setGroupKey(const QString &key)
{
    // Set before the equality test on purpose: a key equal to the initial value must still count
    // as given, or componentComplete() would find nothing to play.
    m_hasGroup = true;
    if (m_groupKey == key)
        return;
    m_groupKey = key;
    emit wiringChanged();
}

void PlayerController::setVideos(const QVariant &videos)
{
    // Once playback has begun, m_idx points into m_videos, so replacing the list then could leave
    // the index on another video or out of range.
    if (m_opened)
        return;
    m_videos = videos.value<QList<Vod>>();
    emit wiringChanged();
}

void PlayerController::setStartIndex(int index)
{
    if (m_startIndex == index)
        return;
    m_startIndex = index;
    emit wiringChanged();
}

// Starts playback from the properties set so far. A non-empty video list wins over a group key.
// The dependencies are copied first because enter() builds the timers and the player from them.
void PlayerController::componentComplete()
{
    m_complete = true;
    if (m_services)
        m_deps = m_services->deps();
    if (!m_state) {
        qCWarning(lcPlayerPage) << "the player page has no state";
        return;
    }
    if (!m_videos.isEmpty())
        openVideos(m_videos, m_startIndex);
    else if (m_hasGroup)
        openChannels(m_state->group(m_groupKey), m_startIndex);
    else
        qCWarning(lcPlayerPage) << "the player page has nothing to play";
}

void PlayerController::openChannels(const QList<Channel> &channels, int index)
{
    // One controller plays one list: a second call, a call after close() or a call without a state
    // is ignored.
    if (m_opened || m_closed || !m_state)
        return;
    m_mode = player::Mode::Live;
    m_channels = channels;
    m_videos.clear();
    // Clamps to the list, so index 9 of 4 channels starts at 3. The inner max keeps the upper
    // bound at 0 for an empty list, where std::clamp would otherwise get a range of 0 to -1.
    m_idx = std::clamp(index, 0, std::max(0, int(channels.size()) - 1));
    // Made before enter(), which emits modeChanged: the channels property has the same notify
    // signal and must already return the model by then.
    m_panelModel = std::make_unique<ChannelPanelModel>(m_state, m_channels);
    enter();
}

void PlayerController::openVideos(const QList<Vod> &videos, int index)
{
    if (m_opened || m_closed || !m_state)
        return;
    m_mode = player::Mode::Video;
    m_videos = videos;
    m_channels.clear();
    m_idx = std::clamp(index, 0, std::max(0, int(videos.size()) - 1));
    enter();
}

void PlayerController::enter()
{
    // Each missing dependency is filled in separately, so a caller may replace just the timer or
    // the player and still get the defaults for the rest.
    const Deps defaults = player::defaultDeps();
    if (!m_deps.makePlayer)
        m_deps.makePlayer = defaults.makePlayer;
    if (!m_deps.makeTimer)
        m_deps.makeTimer = defaults.makeTimer;
    if (!m_deps.setFullScreen)
        m_deps.setFullScreen = defaults.setFullScreen;
    if (!m_deps.reports)
        m_deps.reports = defaults.reports;
    m_infoTimer = m_deps.makeTimer();
    m_watchdog = m_deps.makeTimer();
    m_progressTimer = m_deps.makeTimer();
    m_toastTimer = m_deps.makeTimer();
    m_resumeTimer = m_deps.makeTimer();
    // Set only after all five timers exist. isOpen() guards the methods that start timers, and
    // close() touches them only when this flag is set.
    m_opened = true;

    m_deps.setFullScreen(true);
    m_state->requestMusicPause();

    m_player = m_deps.makePlayer();
    for (const auto &[name, value] : player::engineProperties())
        m_player->setProp(name, value);
    // Connected before the first open(), so no event of the first item can be missed.
    subscribe();
    emit modeChanged();

    // This return also protects openLive() and openVideo(), which dereference the current item
    // without checking that there is one.
    if (count() == 0) {
        // Nothing to play. Queued: a page made with an empty list is not on the navigator yet.
        QMetaObject::invokeMethod(this, &PlayerController::closeRequested, Qt::QueuedConnection);
        return;
    }
    m_progressTimer->start(m_deps.progressPeriod, true, [this] { saveProgress(); });
    open();
}

void PlayerController::subscribe()
{
    media::Player *p = m_player.get();
    // The playing and buffering states are taken over even before an open is accepted, since they
    // describe the player and not the item. Duration, width, position and completion are gated by
    // m_accepted.
    connect(p, &media::Player::playingChanged, this, [this](bool playing) {
        m_playing = playing;
        emit playbackChanged();
    });
    connect(p, &media::Player::bufferingChanged, this, [this](bool buffering) {
        m_buffering = buffering;
        emit playbackChanged();
    });
    connect(p, &media::Player::positionChanged, this, &PlayerController::onPosition);
    connect(p, &media::Player::durationChanged, this, [this](qint64 ms) {
        if (!m_accepted)
            return;
        m_duration = ms;
        emit positionChanged();
    });
    // A positive width means a picture has been decoded, which counts as a start even if the
    // position has not passed kStartedMs yet.
    connect(p, &media::Player::videoWidthChanged, this, [this](int width) {
        if (m_accepted && width > 0)
            ok();
    });
    // The player reports errors only for the item it opened last, so no gate is needed here.
    connect(p, &media::Player::errorOccurred, this, [this](const QString &message) {
        qCDebug(lcPlayerPage) << "player error:" << message;
        fail();
    });
    // Only videos react to completion; a live stream that reports it stays on its channel.
    connect(p, &media::Player::completedChanged, this, [this](bool completed) {
        if (completed && m_accepted && !live())
            ended();
    });
    connect(m_state, &AppState::favoritesChanged, this, &PlayerController::favoriteChanged);
    connect(m_state, &AppState::epgChanged, this, &PlayerController::refreshGuide);
    // The clock moves the programme's progress bar and brings in the next programme even when the
    // guide data itself does not change.
    connect(m_state->clock(), &Clock::nowChanged, this, &PlayerController::refreshGuide);
}

void PlayerController::close()
{
    if (m_closed)
        return;
    // Set before the clean-up, so isOpen() is already false if anything called below comes back
    // into this object.
    m_closed = true;
    if (!m_opened)
        return;
    m_deps.setFullScreen(false);
    // Must come before the player is stopped and while m_started, m_position and m_duration still
    // describe the last video. saveProgress() tests m_opened and not isOpen(), so it still works
    // here. For a started server video it sends a Progress report, and the Stop report follows.
    saveProgress();
    if (!live() && m_started)
        report(PlaybackReport::Kind::Stop, m_position / 1000);
    // Makes every outstanding ticket stale, so an open that is answered after this point does
    // nothing and cannot reach the deleted player.
    m_opens.invalidate();
    for (auto *timer : {&m_infoTimer, &m_watchdog, &m_progressTimer, &m_toastTimer, &m_resumeTimer})
        (*timer)->stop();
    // The object can live on after closing; without this, guide, clock and favourites signals
    // would keep updating it.
    if (m_state) {
        disconnect(m_state, nullptr, this, nullptr);
        disconnect(m_state->clock(), nullptr, this, nullptr);
    }
    if (m_player) {
        // Disconnected before stop(), so events caused by stopping cannot reach fail() or ended().
        disconnect(m_player.get(), nullptr, this, nullptr);
        m_player->stop();
        // Deleting an MpvPlayer disposes it; a surface still showing it lets go of its core.
        m_player.reset();
    }
}

int PlayerController::count() const
{
    return int(live() ? m_channels.size() : m_videos.size());
}

std::optional<Channel> PlayerController::currentChannel() const
{
    if (!live() || m_idx < 0 || m_idx >= m_channels.size())
        return std::nullopt;
    return m_channels[m_idx];
}

std::optional<Vod> PlayerController::currentVideo() const
{
    if (live() || m_idx < 0 || m_idx >= m_videos.size())
        return std::nullopt;
    return m_videos[m_idx];
}

qint64 PlayerController::nowSecs() const
{
    // An injected clock takes precedence over the state's time.
    if (m_deps.nowSecs)
        return m_deps.nowSecs();
    return m_state ? m_state->nowSecs() : 0;
}

// Starts the item at m_idx, for live at address m_urlIndex. Callers set both first: a change of
// channel resets m_urlIndex to 0, while fail() raises it to move on to a fallback.
void PlayerController::open()
{
    // Taken first, so callbacks of the previous item are stale before any state is reset. Clearing
    // m_accepted then makes late position, duration and completion events of that item be ignored.
    const auto seq = m_opens.next();
    m_accepted = false;
    m_started = false;
    m_failed = false;
    m_error.clear();
    m_position = 0;
    m_duration = 0;
    m_watchdog->stop();
    m_resumeTimer->stop();
    emit currentChanged();
    emit favoriteChanged();
    emit statusChanged();
    emit positionChanged();
    showInfo();
    if (live())
        openLive(seq);
    else
        openVideo(seq);
}

void PlayerController::openLive(async::LatestTicket::Ticket seq)
{
    // Safe to dereference: enter() stops at an empty list, and switchChannel() and goTo() only set
    // indexes inside it.
    const Channel channel = *currentChannel();
    m_state->addRecent(channel);
    // value() gives an empty string when the channel has no address at that index, where
    // operator[] would be out of bounds.
    const QString url = channel.urls.value(m_urlIndex);
    // Playlist addresses reach the engine only with a network scheme; anything else counts as an
    // address that does not work.
    if (!isNetworkAddress(url)) {
        qCInfo(lcPlayerPage) << "refused a non-network address of" << channel.name;
        // Leads back into open() when a fallback address is left. Each round raises m_urlIndex, so
        // the recursion ends after the last address at the latest.
        fail();
        return;
    }
    media::HttpHeaders headers;
    const QString agent = channel.userAgent.value_or(QString());
    headers.append({u"User-Agent"_s, agent.isEmpty() ? kDefaultAgent : agent});
    if (channel.referer && !channel.referer->isEmpty())
        headers.append({u"Referer"_s, *channel.referer});
    async::whenDone(
        m_player->open(url, headers), this,
        [this, seq] {
            // The person may have zapped on while the player was opening; a late answer must not
            // accept or start a watchdog for the newer item.
            if (!m_opens.isCurrent(seq))
                return;
            m_accepted = true;
            // Runs from acceptance, so the time spent opening does not count. A stream that opens
            // but shows no picture and no movement by then is treated like a failed address.
            m_watchdog->start(m_deps.startWatchdog, false, [this, seq] {
                if (m_opens.isCurrent(seq) && !m_started)
                    fail();
            });
        },
        [this, seq] {
            // A stale failure must not use up a fallback address of the channel opened since.
            if (m_opens.isCurrent(seq))
                fail();
        });
}

void PlayerController::openVideo(async::LatestTicket::Ticket seq)
{
    const Vod video = *currentVideo();
    async::whenDone(
        m_player->open(video.url), this,
        [this, seq, key = video.key] {
            if (!m_opens.isCurrent(seq))
                return;
            m_accepted = true;
            // Stays 0 when the video has no key, no entry is stored or the entry is not a number;
            // playback then starts from the beginning.
            qint64 saved = 0;
            if (!key.isEmpty()) {
                const Json &progress = m_state->store().getMap(keys::progress);
                const auto it = progress.find(toStd(key));
                if (it != progress.end() && it->is_number())
                    saved = it->get<qint64>();
            }
            if (saved > kResumeMinSecs)
                resumeWait(seq, saved, 0);
            else
                report(PlaybackReport::Kind::Start, saved);
        },
        [this, seq] {
            if (m_opens.isCurrent(seq))
                fail();
        });
}

// Calls itself through the timer until the duration is known. With resumeSteps at 3 it waits at
// stepsDone 0, 1 and 2, and the fourth call seeks even if the duration is still unknown.
void PlayerController::resumeWait(async::LatestTicket::Ticket seq, qint64 saved, int stepsDone)
{
    if (!m_opens.isCurrent(seq))
        return;
    // The seek waits until the duration is known, for at most resumeSteps steps.
    if (m_duration <= 0 && stepsDone < m_deps.resumeSteps) {
        m_resumeTimer->start(m_deps.resumeStep, false,
                             [this, seq, saved, stepsDone] { resumeWait(seq, saved, stepsDone + 1); });
        return;
    }
    m_player->seek(saved * 1000);
    // Moved at once so the box shows the resume point without waiting for the player. The Start
    // report goes out only now, so that it carries the resumed position.
    m_position = saved * 1000;
    emit positionChanged();
    toast(i18n::trf(u"Продолжаю с %s"_s, {local_media::fmtDur(saved)}));
    report(PlaybackReport::Kind::Start, saved);
}

void PlayerController::onPosition(qint64 ms)
{
    if (!m_accepted)
        return;
    if (!m_started && ms > kStartedMs)
        ok();
    // Forward moves must exceed the step, but any backward move passes, so a seek back shows at
    // once. From 10000 ms, 10400 is skipped while 10501 and 9900 are taken. m_position can
    // therefore lag by up to half a second.
    if (ms > m_position + kPositionStepMs || ms < m_position) {
        m_position = ms;
        emit positionChanged();
    }
}

// The first sign of real playback, from the picture width or the position, whichever comes first.
// Later signs return early, so the channel is marked alive once per open.
void PlayerController::ok()
{
    if (m_started)
        return;
    m_started = true;
    m_watchdog->stop();
    if (auto channel = currentChannel())
        m_state->markAlive(channel->name);
    m_error.clear();
    emit statusChanged();
    emit playbackChanged();
}

void PlayerController::fail()
{
    if (!isOpen())
        return;
    // A video has no fallback addresses, so the error is shown straight away. m_failed stays
    // false; the spinner goes because m_error is no longer empty.
    if (!live()) {
        setError(i18n::tr(u"Не удалось открыть видео"_s));
        return;
    }
    // Errors of a stream that already plays, or of a channel given up, change nothing.
    if (m_started || m_failed)
        return;
    const Channel channel = *currentChannel();
    // With three addresses, a failure at index 0 moves to index 1 and the message says 2 of 3. A
    // failure at index 2 finds none left, and the channel is marked dead.
    if (m_urlIndex + 1 < channel.urls.size()) {
        ++m_urlIndex;
        toast(i18n::trf(u"Пробую запасной адрес (%d из %d)"_s, {m_urlIndex + 1, int(channel.urls.size())}));
        open();
        return;
    }
    // Further errors of this channel now return early, so it is marked dead once per attempt.
    // open() clears the flag again.
    m_failed = true;
    m_watchdog->stop();
    m_state->markDead(channel.name);
    setError(i18n::tr(u"Канал сейчас не работает.\n▲ ▼ — другой канал"_s));
}

void PlayerController::setError(const QString &error)
{
    m_error = error;
    emit statusChanged();
}

void PlayerController::ended()
{
    const Vod video = *currentVideo();
    // A video watched to the end loses its resume point and starts from the beginning next time.
    // The store is written only if an entry was really removed.
    if (!video.key.isEmpty()) {
        Json progress = m_state->store().getMap(keys::progress);
        if (progress.is_object() && progress.erase(toStd(video.key)) > 0)
            m_state->store().set(keys::progress, std::move(progress));
    }
    if (m_idx + 1 < m_videos.size()) {
        ++m_idx;
        open();
        return;
    }
    emit closeRequested();
}

// Runs periodically and from close(). It does nothing before the video has really started, so a
// failed open cannot overwrite an earlier resume point with 0.
void PlayerController::saveProgress()
{
    if (!m_opened || live() || !m_started)
        return;
    const auto video = currentVideo();
    if (!video)
        return;
    const qint64 pos = m_position / 1000;
    const qint64 dur = m_duration / 1000;
    // Sent before the length test: short videos and videos without a key are still reported to the
    // server, though no resume point is kept. An unknown duration counts as 0 and ends here too.
    report(PlaybackReport::Kind::Progress, pos, !m_playing);
    if (video->key.isEmpty() || dur < kResumeMinDurationSecs)
        return;
    Json progress = m_state->store().getMap(keys::progress);
    if (!progress.is_object())
        progress = Json::object();
    // For a 300 second video the tail starts at 210: position 40 is stored, 215 removes the entry
    // and 20 changes nothing. The minimum duration keeps the tail well clear of the first half
    // minute.
    if (pos > kResumeMinSecs && pos < dur - kWatchedTailSecs)
        progress[toStd(video->key)] = pos;
    else if (pos >= dur - kWatchedTailSecs)
        progress.erase(toStd(video->key));
    else
        return; // the first half minute leaves an earlier resume point as it was
    m_state->store().set(keys::progress, std::move(progress));
}

void PlayerController::report(PlaybackReport::Kind kind, qint64 positionSecs, bool paused)
{
    const auto video = currentVideo();
    // Live channels have no current video and end here, as do videos without server data, so
    // callers need not check.
    if (!video || !video->server || !m_deps.reports || !m_deps.reports->configured())
        return;
    const ServerPlayback &s = *video->server;
    m_deps.reports->report({kind, s.itemId, s.mediaSourceId, s.playId, s.playMethod, positionSecs, paused});
}

void PlayerController::seekBy(qint64 deltaSecs)
{
    if (!isOpen() || live())
        return;
    // At 5 s, going back 10 gives 0. In a 100 s video, going forward 10 from 95 s gives 105, past
    // the end, and lands at 98. The second max covers videos shorter than the margin.
    qint64 target = std::max<qint64>(0, m_position + deltaSecs * 1000);
    if (m_duration > 0 && target > m_duration)
        target = std::max<qint64>(0, m_duration - kSeekEndMarginMs);
    m_player->seek(target);
    // Updated without waiting for the player, so quick repeated presses add up instead of all
    // starting from the old position.
    m_position = target;
    emit positionChanged();
    showInfo();
}

void PlayerController::switchChannel(int step)
{
    if (!isOpen() || !live() || m_channels.size() < 2)
        return;
    const int n = int(m_channels.size());
    int i = m_idx;
    // Once round the list at most: with every channel dead the walk ends where it began.
    for (int k = 0; k < n; ++k) {
        // The added n keeps the result non-negative, because % in C++ keeps the sign: with 5
        // channels, going back from 0 gives -1, then 4.
        i = ((i + step) % n + n) % n;
        if (!m_state->isDead(m_channels[i].name))
            break;
    }
    m_idx = i;
    // Without this the new channel would start at the fallback address reached on the previous
    // one.
    m_urlIndex = 0;
    open();
}

void PlayerController::showInfo()
{
    if (!isOpen())
        return;
    refreshGuide();
    if (!m_infoVisible) {
        m_infoVisible = true;
        emit infoVisibleChanged();
    }
    // Started on every call, also when the box is already visible, so each key press or seek gives
    // it a fresh display time. m_infoVisible is true from the start, so the first call only starts
    // the timer.
    m_infoTimer->start(m_deps.infoTime, false, [this] {
        m_infoVisible = false;
        emit infoVisibleChanged();
    });
}

void PlayerController::toast(const QString &text)
{
    m_toastText = text;
    emit toastChanged();
    m_toastTimer->start(m_deps.toastTime, false, [this] {
        m_toastText.clear();
        emit toastChanged();
    });
}

bool PlayerController::key(int qtKey, bool autoRepeat)
{
    // With the panel open, keys are left to the page, so moving through its list does not zap or
    // seek.
    if (!isOpen() || m_panelOpen)
        return false;
    const auto action = player::actionFor(m_mode, qtKey, autoRepeat);
    if (!action)
        return false;
    // Starts as true and is cleared only when there is no next video; the key then counts as
    // unused and the page may handle it.
    bool handled = true;
    perform(*action, handled);
    return handled;
}

void PlayerController::perform(player::Action action, bool &handled)
{
    using enum player::Action;
    switch (action) {
    // Does nothing, yet the key still counts as used and goes no further.
    case Swallow:
        break;
    case PreviousChannel:
        switchChannel(-1);
        break;
    case NextChannel:
        switchChannel(+1);
        break;
    case TogglePause:
        m_player->playOrPause();
        showInfo();
        break;
    case OpenPanel:
        openPanel();
        break;
    case SeekBack10:
        seekBy(-10);
        break;
    case SeekBack30:
        seekBy(-30);
        break;
    case SeekForward10:
        seekBy(10);
        break;
    case SeekForward30:
        seekBy(30);
        break;
    case ShowInfo:
        showInfo();
        break;
    case NextVideo:
        if (m_idx + 1 < m_videos.size()) {
            ++m_idx;
            open();
        } else {
            handled = false;
        }
        break;
    }
}

bool PlayerController::back()
{
    if (!m_panelOpen)
        return false;
    closePanel();
    return true;
}

void PlayerController::tap()
{
    if (!isOpen())
        return;
    if (!live())
        showInfo();
    else if (m_panelOpen)
        closePanel();
    else
        openPanel();
}

void PlayerController::swipe(qreal velocityY)
{
    // An upward swipe has a negative velocity and goes to the next channel. For videos
    // switchChannel() returns without effect.
    switchChannel(velocityY < 0 ? +1 : -1);
}

void PlayerController::wheel(qreal angleDeltaY)
{
    // A sideways scroll carries no vertical turn and zaps nowhere.
    if (m_panelOpen || angleDeltaY == 0)
        return;
    switchChannel(angleDeltaY < 0 ? +1 : -1);
}

void PlayerController::mouseMoved()
{
    // Only a hidden box is brought back; constant movement does not restart the timer of a visible
    // one.
    if (!m_infoVisible)
        showInfo();
}

void PlayerController::openPanel()
{
    if (!isOpen() || !live() || m_panelOpen)
        return;
    m_panelOpen = true;
    emit panelOpenChanged();
}

void PlayerController::closePanel()
{
    if (!m_panelOpen)
        return;
    m_panelOpen = false;
    emit panelOpenChanged();
}

void PlayerController::goTo(int index)
{
    // Checked here because the index comes from outside and open() dereferences the current
    // channel.
    if (!isOpen() || !live() || index < 0 || index >= m_channels.size())
        return;
    m_idx = index;
    m_urlIndex = 0;
    closePanel();
    open();
}

void PlayerController::toggleFavourite()
{
    const auto channel = currentChannel();
    if (!isOpen() || !channel)
        return;
    m_state->toggleFav(*channel);
    // Read after the toggle, so the message names the new state. The favourites property itself is
    // refreshed by the state's favoritesChanged signal.
    toast(m_state->isFav(*channel) ? i18n::tr(u"Добавлено в любимые"_s) : i18n::tr(u"Убрано из любимых"_s));
}

qreal PlayerController::panelOffset(qreal viewHeight) const
{
    // Three rows stay above the current one: index 10 starts at row 7, which is 518 pixels, and
    // indexes 0 to 3 start at the top. With 100 channels and a 740 pixel view the offset stops at
    // 6660.
    const qint64 rows = std::min<qint64>(std::max(m_idx - 3, 0), kMaxPanelRows);
    const qreal end = std::max<qreal>(0, qreal(m_channels.size()) * kPanelRowHeight - viewHeight);
    return std::min(qreal(rows * kPanelRowHeight), end);
}

bool PlayerController::newsOn() const
{
    return m_state && m_state->store().getBool(keys::newsOn);
}

QString PlayerController::positionText() const
{
    return local_media::fmtDur(m_position / 1000);
}

QString PlayerController::durationText() const
{
    // Less than a second counts as unknown and gives an empty text; progress() uses the same
    // limit, which also avoids dividing by zero.
    return m_duration < 1000 ? QString() : local_media::fmtDur(m_duration / 1000);
}

qreal PlayerController::progress() const
{
    if (m_duration < 1000)
        return 0;
    return std::clamp(qreal(m_position) / qreal(m_duration), 0.0, 1.0);
}

QString PlayerController::channelName() const
{
    const auto channel = currentChannel();
    return channel ? channel->name : QString();
}

QString PlayerController::channelLogo() const
{
    const auto channel = currentChannel();
    return channel ? channel->logo : QString();
}

bool PlayerController::channelFav() const
{
    const auto channel = currentChannel();
    return channel && m_state && m_state->isFav(*channel);
}

QString PlayerController::nowStart() const
{
    return m_guide.now ? Common::hhmmTs(m_guide.now->start) : QString();
}

QString PlayerController::nextStart() const
{
    return m_guide.next ? Common::hhmmTs(m_guide.next->start) : QString();
}

QString PlayerController::videoTitle() const
{
    const auto video = currentVideo();
    return video ? video->title : QString();
}

QString PlayerController::videoInfo() const
{
    const auto video = currentVideo();
    return video ? video->info : QString();
}

// Builds the guide in a local value and replaces m_guide in one step, so for a video or a channel
// without guide data the old programme is cleared as well.
void PlayerController::refreshGuide()
{
    GuideNow g;
    const auto channel = currentChannel();
    if (channel && m_state) {
        const auto list = m_state->epgFor(*channel);
        const qint64 now = nowSecs();
        auto [onAir, next] = nowNext(list ? &*list : nullptr, now);
        g.now = std::move(onAir);
        g.next = std::move(next);
        // The test avoids dividing by zero for a programme without length. One from 1000 to 4600
        // seconds gives 900 / 3600, or 0.25, at 1900.
        if (g.now && g.now->stop > g.now->start)
            g.progress = std::clamp(qreal(now - g.now->start) / qreal(g.now->stop - g.now->start), 0.0, 1.0);
    }
    m_guide = std::move(g);
    emit guideChanged();
}

} // namespace vesko
