#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/json.h"

// Plain HTTP access. Every call opens its own connection (HTTP/1.1 read by HttpGet, over
// QTcpSocket or QSslSocket), runs asynchronously on the event loop of the thread that calls it
// (that thread must run one) and drops the connection at the end. Failures arrive through the
// QFuture as exceptions: NetError, or nlohmann's parse_error for getJson bodies that are not
// JSON, or std::invalid_argument for an address whose scheme is not http or https (a caller's
// mistake; such addresses are never opened).
//
// Requests are GET with Host, the user agent, Accept-Encoding ("gzip, deflate": the encodings
// decoded here) and "Connection: close". Redirects are followed up to 10 times, never from https
// to http and never to another scheme. Certificates are verified by Qt's standard rules against
// the host name. Text is decoded as UTF-8 with U+FFFD for malformed sequences and a leading
// byte-order mark dropped.
namespace vesko::net {

using namespace std::chrono_literals;

class NetError : public std::runtime_error
{
public:
    explicit NetError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

inline constexpr const char kUserAgent[] = "Mozilla/5.0 (Linux; Android 11; TV) AppleWebKit/537.36 (KHTML, like Gecko) "
                                           "Chrome/120.0 Safari/537.36";
inline constexpr qint64 kMaxBody = 67'108'864;

// Process-wide client time-outs; tests shorten them (before starting calls). getBytes waits at
// most min(its time-out, connect) to connect, its time-out for the head, and min(its time-out,
// idle) for each next piece of the body, measured from the previous one.
struct Timeouts {
    std::chrono::milliseconds connect = 15s;
    std::chrono::milliseconds idle = 20s;
    std::chrono::milliseconds streamOpen = 180s; // streamText: open and response head
    // streamText: the whole download, however steadily the body keeps coming. Guides of tens
    // of megabytes over a slow line take minutes; half an hour only ends a server that drips.
    std::chrono::milliseconds streamTotal = 30min;
};
Timeouts &timeouts();

// A body that keeps coming, only slowly enough to never trip the idle time-out, would hold a
// call open forever; so every download also has a total limit, from the start of the call to
// the end of the body, after which it fails with "timeout". Without one from the caller it is
// this many times the call's time-out.
inline constexpr int kTotalPerTimeout = 4;

// A body shorter than its Content-Length, a chunked body without its last chunk, or a
// compressed body that stops before its end, fails with "Connection closed". A body without a
// length or chunks, ended by the server closing the connection, is complete. Bodies with
// Content-Encoding gzip or deflate are decoded here, so that a body of any size and compression
// ratio passes as long as the decoded result stays within the caps.
QFuture<QByteArray> getBytes(const QString &url, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds total = {});
QFuture<QString> getText(const QString &url, std::chrono::milliseconds timeout = 40s,
                         std::chrono::milliseconds total = {});
QFuture<vesko::Json> getJson(const QString &url, std::chrono::milliseconds timeout = 30s,
                             std::chrono::milliseconds total = {});

// Requests started by the calls here and not yet ended, on every thread. Each ends on its own
// thread's event loop, so a program that is about to end can turn its loop until none is left
// rather than leave their objects behind.
int transfersInFlight();

// Bytes of a streamed body taken from the connection but not yet handed to the consumer. The
// reader stops taking more while this much waits (the socket then stops reading from the
// network), so a consumer slower than the network holds the download back instead of letting it
// pile up.
inline constexpr qint64 kStreamQueue = 4 * 1024 * 1024;

// What a streamText call has kept waiting for its consumer (raw body bytes, before gzip and
// UTF-8 decoding); written on the calling thread, readable from any.
struct StreamStats {
    std::atomic<qint64> queued{0};    // now
    std::atomic<qint64> maxQueued{0}; // the most at any time; never above kStreamQueue
    std::atomic<qint64> received{0};  // body bytes taken from the connection in all
    std::atomic<int> pauses{0};       // times the reader stopped because the queue was full
};

// Streams a (possibly gzip- or double-gzip-compressed) text body. `onText` receives the decoded
// pieces in order, on the calling thread, one piece of the body per turn of its event loop, so
// the thread stays responsive; the future finishes when the body has been delivered, or fails.
// At most kStreamQueue bytes of the body wait for the consumer; gzip and UTF-8 decoding happen
// piece by piece as the consumer takes them. Opening and the head are bounded by
// timeouts().streamOpen, the whole call by timeouts().streamTotal, and a network pause longer
// than timeouts().idle between two pieces fails it with "timeout" (time spent waiting for the
// consumer with a full queue does not count there, but does towards the total). An exception
// thrown by `onText` ends the stream and fails the future with it. A failure of the connection,
// a body cut short included, reaches the future after the bytes received before it have been
// delivered. Cancelling the future drops the connection at once.
QFuture<void> streamText(const QString &url, std::function<void(const QString &)> onText,
                         std::shared_ptr<StreamStats> stats = {});

// The same stream without the text decoding: `onBytes` receives the body's bytes, unpacked from
// gzip as above, in order. For readers that look for markup in UTF-8 and decode only the little
// they keep.
QFuture<void> streamBytes(const QString &url, std::function<void(const QByteArray &)> onBytes,
                          std::shared_ptr<StreamStats> stats = {});

// Push-style form of the gzip sniffing transform: bytes go in chunk by chunk; what comes out is
// the input unchanged, or its gzip-decoded content (recursively, so a twice-compressed body is
// unpacked twice) when the first two bytes are the gzip signature. Throws NetError on corrupt
// compressed data.
class Ungzip
{
public:
    using Sink = std::function<void(const QByteArray &)>;
    explicit Ungzip(Sink sink);
    ~Ungzip();
    Ungzip(const Ungzip &) = delete;
    Ungzip &operator=(const Ungzip &) = delete;

    void push(const QByteArray &chunk);
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whole-buffer convenience over Ungzip.
QByteArray ungzip(const QByteArray &data);

} // namespace vesko::net
