/*
 * Drives a libmpv core asynchronously and turns its events into Qt signals and futures. Requests
 * go out with a tagged id, and those whose outcome a caller awaits leave a promise in a map under
 * that id. libmpv's wake-up callback queues drain() on the player's thread, which hands events one
 * by one to handleEvent(); that finishes promises, updates the raw state flags and lets settle()
 * derive playing and buffering from them. An open may be parked first while a video surface
 * prepares its output. An empty m_core marks a player that is disposed or never started, and
 * requests check for it. initialize() should run before the first player is made.
 */
#include "platform/media_player.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <mpv/client.h>

#include "core/assets.h"
#include "platform/mpv_node.h"

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPlayer, "vesko.player", QtWarningMsg)

namespace vesko::media {

namespace {

// Guards g_audioOutput, which setAudioOutput() writes and each player's constructor reads.
std::mutex g_aoMutex;
QString g_audioOutput;

// Everything the player observes, in one place.
enum class Prop : uint64_t { TimePos = 1, Duration, Pause, EofReached, PausedForCache, Width };

struct Observed {
    Prop id;
    const char *name;
    mpv_format format;
};

// The format decides how handleEvent() casts the event's data: DOUBLE is read as double, FLAG as
// int, INT64 as int64_t. Change a format here and the matching cast must change too.
constexpr Observed kObserved[] = {
    {Prop::TimePos, "time-pos", MPV_FORMAT_DOUBLE},
    {Prop::Duration, "duration", MPV_FORMAT_DOUBLE},
    {Prop::Pause, "pause", MPV_FORMAT_FLAG},
    {Prop::EofReached, "eof-reached", MPV_FORMAT_FLAG},
    {Prop::PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {Prop::Width, "width", MPV_FORMAT_INT64},
};

// The top 8 bits of a request id hold its Request kind, the lower 56 a running number.
constexpr int kKindShift = 56;

// Rounds to the nearest millisecond, so 12.3456 s becomes 12346. NaN and infinity become 0, since
// llround has no defined result for them.
qint64 toMs(double seconds)
{
    return std::isfinite(seconds) ? qint64(std::llround(seconds * 1000.0)) : 0;
}

// Gives back a future that has already finished with a PlayerError, so callers handle an immediate
// refusal the same way as a failure reported later by the core.
template <typename T>
QFuture<T> failedFuture(const QString &why)
{
    QPromise<T> p;
    p.start();
    p.setException(std::make_exception_ptr(PlayerError(why.toStdString())));
    p.finish();
    return p.future();
}

// A refused option is only logged at debug level, below this category's default threshold, and the
// player is still created; a libmpv that lacks one of the options therefore still works.
void setOption(mpv_handle *h, const char *name, const QString &value)
{
    if (int rc = mpv_set_option_string(h, name, value.toUtf8().constData()); rc < 0)
        qCDebug(lcPlayer) << "option" << name << "refused:" << mpv_error_string(rc);
}

} // namespace

void initialize()
{
    std::setlocale(LC_NUMERIC, "C");
#ifdef __GLIBC__
    // glibc's own starting values; set explicitly, they stay put. Blocks this large or larger get
    // pages of their own that go back to the system when freed.
    constexpr int kThreshold = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, kThreshold);
#endif
}

void setAudioOutput(const QString &ao)
{
    std::lock_guard lock(g_aoMutex);
    g_audioOutput = ao;
}

QString resolveAddress(const QString &url)
{
    static const QString scheme = u"asset:///"_s;
    if (url.startsWith(scheme))
        return vesko::assets::path(url.mid(scheme.size()));
    return url;
}

// Builds loadfile with named arguments, so the options do not depend on their position in the
// argument list. The "options" entry is left out when there are none.
mpv_node loadfileCommand(MpvNodeTree &tree, const QString &url, const ItemOptions &options)
{
    std::vector<std::pair<QString, mpv_node>> args{
        {u"name"_s, tree.string(u"loadfile"_s)}, {u"url"_s, tree.string(url)}, {u"flags"_s, tree.string(u"replace"_s)}};
    if (!options.empty()) {
        std::vector<std::pair<QString, mpv_node>> values;
        for (const auto &[name, value] : options)
            values.push_back({name, tree.string(value)});
        args.push_back({u"options"_s, tree.map(values)});
    }
    return tree.map(args);
}

// Replaces one character by one space, so the length stays the same: "a", CR, LF, "b" becomes "a",
// two spaces, "b".
QString cleanHeaderValue(const QString &value)
{
    QString out = value;
    for (QChar &c : out) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    }
    return out;
}

