/*
 * Performs one HTTP/1.1 GET directly on a QTcpSocket or QSslSocket, driven by the event loop. A
 * transfer moves from Connecting through Head to Body and ends as Complete or Failed; a redirect
 * or a Basic challenge sends it back to Connecting on a new socket. Bytes of head and chunk lines
 * pass through m_raw, with m_rawPos marking what has been consumed, while body bytes are pulled by
 * the caller through read(). Socket signals only announce that there is something to read, so the
 * end of a body, good or bad, is discovered inside read(). Callbacks may call abort(), hence the
 * m_aborted checks after them.
 */
#include "core/http_get.h"

#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vesko::net {

namespace {

// What is taken from the socket at a time while looking for the end of a line.
constexpr qsizetype kLinePiece = 4096;

// A negative n means the whole view, so the result of a failed indexOf() can be passed straight
// in: a chunk line without ';' gives its full text. A length beyond the end is clamped.
QByteArrayView leftOf(QByteArrayView v, qsizetype n)
{
    return n < 0 ? v : v.first(std::min(n, v.size()));
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// A carriage return is removed only at the back, where a line end may have left one; at the front
// it stays and makes the value invalid for the number parsers.
QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isSpace(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && (isSpace(v.back()) || v.back() == '\r'))
        v.chop(1);
    return v;
}

// Some of a malformed line, printable, for an error message.
QString excerpt(QByteArrayView v)
{
    QString out;
    // Works byte by byte, so a multi-byte character becomes several question marks and control
    // characters never reach the message.
    for (char c : leftOf(v, 40))
        out += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : QChar(u'?');
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A decimal Content-Length value, or -1 when it is not one.
qint64 decimal(QByteArrayView v)
{
    // Eighteen digits stay below 10^18, which fits a qint64, so the loop cannot overflow. Signs
    // and inner spaces are refused by the digit test.
    if (v.isEmpty() || v.size() > 18)
        return -1;
    qint64 n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// "." and ".." segments resolved as RFC 3986 (5.2.4) does, "/" for an empty path. Qt 6.4's own
// normalisation turns "/a/./b/../c" into "/a//c".
QByteArray removeDotSegments(const QByteArray &path)
{
    // An empty path becomes "/", which the request line needs.
    if (!path.startsWith('/'))
        return '/' + path;
    // Only a cheap way out: a name such as "/.hidden" passes this test too and comes out of the
    // loop unchanged.
    if (!path.contains("/."))
        return path;
    const QList<QByteArray> segments = path.split('/');
    QList<QByteArray> kept;
    // Starts at 1 because the leading slash makes segment 0 empty. "/a/./b/../c" keeps a, skips
    // ".", keeps b, drops it again at ".." and keeps c, giving "/a/c". A ".." with nothing kept is
    // ignored, so "/../x" gives "/x".
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QByteArray &segment = segments[i];
        const bool last = i == segments.size() - 1;
        if (segment == "." || segment == "..") {
            if (segment == ".." && !kept.isEmpty())
                kept.removeLast();
            if (last)
                kept.append(QByteArray()); // the path still ends with a slash
            continue;
        }
        kept.append(segment);
    }
    return '/' + kept.join('/');
}

// Whether a WWW-Authenticate value offers the Basic scheme.
bool offersBasic(const QByteArray &challenges)
{
    // One value can list several challenges, and header() joins repeated fields with commas as
    // well: "Digest realm=x, Basic realm=y" is found at its second part.
    for (const QByteArray &part : challenges.split(',')) {
        const QByteArray c = part.trimmed().toLower();
        if (c == "basic" || c.startsWith("basic "))
            return true;
    }
    return false;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// Repeated fields come back as one comma-separated value, which is why callers split on ','. The
// found flag, not an emptiness test, decides on the separator, so an empty first value still
// shows: "" and "5" give ", 5".
QByteArray HttpHead::header(const QByteArray &name) const
{
    QByteArray value;
    bool found = false;
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            value += ", ";
        value += h.second;
        found = true;
    }
    return value;
}

bool HttpHead::hasHeader(const QByteArray &name) const
{
    return std::any_of(headers.cbegin(), headers.cend(),
                       [&name](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

HttpGet::HttpGet(QObject *parent) : QObject(parent) {}

// The socket is a child object and would be destroyed only after this class's members are gone;
// dropping it here disconnects its signals while they still exist.
HttpGet::~HttpGet()
{
    dropSocket();
}

// Only records the address and queues open(). An abort() before the queued call runs changes the
// state, and the check inside then keeps any socket from being created.
void HttpGet::start(const QUrl &url)
{
    m_url = url;
    m_state = State::Connecting;
    // Never from inside the caller: every callback comes from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_state == State::Connecting)
                open();
        },
        Qt::QueuedConnection);
}

// Calls no callback itself. A transfer that has already ended keeps its state and error text;
// otherwise it becomes Failed with "Aborted".
void HttpGet::abort()
{
    m_aborted = true;
    if (m_state == State::Complete || m_state == State::Failed) {
        dropSocket();
        return;
    }
    m_state = State::Failed;
    m_error = u"Aborted"_s;
    dropSocket();
}

void HttpGet::dropSocket()
{
    if (!m_socket)
        return;
    // m_socket is cleared and the signals are disconnected before the abort, because abort() can
    // emit disconnected at once and would otherwise re-enter onSocketClosed().
    QAbstractSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    // This may run inside one of the socket's own signals.
    socket->deleteLater();
}

// Also runs for each redirect and for the retry with credentials, so everything belonging to one
// connection is reset here. The redirect count, the request headers and m_sendCredentials are left
// alone because they span connections.
void HttpGet::open()
{
    dropSocket();
    m_state = State::Connecting;
    m_head = {};
    m_raw.clear();
    m_rawPos = 0;
    m_headBytes = 0;
    m_closed = false;
    m_socketError.clear();
    m_socketTimedOut = false;
    m_sslErrors.clear();

    const bool tls = m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QAbstractSocket *socket = nullptr;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        // The request must wait for encrypted rather than connected, since the handshake is still
        // to come when the TCP connection stands.
        connect(ssl, &QSslSocket::encrypted, this, &HttpGet::sendRequest);
        // The errors are collected, not ignored, so the handshake still fails; onSocketError()
        // then uses these texts for the message.
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            for (const QSslError &e : errors)
                m_sslErrors.append(e.errorString());
        });
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QAbstractSocket::connected, this, &HttpGet::sendRequest);
    }
    m_socket = socket;
    // With a non-zero limit Qt stops taking data from the network once the buffer is full, so a
    // caller that reads slowly holds the server back instead of filling memory.
    socket->setReadBufferSize(m_readBuffer);
    connect(socket, &QIODevice::readyRead, this, &HttpGet::onSocketReadable);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpGet::onSocketClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpGet::onSocketError);

    if (onConnecting) {
        onConnecting();
        // abort() has already dropped the socket that the local pointer refers to, so it must not
        // be connected any more.
        if (m_aborted)
            return;
    }
    const quint16 port = quint16(m_url.port(tls ? 443 : 80));
    // The host name is what the certificate is checked against and what SNI carries.
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(m_url.host(), port);
    else
        socket->connectToHost(m_url.host(), port);
}

