#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vesko/app_export.h"
#include "platform/mpv_core.h"

struct mpv_event;

namespace vesko::media {

using namespace Qt::StringLiterals;

// Start-up calls this once the application object exists: creating it sets LC_NUMERIC from the
// environment, and libmpv refuses to create a core under any numeric locale other than "C".
//
// It also pins glibc's heap thresholds at their starting values. libmpv allocates and clears a
// 10 MiB probe buffer for every open; once the first one is freed glibc would raise its
// thresholds to that size, serve the later ones from the heaps of libmpv's threads and keep about
// 11 MB free in each of those heaps for good, so resident memory grew with every player until
// all of glibc's heaps held that much.
VESKO_APP_EXPORT void initialize();

// Audio output for players created afterwards; "" leaves the choice to libmpv. Machines without
// a sound device (tests, benchmarks) use "null", which plays in real time into nothing.
VESKO_APP_EXPORT void setAudioOutput(const QString &ao);

// A failed player request; the text is libmpv's own (mpv_error_string).
class VESKO_APP_EXPORT PlayerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct HttpHeader {
    QString name;
    QString value;
};
using HttpHeaders = QList<HttpHeader>;

struct PlayerConfig {
    // Forward and backward demuxer cache ("demuxer-max-bytes", "demuxer-max-back-bytes").
    qint64 bufferBytes = 32 * 1024 * 1024;
    QString title = u"Vesko TV"_s;
    // Without video the core decodes no pictures ("vo" = "null").
    bool video = true;
    QString logLevel = u"error"_s;
    // Protocols the demuxer may open, handed to libavformat as "protocol_whitelist"; empty keeps
    // libavformat's own list.
    QStringList protocols;
};

// What the music engine and the video page need from a player. The engine's queue logic is tested
// over a fake behind this interface; MpvPlayer is the real one. Positions and durations are in
// milliseconds. Reports arrive on the thread the player lives on.
class VESKO_APP_EXPORT Player : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether property reads go to a real libmpv core (the level meter only polls such a player).
    virtual bool isMpv() const { return false; }

    // Opens an address (a file path, a URL, or "asset:///…" for a bundled asset) and starts
    // playing it. The headers apply to this item only. Completes when the core accepted the item;
    // whether it plays is reported through the signals.
    virtual QFuture<void> open(const QString &url, const HttpHeaders &headers = {}) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playOrPause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void stop() = 0;
    // 0–100; values outside are clamped.
    virtual void setVolume(int volume) = 0;

    // Sets a libmpv property from its text form. Requests are applied in the order they were made;
    // the future reports when the core applied it, or why not.
    virtual QFuture<void> setProp(const QString &name, const QString &value) = 0;
    // Reads a libmpv property as text without waiting on the core. A property that exists but has
    // no value right now (metadata while nothing is loaded) reads as ""; a metadata key that the
    // loaded item lacks fails with "property not found", as an unknown property does.
    virtual QFuture<QString> getProp(const QString &name) = 0;

signals:
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void completedChanged(bool completed);
    // Width of the decoded picture; 0 when the item has none.
    void videoWidthChanged(int width);
    void errorOccurred(const QString &message);
};

// The player over libmpv.
//
// How reports map onto libmpv (all read from observed properties and events, drained on the
// player's thread after libmpv's wake-up callback posted a queued call):
//  - position  ← "time-pos"; duration ← "duration"; video width ← "width" (0 when unavailable).
//  - playing   = a file is loaded (FILE_LOADED … END_FILE) and "pause" is off and "eof-reached"
//                is off.
//  - buffering = from START_FILE until the first PLAYBACK_RESTART, and while "paused-for-cache".
//  - completed ← "eof-reached" (with "keep-open" the core stops at the end instead of ending the
//                file); an END_FILE with reason EOF also reports true.
//  - error     ← END_FILE with reason ERROR for the item opened last: mpv_error_string of its code,
//                followed by the last error line libmpv logged for that item when there was one
//                ("loading failed (http: HTTP error 404 Not Found)"). Reasons STOP (replaced or
//                stopped), QUIT and REDIRECT report nothing. END_FILE of an item that a newer open
//                already replaced reports nothing.
class VESKO_APP_EXPORT MpvPlayer final : public Player
{
    Q_OBJECT
public:
    explicit MpvPlayer(const PlayerConfig &config = {}, QObject *parent = nullptr);
    ~MpvPlayer() override;

