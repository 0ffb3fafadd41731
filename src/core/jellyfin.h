#pragma once

#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/async.h"
#include "core/json.h"

// The Jellyfin media-server client: login, libraries, pictures, stream addresses and playback
// reports. Every request has its own connection, runs on the calling thread's event loop and
// is dropped when it ends. Server answers stay generic JSON.
namespace vesko {

using namespace std::chrono_literals;

// "auth" (401, or a login without a token), "offline" (no connection, time-out, a body that is
// not UTF-8) or "HTTP " + status.
class JfError : public std::runtime_error
{
public:
    explicit JfError(const QString &code) : std::runtime_error(code.toStdString()), m_code(code) {}
    QString code() const { return m_code; }

private:
    QString m_code;
};

struct StreamChoice {
    QString playMethod; // "DirectStream" or "Transcode"
    QString mediaSourceId;
    QString playId; // sent as "PlaySessionId"
    QString url;

    bool operator==(const StreamChoice &) const = default;
};

enum class ReportKind { Start, Progress, Stop };

class Jellyfin
{
public:
    static constexpr auto kTimeout = 12s;
    static constexpr auto kReportTimeout = 6s;
    // Sent as the device name; servers show it in their session list.
    static inline const QString kDeviceName = QStringLiteral("Android TV");

    Jellyfin(const QString &baseUrl, const QString &deviceId, const QString &token = {}, const QString &userId = {});

    QString baseUrl() const { return d->baseUrl; }
    QString deviceId() const { return d->deviceId; }
    QString deviceName() const { return kDeviceName; }
    QString token() const { return d->token; }
    QString userId() const { return d->userId; }

    // The "MediaBrowser …" authorization header value.
    QString auth() const;

    // Decoded JSON of the answer (an empty object for an empty or non-JSON body); fails with
    // JfError. Parameters whose value is null are left out.
    QFuture<Json> request(const QByteArray &method, const QString &path, const Json &body = nullptr,
                          const Json &params = nullptr, std::chrono::milliseconds timeout = kTimeout) const;
    // The first of `paths` that exists: 404 and 405 move on to the next one.
    QFuture<Json> get(const QStringList &paths, const Json &params) const;
    static QList<Json> items(const Json &answer);

    // Sets token and userId; fails with JfError "auth" when the answer carries no token.
    QFuture<void> login(const QString &user, const QString &password);
    QFuture<QList<Json>> views() const;
    QFuture<QPair<QList<Json>, int>> browse(const QString &parentId) const;
    QFuture<QList<Json>> latest() const;
    QFuture<QList<Json>> resume() const;

    QString imageUrl(const Json &item) const;
    // Direct stream, or a transcode for AV1 and pictures above 1080 lines; a new play id each
    // time. Once the server was seen to lack HLS, always the direct stream.
    StreamChoice stream(const Json &item) const;
    // stream(), and for a transcode a look at the server's HLS address first: a server without
    // it (404) gets the direct stream instead, and this client remembers that.
    QFuture<StreamChoice> checkedStream(const Json &item) const;
    // Fire and forget: failures are swallowed. Listings asked for meanwhile wait until the reports
    // have been answered, so they show what the reports changed (where a stopped video was left).
    void report(ReportKind kind, const QString &itemId, const QString &sourceId, const QString &playId,
                const QString &method, double seconds, bool paused = false) const;
    // Finishes once every report sent so far has been answered or has failed.
    QFuture<void> reportsLanded() const;

private:
    StreamChoice directStream(const Json &item, const QString &sourceId, const QString &playId) const;

    // Shared with the continuations of running requests, so a login that finishes after the
    // client changed hands still lands in the right place.
    struct Fields {
        QString baseUrl;
        QString deviceId;
        QString token;
        QString userId;
        bool hlsMissing = false;
        int reportsOut = 0; // sent and not yet answered
        QList<async::Completer<void>> landed;
    };
    std::shared_ptr<Fields> d;
};

// The server's name behind `address` ("Jellyfin" when it gives none), or nothing.
QFuture<std::optional<QString>> checkServer(const QString &address, std::chrono::milliseconds timeout = 2s);

struct FoundServer {
    QString address;
    QString name;
    bool operator==(const FoundServer &) const = default;
};

struct DiscoverOptions {
    QHostAddress broadcast{QHostAddress::Broadcast};
    quint16 port = 7359;
    std::chrono::milliseconds listen{1500};
    // "a.b.c" of each local IPv4 network; the machine's interfaces when empty.
    std::function<QStringList()> prefixes;
    // The server's name at a candidate address ("a.b.c.d"), or nothing; a TCP look at port 8096
    // and then checkServer when empty.
    std::function<QFuture<std::optional<QString>>(const QString &host)> probe;
    int batch = 64;
};

// Servers that answer the broadcast; when none does, the local /24 networks probed on 8096.
QFuture<QList<FoundServer>> discover(DiscoverOptions options = {});
// "a.b.c" of every non-loopback IPv4 address of the machine, each once.
QStringList localPrefixes();

// 32 lower-case hex digits from a cryptographically secure source.
QString newId();
double ticksToSec(qint64 ticks);

// The fields the listings ask for.
extern const QString kJfFields;

} // namespace vesko