// Runs once the connection, including TLS if used, is up. The state check keeps a second signal
// from sending the request twice.
void HttpGet::sendRequest()
{
    if (!m_socket || m_state != State::Connecting)
        return;
    // Path and query, percent-encoded, without the fragment.
    QByteArray path = removeDotSegments(m_url.path(QUrl::FullyEncoded).toLatin1());
    if (m_url.hasQuery())
        path += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();

    const bool tls = m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl::host() gives an IPv6 address without its brackets, but the Host field needs them to
    // tell the address from a port.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = m_url.port();
    // The port is named only when it differs from the scheme's default: 8080 is appended, while
    // 443 on https is left out.
    if (port >= 0 && port != (tls ? 443 : 80))
        host += ':' + QByteArray::number(port);

    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &h : std::as_const(m_requestHeaders))
        request += h.first + ": " + h.second + "\r\n";
    if (m_sendCredentials) {
        const QByteArray credentials =
            m_url.userName(QUrl::FullyDecoded).toUtf8() + ':' + m_url.password(QUrl::FullyDecoded).toUtf8();
        request += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    }
    // Each socket serves a single request, and a response without a length or chunking can only
    // end with the connection.
    request += "Connection: close\r\n\r\n";

    // Set before writing and before the callback, so that whatever arrives from now on is read as
    // a head.
    m_state = State::Head;
    QAbstractSocket *socket = m_socket;
    socket->write(request);
    if (onRequestSent) {
        onRequestSent();
        if (m_aborted)
            return;
    }
    // A head that arrived with the handshake's last bytes is already waiting.
    if (m_socket == socket && socket->bytesAvailable() > 0)
        onSocketReadable();
}

