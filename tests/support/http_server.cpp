/*
 * A scripted HTTP server for tests, driven wholly by the Qt event loop of its thread. HttpServer
 * accepts sockets and gives each to an HttpConnection, which reads one request, asks respond() for
 * the answer, and sends it. Every kind of body, whether fixed, generated, chunk by chunk or radio,
 * becomes a Source: a function that returns the next piece, or nothing at the end. pump() draws
 * from it only while the socket has room and the delays allow, and endBody() then finishes, cuts,
 * resets or holds the connection as the response says.
 */
#include "http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>

#include <zlib.h>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
using namespace Qt::StringLiterals;

#endif

namespace testutil {

namespace {

constexpr qsizetype kPiece = 64 * 1024;   // body pieces are written at most this large
constexpr qint64 kHighWater = 256 * 1024; // and only while the socket holds less than this
// A request head that grows past this without its closing blank line gets the connection aborted.
constexpr qsizetype kMaxHead = 64 * 1024;

// 64 bytes with the newline; sizeof also counts the terminating zero, hence the - 1 below.
const char kPatternLine[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.\n";
constexpr qint64 kPatternLen = sizeof(kPatternLine) - 1;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool hasHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

using Source = std::function<std::optional<HttpChunk>()>;

// The list and the position sit behind shared pointers because a std::function may be copied:
// copies go on from the same place instead of starting again.
Source listSource(QList<HttpChunk> chunks)
{
    auto list = std::make_shared<QList<HttpChunk>>(std::move(chunks));
    auto next = std::make_shared<qsizetype>(0);
    return [list, next]() -> std::optional<HttpChunk> {
        if (*next >= list->size())
            return std::nullopt;
        return list->at((*next)++);
    };
}

// 150000 bytes become pieces of 65536, 65536 and 18928. An empty body gives an empty list, which
// ends at once.
Source bodySource(const QByteArray &body)
{
    QList<HttpChunk> pieces;
    for (qsizetype at = 0; at < body.size(); at += kPiece)
        pieces.append({body.mid(at, kPiece), 0ms});
    return listSource(pieces);
}

// The first byte gives the length of the text in units of 16. A null title is a single zero byte,
// which means no change.
QByteArray metadataBlock(const QString &title)
{
    if (title.isNull())
        return QByteArray(1, '\0');
    QByteArray text = "StreamTitle='" + title.toUtf8() + "';";
    // One byte counts at most 255 units, so longer text is cut at 4080 bytes.
    text.truncate(255 * 16);
    // For the title Song the text is 19 bytes: (19 + 15) / 16 gives 2 units, 13 zeros fill it to
    // 32, and the block is 33 bytes with its length byte.
    const qsizetype blocks = (text.size() + 15) / 16;
    text.append(QByteArray(blocks * 16 - text.size(), '\0'));
    return char(blocks) + text;
}

// Each call returns one block of metaInt audio bytes, followed by a metadata block if the client
// asked for metadata. The state is shared by copies of the function, as in listSource().
Source icySource(const IcyStream &icy, bool withMetadata)
{
    struct State {
        IcyStream icy;
        bool meta = false;
        qint64 sent = 0;
        qint64 block = 0;
        QString lastTitle;
    };
    auto s = std::make_shared<State>();
    s->icy = icy;
    s->meta = withMetadata;
    return [s]() -> std::optional<HttpChunk> {
        const IcyStream &c = s->icy;
        // A negative audioBytes means an endless stream. Otherwise the last block may be shorter:
        // with metaInt 1000 and audioBytes 2500 the blocks are 1000, 1000 and 500.
        const qint64 left = c.audioBytes < 0 ? c.metaInt : std::min<qint64>(c.metaInt, c.audioBytes - s->sent);
        if (left <= 0)
            return std::nullopt;
        QByteArray bytes;
        if (c.audio.isEmpty()) {
            bytes = patternBytes(s->sent, left);
        } else {
            bytes.reserve(left);
            // "sent" counts audio only, so the audio runs on unbroken across the metadata blocks
            // and starts over at its end.
            for (qint64 i = 0; i < left; ++i)
                bytes.append(c.audio[(s->sent + i) % c.audio.size()]);
        }
        s->sent += left;
        // Metadata belongs after exactly metaInt audio bytes, so a short last block gets none.
        if (s->meta && left == c.metaInt) {
            QString title;
            if (!c.titles.isEmpty()) {
                // With two titles and blocksPerTitle 3, blocks 0 to 2 carry the first, 3 to 5 the
                // second, and block 6 the first again. A value of 0 counts as 1, which avoids a
                // division by zero.
                const qint64 index = (s->block / std::max(1, c.blocksPerTitle)) % c.titles.size();
                title = c.titles.at(index);
            }
            ++s->block;
            // A title is sent only when it changes; the blocks between carry the single zero byte,
            // which must still be there for the player to stay in step.
            if (!title.isNull() && title != s->lastTitle) {
                s->lastTitle = title;
                bytes += metadataBlock(title);
            } else {
                bytes += metadataBlock(QString());
            }
        }
        return HttpChunk{bytes, c.pace};
    };
}

} // namespace

// Throws std::runtime_error when zlib reports a failure.
QByteArray gzip(const QByteArray &data, int level)
{
    z_stream zs{};
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound() covers the worst case, so a single deflate() call with Z_FINISH can take all
    // the input, and any result but Z_STREAM_END is an error.
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // Called before the result is checked so that the state is freed on failure too; total_out is
    // still readable afterwards.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.truncate(static_cast<qsizetype>(zs.total_out));
    return out;
}

// The bytes depend only on their offset, so a test can check any slice of a large body without
// holding all of it. Offset 130 with n 100 starts at position 2 of the line, takes 62 bytes, then
// 38 from the start of the next. The offset must not be negative.
QByteArray patternBytes(qint64 offset, qint64 n)
{
    QByteArray out;
    out.reserve(n);
    qint64 at = offset % kPatternLen;
    while (out.size() < n) {
        const qint64 take = std::min(kPatternLen - at, n - out.size());
        out.append(kPatternLine + at, take);
        at = 0;
    }
    return out;
}

// The first header of that name counts, whatever its case. A missing header and an empty one both
// read as empty; hasHeader() tells them apart.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    return testutil::hasHeader(headers, name);
}

QString HttpRequest::queryItem(const QString &key) const
{
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}

HttpResponse HttpResponse::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    HttpResponse r;
    r.status = status;
    r.headers = {{"Content-Type", contentType}};
    r.body = body;
    return r;
}

