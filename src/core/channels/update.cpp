/*
 * Joins downloaded playlists into one text, and reduces a playlist text to the entries whose
 * addresses answer. buildPlaylist feeds the downloads one by one to a PlaylistJoiner; playlistUrls
 * lists the addresses of a text, checkAll probes them over HTTP and gives the live set, and
 * filterPlaylist copies the entries found in such a set. The asynchronous runs keep their state in
 * a shared object held by their own callbacks, so a caller needs to keep just the future. The
 * probes need a running event loop on the calling thread.
 */
#include "core/channels/update.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "core/address.h"
#include "core/async.h"
#include "core/channels/text_util.h"
#include "core/ecma_regex.h"
#include "core/net.h"

using namespace Qt::StringLiterals;

// With this threshold the debug messages below stay silent unless a logging rule enables them.
Q_LOGGING_CATEGORY(lcUpdate, "vesko.channels.update", QtCriticalMsg)

namespace vesko {

// Hands out the one mutable instance without a lock. The timeouts are read when each wait begins,
// so a change also reaches checks already under way.
UpdateConfig &updateConfig()
{
    static UpdateConfig config;
    return config;
}

// ---- joining -------------------------------------------------------------------------------

PlaylistJoiner::PlaylistJoiner()
{
    m_out.text = u"#EXTM3U\n"_s;
}

// Can be called repeatedly: m_written spans the calls, so the first entry with an address wins and
// later ones lose their title and options too. The views collected below point into `playlist` and
// do not outlive the call.
void PlaylistJoiner::add(const QString &playlist)
{
    static const QRegularExpression guidePattern = ecma::compile(uR"re((?:url-tvg|x-tvg-url)="([^"]+)")re");
    // Guide addresses are sought in the first 2000 units, where the header line stands. One
    // attribute may hold several, separated by commas.
    auto it = guidePattern.globalMatch(QStringView(playlist).left(2000));
    while (it.hasNext()) {
        const auto m = it.next();
        const auto parts = m.capturedView(1).split(u',');
        for (QStringView part : parts) {
            const QString url = text::trimmed(part).toString();
            if (!url.isEmpty() && !m_out.guideUrls.contains(url))
                m_out.guideUrls.append(url);
        }
    }

    std::optional<QStringView> extinf;
    QList<QStringView> options;
    qsizetype refused = 0;
    text::forEachLine(playlist, [&](QStringView raw) {
        const QStringView line = text::trimmed(raw);
        if (line.startsWith(u"#EXTINF")) {
            // Options belong to the entry line above them, so those gathered for an earlier entry
            // must go.
            options.clear();
            extinf = line;
        } else if (line.startsWith(u"#EXTVLCOPT")) {
            options.append(line);
        } else if (extinf && !line.startsWith(u'#') && line.contains(u"://")) {
            const QString url = line.toString();
            if (!isNetworkAddress(url)) {
                ++refused;
            } else if (!m_written.contains(url)) {
                m_written.insert(url);
                m_out.text += *extinf;
                m_out.text += u'\n';
                for (QStringView opt : options) {
                    m_out.text += opt;
                    m_out.text += u'\n';
                }
                m_out.text += url;
                m_out.text += u'\n';
                ++m_out.count;
            }
            // One entry line covers one address: a second address line before the next #EXTINF is
            // ignored, even if the first was refused or repeated.
            extinf.reset();
        }
    });
    reportRefused(u"downloaded TV playlist", refused);
}

namespace {

// State of one buildPlaylist call. The pending callback holds the shared pointer, which keeps the
// run alive between downloads.
struct BuildRun {
    QStringList urls;
    Progress progress;
    PlaylistJoiner joiner;
    qsizetype next = 0;
    QPromise<PlaylistBuild> promise;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
};

void report(const Progress &progress, int done, int total)
{
    if (progress)
        progress(done, total);
}

// Handles the address at `next` and returns; the continuation moves the index and calls this
// again, so one download runs at a time and the joined entries follow the address order.
void buildStep(const std::shared_ptr<BuildRun> &run)
{
    const int n = int(run->urls.size());
    if (run->next >= n) {
        report(run->progress, n, n);
        run->promise.addResult(run->joiner.result());
        run->promise.finish();
        return;
    }
    const qsizetype i = run->next;
    report(run->progress, int(i), n);
    auto advance = [run] {
        ++run->next;
        buildStep(run);
    };
    async::on(net::getText(run->urls.at(i), updateConfig().playlistTimeout, updateConfig().playlistTotal),
              run->context.get())
        .then([run, advance](QFuture<QString> f) {
            // result() rethrows a failed download's exception. Catching it here costs that
            // playlist alone, and advance() still runs.
            try {
                run->joiner.add(f.result());
            } catch (const std::exception &e) {
                qCDebug(lcUpdate) << "playlist skipped:" << e.what();
            }
            advance();
        })
        .onCanceled(advance);
}

} // namespace

QFuture<PlaylistBuild> buildPlaylist(const QStringList &addresses, Progress progress)
{
    auto run = std::make_shared<BuildRun>();
    for (const QString &a : addresses) {
        const QString t = text::trimmed(a);
        if (!t.isEmpty() && !t.startsWith(u'#'))
            run->urls.append(t);
    }
    run->progress = std::move(progress);
    run->promise.start();
    // The future is taken before the first step, since with no usable addresses that step already
    // finishes the promise, with a header-only text and a count of 0.
    QFuture<PlaylistBuild> future = run->promise.future();
    buildStep(run);
    return future;
}

// Unlike the joiner, this accepts an address without an entry line. A user agent holds until the
// next #EXTINF, so several addresses under one entry share it.
QList<UrlEntry> playlistUrls(const QString &text)
{
    static const QString uaOption = u"#extvlcopt:http-user-agent="_s;
    QList<UrlEntry> out;
    std::optional<QString> userAgent;
    text::forEachLine(text, [&](QStringView raw) {
        const QStringView line = text::trimmed(raw);
        if (line.startsWith(u"#EXTINF")) {
            userAgent.reset();
        } else if (line.startsWith(uaOption, Qt::CaseInsensitive)) {
            // Cuts at the first "=", the one that ends the option name, so a value such as "a=b"
            // stays whole. An empty value is still a set agent and replaces the default in
            // probe().
            userAgent = line.sliced(line.indexOf(u'=') + 1).toString();
        } else if (!line.startsWith(u'#') && line.contains(u"://")) {
            out.append({line.toString(), userAgent});
        }
    });
    return out;
}

// `live` must hold addresses spelled as playlistUrls gives them, since the trimmed line is looked
// up exactly. Repeated addresses are all kept, and an address without an entry line is copied by
// itself.
QString filterPlaylist(const QString &text, const QSet<QString> &live)
{
    QString out = u"#EXTM3U\n"_s;
    QList<QStringView> pending;
    qsizetype refused = 0;
    text::forEachLine(text, [&](QStringView raw) {
        const QStringView line = text::trimmed(raw);
        if (line.startsWith(u"#EXTINF")) {
            pending.clear();
            pending.append(line);
        } else if (line.startsWith(u"#EXTVLCOPT")) {
            pending.append(line);
        } else if (!line.startsWith(u'#') && line.contains(u"://")) {
            if (!isNetworkAddress(line)) {
                ++refused;
            } else if (live.contains(line.toString())) {
                for (QStringView p : pending) {
                    out += p;
                    out += u'\n';
                }
                out += line;
                out += u'\n';
            }
            // Cleared for dropped addresses as well, or their title and options would end up on
            // the next address.
            pending.clear();
        }
    });
    reportRefused(u"checked TV playlist", refused);
    return out;
}

Blacklist parseBlacklist(const QStringList &lines)
{
    Blacklist out;
    for (const QString &raw : lines) {
        const QStringView line = text::trimmed(QStringView(raw));
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u"url:"))
            out.urls.insert(text::trimmed(line.sliced(4)).toString());
        else if (line.startsWith(u"name:"))
            out.names.insert(text::trimmed(line.sliced(5)).toString().toLower());
        else if (line.contains(u"://"))
            out.urls.insert(line.toString());
        else
            out.names.insert(line.toString().toLower());
    }
    return out;
}

// ---- liveness ------------------------------------------------------------------------------

namespace {

// The path and query of `url` as the list wrote them, for the request line. The media engine
// sends an address as written, so a stray "%", a "|" or a "^" stays; only what cannot stand in
// a request line (white space, control and non-ASCII characters) is escaped.
QByteArray requestTarget(QStringView url)
{
    const qsizetype scheme = url.indexOf(u"://");
    qsizetype start = scheme < 0 ? 0 : scheme + 3;
    // Skips the host part. For "h/a b#c" the rest is "/a b#c", the fragment is cut off, and the
    // result is "/a%20b".
    while (start < url.size() && url[start] != u'/' && url[start] != u'?' && url[start] != u'#')
        ++start;
    QStringView rest = url.sliced(start);
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest.truncate(hash);
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : rest.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        // Works on UTF-8 bytes, so "é" becomes "%C3%A9". A "%" passes unchanged, which keeps
        // existing escapes from being escaped twice.
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    // Covers an address with no path as well as one whose query follows the host directly: "?x=1"
    // becomes "/?x=1".
    if (!out.startsWith('/'))
        out.prepend('/');
    return out;
}

// One liveness check over its own socket: every check gets a connection of its own, so many
// addresses on one host are checked as concurrently as addresses on different hosts (a pooled
// client would queue them behind its per-host connection limit). Only the response head and the
// first body bytes are read; the connection is then aborted.
class Probe : public QObject
{
public:
    Probe(const QString &url, QString userAgent, std::function<void(bool)> done)
        : m_url(QUrl(url)), m_target(requestTarget(url)), m_userAgent(std::move(userAgent)), m_done(std::move(done))
    {
        // One timer serves all stages; starting it again at each stage replaces the previous
        // limit.
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(false); });
    }