void HttpGet::onSocketReadable()
{
    if (m_state == State::Head) {
        readHead();
        return;
    }
    if (m_state == State::Body)
        notifyReadable();
}

// Reached from disconnected and from onSocketError(), often both for one ending. In the body state
// only the first call notifies, and the state stays Body: bytes may still be buffered, and read()
// settles the outcome once they are used up.
void HttpGet::onSocketClosed()
{
    if (!m_socket)
        return;
    const bool first = !m_closed;
    m_closed = true;
    switch (m_state) {
    case State::Connecting:
        fail(m_socketError.isEmpty() ? u"Connection closed"_s : m_socketError);
        notifyReadable();
        return;
    case State::Head:
        readHead(); // what came before the close may complete the head; if not, it fails
        return;
    case State::Body:
        if (first)
            notifyReadable();
        return;
    default:
        return;
    }
}

void HttpGet::onSocketError()
{
    if (!m_socket)
        return;
    switch (m_socket->error()) {
    // A close by the server is not an error by itself, as it is the normal end of a body without a
    // length. No m_socketError is stored, and finishBody() judges whether the body was whole.
    case QAbstractSocket::RemoteHostClosedError:
        onSocketClosed();
        return;
    case QAbstractSocket::SocketTimeoutError:
        m_socketTimedOut = true;
        m_socketError = u"timeout"_s;
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        m_socketError = m_sslErrors.isEmpty() ? m_socket->errorString() : m_sslErrors.join(u"; "_s);
        break;
    default:
        m_socketError = m_socket->errorString();
        break;
    }
    if (m_socketError.isEmpty())
        m_socketError = u"Network error"_s;
    onSocketClosed();
}

void HttpGet::notifyReadable()
{
    if (onReadable)
        onReadable();
}

// The first outcome stands: a transfer that is already Complete or Failed is not changed. Nobody
// is notified here; callers outside read() do that themselves.
void HttpGet::fail(const QString &message)
{
    if (m_state == State::Complete || m_state == State::Failed)
        return;
    m_state = State::Failed;
    m_error = message;
    // A timeout counts only when it is the failure being reported, not when, say, a malformed head
    // ended the transfer.
    m_timedOut = m_socketTimedOut && message == m_socketError;
    dropSocket();
}

// Moves up to `wanted` waiting bytes from the socket behind the unread part of m_raw, without
// blocking; false means nothing was added. The consumed prefix is cut off and m_rawPos returns to
// 0, so indexes and views into m_raw taken before a successful call are stale afterwards.
bool HttpGet::fill(qsizetype wanted)
{
    if (!m_socket)
        return false;
    const qint64 n = std::min<qint64>(m_socket->bytesAvailable(), wanted);
    if (n <= 0)
        return false;
    if (m_rawPos == m_raw.size()) {
        m_raw = m_socket->read(n);
        m_rawPos = 0;
    } else {
        if (m_rawPos > 0) {
            m_raw.remove(0, m_rawPos);
            m_rawPos = 0;
        }
        m_raw.append(m_socket->read(n));
    }
    return true;
}