// On failure the constructor returns early and leaves m_core empty, which makes the player behave
// like a disposed one: requests that return a future fail at once and the others do nothing.
MpvPlayer::MpvPlayer(const PlayerConfig &config, QObject *parent) : Player(parent), m_config(config)
{
    // Passing nullptr only queries the locale. The check catches a program that skipped
    // initialize() or changed the locale since, either of which would make mpv_create() fail.
    if (std::strcmp(std::setlocale(LC_NUMERIC, nullptr), "C") != 0)
        initialize();
    mpv_handle *h = mpv_create();
    if (!h) {
        qCWarning(lcPlayer) << "libmpv refused to create a core";
        return;
    }

    // An embedded core: nothing from the user's mpv set-up, no scripts or helpers, no keys and
    // no on-screen controls of its own.
    setOption(h, "config", u"no"_s);
    setOption(h, "load-scripts", u"no"_s);
    setOption(h, "ytdl", u"no"_s);
    setOption(h, "osc", u"no"_s);
    setOption(h, "input-default-bindings", u"no"_s);
    setOption(h, "input-vo-keyboard", u"no"_s);
    setOption(h, "load-stats-overlay", u"no"_s);
    setOption(h, "load-osd-console", u"no"_s);
    setOption(h, "load-auto-profiles", u"no"_s);
    setOption(h, "terminal", u"no"_s);

    setOption(h, "title", m_config.title);
    setOption(h, "vo", m_config.video ? u"libmpv"_s : u"null"_s);
    setOption(h, "demuxer-max-bytes", QString::number(m_config.bufferBytes));
    setOption(h, "demuxer-max-back-bytes", QString::number(m_config.bufferBytes));
    setOption(h, "network-timeout", u"5"_s);
    setOption(h, "cache", u"yes"_s);
    // With keep-open the core stays on the last frame and raises "eof-reached", which is what
    // completion is read from; idle keeps the core running while no file is loaded.
    setOption(h, "keep-open", u"yes"_s);
    setOption(h, "idle", u"yes"_s);
    setOption(h, "audio-display", u"no"_s);
    {
        std::lock_guard lock(g_aoMutex);
        if (!g_audioOutput.isEmpty())
            setOption(h, "ao", g_audioOutput);
    }
    if (!m_config.protocols.isEmpty()) {
        // A key-value option given as text is split at commas, and the protocol list is itself
        // comma-separated, so it goes over as a typed map.
        MpvNodeTree tree;
        mpv_node map = tree.map({{u"protocol_whitelist"_s, tree.string(m_config.protocols.join(QLatin1Char(',')))}});
        if (int rc = mpv_set_option(h, "demuxer-lavf-o", MPV_FORMAT_NODE, &map); rc < 0)
            qCDebug(lcPlayer) << "demuxer-lavf-o refused:" << mpv_error_string(rc);
    }

    // The options above have to be set before this call, as libmpv reads its configuration and
    // loads scripts during initialization.
    if (int rc = mpv_initialize(h); rc < 0) {
        qCWarning(lcPlayer) << "libmpv failed to start:" << mpv_error_string(rc);
        // No MpvCore owns the handle yet, so it has to be destroyed by hand here.
        mpv_terminate_destroy(h);
        return;
    }
    m_core = std::make_shared<MpvCore>(h);

    mpv_request_log_messages(h, m_config.logLevel.toUtf8().constData());
    // The Prop value is the observation's id and comes back as reply_userdata in each change
    // event. libmpv also reports every observed property once at the start.
    for (const Observed &o : kObserved)
        mpv_observe_property(h, uint64_t(o.id), o.name, o.format);

    mpv_set_wakeup_callback(
        h,
        [](void *ctx) {
            // Runs on a libmpv thread: only post a call, at most one at a time.
            auto *self = static_cast<MpvPlayer *>(ctx);
            if (!self->m_wakePending.exchange(true))
                QMetaObject::invokeMethod(self, &MpvPlayer::drain, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer()
{
    dispose();
}

// Safe to repeat: the first call empties m_core and later ones return at once, so the destructor
// can follow an explicit dispose.
void MpvPlayer::dispose()
{
    if (!m_core)
        return;
    mpv_handle *h = m_core->handle();
    // After this returns no wake-up runs any more, so nothing can post to a deleted player.
    mpv_set_wakeup_callback(h, nullptr, nullptr);
    const char *stopCmd[] = {"stop", nullptr};
    mpv_command_async(h, 0, stopCmd);
    // Emptied before any promise fails or signal goes out, so code that reacts by calling back
    // into the player already finds it disposed. h must not be used after this point, because this
    // may have been the last reference.
    m_core.reset();
    if (m_outputWait)
        m_outputWait->stop();
    if (m_pendingOpen) {
        m_pendingOpen->promise.setException(std::make_exception_ptr(PlayerError("player disposed")));
        m_pendingOpen->promise.finish();
        m_pendingOpen.reset();
    }
    // The flags are cleared without playingChanged or bufferingChanged; listeners learn of the
    // disposal from released().
    m_loading = false;
    failPending(u"player disposed"_s);
    m_playing = false;
    m_buffering = false;
    emit released();
}

void MpvPlayer::failPending(const QString &why)
{
    // One generic lambda serves both maps, whose promises differ only in result type. Every
    // waiting future ends with the given reason instead of staying unfinished.
    auto fail = [&](auto &requests) {
        for (auto &[id, promise] : requests) {
            promise.setException(std::make_exception_ptr(PlayerError(why.toStdString())));
            promise.finish();
        }
        requests.clear();
    };
    fail(m_voidRequests);
    fail(m_textRequests);
}

// Open is kind 4, so with sequence number 7 the id is 0x0400000000000007, and shifting it right by
// 56 gives 4 again. The counter is shared by all kinds, so no two requests have the same id.
uint64_t MpvPlayer::tag(Request kind)
{
    return (uint64_t(kind) << kKindShift) | ++m_seq;
}

// Sends and forgets: the id is not stored in a map, so the reply finds no promise and an error in
// it goes unreported.
void MpvPlayer::command(std::initializer_list<QString> args)
{
    if (!m_core)
        return;
    MpvNodeTree tree;
    std::vector<mpv_node> values;
    for (const QString &a : args)
        values.push_back(tree.string(a));
    mpv_node cmd = tree.array(std::move(values));
    mpv_command_node_async(m_core->handle(), tag(Request::Command), &cmd);
}

// Takes one of three ways, by output state: Awaiting parks the request, GaveUp sends it and notes
// that it lacks a picture, Free just sends it.
QFuture<void> MpvPlayer::open(const QString &url, const HttpHeaders &headers)
{
    if (!m_core)
        return failedFuture<void>(u"player disposed"_s);
    QPromise<void> promise;
    promise.start();
    QFuture<void> future = promise.future();
    if (m_outputState == OutputState::Awaiting) {
        // A newer open replaces the waiting one, as a loadfile replaces the item playing.
        dropPendingOpen();
        m_pendingOpen.emplace(PendingOpen{url, headers, std::move(promise)});
        if (!m_outputWait) {
            m_outputWait = new QTimer(this);
            m_outputWait->setSingleShot(true);
            m_outputWait->setInterval(kVideoOutputWait);
            connect(m_outputWait, &QTimer::timeout, this, [this] {
                // The state stays GaveUp until setAwaitingVideoOutput() is called, so later opens
                // do not wait again for a surface that never appeared.
                m_outputState = OutputState::GaveUp;
                releasePendingOpen(true);
            });
        }
        // A running timer is not restarted, so repeated opens cannot stretch the wait: one at 0 ms
        // replaced by another at 1000 ms is still sent at 1500 ms.
        if (!m_outputWait->isActive())
            m_outputWait->start();
        // Waiting for the picture is part of loading, as far as anyone watching can tell.
        m_loading = true;
        settle();
        return future;
    }
    if (m_outputState == OutputState::GaveUp)
        m_openedWithoutOutput = true;
    sendOpen(url, headers, std::move(promise));
    return future;
}

// Switching to true affects only opens made afterwards. Switching to false stops the timer and
// sends the parked open, now that the output is there.
void MpvPlayer::setAwaitingVideoOutput(bool awaiting)
{
    if (!m_core)
        return;
    if (awaiting) {
        m_outputState = OutputState::Awaiting;
        return;
    }
    m_outputState = OutputState::Free;
    if (m_outputWait)
        m_outputWait->stop();
    releasePendingOpen(false);
    if (m_openedWithoutOutput) {
        m_openedWithoutOutput = false;
        // The item went ahead without a picture and libmpv dropped its video track: pick it again.
        const char *vid = "auto";
        mpv_set_property_async(m_core->handle(), tag(Request::Set), "vid", MPV_FORMAT_STRING, &vid);
    }
}

void MpvPlayer::releasePendingOpen(bool withoutOutput)
{
    if (!m_pendingOpen)
        return;
    // Moved out and the slot cleared before sending, because sendOpen() can fail the promise at
    // once and code waiting on it may then open something else.
    PendingOpen pending = std::move(*m_pendingOpen);
    m_pendingOpen.reset();
    if (withoutOutput)
        m_openedWithoutOutput = true;
    sendOpen(pending.url, pending.headers, std::move(pending.promise));
}

void MpvPlayer::dropPendingOpen()
{
    if (!m_pendingOpen)
        return;
    // The waiting item never reached the core; it was replaced before it could, which is not a
    // failure of the request.
    m_pendingOpen->promise.finish();
    m_pendingOpen.reset();
}

// Needs a live core, which callers ensure: open() checks for it, and dispose() stops the timer and
// discards the parked item.
void MpvPlayer::sendOpen(const QString &url, const HttpHeaders &headers, QPromise<void> promise)
{
    mpv_handle *h = m_core->handle();

    // Headers come from playlists. They travel as typed values: the user agent and the referer as
    // per-item options of this loadfile, the rest as a list node. Nothing is ever joined into an
    // option string, so a comma, "=" or quote inside a value stays inside that value.
    MpvNodeTree tree;
    ItemOptions itemOptions;
    std::vector<mpv_node> fields;
    for (const HttpHeader &hd : headers) {
        // Line breaks become spaces before trimming, so those at the ends disappear too. Colons
        // are removed because ": " is added below: "X-Token:" becomes "X-Token". A name with
        // nothing left is skipped.
        QString name = cleanHeaderValue(hd.name).trimmed();
        name.remove(QLatin1Char(':'));
        const QString value = cleanHeaderValue(hd.value);
        if (name.isEmpty())
            continue;
        if (name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0)
            itemOptions.push_back({u"user-agent"_s, value});
        else if (name.compare(QLatin1String("Referer"), Qt::CaseInsensitive) == 0)
            itemOptions.push_back({u"referrer"_s, value});
        else
            fields.push_back(tree.string(name + u": "_s + value));
    }
    // Rewritten on every open (empty when there are none), so one item's extra headers never
    // reach the next. Requests run in order, so this lands before the loadfile below.
    mpv_node fieldList = tree.array(std::move(fields));
    mpv_set_property_async(h, tag(Request::Set), "http-header-fields", MPV_FORMAT_NODE, &fieldList);
    // Pause is a property of the core and not of the item, so a pause left from the previous item
    // would otherwise hold the new one.
    int unpause = 0;
    mpv_set_property_async(h, tag(Request::Set), "pause", MPV_FORMAT_FLAG, &unpause);

    mpv_node cmd = loadfileCommand(tree, resolveAddress(url), itemOptions);

    const uint64_t id = tag(Request::Open);
    if (int rc = mpv_command_node_async(h, id, &cmd); rc < 0) {
        promise.setException(std::make_exception_ptr(PlayerError(mpv_error_string(rc))));
        promise.finish();
        return;
    }
    // Counted only once libmpv has taken the command; START_FILE or a failed reply counts it down
    // again. The reply cannot be handled before the promise is stored, since drain() runs from a
    // queued call on this same thread.
    ++m_opensInFlight;
    m_voidRequests.emplace(id, std::move(promise));
}

void MpvPlayer::play()
{
    if (!m_core)
        return;
    int off = 0;
    mpv_set_property_async(m_core->handle(), tag(Request::Set), "pause", MPV_FORMAT_FLAG, &off);
}

void MpvPlayer::pause()
{
    if (!m_core)
        return;
    int on = 1;
    mpv_set_property_async(m_core->handle(), tag(Request::Set), "pause", MPV_FORMAT_FLAG, &on);
}

void MpvPlayer::playOrPause()
{
    command({u"cycle"_s, u"pause"_s});
}

void MpvPlayer::seek(qint64 positionMs)
{
    // libmpv takes seconds: 1500 ms is sent as "1.500".
    command({u"seek"_s, QString::number(double(positionMs) / 1000.0, 'f', 3), u"absolute"_s});
}

void MpvPlayer::stop()
{
    // A parked open has to be dropped as well, or it would start playing after the stop. Its
    // loading state goes with it, since no event from the core will clear that.
    if (m_pendingOpen) {
        dropPendingOpen();
        m_loading = false;
        settle();
    }
    command({u"stop"_s});
}

void MpvPlayer::setVolume(int volume)
{
    if (!m_core)
        return;
    double v = std::clamp(volume, 0, 100);
    mpv_set_property_async(m_core->handle(), tag(Request::Set), "volume", MPV_FORMAT_DOUBLE, &v);
}

QFuture<void> MpvPlayer::setProp(const QString &name, const QString &value)
{
    if (!m_core)
        return failedFuture<void>(u"player disposed"_s);
    const QByteArray n = name.toUtf8();
    const QByteArray v = value.toUtf8();
    const char *data = v.constData();
    const uint64_t id = tag(Request::Set);
    QPromise<void> promise;
    promise.start();
    QFuture<void> future = promise.future();
    // libmpv copies the value before returning.
    if (int rc = mpv_set_property_async(m_core->handle(), id, n.constData(), MPV_FORMAT_STRING, &data); rc < 0) {
        promise.setException(std::make_exception_ptr(PlayerError(mpv_error_string(rc))));
        promise.finish();
        return future;
    }
    m_voidRequests.emplace(id, std::move(promise));
    return future;
}

// The answer arrives later as MPV_EVENT_GET_PROPERTY_REPLY carrying the same id; a request that
// libmpv refuses outright fails here and leaves nothing in the map.
QFuture<QString> MpvPlayer::getProp(const QString &name)
{
    if (!m_core)
        return failedFuture<QString>(u"player disposed"_s);
    const uint64_t id = tag(Request::Get);
    QPromise<QString> promise;
    promise.start();
    QFuture<QString> future = promise.future();
    if (int rc = mpv_get_property_async(m_core->handle(), id, name.toUtf8().constData(), MPV_FORMAT_STRING); rc < 0) {
        promise.setException(std::make_exception_ptr(PlayerError(mpv_error_string(rc))));
        promise.finish();
        return future;
    }
    m_textRequests.emplace(id, std::move(promise));
    return future;
}

void MpvPlayer::drain()
{
    // Cleared first: a wake-up that arrives while we drain posts one more call, so no event waits.
    m_wakePending = false;
    // A handler may dispose or delete the player; the local reference keeps the core (and so the
    // event being handled) alive until the loop has let go of it.
    const MpvCorePtr core = m_core;
    QPointer<MpvPlayer> alive(this);
    // Checked before each event: the player may have been disposed before this queued call ran, or
    // deleted or disposed by the handler just finished.
    while (core && alive && m_core) {
        // A timeout of 0 returns at once, with MPV_EVENT_NONE when the queue is empty. The event
        // stays valid only until the next call, so handlers must copy what they keep.
        mpv_event *event = mpv_wait_event(core->handle(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(event);
    }
}

void MpvPlayer::handleEvent(mpv_event *event)
{
    // Slots connected to the signals below may delete the player, so members are touched after an
    // emit only if this is still set.
    QPointer<MpvPlayer> alive(this);
    switch (event->event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *p = static_cast<mpv_event_property *>(event->data);
        // A property without a value arrives with format NONE; the cases below then fall back to 0
        // or false, except the position, which keeps its last value.
        const bool has = p->format != MPV_FORMAT_NONE && p->data;
        switch (Prop(event->reply_userdata)) {
        case Prop::TimePos:
            // Between a new open and its start the item being replaced still plays and reports
            // where it is; taken for the new item's, a dead address would look started.
            if (has && m_opensInFlight == 0) {
                m_position = toMs(*static_cast<double *>(p->data));
                emit positionChanged(m_position);
            }
            break;
        case Prop::Duration: {
            const qint64 d = has ? toMs(*static_cast<double *>(p->data)) : 0;
            if (d != m_duration) {
                m_duration = d;
                emit durationChanged(d);
            }
            break;
        }
        case Prop::Pause:
            m_pause = has && *static_cast<int *>(p->data);
            settle();
            break;
        case Prop::EofReached:
            m_eof = has && *static_cast<int *>(p->data);
            // Compared with m_completed and not with the old m_eof, because an END_FILE may
            // already have reported completion and it should not be reported twice.
            if (m_eof != m_completed) {
                m_completed = m_eof;
                emit completedChanged(m_completed);
            }
            if (alive)
                settle();
            break;
        case Prop::PausedForCache:
            m_cacheWait = has && *static_cast<int *>(p->data);
            settle();
            break;
        case Prop::Width: {
            const int w = has ? int(*static_cast<int64_t *>(p->data)) : 0;
            if (w != m_videoWidth) {
                m_videoWidth = w;
                emit videoWidthChanged(w);
            }
            break;
        }
        }
        break;
    }
    case MPV_EVENT_START_FILE: {
        const auto *s = static_cast<mpv_event_start_file *>(event->data);
        // The guard keeps the count from going negative when an item starts that no open here was
        // counted for.
        if (m_opensInFlight > 0)
            --m_opensInFlight;
        m_entry = s->playlist_entry_id;
        // Cleared so that an error reported for this item cannot quote a log line from the one
        // before.
        m_lastLogError.clear();
        m_loaded = false;
        m_loading = true;
        m_eof = false;
        if (m_completed) {
            m_completed = false;
            emit completedChanged(false);
        }
        if (alive)
            settle();
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        m_loaded = true;
        settle();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        m_loading = false;
        settle();
        break;
    case MPV_EVENT_END_FILE: {
        const auto *e = static_cast<mpv_event_end_file *>(event->data);
        // An older item ending (replaced by a newer open) says nothing about the current one.
        if (e->playlist_entry_id != m_entry || m_opensInFlight > 0)
            break;
        m_loaded = false;
        m_loading = false;
        // Playing and buffering are settled before the reason is reported, so a slot for
        // completion or errors already sees the item as ended.
        settle();
        if (!alive)
            return;
        switch (e->reason) {
        case MPV_END_FILE_REASON_EOF:
            if (!m_completed) {
                m_completed = true;
                emit completedChanged(true);
            }
            break;
        case MPV_END_FILE_REASON_ERROR: {
            QString text = QString::fromUtf8(mpv_error_string(e->error));
            if (!m_lastLogError.isEmpty())
                text += u" ("_s + m_lastLogError + QLatin1Char(')');
            emit errorOccurred(text);
            break;
        }
        case MPV_END_FILE_REASON_STOP:
        case MPV_END_FILE_REASON_QUIT:
        case MPV_END_FILE_REASON_REDIRECT:
            break;
        }
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *m = static_cast<mpv_event_log_message *>(event->data);
        // More severe levels have lower numbers, so this keeps fatal and error lines. Each one
        // overwrites the last, and END_FILE appends the final one to its message.
        if (m->log_level <= MPV_LOG_LEVEL_ERROR)
            m_lastLogError = QString::fromUtf8(m->prefix) + u": "_s + QString::fromUtf8(m->text).trimmed();
        break;
    }
    case MPV_EVENT_VIDEO_RECONFIG:
        emit videoReconfigured();
        break;
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY: {
        auto it = m_voidRequests.find(event->reply_userdata);
        const bool isOpen = (event->reply_userdata >> kKindShift) == uint64_t(Request::Open);
        // A rejected loadfile brings no START_FILE, so its count is taken back here; otherwise
        // position reports and END_FILEs would stay suppressed.
        if (isOpen && event->error < 0 && m_opensInFlight > 0)
            --m_opensInFlight;
        if (it != m_voidRequests.end()) {
            // Taken out of the map before it is finished, since code waiting on the future may
            // make new requests or dispose the player, which changes the map.
            QPromise<void> promise = std::move(it->second);
            m_voidRequests.erase(it);
            if (event->error < 0)
                promise.setException(std::make_exception_ptr(PlayerError(mpv_error_string(event->error))));
            promise.finish();
        }
        // Finishing the promise may have deleted the player, hence the check. The event itself is
        // still readable because drain() holds the core.
        if (isOpen && event->error < 0 && alive)
            emit errorOccurred(QString::fromUtf8(mpv_error_string(event->error)));
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        auto it = m_textRequests.find(event->reply_userdata);
        if (it == m_textRequests.end())
            break;
        QPromise<QString> promise = std::move(it->second);
        m_textRequests.erase(it);
        const auto *p = static_cast<mpv_event_property *>(event->data);
        // A property that exists but has no value now is an empty result, not a failure; other
        // errors go to the future as a PlayerError.
        if (event->error == MPV_ERROR_PROPERTY_UNAVAILABLE) {
            promise.addResult(QString());
        } else if (event->error < 0) {
            promise.setException(std::make_exception_ptr(PlayerError(mpv_error_string(event->error))));
        } else if (p->format == MPV_FORMAT_STRING && p->data) {
            promise.addResult(QString::fromUtf8(*static_cast<char **>(p->data)));
        } else {
            promise.addResult(QString());
        }
        promise.finish();
        break;
    }
    default:
        break;
    }
}

// Call after changing any raw flag. In a normal start, START_FILE turns buffering on, FILE_LOADED
// turns playing on, and PLAYBACK_RESTART turns buffering off unless the cache is still filling.
void MpvPlayer::settle()
{
    const bool playing = m_loaded && !m_pause && !m_eof;
    const bool buffering = m_loading || m_cacheWait;
    QPointer<MpvPlayer> alive(this);
    if (playing != m_playing) {
        // Stored before the signal, so a slot that asks playing() gets the new value; unchanged
        // values emit nothing.
        m_playing = playing;
        emit playingChanged(playing);
    }
    if (alive && buffering != m_buffering) {
        m_buffering = buffering;
        emit bufferingChanged(buffering);
    }
}

} // namespace vesko::media