    bool isMpv() const override { return true; }

    QFuture<void> open(const QString &url, const HttpHeaders &headers = {}) override;
    void play() override;
    void pause() override;
    void playOrPause() override;
    void seek(qint64 positionMs) override;
    void stop() override;
    void setVolume(int volume) override;
    QFuture<void> setProp(const QString &name, const QString &value) override;
    QFuture<QString> getProp(const QString &name) override;

    // Stops playback and lets go of the core (a video surface may hold it a little longer). Every
    // later call does nothing; outstanding requests fail. The destructor disposes too.
    void dispose();
    bool disposed() const { return !m_core; }

    // The core, for a video surface. Empty after dispose.
    MpvCorePtr core() const { return m_core; }

    // Set by a video surface between taking this player and having made its render context.
    // libmpv's video output fails for the whole item when a file is loaded before that context
    // exists (and does not try again), so meanwhile an open waits. It waits at most
    // kVideoOutputWait: a surface that is never drawn must not hold the sound back. An item that
    // went ahead without the context gets its video track selected again once the context is
    // there.
    void setAwaitingVideoOutput(bool awaiting);
    bool awaitingVideoOutput() const { return m_outputState == OutputState::Awaiting; }
    static constexpr int kVideoOutputWait = 1500; // ms

    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    bool completed() const { return m_completed; }
    int videoWidth() const { return m_videoWidth; }
    const PlayerConfig &config() const { return m_config; }

signals:
    // The video output changed size or format.
    void videoReconfigured();
    // dispose() let go of the core; a surface drawing it lets go too.
    void released();

private:
    enum class Request : uint64_t { Set = 1, Get = 2, Command = 3, Open = 4 };

    enum class OutputState { Free, Awaiting, GaveUp };
    struct PendingOpen {
        QString url;
        HttpHeaders headers;
        QPromise<void> promise;
    };

    void sendOpen(const QString &url, const HttpHeaders &headers, QPromise<void> promise);
    void releasePendingOpen(bool withoutOutput);
    void dropPendingOpen();
    void drain();
    void handleEvent(mpv_event *event);
    void settle();
    uint64_t tag(Request kind);
    void command(std::initializer_list<QString> args);
    void failPending(const QString &why);

    PlayerConfig m_config;
    MpvCorePtr m_core;
    std::atomic<bool> m_wakePending{false};
    uint64_t m_seq = 0;
    std::map<uint64_t, QPromise<void>> m_voidRequests;
    std::map<uint64_t, QPromise<QString>> m_textRequests;

    // Opens sent whose START_FILE has not arrived yet: END_FILEs seen meanwhile belong to older
    // items and must not be reported against the new one.
    int m_opensInFlight = 0;
    int64_t m_entry = -1;
    QString m_lastLogError;

    bool m_loaded = false;
    bool m_pause = false;
    bool m_eof = false;
    bool m_loading = false;
    bool m_cacheWait = false;

    bool m_playing = false;
    bool m_buffering = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_completed = false;
    int m_videoWidth = 0;

    OutputState m_outputState = OutputState::Free;
    std::optional<PendingOpen> m_pendingOpen;
    QTimer *m_outputWait = nullptr;
    bool m_openedWithoutOutput = false;
};

// Maps "asset:///assets/x" onto the bundled asset's file; other addresses pass unchanged.
VESKO_APP_EXPORT QString resolveAddress(const QString &url);

// Header values come from playlists: a CR or LF would end the header line and start another one
// in the request, so they (and NUL) become spaces.
VESKO_APP_EXPORT QString cleanHeaderValue(const QString &value);

} // namespace vesko::media