QByteArray HttpGet::takeRaw(qsizetype n)
{
    n = std::min(n, rawLeft());
    // When everything is wanted and nothing was consumed, the buffer is handed over without a
    // copy.
    if (m_rawPos == 0 && n == m_raw.size()) {
        m_rawPos = 0;
        return std::exchange(m_raw, {});
    }
    QByteArray out = m_raw.mid(m_rawPos, n);
    m_rawPos += n;
    if (m_rawPos == m_raw.size()) {
        m_raw.clear();
        m_rawPos = 0;
    }
    return out;
}

// Returns an index into m_raw, not an offset from m_rawPos. The limit counts the newline itself:
// with m_rawPos 10 and limit 4, a newline at 13 is found and one at 14 is not.
qsizetype HttpGet::findLineEnd(qsizetype limit) const
{
    const qsizetype at = m_raw.indexOf('\n', m_rawPos);
    if (at >= 0 && at - m_rawPos < limit)
        return at;
    return -1;
}

void HttpGet::readHead()
{
    while (m_state == State::Head) {
        // May add nothing, as after an interim answer when the next head is already in m_raw; the
        // search below runs either way.
        fill(kMaxHead);
        // The head ends with its first empty line; empty lines before the status line are
        // skipped.
        qsizetype start = m_rawPos;
        qsizetype scan = m_rawPos;
        qsizetype end = -1;
        for (;;) {
            const qsizetype nl = m_raw.indexOf('\n', scan);
            if (nl < 0)
                break;
            const bool empty = nl == scan || (nl == scan + 1 && m_raw[scan] == '\r');
            const qsizetype lineStart = scan;
            scan = nl + 1;
            if (!empty)
                continue;
            if (lineStart == start) {
                start = scan; // a blank line before the status line
                continue;
            }
            end = scan;
            break;
        }
        if (end < 0) {
            // Interim heads already consumed count too, so an endless series of 1xx answers also
            // meets the limit.
            if (m_headBytes + (m_raw.size() - m_rawPos) > kMaxHead) {
                fail(u"Response head too large"_s);
                notifyReadable();
                return;
            }
            if (m_closed && (!m_socket || m_socket->bytesAvailable() == 0)) {
                fail(m_socketError.isEmpty() ? u"Connection closed"_s : m_socketError);
                notifyReadable();
                return;
            }
            // One fill() takes a bounded amount, so there may be more waiting, for which the
            // socket need not signal again.
            if (m_socket && m_socket->bytesAvailable() > 0)
                continue;
            return;
        }
        m_headBytes += end - m_rawPos;
        if (m_headBytes > kMaxHead) {
            fail(u"Response head too large"_s);
            notifyReadable();
            return;
        }
        const QByteArray head = m_raw.mid(start, end - start);
        // What follows the head stays in m_raw; it is the start of the body or, after an interim
        // answer, of the next head.
        m_rawPos = end;
        if (!parseHead(head)) {
            notifyReadable();
            return;
        }
        if (m_head.status >= 100 && m_head.status < 200)
            continue; // an interim answer; the real one follows
        if (isRedirect(m_head.status) && m_head.hasHeader("Location")) {
            redirect();
            return;
        }
        // Credentials in the address answer a Basic challenge, once, as Qt's client did.
        if (m_head.status == 401 && !m_sendCredentials && !m_url.userName().isEmpty()
            && offersBasic(m_head.header("WWW-Authenticate"))) {
            // Set before reopening, so a second 401 from the same address is delivered as an
            // ordinary response instead of looping.
            m_sendCredentials = true;
            open();
            return;
        }
        beginBody();
        if (m_state == State::Failed) {
            notifyReadable();
            return;
        }
        if (onHead) {
            onHead();
            if (m_aborted)
                return;
        }
        // Body bytes that came along with the head are already in m_raw and cause no further
        // readyRead, so the caller has to be told now.
        notifyReadable();
        return;
    }
}

