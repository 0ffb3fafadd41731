#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAbstractSocket;

// One HTTP/1.1 GET over its own TCP or TLS connection, read by us so that the framing of the
// body is known exactly: a body shorter than its Content-Length, or a chunked body without its
// last chunk, fails with "Connection closed" however the close and the last bytes interleave;
// a body with neither ends at the close. The connection is never reused ("Connection: close").
//
// Redirects (301, 302, 303, 307, 308 with a Location) are followed up to kMaxRedirects times,
// never from https to http and never to a scheme other than http and https. TLS uses the
// socket's default configuration: the system's trusted certificates, the host name checked and
// sent for SNI. The proxy is the socket's default. A user and password in the address answer a
// Basic challenge (401), once.
//
// Runs on the event loop of the thread that creates it. Body bytes are taken with read(): what
// is not taken stays in the socket, whose buffer is bounded by setReadBufferSize, so a consumer
// that stops reading stops the transfer.
namespace vesko::net {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpHead {
    int status = 0;
    QByteArray reason;
    HttpHeaders headers;       // in the order received, names as sent
    qint64 contentLength = -1; // as announced; -1 when none or when chunked

    // Case-insensitive; several of the same name are joined with ", ". Empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

class HttpGet : public QObject
{
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr qsizetype kMaxHead = 64 * 1024;      // status line and headers, interim heads included
    static constexpr qsizetype kMaxChunkLine = 16 * 1024; // a chunk-size line with its extensions
    static constexpr qsizetype kMaxTrailers = 64 * 1024;

    enum class State { Idle, Connecting, Head, Body, Complete, Failed };

    // Called on the thread's event loop, never from inside start() or read(). onReadable says
    // that read() may return bytes or that the state may have moved on (an end, a failure).
    std::function<void()> onConnecting; // a connection attempt begins (again after a redirect)
    std::function<void()> onRequestSent;
    std::function<void()> onHead; // the final head is there: head()
    std::function<void()> onReadable;

    explicit HttpGet(QObject *parent = nullptr);
    ~HttpGet() override;

    // Headers beyond Host and Connection, sent with every request (redirects included).
    void setRequestHeaders(const HttpHeaders &headers) { m_requestHeaders = headers; }
    // Bounds what the socket holds unread; 0 is unbounded.
    void setReadBufferSize(qint64 size) { m_readBuffer = size; }

    // Opens the connection on the next turn of the event loop. http and https only.
    void start(const QUrl &url);
    // Drops the connection at once; no callback follows.
    void abort();

    State state() const { return m_state; }
    const HttpHead &head() const { return m_head; }
    QUrl url() const { return m_url; } // after redirects
    // The failure, once state() is Failed.
    QString errorString() const { return m_error; }
    bool timedOut() const { return m_timedOut; }

    // Up to `max` bytes of the body, transfer framing removed; empty when none are waiting. The
    // state leaves Body only here (or on a failure of the connection before the head), after
    // every byte before the end or the failure has been returned.
    QByteArray read(qint64 max);

private:
    void open();
    void sendRequest();
    void onSocketReadable();
    void onSocketClosed();
    void onSocketError();
    void readHead();
    bool parseHead(const QByteArray &head);
    void redirect();
    void beginBody();
    bool fill(qsizetype wanted);
    qsizetype rawLeft() const { return m_raw.size() - m_rawPos; }
    QByteArray takeRaw(qsizetype n);
    qsizetype findLineEnd(qsizetype limit) const;
    bool readChunkLine();
    bool readChunkDataEnd();
    bool readTrailers();
    void finishBody();
    void fail(const QString &message);
    void notifyReadable();
    void dropSocket();

    enum class Framing { None, Length, Chunked, Close };
    enum class Chunk { Size, Data, DataEnd, Trailers };

    QUrl m_url;
    HttpHeaders m_requestHeaders;
    qint64 m_readBuffer = 0;
    QAbstractSocket *m_socket = nullptr;
    State m_state = State::Idle;
    HttpHead m_head;
    QString m_error;
    bool m_timedOut = false;
    int m_redirects = 0;
    bool m_sendCredentials = false; // the address's user and password, after a Basic challenge

    QByteArray m_raw; // bytes taken from the socket and not yet parsed, from m_rawPos on
    qsizetype m_rawPos = 0;
    qsizetype m_headBytes = 0; // head bytes of this response so far, interim ones included
    bool m_closed = false;     // the peer closed (or reset) the connection
    QString m_socketError;     // any other failure of the connection
    bool m_socketTimedOut = false;

    Framing m_framing = Framing::None;
    qint64 m_left = 0; // of the Content-Length, or of the current chunk
    Chunk m_chunk = Chunk::Size;
    qsizetype m_trailerBytes = 0;
    bool m_lastChunkSeen = false;
    QStringList m_sslErrors;
    bool m_aborted = false;
};

} // namespace vesko::net
