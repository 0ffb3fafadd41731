#include "core/net.h"

#include "core/http_get.h"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <stdexcept>

#include <zlib.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcNet, "vesko.net", QtWarningMsg)

namespace vesko::net {

using std::chrono::milliseconds;

Timeouts &timeouts()
{
    static Timeouts t;
    return t;
}

namespace {

std::atomic<int> g_inFlight{0}; // Transfer objects alive, on every thread

// Bounds what the socket buffers ahead of us: it stops reading from the network when this
// much is waiting, so a slow consumer never makes memory grow with the body.
constexpr qint64 kReadBuffer = 256 * 1024;

// Compressed bodies nested deeper than this are refused: each layer costs a decoder, and a
// hostile server could otherwise stack thousands of them in a small body.
constexpr int kMaxGzipDepth = 8;

constexpr qsizetype kInflateOut = 64 * 1024;

// Raw body bytes handed to a queued consumer per turn of the event loop.
constexpr qsizetype kDrainPiece = 64 * 1024;

// Decodes UTF-8 piece by piece, carrying an incomplete trailing sequence over to the next
// piece, so that the pieces decode exactly like the whole. Malformed input becomes U+FFFD;
// a byte-order mark is dropped at the very start only.
class Utf8Stream
{
public:
    QString decode(const QByteArray &piece)
    {
        QByteArray data = m_tail.isEmpty() ? piece : m_tail + piece;
        const qsizetype cut = completePrefix(data);
        m_tail = data.mid(cut);
        data.truncate(cut);
        return convert(data);
    }

    QString flush()
    {
        QByteArray rest;
        rest.swap(m_tail);
        return convert(rest);
    }

private:
    static qsizetype completePrefix(const QByteArray &data)
    {
        const qsizetype n = data.size();
        for (qsizetype i = n - 1; i >= 0 && i >= n - 4; --i) {
            const auto b = static_cast<unsigned char>(data[i]);
            if ((b & 0xC0) == 0x80)
                continue; // continuation byte: look further back for its lead
            if (b < 0xC0 || b >= 0xF8)
                return n; // ASCII or a byte that never starts a sequence
            const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return n - i < need ? i : n;
        }
        return n;
    }

    QString convert(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return {};
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder(bytes);
        if (m_atStart && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        m_atStart = false;
        return text;
    }

    QByteArray m_tail;
    bool m_atStart = true;
};

QString decodeUtf8(const QByteArray &bytes)
{
    Utf8Stream stream;
    QString text = stream.decode(bytes);
    text += stream.flush();
    return text;
}

// Undoes the content encoding a server declared (gzip, several members allowed, or deflate in
// its zlib framing), once: unlike Ungzip it never sniffs and never recurses, and a body that is
// not what its header claims fails. The sink returns false to stop; nothing more is decoded.
class ContentDecoder
{
public:
    using Sink = std::function<bool(const QByteArray &)>;

    static bool handles(const QByteArray &encoding)
    {
        const QByteArray e = encoding.trimmed().toLower();
        return e == "gzip" || e == "x-gzip" || e == "deflate";
    }