bool HttpGet::parseHead(const QByteArray &head)
{
    m_head = {};
    // These views point into `head`; whatever is kept in m_head is copied out below.
    QList<QByteArrayView> lines;
    qsizetype from = 0;
    while (from < head.size()) {
        qsizetype nl = head.indexOf('\n', from);
        if (nl < 0)
            nl = head.size();
        QByteArrayView line = QByteArrayView(head).sliced(from, nl - from);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
        from = nl + 1;
    }
    // "HTTP/1.1 200 OK": the version, a three-digit code, an optional reason.
    const QByteArrayView status = lines.value(0);
    const qsizetype sp = status.indexOf(' ');
    const QByteArrayView version = leftOf(status, sp);
    const QByteArrayView rest = sp < 0 ? QByteArrayView() : status.sliced(sp + 1);
    const QByteArrayView code = leftOf(rest, 3);
    // Accepts "200" and "200 OK" but not "2000": the code must be followed by a space or by
    // nothing.
    const bool codeOk = code.size() == 3
                        && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })
                        && (rest.size() == 3 || rest[3] == ' ');
    if (!version.startsWith("HTTP/") || !codeOk) {
        fail(u"Invalid response status line \"%1\""_s.arg(excerpt(status)));
        return false;
    }
    m_head.status = code.toInt();
    m_head.reason = rest.size() > 4 ? rest.sliced(4).toByteArray() : QByteArray();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A line without a name (or a folded continuation) carries nothing we read.
        if (colon <= 0 || isSpace(line.front()))
            continue;
        const QByteArrayView name = leftOf(line, colon);
        if (std::any_of(name.begin(), name.end(), isSpace))
            continue;
        m_head.headers.append({name.toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray()});
    }
    return true;
}

void HttpGet::redirect()
{
    const QByteArray location = m_head.header("Location");
    // Counts over the whole transfer, since open() does not reset it.
    if (++m_redirects > kMaxRedirects) {
        fail(u"Too many redirects"_s);
        notifyReadable();
        return;
    }
    // Location may be relative: "../b" against "/x/y/z" leads to "/x/b". The checks below
    // therefore look at the resolved address, which also lets a target without a scheme inherit
    // the current one.
    const QUrl target = m_url.resolved(QUrl::fromEncoded(location));
    const QString scheme = target.scheme().toLower();
    QString refusal;
    if (!target.isValid() || target.host().isEmpty())
        refusal = u"Invalid redirect address \"%1\""_s.arg(excerpt(location));
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        refusal = u"Redirect to an unsupported scheme \"%1\""_s.arg(target.scheme());
    else if (m_url.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))
        refusal = u"Insecure redirect"_s;
    if (!refusal.isEmpty()) {
        fail(refusal);
        notifyReadable();
        return;
    }
    m_url = target;
    m_sendCredentials = false; // the new address's own, if any, only when asked
    open();
}