    void start() { open(); }

private:
    static constexpr int kMaxRedirects = 10;
    static constexpr qsizetype kMaxHead = 64 * 1024;

    // Begins a connection to m_url, both for the first address and after each redirect. m_target
    // must already match m_url.
    void open()
    {
        const QString scheme = m_url.scheme().toLower();
        const bool tls = scheme == u"https";
        if (!m_url.isValid() || (!tls && scheme != u"http") || m_url.host().isEmpty()
            || (tls && !QSslSocket::supportsSsl())) {
            // Deliver later so that a run of unusable addresses never recurses.
            QTimer::singleShot(0, this, [this] { finish(false); });
            return;
        }
        dropSocket();
        // Bytes left from a redirect's response would otherwise be read as the start of the next
        // head.
        m_buf.clear();
        m_stage = Stage::Connecting;
        const quint16 port = quint16(m_url.port(tls ? 443 : 80));
        if (tls) {
            auto *s = new QSslSocket(this);
            m_socket = s;
            // Waits for the handshake, not just the connection, so connectTimeout covers both.
            connect(s, &QSslSocket::encrypted, this, &Probe::sendRequest);
            s->connectToHostEncrypted(m_url.host(), port);
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, &Probe::sendRequest);
            m_socket->connectToHost(m_url.host(), port);
        }
        connect(m_socket, &QTcpSocket::readyRead, this, &Probe::onReadyRead);
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { finish(false); });
        // A connection that closes before a verdict counts as dead.
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { finish(false); });
        m_timer.start(updateConfig().connectTimeout);
    }

    void sendRequest()
    {
        m_stage = Stage::Head;
        QByteArray host = m_url.host(QUrl::FullyEncoded).toUtf8();
        // QUrl gives an IPv6 host without its brackets, but the Host header needs them to tell the
        // address from the port.
        if (host.contains(':'))
            host = '[' + host + ']';
        if (m_url.port() >= 0)
            host += ':' + QByteArray::number(m_url.port());
        QByteArray agent = m_userAgent.toUtf8();
        // The agent can come from a playlist; a line break in it would end the header early.
        agent.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20; });
        const QByteArray request = "GET " + m_target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " + agent
                                   + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
        m_socket->write(request);
        m_timer.start(updateConfig().headTimeout);
    }

    void onReadyRead()
    {
        m_buf += m_socket->readAll();
        // Two separate tests, because readHead can move on to Body with the first body bytes
        // already in the buffer. After a redirect the stage is Connecting and neither branch runs.
        if (m_stage == Stage::Head)
            readHead();
        if (m_stage == Stage::Body)
            readBody();
    }

    void readHead()
    {
        while (true) {
            const qsizetype end = m_buf.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buf.size() > kMaxHead)
                    finish(false);
                return;
            }
            const QByteArray head = m_buf.left(end);
            // What follows the blank line stays in the buffer: the body's start, or the next head
            // after an interim response.
            m_buf.remove(0, end + 4);
            const QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
            bool ok = false;
            const int status = statusLine.size() >= 2 ? statusLine.at(1).toInt(&ok) : 0;
            if (!ok || !(statusLine.first().startsWith("HTTP/") || statusLine.first() == "ICY"))
                return finish(false);
            QByteArray location, transfer;
            // Stays -1 when the length is absent or unreadable; only a stated length of 0 counts
            // as an empty body.
            qint64 length = -1;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray &l = lines.at(i);
                const qsizetype colon = l.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = l.left(colon).trimmed().toLower();
                const QByteArray value = l.mid(colon + 1).trimmed();
                if (name == "location")
                    location = value;
                else if (name == "transfer-encoding")
                    transfer = value.toLower();
                else if (name == "content-length")
                    length = value.toLongLong(&ok) >= 0 && ok ? value.toLongLong() : -1;
            }
            if (status >= 100 && status < 200 && status != 101)
                continue; // interim response; the real head follows
            if (status >= 300 && status < 400 && !location.isEmpty()) {
                // The count lasts across open() calls: ten redirects are followed and the eleventh
                // ends the check.
                if (++m_redirects > kMaxRedirects)
                    return finish(false);
                m_url = m_url.resolved(QUrl::fromEncoded(location));
                m_target = requestTarget(QString::fromUtf8(m_url.toEncoded()));
                return open();
            }
            // These responses carry no body, so the answer is given now instead of after
            // bodyTimeout.
            if (status > 399 || status == 204 || status == 304 || length == 0)
                return finish(false);
            m_chunked = transfer.contains("chunked");
            m_stage = Stage::Body;
            m_timer.start(updateConfig().bodyTimeout);
            return;
        }
    }

    // Returning without finish() means waiting for more data, bounded by the timer. Unchunked, a
    // single byte is enough. Chunked, "1a;x=1" is cut to "1a", a size of 26, and one byte after
    // that line proves the body; a size of 0 is the end marker, hence an empty body.
    void readBody()
    {
        if (!m_chunked) {
            if (!m_buf.isEmpty())
                finish(true);
            return;
        }
        const qsizetype eol = m_buf.indexOf("\r\n");
        if (eol < 0) {
            if (m_buf.size() > 4096)
                finish(false);
            return;
        }
        QByteArray size = m_buf.left(eol);
        if (const qsizetype semi = size.indexOf(';'); semi >= 0)
            size.truncate(semi);
        bool ok = false;
        const qint64 n = size.trimmed().toLongLong(&ok, 16);
        if (!ok || n <= 0)
            return finish(false);
        if (m_buf.size() > eol + 2)
            finish(true);
    }

    void dropSocket()
    {
        if (!m_socket)
            return;
        // Must come before abort(), whose disconnected signal would otherwise call finish(false)
        // in the middle of a redirect. The socket may be the one emitting the current signal, so
        // it is deleted later.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }

    // Single exit of a check: the flag lets the callback run once, whichever of timer, socket or
    // parser gets here first. Deletion is deferred, so the object outlives the callback, which may
    // start the next check.
    void finish(bool live)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        dropSocket();
        deleteLater();
        auto done = std::move(m_done);
        done(live);
    }

    enum class Stage { Connecting, Head, Body };

    QUrl m_url;
    QByteArray m_target;
    QString m_userAgent;
    std::function<void(bool)> m_done;
    QTcpSocket *m_socket = nullptr;
    QTimer m_timer;
    QByteArray m_buf;
    Stage m_stage = Stage::Connecting;
    int m_redirects = 0;
    bool m_chunked = false;
    bool m_finished = false;
};