    ContentDecoder(const QByteArray &encoding, Sink sink)
        : m_name(QString::fromLatin1(encoding.trimmed().toLower())), m_sink(std::move(sink))
    {
        // 32 more window bits: a gzip or a zlib header, whichever the server sent.
        if (inflateInit2(&m_zs, 15 + 32) != Z_OK)
            throw NetError(m_name + u": cannot start the decoder"_s);
        m_out.resize(kInflateOut);
    }
    ~ContentDecoder() { inflateEnd(&m_zs); }
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // False once the sink has asked to stop.
    bool push(const QByteArray &chunk)
    {
        if (chunk.isEmpty() || m_ignoreRest)
            return true;
        m_started = true;
        m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        m_zs.avail_in = static_cast<uInt>(chunk.size());
        for (;;) {
            if (m_ended) {
                if (m_zs.avail_in == 0)
                    return true;
                inflateReset(&m_zs); // another gzip member follows
                m_ended = false;
                m_laterMember = true;
                m_memberOut = 0;
            }
            m_zs.next_out = reinterpret_cast<Bytef *>(m_out.data());
            m_zs.avail_out = static_cast<uInt>(m_out.size());
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            const qsizetype produced = m_out.size() - m_zs.avail_out;
            if (produced > 0) {
                m_memberOut += produced;
                if (!m_sink(QByteArray(m_out.constData(), produced)))
                    return false;
            }
            if (rc == Z_STREAM_END) {
                m_ended = true;
                continue;
            }
            if (rc == Z_OK) {
                if (m_zs.avail_in == 0 && m_zs.avail_out != 0)
                    return true;
                continue;
            }
            if (rc == Z_BUF_ERROR)
                return true;
            if (rc == Z_DATA_ERROR && m_laterMember && m_memberOut == 0) {
                m_ignoreRest = true; // stray bytes after the last member, ignored as gzip does
                return true;
            }
            throw NetError(m_name + u": "_s + QString::fromLatin1(m_zs.msg ? m_zs.msg : "corrupt data"));
        }
    }

    // At the end of the body: a compressed stream that stops before its own end was cut off,
    // whatever the transport said.
    void finish() const
    {
        if (m_started && !m_ended && !m_ignoreRest && !(m_laterMember && m_memberOut == 0))
            throw NetError(u"Connection closed"_s);
    }

private:
    QString m_name;
    Sink m_sink;
    z_stream m_zs{};
    QByteArray m_out;
    bool m_started = false;
    bool m_ended = false;
    bool m_laterMember = false;
    bool m_ignoreRest = false;
    qint64 m_memberOut = 0;
};

// One GET request with its own connection, on the calling thread. It deletes itself and the
// connection once it has ended, in every case, after dropping the connection.
class Transfer : public QObject
{
public:
    enum class ErrorBody { Discard, Ignore };

    struct Limits {
        milliseconds open;  // each of: connecting (also capped by timeouts().connect), the head
        milliseconds chunk; // each wait for the next piece of the body
        milliseconds total; // the whole call, from its start to the end of the body
        ErrorBody errorBody;
        // 0: each piece goes to onChunk as soon as it is read. Otherwise pieces wait in a queue
        // of at most this many bytes and reach onChunk one per turn of the event loop; nothing
        // more is read from the connection while the queue is full.
        qint64 queueLimit = 0;
    };

    // onChunk returns false to stop reading; the rest of the body is dropped and the transfer
    // ends normally. Exceptions thrown by the callbacks fail the transfer.
    std::function<void(qint64 contentLength)> onHead;
    std::function<bool(const QByteArray &)> onChunk;
    std::function<void()> onEnd;
    std::function<void(std::exception_ptr)> onFail;
    std::shared_ptr<StreamStats> stats; // queue figures, when wanted

    explicit Transfer(const Limits &limits) : m_limits(limits)
    {
        ++g_inFlight;
        for (QTimer *timer : {&m_timer, &m_deadline}) {
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this] { fail(NetError(u"timeout"_s)); });
        }
    }
    ~Transfer() override { --g_inFlight; }

    void start(const QUrl &url)
    {
        m_get = new HttpGet(this);
        // Requests carry only these of our own; HttpGet adds Host and Connection. Naming the
        // encodings lets us decode them here and hold the bytes received against the length.
        m_get->setRequestHeaders({{"User-Agent", QByteArray(kUserAgent)}, {"Accept-Encoding", "gzip, deflate"}});
        // The socket holds at most this much unread, so a consumer that stops taking the body
        // stops the transfer.
        m_get->setReadBufferSize(kReadBuffer);
        m_get->onConnecting = [this] { armConnect(); };
        m_get->onRequestSent = [this] {
            if (!m_headSeen)
                m_timer.start(m_limits.open);
        };
        m_get->onHead = [this] { guard([this] { head(); }); };
        m_get->onReadable = [this] {
            guard([this] {
                if (!m_headSeen && m_get->state() == HttpGet::State::Failed) {
                    complete(); // ended before any answer: refused, reset, redirect refused
                    return;
                }
                if (queued() && status() < 400)
                    pull();
                else
                    read();
            });
        };
        m_deadline.start(m_limits.total);
        armConnect();
        m_get->start(url);
    }