// Decides how the end of the body will be recognised. Chunked coding takes precedence over
// Content-Length, and with neither the body runs until the connection closes. It can leave the
// state at Failed or, for an empty body, at Complete.
void HttpGet::beginBody()
{
    m_framing = Framing::Close;
    m_chunk = Chunk::Size;
    m_left = 0;
    m_trailerBytes = 0;
    m_lastChunkSeen = false;
    m_head.contentLength = -1;
    const int status = m_head.status;
    if (status == 204 || status == 304) {
        m_framing = Framing::None;
        m_state = State::Complete;
        dropSocket();
        return;
    }
    if (m_head.hasHeader("Transfer-Encoding")) {
        QList<QByteArray> codings;
        for (const QByteArray &c : m_head.header("Transfer-Encoding").split(',')) {
            const QByteArray name = c.trimmed().toLower();
            if (!name.isEmpty() && name != "identity")
                codings.append(name);
        }
        // Only chunked alone is understood: "gzip, chunked" fails, while "identity" alone falls
        // through to Content-Length or the close of the connection.
        if (codings == QList<QByteArray>{"chunked"}) {
            m_framing = Framing::Chunked;
        } else if (!codings.isEmpty()) {
            fail(u"Unsupported transfer encoding \"%1\""_s.arg(excerpt(m_head.header("Transfer-Encoding"))));
            return;
        }
    }
    if (m_framing != Framing::Chunked && m_head.hasHeader("Content-Length")) {
        // Repeated values must agree; anything else leaves the body's end unknown.
        qint64 length = -1;
        // "5, 5" is taken as 5, while "5, 6" and an empty part fail the transfer.
        for (const QByteArray &v : m_head.header("Content-Length").split(',')) {
            const qint64 n = decimal(trimmed(v));
            if (n < 0 || (length >= 0 && n != length)) {
                fail(u"Invalid Content-Length \"%1\""_s.arg(excerpt(m_head.header("Content-Length"))));
                return;
            }
            length = n;
        }
        m_framing = Framing::Length;
        m_left = length;
        m_head.contentLength = length;
    }
    m_state = State::Body;
    if (m_framing == Framing::Length && m_left == 0) {
        m_state = State::Complete;
        dropSocket();
    }
}

// Returns up to `max` body bytes without waiting. An empty result means either nothing yet or the
// end, so the state tells them apart; bytes gathered before a failure in the same call are still
// returned. Stopping at `max` may leave the state at Body: after a 5-byte chunk read with max 5,
// the closing chunk is parsed only by the next call.
QByteArray HttpGet::read(qint64 max)
{
    QByteArray out;
    const auto append = [&out](QByteArray &&piece) {
        if (out.isEmpty())
            out = std::move(piece);
        else
            out.append(piece);
    };
    // Body bytes as they lie: what is left of the head's read first, then the socket.
    const auto takeBody = [this](qint64 n) -> QByteArray {
        if (rawLeft() > 0)
            return takeRaw(qsizetype(std::min<qint64>(n, rawLeft())));
        if (!m_socket)
            return {};
        const qint64 available = std::min(n, m_socket->bytesAvailable());
        return available > 0 ? m_socket->read(available) : QByteArray();
    };
    // Nothing more will come: what is left unparsed (part of a line) can never be completed.
    const auto exhausted = [this] { return m_closed && (!m_socket || m_socket->bytesAvailable() == 0); };

    while (m_state == State::Body && out.size() < max) {
        const qint64 room = max - out.size();
        if (m_framing == Framing::Length || m_framing == Framing::Close) {
            // Never takes more than the declared length, so surplus bytes from the server do not
            // end up in the body.
            QByteArray piece = takeBody(m_framing == Framing::Length ? std::min(room, m_left) : room);
            if (piece.isEmpty()) {
                if (exhausted())
                    finishBody();
                break;
            }
            if (m_framing == Framing::Length)
                m_left -= piece.size();
            append(std::move(piece));
            if (m_framing == Framing::Length && m_left == 0) {
                m_state = State::Complete;
                dropSocket();
            }
            continue;
        }
        // Chunked.
        bool progressed = false;
        switch (m_chunk) {
        case Chunk::Size:
            progressed = readChunkLine();
            break;
        case Chunk::Data: {
            QByteArray piece = takeBody(std::min(room, m_left));
            if (!piece.isEmpty()) {
                // m_left spans calls, so a chunk may be delivered in as many pieces as the socket
                // and the caller's limit make of it.
                m_left -= piece.size();
                if (m_left == 0)
                    m_chunk = Chunk::DataEnd;
                append(std::move(piece));
                progressed = true;
            }
            break;
        }
        case Chunk::DataEnd:
            progressed = readChunkDataEnd();
            break;
        case Chunk::Trailers:
            progressed = readTrailers();
            break;
        }
        if (m_state != State::Body)
            break;
        if (!progressed) {
            if (exhausted())
                finishBody();
            break;
        }
    }
    return out;
}