HttpResponse HttpResponse::json(const QByteArray &body, int status)
{
    return text(body, status, "application/json; charset=utf-8");
}

// The body is the reason phrase and a newline; a status that reasonPhrase() does not list says
// "Status".
HttpResponse HttpResponse::error(int status)
{
    return text(reasonPhrase(status) + "\n", status);
}

HttpResponse HttpResponse::redirect(const QByteArray &location, int status)
{
    HttpResponse r;
    r.status = status;
    r.headers = {{"Location", location}};
    return r;
}

// Only the size is kept; sendHead() makes the bytes with patternBytes() as the socket takes them,
// so a huge body needs little memory.
HttpResponse HttpResponse::generated(qint64 size, bool chunked)
{
    HttpResponse r;
    r.headers = {{"Content-Type", "text/plain"}};
    r.chunked = chunked;
    r.generatedSize = size;
    return r;
}

// The head is held back for a day, longer than a test runs, so the client sees an open connection
// and no answer. The request is recorded all the same.
HttpResponse HttpResponse::silent()
{
    HttpResponse r;
    r.headDelay = std::chrono::hours(24);
    return r;
}

HttpResponse HttpResponse::radio(const IcyStream &stream)
{
    HttpResponse r;
    r.icy = stream;
    return r;
}

// One accepted connection: reads one request, answers it as scripted, then closes.
class HttpConnection : public QObject
{
public:
    // The connection is a child of the server, and takes the socket over from the QTcpServer so
    // that the socket lives exactly as long as the connection that uses it.
    HttpConnection(HttpServer *server, QTcpSocket *socket) : QObject(server), m_server(server), m_socket(socket)
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readRequest);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
        connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::gone);
        // When the peer closes, disconnected follows and calls gone(); other errors, such as a
        // reset, are handled here. Both may come for one socket, which gone() allows for.
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                gone();
        });
    }