    // The caller gave up on the body (the program is closing, say): the connection is dropped.
    void cancel() { fail(NetError(u"cancelled"_s)); }

private:
    void armConnect()
    {
        if (!m_headSeen)
            m_timer.start(std::min(m_limits.open, timeouts().connect));
    }

    template <typename F>
    void guard(F step)
    {
        if (m_done)
            return;
        try {
            step();
        } catch (...) {
            fail(std::current_exception());
        }
    }

    int status() const { return m_get->head().status; }

    bool ended() const
    {
        return m_get->state() == HttpGet::State::Complete || m_get->state() == HttpGet::State::Failed;
    }

    void head()
    {
        if (m_headSeen)
            return;
        m_headSeen = true;
        m_timer.start(m_limits.chunk);
        const int code = status();
        if (code >= 400) {
            if (m_limits.errorBody == ErrorBody::Ignore)
                fail(NetError(u"HTTP %1"_s.arg(code)));
            return;
        }
        const QByteArray encoding = m_get->head().header("Content-Encoding");
        if (ContentDecoder::handles(encoding))
            m_decoder =
                std::make_unique<ContentDecoder>(encoding, [this](const QByteArray &piece) { return onChunk(piece); });
        if (onHead)
            onHead(m_decoder ? -1 : m_get->head().contentLength);
    }

    // Body bytes as received go to the consumer decoded; false when it wants no more.
    bool deliver(const QByteArray &bytes) { return m_decoder ? m_decoder->push(bytes) : onChunk(bytes); }

    void read()
    {
        if (!m_headSeen)
            return;
        const int code = status();
        for (;;) {
            const QByteArray chunk = m_get->read(std::numeric_limits<qint64>::max());
            if (chunk.isEmpty())
                break;
            m_timer.start(m_limits.chunk);
            if (code >= 400) {
                // The error body is read to its end and dropped, but never without bound.
                m_discarded += chunk.size();
                if (m_discarded > kMaxBody) {
                    fail(NetError(u"HTTP %1"_s.arg(code)));
                    return;
                }
                continue;
            }
            if (!deliver(chunk)) {
                succeed();
                return;
            }
            if (m_done)
                return;
        }
        if (!ended())
            return;
        if (code >= 400)
            fail(NetError(u"HTTP %1"_s.arg(code)));
        else
            complete();
    }

    bool queued() const { return m_limits.queueLimit > 0; }

    // Takes from the connection what fits into the queue. While the queue is full nothing is
    // read, so the socket's own buffer (kReadBuffer) fills and it stops reading from the network;
    // the idle timer rests meanwhile, since the wait is ours and not the network's.
    void pull()
    {
        if (m_done || !m_headSeen)
            return;
        bool got = false;
        while (m_queued < m_limits.queueLimit) {
            const QByteArray chunk = m_get->read(m_limits.queueLimit - m_queued);
            if (chunk.isEmpty())
                break;
            got = true;
            m_queue.append(chunk);
            m_queued += chunk.size();
            if (stats) {
                stats->received += chunk.size();
                if (m_queued > stats->maxQueued)
                    stats->maxQueued = m_queued;
            }
        }
        publishQueued();
        const bool full = m_queued >= m_limits.queueLimit;
        if (full && !m_full && stats)
            ++stats->pauses;
        m_full = full;
        const bool over = ended();
        if (over || full)
            m_timer.stop();
        else if (got || !m_timer.isActive())
            m_timer.start(m_limits.chunk);
        if (!m_queue.isEmpty())
            scheduleDrain();
        else if (over)
            complete();
    }

    void publishQueued()
    {
        if (stats)
            stats->queued = m_queued;
    }