// Reads the size line that opens a chunk, once it is whole; false while it is not (or when
// it is malformed, which fails the transfer).
bool HttpGet::readChunkLine()
{
    // Reads on only while the line could still fit, so a line that never ends cannot grow m_raw
    // without bound.
    qsizetype nl = findLineEnd(kMaxChunkLine);
    while (nl < 0 && rawLeft() < kMaxChunkLine && fill(kLinePiece))
        nl = findLineEnd(kMaxChunkLine);
    if (nl < 0) {
        if (rawLeft() >= kMaxChunkLine)
            fail(u"Chunk size line too long"_s);
        return false;
    }
    QByteArrayView line = QByteArrayView(m_raw).sliced(m_rawPos, nl - m_rawPos);
    m_rawPos = nl + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    // Extensions after ';' are ignored: "1A;name=v" gives the digits "1A" and a size of 26.
    const qsizetype ext = line.indexOf(';');
    const QByteArrayView digits = trimmed(leftOf(line, ext));
    // At most 15 hex digits: sizes below 2^60, far above anything real, and no overflow.
    bool ok = !digits.isEmpty() && digits.size() <= 15;
    qint64 size = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) {
            ok = false;
            break;
        }
        size = size * 16 + d;
    }
    if (!ok) {
        fail(u"Invalid chunk size line \"%1\""_s.arg(excerpt(line)));
        return false;
    }
    if (size == 0) {
        m_lastChunkSeen = true;
        m_chunk = Chunk::Trailers;
    } else {
        m_left = size;
        m_chunk = Chunk::Data;
    }
    return true;
}

// Consumes the line end after a chunk's data, either "\r\n" or a bare "\n". A lone '\r' is left in
// place until the next byte decides; anything else means the chunk size and its data disagree.
bool HttpGet::readChunkDataEnd()
{
    while (rawLeft() < 2 && fill(kLinePiece))
        continue;
    if (rawLeft() >= 1 && m_raw[m_rawPos] == '\n') {
        m_rawPos += 1;
    } else if (rawLeft() >= 2 && m_raw[m_rawPos] == '\r' && m_raw[m_rawPos + 1] == '\n') {
        m_rawPos += 2;
    } else if (rawLeft() >= 2 || (rawLeft() == 1 && m_raw[m_rawPos] != '\r')) {
        fail(u"Invalid chunk: no line end after its data"_s);
        return false;
    } else {
        return false; // the line end has not arrived yet
    }
    m_chunk = Chunk::Size;
    return true;
}

bool HttpGet::readTrailers()
{
    for (;;) {
        // The budget covers all trailer lines together and shrinks with each one. Their content is
        // dropped, and the empty line completes the transfer.
        const qsizetype budget = kMaxTrailers - m_trailerBytes;
        qsizetype nl = findLineEnd(budget);
        while (nl < 0 && rawLeft() < budget && fill(kLinePiece))
            nl = findLineEnd(budget);
        if (nl < 0) {
            if (rawLeft() >= budget)
                fail(u"Trailers too large"_s);
            return false;
        }
        const qsizetype length = nl + 1 - m_rawPos;
        const bool empty = length == 1 || (length == 2 && m_raw[m_rawPos] == '\r');
        m_trailerBytes += length;
        m_rawPos = nl + 1;
        if (empty) {
            m_state = State::Complete;
            dropSocket();
            return true;
        }
    }
}

// The connection has ended and everything it brought has been read.
void HttpGet::finishBody()
{
    // A socket error is tested first, so a body that would otherwise pass as complete, such as one
    // ended by the close, still fails when the connection broke.
    if (!m_socketError.isEmpty()) {
        fail(m_socketError);
        return;
    }
    // A chunked body is whole once its last chunk is there, trailers or not.
    if (m_framing == Framing::Close || (m_framing == Framing::Chunked && m_lastChunkSeen)) {
        m_state = State::Complete;
        dropSocket();
        return;
    }
    // What remains is a body shorter than its Content-Length or a chunked one without its final
    // chunk.
    fail(u"Connection closed"_s);
}

} // namespace vesko::net