private:
    // May be reached more than once, and from inside a signal of the socket, so it runs once and
    // leaves the deletion to the event loop. Dropping the source frees what it holds, and m_gone
    // keeps pump() from writing any more.
    void gone()
    {
        if (m_gone)
            return;
        m_gone = true;
        m_source = nullptr;
        deleteLater();
    }

    void readRequest()
    {
        if (m_dispatched) {
            m_socket->readAll(); // nothing more is expected; keep the buffer empty
            return;
        }
        m_in += m_socket->readAll();
        if (!m_in.isEmpty() && !(m_in[0] >= 'A' && m_in[0] <= 'Z')) {
            // Not HTTP at all (a TLS hello, say): answer as a plain server would, and close.
            m_dispatched = true;
            m_socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        }
        if (!m_headParsed) {
            // The head can arrive in parts, so the whole buffer is searched on each read until the
            // blank line is there.
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_in.size() > kMaxHead)
                    m_socket->abort();
                return;
            }
            parseHead(m_in.left(end));
            m_in.remove(0, end + 4);
            m_headParsed = true;
        }
        // Without a Content-Length this is 0, so a plain GET is dispatched as soon as its head is
        // complete.
        const qint64 length = m_request.header("Content-Length").toLongLong();
        if (m_in.size() < length)
            return;
        m_request.body = m_in.left(length);
        m_in.clear();
        m_dispatched = true;
        dispatch();
    }

    // "GET /a%20b?x=1 HTTP/1.1" gives the path "/a b" and the query "x=1": the path is decoded,
    // the query stays encoded until it is read. value() yields empty parts for a malformed line
    // instead of going out of range.
    void parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        m_request.method = first.value(0);
        m_request.target = first.value(1);
        const qsizetype q = m_request.target.indexOf('?');
        const QByteArray rawPath = q < 0 ? m_request.target : m_request.target.left(q);
        m_request.path = QUrl::fromPercentEncoding(rawPath);
        m_request.query = q < 0 ? QString() : QString::fromLatin1(m_request.target.mid(q + 1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line with no colon, or with nothing before it, is dropped.
            if (colon > 0)
                m_request.headers.append(
                    QPair<QByteArray, QByteArray>(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
    }

    void dispatch()
    {
        m_response = m_server->respond(m_request);
        // Recorded after respond(), so a handler that calls count() does not see its own request
        // yet, but before any delay, so a test can see a request that is still unanswered.
        m_server->m_requests.append(m_request);
        if (m_response.headDelay > 0ms)
            QTimer::singleShot(m_response.headDelay, this, &HttpConnection::sendHead);
        else
            sendHead();
    }

    // Picks the body source by the first that applies: radio, generated, producer, chunks, then
    // the plain body. A length set in the response wins over the computed one, so a test can
    // announce more or less than is sent.
    void sendHead()
    {
        HttpResponse &r = m_response;
        HttpHeaders headers = r.headers;
        qint64 length = r.contentLength;
        if (r.icy) {
            // Metadata is mixed in only when the client asked for it, and icy-metaint is then
            // announced with it; a player that had not been told would take those bytes for audio.
            const bool meta = m_request.header("Icy-MetaData").trimmed() == "1";
            m_source = icySource(*r.icy, meta);
            if (!hasHeader(headers, "Content-Type"))
                headers.append(QPair<QByteArray, QByteArray>("Content-Type", r.icy->contentType));
            if (!r.icy->name.isEmpty())
                headers.append(QPair<QByteArray, QByteArray>("icy-name", r.icy->name));
            if (meta)
                headers.append(QPair<QByteArray, QByteArray>("icy-metaint", QByteArray::number(r.icy->metaInt)));
        } else if (r.generatedSize >= 0) {
            if (length < 0)
                length = r.generatedSize;
            const qint64 size = r.generatedSize;
            // Shared for the same reason as in listSource().
            auto sent = std::make_shared<qint64>(0);
            m_source = [sent, size]() -> std::optional<HttpChunk> {
                if (*sent >= size)
                    return std::nullopt;
                const qint64 n = std::min<qint64>(kPiece, size - *sent);
                *sent += n;
                return HttpChunk{patternBytes(*sent - n, n), 0ms};
            };
        } else if (r.producer) {
            // The length of a producer's body is unknown here, so unless the response sets it or
            // is chunked, the client learns of the end from the close.
            m_source = r.producer;
        } else if (!r.chunks.isEmpty()) {
            if (length < 0) {
                length = 0;
                for (const HttpChunk &c : std::as_const(r.chunks))
                    length += c.bytes.size();
            }
            m_source = listSource(r.chunks);
        } else {
            if (length < 0)
                length = r.body.size();
            m_source = bodySource(r.body);
        }

        // Raw pieces replace the whole answer, status line and headers included, so no head is
        // written and whatever source was chosen above is dropped.
        if (!r.raw.isEmpty()) {
            m_source = listSource(r.raw);
            m_headSent = true;
            pump();
            return;
        }

        QByteArray head = r.statusLine.isEmpty()
                              ? "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status)
                              : r.statusLine;
        head += "\r\n";
        // Chunked coding and Content-Length exclude each other, so the computed length is left out
        // even when it is known.
        if (r.chunked)
            headers.append(QPair<QByteArray, QByteArray>("Transfer-Encoding", "chunked"));
        else if (length >= 0 && !hasHeader(headers, "Content-Length"))
            headers.append(QPair<QByteArray, QByteArray>("Content-Length", QByteArray::number(length)));
        if (!hasHeader(headers, "Connection"))
            headers.append(QPair<QByteArray, QByteArray>("Connection", "close"));
        for (const auto &h : std::as_const(headers))
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        m_socket->write(head);
        m_headSent = true;
        if (m_request.method == "HEAD")
            m_source = nullptr; // the head describes the body, which is not sent
        pump();
    }

    // Runs whenever the socket has passed bytes on, which is what resumes pump() after it stopped
    // at the high water mark.
    void written()
    {
        if (m_resetPending && m_socket->bytesToWrite() == 0) {
            reset();
            return;
        }
        pump();
    }

    // Called from several places, so it returns at once before the head is out, while a delay
    // runs, and after the end. It stops at the high water mark, which keeps an endless stream from
    // filling memory when the client reads slowly.
    void pump()
    {
        if (!m_headSent || m_waiting || m_bodyDone || m_gone)
            return;
        while (m_socket->bytesToWrite() < kHighWater) {
            if (!m_next) {
                m_next = m_source ? m_source() : std::nullopt;
                if (!m_next) {
                    endBody();
                    return;
                }
                // Each piece has its own delay. The flag marks it as waited for, so the piece is
                // not delayed again when the timer calls back or when the socket was full in
                // between.
                m_delayServed = false;
            }
            if (m_next->delay > 0ms && !m_delayServed) {
                m_waiting = true;
                QTimer::singleShot(m_next->delay, this, [this] {
                    m_waiting = false;
                    m_delayServed = true;
                    pump();
                });
                return;
            }
            const QByteArray bytes = m_next->bytes;
            m_next.reset();
            // Its delay has been served by now, so an empty piece acts as a pure pause. Written
            // out in chunked coding it would have size 0, which marks the end of the body.
            if (bytes.isEmpty())
                continue;
            if (m_response.chunked && m_response.raw.isEmpty())
                m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
            else
                m_socket->write(bytes);
        }
    }

    void endBody()
    {
        m_bodyDone = true;
        m_source = nullptr;
        switch (m_response.end) {
        case HttpResponse::End::Finish:
            // The zero chunk tells the client that the body is complete. Close leaves it out, so a
            // chunked body ends in the middle.
            if (m_response.chunked && m_response.raw.isEmpty() && m_request.method != "HEAD")
                m_socket->write("0\r\n\r\n");
            // Bytes still waiting are sent before the socket closes.
            m_socket->disconnectFromHost();
            break;
        case HttpResponse::End::Close:
            m_socket->disconnectFromHost();
            break;
        case HttpResponse::End::Reset:
            // An abort drops what is still waiting, so the reset is put off until written() sees
            // the buffer empty.
            if (m_socket->bytesToWrite() == 0)
                reset();
            else
                m_resetPending = true;
            break;
        // Nothing is sent and nothing closed: the connection stays open until the client leaves or
        // the server is destroyed.
        case HttpResponse::End::Hang:
            break;
        }
    }

    // The option must be set before the abort, while the descriptor still exists. gone() is called
    // directly as well, and does nothing if the abort has already led to it.
    void reset()
    {
        m_resetPending = false;
#ifdef Q_OS_UNIX
        // A zero linger time makes the close send RST instead of FIN.
        struct linger l {
            1, 0
        };
        ::setsockopt(static_cast<int>(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
#endif
        m_socket->abort();
        gone();
    }

    HttpServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_in;
    HttpRequest m_request;
    HttpResponse m_response;
    std::function<std::optional<HttpChunk>()> m_source;
    // The piece taken from the source but not yet written. It is kept between calls of pump()
    // while its delay runs or the socket is full.
    std::optional<HttpChunk> m_next;
    bool m_headParsed = false;
    bool m_dispatched = false;
    bool m_headSent = false;
    bool m_waiting = false;
    bool m_delayServed = false;
    bool m_bodyDone = false;
    bool m_resetPending = false;
    bool m_gone = false;
};

HttpServer::HttpServer(QObject *parent) : HttpServer(QHostAddress(QHostAddress::LocalHost), parent) {}

HttpServer::HttpServer(const QHostAddress &address, QObject *parent) : QObject(parent)
{
    // Many clients connect at once (the liveness checks run 64 in parallel); a short accept
    // queue would make the kernel drop connection attempts and the client retry a second later.
    m_server.setListenBacklogSize(1024);
    m_server.setMaxPendingConnections(1024);
    // Port 0 lets the system pick a free one, so servers can run side by side; port() tells which.
    if (!m_server.listen(address, 0))
        throw std::runtime_error("HttpServer: cannot listen: " + m_server.errorString().toStdString());
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several connections, so all that are pending are taken. Each
        // HttpConnection deletes itself when its socket is done.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            new HttpConnection(this, socket);
    });
}

HttpServer::~HttpServer()
{
    m_server.close();
    // Connections are children and go with the server; their sockets close with them.
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

QString HttpServer::url(const QString &pathAndQuery) const
{
    const QHostAddress address = m_server.serverAddress();
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? u"[%1]"_s.arg(address.toString()) : address.toString();
    return u"http://%1:%2"_s.arg(host).arg(port()) + pathAndQuery;
}

void HttpServer::route(const QString &path, const HttpResponse &response)
{
    m_routes.insert(path, [response](const HttpRequest &) { return response; });
}

// The path is compared decoded and without its query. Setting a path again replaces its route, and
// requests already dispatched keep the answer they got.
void HttpServer::route(const QString &path, std::function<HttpResponse(const HttpRequest &)> handler)
{
    m_routes.insert(path, std::move(handler));
}

void HttpServer::handle(Handler handler)
{
    m_handlers.append(std::move(handler));
}

// Counts dispatched requests by decoded path, whatever their method, query or answer.
int HttpServer::count(const QString &path) const
{
    int n = 0;
    for (const HttpRequest &r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

// HttpConnection has no Q_OBJECT macro, so dynamic_cast is used instead of qobject_cast. A
// finished connection still counts until the event loop has deleted it.
int HttpServer::openConnections() const
{
    int n = 0;
    for (QObject *child : children())
        n += dynamic_cast<HttpConnection *>(child) ? 1 : 0;
    return n;
}

// An exact route wins over the handlers. These are asked in the order they were added, and one
// that returns nothing passes the request on; if none answers, it is a 404.
HttpResponse HttpServer::respond(const HttpRequest &request)
{
    const auto route = m_routes.constFind(request.path);
    if (route != m_routes.cend())
        return route.value()(request);
    for (const Handler &handler : std::as_const(m_handlers))
        if (auto answer = handler(request))
            return *answer;
    return HttpResponse::error(404);
}

} // namespace testutil
