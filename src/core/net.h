#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/json.h"

// Plain HTTP access. Every call makes its own client, runs asynchronously on the event loop of
// the thread that calls it (that thread must run one) and closes the client forcibly at the end.
// Failures arrive through the QFuture as exceptions: NetError, or nlohmann's parse_error for
// getJson bodies that are not JSON, or std::invalid_argument for an address whose scheme is not
// http or https (a caller's mistake; such addresses are never opened).
//
// Requests carry only the user agent of our own; Qt adds Host, Connection, Accept-Encoding and
// Accept-Language. Redirects follow Qt's default policy (followed, never from https to http,
// never to another scheme). Certificates are verified by Qt's standard rules. Text is decoded as
// UTF-8 with U+FFFD for malformed sequences and a leading byte-order mark dropped.
namespace net {

using namespace std::chrono_literals;

class NetError : public std::runtime_error
{
public:
    explicit NetError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

inline constexpr const char kUserAgent[] =
    "Mozilla/5.0 (Linux; Android 11; TV) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0 Safari/537.36";
inline constexpr qint64 kMaxBody = 67'108'864;

// Process-wide client time-outs; tests shorten them (before starting calls). getBytes waits at
// most min(its time-out, connect) to connect, its time-out for the head, and min(its time-out,
// idle) for each next piece of the body, measured from the previous one.
struct Timeouts {
    std::chrono::milliseconds connect = 15s;
    std::chrono::milliseconds idle = 20s;
    std::chrono::milliseconds streamOpen = 180s; // streamText: open and response head
};
Timeouts &timeouts();

QFuture<QByteArray> getBytes(const QString &url, std::chrono::milliseconds timeout);
QFuture<QString> getText(const QString &url, std::chrono::milliseconds timeout = 40s);
QFuture<vesko::Json> getJson(const QString &url, std::chrono::milliseconds timeout = 30s);

// Streams a (possibly gzip- or double-gzip-compressed) text body. `onText` receives the decoded
// pieces in order, on the calling thread, as they arrive; the future finishes when the body has
// been delivered, or fails. Nothing but the current piece is held in memory. Opening and the
// head are bounded by timeouts().streamOpen; the body as a whole is not, but a pause longer than
// timeouts().idle between two pieces fails it with "timeout". An exception thrown by `onText`
// ends the stream and fails the future with it.
QFuture<void> streamText(const QString &url, std::function<void(const QString &)> onText);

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

} // namespace net