    void scheduleDrain()
    {
        if (m_drainScheduled)
            return;
        m_drainScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_drainScheduled = false;
                guard([this] { drain(); });
            },
            Qt::QueuedConnection);
    }

    // Hands one piece of the queue to the consumer, then refills.
    void drain()
    {
        if (!m_queue.isEmpty()) {
            const QByteArray &front = m_queue.front();
            QByteArray piece;
            if (m_frontTaken == 0 && front.size() <= kDrainPiece) {
                piece = front;
            } else {
                piece = front.mid(m_frontTaken, kDrainPiece);
                m_frontTaken += piece.size();
            }
            if (m_frontTaken == 0 || m_frontTaken == front.size()) {
                m_queue.removeFirst();
                m_frontTaken = 0;
            }
            m_queued -= piece.size();
            publishQueued();
            if (!deliver(piece)) {
                succeed();
                return;
            }
            if (m_done)
                return;
        }
        pull();
    }

    // The connection has ended and everything it brought has been delivered.
    void complete()
    {
        if (m_get->state() == HttpGet::State::Failed) {
            fail(NetError(m_get->timedOut() ? u"timeout"_s : m_get->errorString()));
            return;
        }
        // A compressed stream that stops before its own end was cut off, whatever the framing
        // said.
        if (m_decoder)
            m_decoder->finish();
        succeed();
    }

    // Drops the connection now; the objects go once control is back in the event loop, because
    // this may run inside one of the connection's own callbacks.
    void close()
    {
        m_done = true;
        m_timer.stop();
        m_deadline.stop();
        if (m_get) {
            m_get->onConnecting = nullptr;
            m_get->onRequestSent = nullptr;
            m_get->onHead = nullptr;
            m_get->onReadable = nullptr;
            m_get->abort();
        }
        deleteLater();
    }

    void succeed()
    {
        close();
        try {
            onEnd();
        } catch (...) {
            onFail(std::current_exception());
        }
    }

    void fail(std::exception_ptr error)
    {
        if (m_done)
            return;
        qCDebug(lcNet) << "request failed:" << m_get->url();
        close();
        onFail(error);
    }

    void fail(const NetError &error) { fail(std::make_exception_ptr(error)); }

    Limits m_limits;
    QTimer m_timer;
    QTimer m_deadline;
    HttpGet *m_get = nullptr;
    bool m_headSeen = false;
    bool m_done = false;
    qint64 m_discarded = 0;
    QByteArrayList m_queue;
    qint64 m_queued = 0;
    qsizetype m_frontTaken = 0; // bytes of the queue's first chunk already handed on
    bool m_full = false;
    bool m_drainScheduled = false;
    std::unique_ptr<ContentDecoder> m_decoder;
};

// Addresses never to be opened: only http and https are fetched. Other schemes are a caller's
// mistake and fail as such.
std::exception_ptr checkAddress(const QUrl &url, const QString &text)
{
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::make_exception_ptr(std::invalid_argument("Unsupported scheme \"" + url.scheme().toStdString()
                                                             + "\" in " + text.toStdString()));
    if (!url.isValid() || url.host().isEmpty()) {
        const QString why = url.isValid() ? u"no host"_s : url.errorString();
        return std::make_exception_ptr(NetError(u"Invalid address %1: %2"_s.arg(text, why)));
    }
    return {};
}

template <typename T>
std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T>
void failPromise(QPromise<T> &promise, std::exception_ptr error)
{
    promise.setException(error);
    promise.finish();
}

} // namespace

int transfersInFlight()
{
    return g_inFlight.load();
}

QFuture<QByteArray> getBytes(const QString &url, milliseconds timeout, milliseconds total)
{
    auto promise = startedPromise<QByteArray>();
    QFuture<QByteArray> future = promise->future();
    const QUrl address(url);
    if (auto error = checkAddress(address, url)) {
        failPromise(*promise, error);
        return future;
    }
    auto body = std::make_shared<QByteArray>();
    if (total <= milliseconds::zero())
        total = timeout * kTotalPerTimeout;
    auto *transfer = new Transfer({timeout, std::min(timeout, timeouts().idle), total, Transfer::ErrorBody::Discard});
    transfer->onHead = [body](qint64 length) {
        if (length > 0)
            body->reserve(std::min(length, kMaxBody + kReadBuffer));
    };
    transfer->onChunk = [body](const QByteArray &chunk) {
        body->append(chunk);
        return body->size() <= kMaxBody;
    };
    transfer->onEnd = [promise, body] {
        promise->addResult(std::move(*body));
        promise->finish();
    };
    transfer->onFail = [promise](std::exception_ptr error) { failPromise(*promise, error); };
    // A caller that cancels the future ends the download at once instead of waiting it out.
    auto *cancelled = new QFutureWatcher<QByteArray>(transfer);
    QObject::connect(cancelled, &QFutureWatcherBase::canceled, transfer, [transfer] { transfer->cancel(); });
    cancelled->setFuture(future);
    transfer->start(address);
    return future;
}

