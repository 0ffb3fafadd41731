#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <optional>

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests. It runs on the thread that creates it
// (that thread must run its event loop while clients talk to it, e.g. inside testutil::waitFor),
// answers one request per connection and then closes it ("Connection: close").
//
//   testutil::HttpServer server;
//   server.route(u"/list.m3u"_s, HttpResponse::text("#EXTM3U\n"));
//   server.route(u"/slow"_s, {.chunks = {{"a", 0ms}, {"b", 2s}}, .chunked = true});
//   server.route(u"/api"_s, [](const HttpRequest &r) { return HttpResponse::json("{}"); });
//   ... net::getText(server.url(u"/list.m3u"_s)) ...
//   server.requests().last().header("User-Agent")
namespace testutil {

using namespace std::chrono_literals;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// gzip framing (RFC 1952) of `data`, as a server would store or send it.
QByteArray gzip(const QByteArray &data, int level = 6);

// The bytes of the generated body (HttpResponse::generated) from `offset`, `n` of them: lines of
// printable ASCII, so the same body serves as text.
QByteArray patternBytes(qint64 offset, qint64 n);

struct HttpRequest {
    QByteArray method;
    QByteArray target;   // as sent: path and query, percent-encoded
    QString path;        // percent-decoded, without the query
    QString query;       // raw query after '?', empty when none
    HttpHeaders headers; // in the order received, names as sent
    QByteArray body;     // by Content-Length

    // Case-insensitive; an empty array when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // A decoded query value (first occurrence), empty when absent.
    QString queryItem(const QString &key) const;
};

struct HttpChunk {
    QByteArray bytes{};
    std::chrono::milliseconds delay{0}; // silence before these bytes are sent
};

// Internet-radio style body: audio bytes with a metadata block after every `metaInt` bytes,
// but only for a client that asked with "Icy-MetaData: 1" (others get the bare audio and no
// "icy-metaint" header, as real stations do).
struct IcyStream {
    int metaInt = 8192;
    QStringList titles{};   // cycled; a block carries "StreamTitle='…';" when the title changes, else is empty
    int blocksPerTitle = 1; // how many intervals each title lasts
    qint64 audioBytes = -1; // audio bytes in all; -1 streams until the client leaves
    QByteArray audio{};     // looped payload; empty gives a fixed pattern
    std::chrono::milliseconds pace{10}; // silence before each interval, so an endless stream idles
    QByteArray contentType = "audio/mpeg";
    QByteArray name{}; // "icy-name" when set
};

struct HttpResponse {
    enum class End {
        Finish, // complete body, then close
        Close,  // close after what was sent (with a longer Content-Length or chunked: a cut body)
        Reset,  // send a TCP reset after what was sent
        Hang,   // keep the connection open and silent until the client leaves
    };

    int status = 200;
    HttpHeaders headers{};
    QByteArray body{};         // the body, unless chunks or producer are set
    QList<HttpChunk> chunks{}; // the body in pieces with silences between
    // Pulled for each next piece; nullopt ends the body. It keeps its own state, so a response
    // with a producer serves one request: use route(path, handler) to make one per request.
    std::function<std::optional<HttpChunk>()> producer{};
    qint64 generatedSize = -1;              // body of patternBytes, made as it is sent
    bool chunked = false;                   // Transfer-Encoding: chunked instead of Content-Length
    qint64 contentLength = -1;              // announced length; -1: the real one when known
    std::chrono::milliseconds headDelay{0}; // silence before the status line
    End end = End::Finish;
    std::optional<IcyStream> icy{}; // replaces the body with a radio stream
    QByteArray statusLine{};        // overrides "HTTP/1.1 <status> <reason>" when set
    // Sent verbatim in place of the whole answer (head and body, with any framing), with the
    // silences between; then `end` applies. For answers the fields above cannot describe.
    QList<HttpChunk> raw{};

    // A copy with one more header.
    HttpResponse withHeader(const QByteArray &name, const QByteArray &value) const
    {
        HttpResponse r = *this;
        r.headers.append(QPair<QByteArray, QByteArray>(name, value));
        return r;
    }

    static HttpResponse text(const QByteArray &body, int status = 200,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    static HttpResponse json(const QByteArray &body, int status = 200);
    static HttpResponse error(int status);
    static HttpResponse redirect(const QByteArray &location, int status = 302);
    // `size` bytes of patternBytes, produced as the client reads them and never held whole.
    static HttpResponse generated(qint64 size, bool chunked = false);
    // Accepts the request and never answers.
    static HttpResponse silent();
    static HttpResponse radio(const IcyStream &stream);
};

class HttpServer : public QObject
{
public:
    using Handler = std::function<std::optional<HttpResponse>(const HttpRequest &)>;

    // Listens on 127.0.0.1 on a free port; throws std::runtime_error when it cannot.
    explicit HttpServer(QObject *parent = nullptr);
    // The same on another address (::1, say).
    explicit HttpServer(const QHostAddress &address, QObject *parent = nullptr);
    ~HttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" (or the address listened on, an IPv6 one in brackets) followed
    // by `pathAndQuery` (which should start with '/').
    QString url(const QString &pathAndQuery = {}) const;

    // Exact path (without the query); a later route for the same path replaces the earlier one.
    void route(const QString &path, const HttpResponse &response);
    void route(const QString &path, std::function<HttpResponse(const HttpRequest &)> handler);
    // Asked in order for paths that have no route; the first answer wins, and nothing gives 404.
    void handle(Handler handler);

    QList<HttpRequest> requests() const { return m_requests; }
    int count(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // Connections currently open (a client that went away is no longer counted).
    int openConnections() const;

private:
    friend class HttpConnection;
    HttpResponse respond(const HttpRequest &request);

    QTcpServer m_server;
    QHash<QString, std::function<HttpResponse(const HttpRequest &)>> m_routes;
    QList<Handler> m_handlers;
    QList<HttpRequest> m_requests;
};

} // namespace testutil