void probe(const QString &url, const std::optional<QString> &userAgent, std::function<void(bool)> done)
{
    // The probe has no parent and deletes itself in finish().
    auto *p = new Probe(url, userAgent.value_or(updateConfig().checkUserAgent), std::move(done));
    p->start();
}

// `done` counts finished checks, `running` the workers that have not yet run out of entries.
struct CheckRun {
    QList<UrlEntry> entries;
    Progress progress;
    qsizetype next = 0;
    int done = 0;
    int running = 0;
    QSet<QString> live;
    QPromise<QSet<QString>> promise;
};

// One of the workers: takes the next untested entry until none is left. All workers run on one
// event loop, so the shared index, counter and set need no lock.
void checkNext(const std::shared_ptr<CheckRun> &run)
{
    if (run->next >= run->entries.size()) {
        // Another worker may still be waiting for its last answer, so the one that brings the
        // count to 0 delivers the set.
        if (--run->running == 0) {
            run->promise.addResult(run->live);
            run->promise.finish();
        }
        return;
    }
    const UrlEntry &entry = run->entries.at(run->next++);
    probe(entry.url, entry.userAgent, [run, url = entry.url](bool live) {
        // An address listed twice is checked twice, perhaps with different agents; one live answer
        // is enough.
        if (live)
            run->live.insert(url);
        ++run->done;
        // With 50 entries this reports at 20 and 40.
        if (run->done % 20 == 0)
            report(run->progress, run->done, int(run->entries.size()));
        checkNext(run);
    });
}

} // namespace

QFuture<bool> isAlive(const QString &url, const std::optional<QString> &userAgent)
{
    async::Completer<bool> live;
    probe(url, userAgent, [live](bool answer) { live.finish(answer); });
    return live.future();
}

QFuture<QSet<QString>> checkAll(const QList<UrlEntry> &entries, int workers, Progress progress)
{
    auto run = std::make_shared<CheckRun>();
    run->entries = entries;
    run->progress = std::move(progress);
    run->promise.start();
    QFuture<QSet<QString>> future = run->promise.future();
    // At least one worker, but no more than entries: 64 workers for 10 entries become 10, and 0
    // workers become 1. An empty list gives 0 and is finished here, as no worker would do it.
    const int n = int(std::min<qsizetype>(std::max(workers, 1), entries.size()));
    if (n == 0) {
        run->promise.addResult(run->live);
        run->promise.finish();
        return future;
    }
    // Set before the first worker starts, because checkNext counts it down to find the last one.
    run->running = n;
    for (int i = 0; i < n; ++i)
        checkNext(run);
    return future;
}

} // namespace vesko