QFuture<QString> getText(const QString &url, milliseconds timeout, milliseconds total)
{
    return getBytes(url, timeout, total).then([](const QByteArray &bytes) { return decodeUtf8(bytes); });
}

QFuture<vesko::Json> getJson(const QString &url, milliseconds timeout, milliseconds total)
{
    return getText(url, timeout, total).then([](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        return vesko::Json::parse(utf8.begin(), utf8.end());
    });
}

namespace {

// The body, unpacked, handed to `onBytes` piece by piece; `atEnd` runs once the body is over
// and before the future finishes.
QFuture<void> streamBody(const QString &url, std::function<void(const QByteArray &)> onBytes,
                         std::function<void()> atEnd, std::shared_ptr<StreamStats> stats)
{
    auto promise = startedPromise<void>();
    QFuture<void> future = promise->future();
    const QUrl address(url);
    if (auto error = checkAddress(address, url)) {
        failPromise(*promise, error);
        return future;
    }

    auto ungzip = std::make_shared<Ungzip>([onBytes = std::move(onBytes)](const QByteArray &bytes) {
        if (!bytes.isEmpty())
            onBytes(bytes);
    });

    // A body that stalls longer than the idle time-out between two pieces, or is not over within
    // the total, is cut off with "timeout". The queue between the reply and the decoders is what
    // keeps a slow consumer from making the download pile up.
    auto *transfer = new Transfer(
        {timeouts().streamOpen, timeouts().idle, timeouts().streamTotal, Transfer::ErrorBody::Ignore, kStreamQueue});
    transfer->stats = std::move(stats);
    transfer->onChunk = [ungzip](const QByteArray &chunk) {
        ungzip->push(chunk);
        return true;
    };
    transfer->onEnd = [promise, ungzip, atEnd = std::move(atEnd)] {
        ungzip->finish();
        if (atEnd)
            atEnd();
        promise->finish();
    };
    transfer->onFail = [promise](std::exception_ptr error) { failPromise(*promise, error); };
    // A caller that cancels the future ends the download at once instead of waiting it out.
    auto *cancelled = new QFutureWatcher<void>(transfer);
    QObject::connect(cancelled, &QFutureWatcherBase::canceled, transfer, [transfer] { transfer->cancel(); });
    cancelled->setFuture(future);
    transfer->start(address);
    return future;
}

} // namespace

QFuture<void> streamBytes(const QString &url, std::function<void(const QByteArray &)> onBytes,
                          std::shared_ptr<StreamStats> stats)
{
    return streamBody(url, std::move(onBytes), {}, std::move(stats));
}

QFuture<void> streamText(const QString &url, std::function<void(const QString &)> onText,
                         std::shared_ptr<StreamStats> stats)
{
    struct Text {
        std::function<void(const QString &)> onText;
        Utf8Stream utf8;
        void give(const QString &text)
        {
            if (!text.isEmpty())
                onText(text);
        }
    };
    auto text = std::make_shared<Text>(Text{std::move(onText), {}});
    return streamBody(
        url, [text](const QByteArray &bytes) { text->give(text->utf8.decode(bytes)); },
        [text] { text->give(text->utf8.flush()); }, std::move(stats));
}

struct Ungzip::Impl {
    enum class Mode { Sniff, Pass, Inflate };

    Sink sink;
    int depth = 0;
    Mode mode = Mode::Sniff;
    QByteArrayList kept;
    qsizetype keptSize = 0;

    z_stream zs{};
    bool zReady = false;
    bool memberEnded = false;
    bool laterMember = false;
    bool ignoreRest = false;
    qint64 memberOut = 0;
    QByteArray out;
    std::unique_ptr<Ungzip> inner;

    ~Impl()
    {
        if (zReady)
            inflateEnd(&zs);
    }

    void push(const QByteArray &chunk)
    {
        if (chunk.isEmpty())
            return;
        switch (mode) {
        case Mode::Pass:
            sink(chunk);
            return;
        case Mode::Inflate:
            inflateBytes(chunk);
            return;
        case Mode::Sniff:
            break;
        }
        kept.append(chunk);
        keptSize += chunk.size();
        if (keptSize < 2)
            return;
        const auto first = static_cast<unsigned char>(kept.front()[0]);
        const auto second = static_cast<unsigned char>(kept.front().size() > 1 ? kept.front()[1] : kept[1][0]);
        QByteArrayList held;
        held.swap(kept);
        if (first == 0x1F && second == 0x8B) {
            beginInflate();
            for (const QByteArray &c : held)
                inflateBytes(c);
        } else {
            mode = Mode::Pass;
            for (const QByteArray &c : held)
                sink(c);
        }
    }

    void finish()
    {
        switch (mode) {
        case Mode::Sniff:
            for (const QByteArray &c : std::as_const(kept))
                sink(c);
            kept.clear();
            return;
        case Mode::Pass:
            return;
        case Mode::Inflate:
            // A few stray bytes after a complete member are not an error either.
            if (!memberEnded && !ignoreRest && !(laterMember && memberOut == 0))
                throw NetError(u"gzip: unexpected end of data"_s);
            inner->finish();
            return;
        }
    }

    void beginInflate()
    {
        if (depth >= kMaxGzipDepth)
            throw NetError(u"gzip: compressed too many times"_s);
        mode = Mode::Inflate;
        if (inflateInit2(&zs, 15 + 16) != Z_OK)
            throw NetError(u"gzip: cannot start the decoder"_s);
        zReady = true;
        out.resize(kInflateOut);
        inner = std::make_unique<Ungzip>(sink);
        inner->d->depth = depth + 1;
    }

    void inflateBytes(const QByteArray &chunk)
    {
        if (ignoreRest)
            return;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        zs.avail_in = static_cast<uInt>(chunk.size());
        for (;;) {
            if (memberEnded) {
                if (zs.avail_in == 0)
                    return;
                // RFC 1952 allows several members one after another.
                inflateReset(&zs);
                memberEnded = false;
                laterMember = true;
                memberOut = 0;
            }
            zs.next_out = reinterpret_cast<Bytef *>(out.data());
            zs.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            const qsizetype produced = out.size() - zs.avail_out;
            if (produced > 0) {
                memberOut += produced;
                inner->push(QByteArray(out.constData(), produced));
            }
            if (rc == Z_STREAM_END) {
                memberEnded = true;
                continue;
            }
            if (rc == Z_OK) {
                if (zs.avail_in == 0 && zs.avail_out != 0)
                    return;
                continue;
            }
            if (rc == Z_BUF_ERROR)
                return; // needs more input
            if (rc == Z_DATA_ERROR && laterMember && memberOut == 0) {
                // Bytes after a complete member that are not another member: ignored, as gzip does.
                ignoreRest = true;
                return;
            }
            throw NetError(u"gzip: "_s + QString::fromLatin1(zs.msg ? zs.msg : "corrupt data"));
        }
    }
};

Ungzip::Ungzip(Sink sink) : d(std::make_unique<Impl>())
{
    d->sink = std::move(sink);
}

Ungzip::~Ungzip() = default;

void Ungzip::push(const QByteArray &chunk)
{
    d->push(chunk);
}

void Ungzip::finish()
{
    d->finish();
}

QByteArray ungzip(const QByteArray &data)
{
    QByteArray result;
    Ungzip decoder([&result](const QByteArray &piece) { result.append(piece); });
    decoder.push(data);
    decoder.finish();
    return result;
}

} // namespace vesko::net
