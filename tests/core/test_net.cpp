#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <utility>
#include <memory>
#include <stdexcept>

#include "core/net.h"
#include "support/http_server.h"
#include "support/offline_services.h"
#include "support/wait_for.h"

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net = vesko::net;
using namespace Qt::StringLiterals;

#endif

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace std::chrono_literals;
using testutil::HttpChunk;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

// How a call ended, with the kind of failure kept apart: NetError, the JSON decoder's format
// error, a caller's mistake, or something else.
struct Outcome {
    enum Kind { Value, Net, Parse, BadArgument, Other } kind = Value;
    QString text; // the value as text, or the failure's message
};

// A loopback port nobody listens on: the system's choice, let go again. 0 when none was given.
quint16 freedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    static const char *const kinds[] = {"value", "NetError", "parse_error", "invalid_argument", "other"};
    return os << kinds[o.kind] << ": " << o.text.left(200).toStdString();
}

template <typename T>
Outcome outcomeOf(QFuture<T> future, std::chrono::milliseconds limit = 20s)
{
    Outcome o;
    try {
        if constexpr (std::is_same_v<T, QByteArray>)
            o.text = QString::fromLatin1(testutil::await(future, limit));
        else if constexpr (std::is_same_v<T, vesko::Json>)
            o.text = QString::fromStdString(testutil::await(future, limit).dump());
        else if constexpr (std::is_void_v<T>)
            testutil::await(future, limit);
        else
            o.text = testutil::await(future, limit);
    } catch (const net::NetError &e) {
        o = {Outcome::Net, e.message()};
    } catch (const vesko::Json::parse_error &e) {
        o = {Outcome::Parse, QString::fromUtf8(e.what())};
    } catch (const std::invalid_argument &e) {
        o = {Outcome::BadArgument, QString::fromUtf8(e.what())};
    } catch (const std::exception &e) {
        o = {Outcome::Other, QString::fromUtf8(e.what())};
    }
    return o;
}

// What a case expects: a value, one of our own messages, or some platform message (whose
// wording belongs to Qt, so only its kind is checked: not empty, and neither ours).
struct Expect {
    Outcome::Kind kind;
    QString text;
    bool platformText = false;
};

Expect value(const QString &text)
{
    return {Outcome::Value, text};
}
Expect netError(const QString &message)
{
    return {Outcome::Net, message};
}
Expect platformNetError()
{
    return {Outcome::Net, {}, true};
}

void check(const Outcome &got, const Expect &want)
{
    ASSERT_EQ(got.kind, want.kind) << got;
    if (want.platformText) {
        EXPECT_FALSE(got.text.isEmpty());
        EXPECT_NE(got.text, u"timeout"_s);
        EXPECT_FALSE(got.text.startsWith(u"HTTP "_s)) << got;
    } else {
        EXPECT_EQ(got.text, want.text) << got;
    }
}

qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

QString sampleText()
{
    QString text;
    for (int i = 0; i < 4000; ++i)
        text += u"<programme start=\"%1\">Новости — випуск №%1 ✓</programme>\n"_s.arg(i);
    return text;
}

QList<HttpChunk> split(const QByteArray &bytes, qsizetype size)
{
    QList<HttpChunk> chunks;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        chunks.append({bytes.mid(at, size), 0ms});
    return chunks;
}

// `data` in the zlib framing that Content-Encoding deflate names.
QByteArray zlibFramed(const QByteArray &data)
{
    QByteArray out = qCompress(data);
    return out.mid(4); // qCompress puts the length in front
}

// A self-signed certificate for 127.0.0.1, trusted by nobody.
const char kSelfSignedCert[] = "-----BEGIN CERTIFICATE-----\n"
                               "MIIBkTCCATagAwIBAgIUQUVK6lVqz5l89X3+gSyaZoO004AwCgYIKoZIzj0EAwIw\n"
                               "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTEyMjUzMFoYDzIxMjYxMTIx\n"
                               "MTIyNTMwWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
                               "PQMBBwNCAAT26k9GO/gg0PXWyKHU0yMSVT3GHQNN0XPuT0s83t+9wrjdxjZh0U/w\n"
                               "AssGFCiVJ909s9CQ0cDrV+eADg8Z00aZo2QwYjAdBgNVHQ4EFgQUACvFjSjLnGAh\n"
                               "tH4OrHWkN8jz7WwwHwYDVR0jBBgwFoAUACvFjSjLnGAhtH4OrHWkN8jz7WwwDwYD\n"
                               "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC\n"
                               "IQC46i2C6ST24bXsoXeE7qHmaHicVjuoL5C9LIKILQGZ4gIhAIrYSqQf8F8J/EDF\n"
                               "gR0D7Sv39WVX5tqcswk+W4qo5JQN\n"
                               "-----END CERTIFICATE-----\n";
const char kSelfSignedKey[] = "-----BEGIN PRIVATE KEY-----\n"
                              "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgfsLnqjBIYQH7Fyl9\n"
                              "VuphPSoVEtzcZZa9uR0ZnYrH1tihRANCAAT26k9GO/gg0PXWyKHU0yMSVT3GHQNN\n"
                              "0XPuT0s83t+9wrjdxjZh0U/wAssGFCiVJ909s9CQ0cDrV+eADg8Z00aZ\n"
                              "-----END PRIVATE KEY-----\n";

// Answers every connection over TLS with a certificate (by default the one above): `answer`
// gets the request's head and returns the bytes sent back (by default a fixed page), after
// which the server closes.
class TlsServer : public QTcpServer
{
public:
    using Answer = std::function<QByteArray(const QByteArray &head)>;

    explicit TlsServer(const QSslCertificate &certificate = QSslCertificate(QByteArray(kSelfSignedCert)),
                       const QSslKey &key = QSslKey(QByteArray(kSelfSignedKey), QSsl::Ec), Answer answer = {})
        : m_certificate(certificate), m_key(key), m_answer(std::move(answer))
    {
        listen(QHostAddress::LocalHost, 0);
    }
    int handshakes = 0;
    QList<QByteArray> requests; // heads received

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        connect(socket, &QSslSocket::encrypted, this, [this] { ++handshakes; });
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = received->left(end);
            received->clear();
            requests.append(head);
            socket->write(m_answer
                              ? m_answer(head)
                              : QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret"));
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
    Answer m_answer;
};

// Adds a certificate to those every new TLS socket of the process trusts, for one scope.
class TrustedForAScope
{
public:
    explicit TrustedForAScope(const QSslCertificate &certificate) : m_saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration config = m_saved;
        config.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    ~TrustedForAScope() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    TrustedForAScope(const TrustedForAScope &) = delete;
    TrustedForAScope &operator=(const TrustedForAScope &) = delete;

private:
    QSslConfiguration m_saved;
};

// Sends raw bytes and returns all that comes back until the server closes.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QByteArray all;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { all += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    EXPECT_TRUE(testutil::waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5s));
    return all + socket.readAll();
}

class Net : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = net::timeouts();
        net::timeouts().connect = 2s;
        net::timeouts().idle = 1s;
        net::timeouts().streamOpen = 400ms;
    }
    void TearDown() override { net::timeouts() = m_saved; }

    HttpServer server;
    net::Timeouts m_saved;
};

TEST_F(Net, GetTextAnswers)
{
    const QByteArray text = "Привет, мир\n";
    const HttpResponse gzipEncoded = HttpResponse::text(testutil::gzip(text)).withHeader("Content-Encoding", "gzip");
    const HttpResponse deflateEncoded = HttpResponse::text(zlibFramed(text)).withHeader("Content-Encoding", "deflate");
    const HttpResponse notGzip = HttpResponse::text("\x1f\x8b not gzip at all").withHeader("Content-Encoding", "gzip");

    // The time-outs that end a case are the call's own: the process-wide ones are far longer.
    net::timeouts().idle = 1h;
    net::timeouts().connect = 1h;
    struct Case {
        const char *name;
        HttpResponse response;
        std::chrono::milliseconds timeout;
        Expect expect;
    };
    const Case cases[] = {
        {"plain", HttpResponse::text(text), 40s, value(QString::fromUtf8(text))},
        {"created", HttpResponse::text("made", 201), 40s, value(u"made"_s)},
        {"empty", HttpResponse::text(""), 40s, value(QString())},
        {"not found", HttpResponse::error(404), 40s, netError(u"HTTP 404"_s)},
        {"server error", HttpResponse::error(500), 40s, netError(u"HTTP 500"_s)},
        {"teapot", HttpResponse::text("no", 418), 40s, netError(u"HTTP 418"_s)},
        {"redirect followed", HttpResponse::redirect("/plain"), 40s, value(QString::fromUtf8(text))},
        {"chunked", {.chunks = split(text, 3), .chunked = true}, 40s, value(QString::fromUtf8(text))},
        {"invalid utf-8",
         HttpResponse::text("a\xFF"
                            "b\xC3(c"),
         40s, value(u"a\uFFFDb\uFFFD(c"_s)},
        {"byte-order mark dropped", HttpResponse::text("\xEF\xBB\xBFx"), 40s, value(u"x"_s)},
        {"content-encoding gzip", gzipEncoded, 40s, value(QString::fromUtf8(text))},
        {"content-encoding deflate", deflateEncoded, 40s, value(QString::fromUtf8(text))},
        {"content-encoding gzip, not gzip", notGzip, 40s, platformNetError()},
        // The servers below would go on later (or never): only the call's time-out ends them.
        {"silent before the head", HttpResponse::silent(), 400ms, netError(u"timeout"_s)},
        {"silent between chunks", {.chunks = {{"a", 0ms}, {"b", 3s}}, .chunked = true}, 400ms, netError(u"timeout"_s)},
        {"silent before the first chunk", {.chunks = {{"a", 3s}}}, 400ms, netError(u"timeout"_s)},
        // Each gap is shorter than the time-out though the whole body takes longer.
        {"slow but steady",
         {.chunks = {{"1", 150ms}, {"2", 150ms}, {"3", 150ms}, {"4", 150ms}, {"5", 150ms}}, .chunked = true},
         400ms,
         value(u"12345"_s)},
    };
    server.route(u"/plain"_s, HttpResponse::text(text));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(u"/case"_s, c.response);
        // The total (four times the time-out) is not what is tested here.
        check(outcomeOf(net::getText(server.url(u"/case"_s), c.timeout, 1h)), c.expect);
    }
}

TEST_F(Net, AddressFailures)
{
    const quint16 closedPort = freedPort();
    ASSERT_NE(closedPort, 0);
    server.route(u"/to-file"_s, HttpResponse::redirect("file:///etc/hostname"));
    server.route(u"/to-ftp"_s, HttpResponse::redirect("ftp://127.0.0.1/x"));

    struct Case {
        QString url;
        Outcome::Kind kind;
    };
    const Case cases[] = {
        {u"http://127.0.0.1:%1/x"_s.arg(closedPort), Outcome::Net},
        {u"http://"_s, Outcome::Net},
        {u"http://bad host name/"_s, Outcome::Net},
        {u"just words"_s, Outcome::Net},
        // Never read local files or resources, whatever the address says.
        {u"file:///etc/hostname"_s, Outcome::BadArgument},
        {u"qrc:/anything"_s, Outcome::BadArgument},
        {u"ftp://127.0.0.1/x"_s, Outcome::BadArgument},
        // TLS with a server that speaks plain HTTP.
        {server.url(u"/x"_s).replace(u"http:"_s, u"https:"_s), Outcome::Net},
        {server.url(u"/to-file"_s), Outcome::Net},
        {server.url(u"/to-ftp"_s), Outcome::Net},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        for (const Outcome &got : {outcomeOf(net::getText(c.url)), outcomeOf(net::streamText(c.url, {}))}) {
            EXPECT_EQ(got.kind, c.kind) << got;
            EXPECT_FALSE(got.text.isEmpty());
            EXPECT_NE(got.text, u"timeout"_s);
        }
    }
}

// A request counts as in flight from its start until its objects are gone, on whatever path it
// ends, so a program about to end can let every one finish instead of leaving them behind.
TEST_F(Net, RequestsCountAsInFlightUntilTheirObjectsAreGone)
{
    const quint16 closedPort = freedPort();
    ASSERT_NE(closedPort, 0);
    server.route(u"/ok"_s, HttpResponse::text("body"));
    const int before = net::transfersInFlight();
    const QFuture<QByteArray> answered = net::getBytes(server.url(u"/ok"_s), 5s);
    const QFuture<QByteArray> refused = net::getBytes(u"http://127.0.0.1:%1/x"_s.arg(closedPort), 5s);
    const QFuture<QByteArray> local = net::getBytes(u"file:///etc/hostname"_s, 5s);
    EXPECT_EQ(net::transfersInFlight(), before + 2); // a refused address never starts one
    testutil::letRequestsEnd();
    EXPECT_EQ(net::transfersInFlight(), before);
    EXPECT_TRUE(answered.isFinished() && refused.isFinished() && local.isFinished());
    EXPECT_EQ(answered.result(), QByteArray("body"));
}

// Certificates are checked: a server whose certificate nobody vouches for gets no request.
TEST_F(Net, UntrustedCertificateRefused)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    TlsServer tls;
    const QString url = u"https://127.0.0.1:%1/"_s.arg(tls.serverPort());

    // The server itself works for a client that trusts its certificate.
    QSslSocket trusting;
    QSslConfiguration config = trusting.sslConfiguration();
    config.setCaCertificates({QSslCertificate(QByteArray(kSelfSignedCert))});
    trusting.setSslConfiguration(config);
    QByteArray page;
    QObject::connect(&trusting, &QSslSocket::encrypted, [&] { trusting.write("GET / HTTP/1.1\r\n\r\n"); });
    QObject::connect(&trusting, &QSslSocket::readyRead, [&] { page += trusting.readAll(); });
    trusting.connectToHostEncrypted(u"127.0.0.1"_s, tls.serverPort());
    ASSERT_TRUE(testutil::waitFor([&] { return page.endsWith("secret"); }, 5s)) << trusting.errorString().toStdString();

    for (const Outcome &got : {outcomeOf(net::getText(url)), outcomeOf(net::streamText(url, {}))}) {
        EXPECT_EQ(got.kind, Outcome::Net) << got;
        EXPECT_TRUE(got.text.contains(u"certificate"_s, Qt::CaseInsensitive)) << got;
    }
    EXPECT_EQ(tls.handshakes, 1);
}

namespace {

struct GeneratedCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString problem; // why there is none
};

// A fresh self-signed certificate for the name "localhost" only, made by the openssl tool.
GeneratedCertificate generateCertificate(const QString &dir)
{
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_s);
    if (openssl.isEmpty())
        return {QSslCertificate(), QSslKey(), u"the openssl tool is not installed"_s};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(openssl, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                            u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                            u"/CN=localhost"_s, u"-addext"_s, u"subjectAltName=DNS:localhost"_s, u"-keyout"_s,
                            dir + u"/key.pem"_s, u"-out"_s, dir + u"/cert.pem"_s});
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {QSslCertificate(), QSslKey(), u"openssl failed: "_s + QString::fromLocal8Bit(process.readAll())};
    QFile cert(dir + u"/cert.pem"_s);
    QFile key(dir + u"/key.pem"_s);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return {QSslCertificate(), QSslKey(), u"openssl wrote no certificate"_s};
    GeneratedCertificate g{QSslCertificate(cert.readAll()), QSslKey(key.readAll(), QSsl::Ec), {}};
    if (g.certificate.isNull() || g.key.isNull())
        g.problem = u"openssl wrote a certificate Qt cannot read"_s;
    return g;
}

} // namespace

// A certificate made just now and trusted by nobody is refused before any request; once it is
// trusted, it serves the name it was made for and no other, so the name checked is the
// address's host.
TEST_F(Net, GeneratedSelfSignedCertificate)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const GeneratedCertificate generated = generateCertificate(dir.path());
    if (!generated.problem.isEmpty())
        GTEST_SKIP() << "cannot make a certificate: " << generated.problem.toStdString();
    TlsServer tls(generated.certificate, generated.key);
    const QString byName = u"https://localhost:%1/"_s.arg(tls.serverPort());
    const QString byAddress = u"https://127.0.0.1:%1/"_s.arg(tls.serverPort());

    for (const Outcome &got : {outcomeOf(net::getText(byName)), outcomeOf(net::streamText(byName, {}))}) {
        EXPECT_EQ(got.kind, Outcome::Net) << got;
        EXPECT_TRUE(got.text.contains(u"self-signed"_s, Qt::CaseInsensitive)) << got;
    }
    EXPECT_TRUE(tls.requests.isEmpty());

    const TrustedForAScope trust(generated.certificate);
    check(outcomeOf(net::getText(byName)), value(u"secret"_s));
    ASSERT_EQ(tls.requests.size(), 1);
    EXPECT_TRUE(tls.requests.first().contains("\r\nHost: localhost:" + QByteArray::number(tls.serverPort()) + "\r\n"));
    const Outcome wrongName = outcomeOf(net::getText(byAddress));
    EXPECT_EQ(wrongName.kind, Outcome::Net) << wrongName;
    EXPECT_TRUE(wrongName.text.contains(u"host name"_s, Qt::CaseInsensitive)) << wrongName;
    EXPECT_EQ(tls.requests.size(), 1);
}

// Over TLS the body is read and framed like over plain TCP; redirects stay on https.
TEST_F(Net, HttpsAnswers)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    server.route(u"/plain"_s, HttpResponse::text("plain"));
    const QByteArray insecure = server.url(u"/plain"_s).toUtf8();
    const QSslCertificate certificate{QByteArray(kSelfSignedCert)}; // made for 127.0.0.1
    TlsServer tls(
        certificate, QSslKey(QByteArray(kSelfSignedKey), QSsl::Ec), [&](const QByteArray &head) -> QByteArray {
            const QByteArray target = head.split(' ').value(1);
            if (target == "/chunked")
                return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n";
            if (target == "/cut")
                return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n";
            if (target == "/to-page")
                return "HTTP/1.1 302 Found\r\nLocation: /chunked\r\n\r\n";
            if (target == "/to-http")
                return "HTTP/1.1 302 Found\r\nLocation: " + insecure + "\r\n\r\n";
            return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        });
    const TrustedForAScope trust(certificate);
    const struct {
        const char *path;
        Expect expect;
    } cases[] = {
        {"/chunked", value(u"abcdef"_s)},      {"/cut", netError(u"Connection closed"_s)},
        {"/to-page", value(u"abcdef"_s)},      {"/to-http", netError(u"Insecure redirect"_s)},
        {"/missing", netError(u"HTTP 404"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QString url = u"https://127.0.0.1:%1"_s.arg(tls.serverPort()) + QString::fromLatin1(c.path);
        check(outcomeOf(net::getText(url)), c.expect);
        QString streamed;
        Outcome stream = outcomeOf(net::streamText(url, [&](const QString &piece) { streamed += piece; }));
        if (stream.kind == Outcome::Value)
            stream.text = streamed;
        check(stream, c.expect);
    }
    EXPECT_EQ(server.requests().size(), 0) << "never followed from https to http";
}

#ifdef Q_OS_LINUX
// A listening socket whose accept queue is full drops further connection attempts, so the
// client's connect hangs until our own limit ends it.
TEST_F(Net, ConnectTimeOut)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const quint16 port = ntohs(addr.sin_port);

    QList<QTcpSocket *> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.append(new QTcpSocket);
        fillers.last()->connectToHost(QHostAddress::LocalHost, port);
    }
    testutil::waitFor([] { return false; }, 200ms);

    // Only the connect limit is short: the call's own time-out and total would leave the
    // attempt hanging far beyond the wait below.
    net::timeouts().connect = 300ms;
    const Outcome got = outcomeOf(net::getText(u"http://127.0.0.1:%1/"_s.arg(port), 1h), 20s);
    check(got, netError(u"timeout"_s));
    qDeleteAll(fillers);
    ::close(fd);
}
#endif

TEST_F(Net, RequestCarriesOnlyTheUserAgent)
{
    server.route(u"/h"_s, HttpResponse::text("ok"));
    ASSERT_EQ(testutil::await(net::getText(server.url(u"/h?a=1"_s))), u"ok"_s);
    ASSERT_EQ(server.requests().size(), 1);
    const testutil::HttpRequest r = server.requests().first();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, u"/h"_s);
    EXPECT_EQ(r.queryItem(u"a"_s), u"1"_s);
    EXPECT_EQ(r.header("User-Agent"), QByteArray(net::kUserAgent));
    // Accept-Encoding names what we decode ourselves.
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    EXPECT_EQ(r.header("Connection"), "close");
    QList<QByteArray> names;
    for (const auto &h : r.headers)
        names.append(h.first);
    EXPECT_EQ(names, (QList<QByteArray>{"Host", "User-Agent", "Accept-Encoding", "Connection"}));
}

// The request line carries the path (dot segments resolved) and the query, percent-encoded;
// Host names the port, and an IPv6 address in brackets.
TEST_F(Net, RequestTargetAndHost)
{
    server.handle([](const testutil::HttpRequest &) { return std::optional(HttpResponse::text("ok")); });
    const QString base = server.url();
    const struct {
        QString url;
        QByteArray target;
    } cases[] = {
        {base + u"/h?a=1&b=%2F"_s, "/h?a=1&b=%2F"},
        {base, "/"},
        {base + u"?x=1"_s, "/?x=1"},
        {base + u"/п р?q=ж"_s, "/%D0%BF%20%D1%80?q=%D0%B6"},
        {base + u"/a/./b/../c"_s, "/a/c"},
        {base + u"/a/b/.."_s, "/a/"},
        {base + u"/f#part"_s, "/f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        server.clearRequests();
        check(outcomeOf(net::getText(c.url)), value(u"ok"_s));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().target, c.target);
    }

    std::unique_ptr<HttpServer> v6;
    try {
        v6 = std::make_unique<HttpServer>(QHostAddress(QHostAddress::LocalHostIPv6));
    } catch (const std::runtime_error &e) {
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    v6->route(u"/six"_s, HttpResponse::text("six"));
    check(outcomeOf(net::getText(v6->url(u"/six"_s))), value(u"six"_s));
    ASSERT_EQ(v6->requests().size(), 1);
    EXPECT_EQ(v6->requests().first().header("Host"), "[::1]:" + QByteArray::number(v6->port()));
}

// A user and password in the address answer a Basic challenge, once; they are never sent
// unasked.
TEST_F(Net, CredentialsInTheAddress)
{
    const QByteArray expected = "Basic " + QByteArray("tv user:pä ss").toBase64();
    server.route(u"/private"_s, [&](const testutil::HttpRequest &r) {
        if (r.header("Authorization") == expected)
            return HttpResponse::text("inside");
        return HttpResponse::error(401).withHeader("WWW-Authenticate", "Bearer, Basic realm=\"tv\"");
    });
    const QString address = server.url(u"/private"_s);
    const struct {
        QString url;
        Expect expect;
        int requests;
    } cases[] = {
        {QString(address).replace(u"://"_s, u"://tv%20user:p%C3%A4%20ss@"_s), value(u"inside"_s), 2},
        {QString(address).replace(u"://"_s, u"://tv%20user:wrong@"_s), netError(u"HTTP 401"_s), 2},
        {address, netError(u"HTTP 401"_s), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        server.clearRequests();
        check(outcomeOf(net::getText(c.url)), c.expect);
        ASSERT_EQ(server.requests().size(), c.requests);
        EXPECT_FALSE(server.requests().first().hasHeader("Authorization"));
    }
}

// Answers written byte for byte: how the body is framed (length, chunks with extensions and
// trailers, or the close), what comes before the answer, and the malformed heads and chunks
// that must fail with a clear message. Answers that stay open after their end show that the end
// is read from the framing, not from the close.
TEST_F(Net, ReaderFraming)
{
    using End = HttpResponse::End;
    const auto answer = [](const QByteArray &bytes, End end = End::Finish) {
        HttpResponse r;
        r.raw = {{bytes}};
        r.end = end;
        return r;
    };
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray withEverything =
        chunkedHead
        + "5;name=value\r\nhello\r\n6 ; x=\"a;b\"\r\n world\r\n0;last\r\nX-Checksum: abc\r\nX-More: 1\r\n\r\n";
    HttpResponse byteByByte;
    for (char c : withEverything)
        byteByByte.raw.append({QByteArray(1, c), 1ms});
    byteByByte.end = End::Hang;
    QByteArray manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; manyHeaders.size() <= 64 * 1024; ++i)
        manyHeaders += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'x') + "\r\n";

    struct Case {
        const char *name;
        HttpResponse response;
        Expect expect;
    };
    const Case cases[] = {
        {"chunk extensions and trailers", answer(withEverything, End::Hang), value(u"hello world"_s)},
        {"the same, a byte at a time", byteByByte, value(u"hello world"_s)},
        {"upper-case hex sizes", answer(chunkedHead + "A\r\n0123456789\r\n0\r\n\r\n", End::Hang),
         value(u"0123456789"_s)},
        {"line ends without CR", answer("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n", End::Hang),
         value(u"abc"_s)},
        {"names and values in any case; chunks win over a length",
         answer("HTTP/1.1 200 OK\r\ntRANSFER-eNCODING: Chunked\r\ncontent-LENGTH: 99\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
                End::Hang),
         value(u"abc"_s)},
        {"interim answers before the answer",
         answer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                End::Hang),
         value(u"ok"_s)},
        {"204 has no body", answer("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", End::Hang), value({})},
        {"304 has no body", answer("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", End::Hang), value({})},
        {"length 0", answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", End::Hang), value({})},
        {"length repeated, the same", answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc"),
         value(u"abc"_s)},
        {"bytes beyond the length are not the body", answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"),
         value(u"abc"_s)},
        {"neither length nor chunks: ends at the close", answer("HTTP/1.0 200 OK\r\n\r\nto the end"),
         value(u"to the end"_s)},
        {"closed after the last chunk, trailers unfinished", answer(chunkedHead + "3\r\nabc\r\n0\r\n", End::Close),
         value(u"abc"_s)},
        {"closed inside a chunk's line end", answer(chunkedHead + "3\r\nabc\r", End::Close),
         netError(u"Connection closed"_s)},
        {"closed inside a chunk-size line", answer(chunkedHead + "3\r\nabc\r\n1", End::Close),
         netError(u"Connection closed"_s)},
        {"closed inside the head", answer("HTTP/1.1 200 OK\r\nContent-Le", End::Close),
         netError(u"Connection closed"_s)},
        {"closed before any answer", answer("", End::Close), netError(u"Connection closed"_s)},
        {"malformed chunk size", answer(chunkedHead + "3\r\nabc\r\nzz\r\nmore", End::Hang),
         netError(u"Invalid chunk size line \"zz\""_s)},
        {"empty chunk size", answer(chunkedHead + ";ext\r\n", End::Hang),
         netError(u"Invalid chunk size line \";ext\""_s)},
        {"chunk size beyond 15 digits", answer(chunkedHead + "1000000000000000\r\n", End::Hang),
         netError(u"Invalid chunk size line \"1000000000000000\""_s)},
        {"chunk longer than its size", answer(chunkedHead + "3\r\nabcd\r\n0\r\n\r\n", End::Hang),
         netError(u"Invalid chunk: no line end after its data"_s)},
        {"chunk-size line without end", answer(chunkedHead + "1;" + QByteArray(20'000, 'x'), End::Hang),
         netError(u"Chunk size line too long"_s)},
        {"head too large", answer(manyHeaders, End::Hang), netError(u"Response head too large"_s)},
        {"one header line too large", answer("HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(70'000, 'b'), End::Hang),
         netError(u"Response head too large"_s)},
        {"not HTTP", answer("SSH-2.0-OpenSSH_9.2\r\n\r\n", End::Hang),
         netError(u"Invalid response status line \"SSH-2.0-OpenSSH_9.2\""_s)},
        {"lengths that disagree", answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"),
         netError(u"Invalid Content-Length \"3, 4\""_s)},
        {"a transfer coding we cannot undo", answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"),
         netError(u"Unsupported transfer encoding \"gzip, chunked\""_s)},
    };
    // The head that comes a byte at a time must not race the fixture's short open limit on a
    // loaded machine; every case here has a head, and the ends are what is tested.
    net::timeouts().streamOpen = 10s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(u"/raw"_s, c.response);
        const QString url = server.url(u"/raw"_s);
        // A short time-out: an end that is not recognised shows as "timeout", not as a hang.
        check(outcomeOf(net::getText(url, 2s)), c.expect);
        QString streamed;
        Outcome stream = outcomeOf(net::streamText(url, [&](const QString &piece) { streamed += piece; }));
        if (stream.kind == Outcome::Value)
            stream.text = streamed;
        check(stream, c.expect);
    }
}

// Redirects: followed with any of the five codes and any form of Location, up to 10 in a row;
// a redirect without a Location is the answer itself.
TEST_F(Net, Redirects)
{
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    server.handle([](const testutil::HttpRequest &r) -> std::optional<HttpResponse> {
        if (!r.path.startsWith(u"/hop/"_s))
            return std::nullopt;
        const int n = r.path.mid(5).toInt();
        if (n == 0)
            return HttpResponse::text("arrived");
        return HttpResponse::redirect("/hop/" + QByteArray::number(n - 1));
    });
    server.route(u"/loop"_s, HttpResponse::redirect("/loop"));
    server.route(u"/dir/page"_s, HttpResponse::text("page"));
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(server.port());
    HttpResponse bare;
    bare.status = 302;
    bare.body = "moved, but not where";

    struct Case {
        const char *name;
        HttpResponse response;
        Expect expect;
        int requests; // in all, the first included
    };
    const Case cases[] = {
        {"301", HttpResponse::redirect("/dir/page", 301), value(u"page"_s), 2},
        {"302", HttpResponse::redirect("/dir/page", 302), value(u"page"_s), 2},
        {"303", HttpResponse::redirect("/dir/page", 303), value(u"page"_s), 2},
        {"307", HttpResponse::redirect("/dir/page", 307), value(u"page"_s), 2},
        {"308", HttpResponse::redirect("/dir/page", 308), value(u"page"_s), 2},
        {"relative to the path", HttpResponse::redirect("dir/page"), value(u"page"_s), 2},
        {"with dot segments", HttpResponse::redirect("./dir/../dir/page"), value(u"page"_s), 2},
        {"without the scheme", HttpResponse::redirect("//" + authority + "/dir/page"), value(u"page"_s), 2},
        {"absolute", HttpResponse::redirect("http://" + authority + "/dir/page"), value(u"page"_s), 2},
        {"ten in a row", HttpResponse::redirect("/hop/9"), value(u"arrived"_s), 11},
        {"eleven in a row", HttpResponse::redirect("/hop/10"), netError(u"Too many redirects"_s), 11},
        {"a loop", HttpResponse::redirect("/loop"), netError(u"Too many redirects"_s), 11},
        {"to another scheme", HttpResponse::redirect("ftp://127.0.0.1/x"),
         netError(u"Redirect to an unsupported scheme \"ftp\""_s), 1},
        {"without a Location", bare, value(u"moved, but not where"_s), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(u"/start"_s, c.response);
        for (const bool streamed : {false, true}) {
            server.clearRequests();
            QString text;
            Outcome got =
                streamed
                    ? outcomeOf(net::streamText(server.url(u"/start"_s), [&](const QString &piece) { text += piece; }))
                    : outcomeOf(net::getText(server.url(u"/start"_s)));
            if (streamed && got.kind == Outcome::Value)
                got.text = text;
            check(got, c.expect);
            EXPECT_EQ(server.requests().size(), c.requests) << (streamed ? "streamText" : "getText");
        }
    }
}

// The client drops its connection when the call ends, even where the server would keep it.
TEST_F(Net, ConnectionClosedAtTheEnd)
{
    HttpResponse keepAlive = HttpResponse::text("done").withHeader("Connection", "keep-alive");
    keepAlive.end = HttpResponse::End::Hang;
    server.route(u"/keep"_s, keepAlive);
    server.route(u"/forever"_s, HttpResponse::generated(1LL << 40, true));

    EXPECT_EQ(testutil::await(net::getText(server.url(u"/keep"_s))), u"done"_s);
    EXPECT_TRUE(testutil::waitFor([&] { return server.openConnections() == 0; }, 3s));

    check(outcomeOf(
              net::streamText(server.url(u"/forever"_s), [](const QString &) { throw std::runtime_error("enough"); })),
          {Outcome::Other, u"enough"_s});
    EXPECT_TRUE(testutil::waitFor([&] { return server.openConnections() == 0; }, 3s));
    EXPECT_EQ(server.requests().size(), 2);
}

// A 100 MB body keeps only the first 64 MiB and the piece that crossed the line, and the rest is
// never read. The cap counts decoded bytes, so it also bounds a small compressed body that
// inflates beyond it.
TEST_F(Net, BodyCappedAt64MiB)
{
    constexpr qint64 size = 100'000'000;
    const auto letters = [](qint64, qint64 n) { return QByteArray(n, 'A'); };
    struct Case {
        const char *name;
        HttpResponse response;
        std::function<QByteArray(qint64 offset, qint64 n)> content;
    };
    const Case cases[] = {
        {"with length", HttpResponse::generated(size), testutil::patternBytes},
        {"chunked", HttpResponse::generated(size, true), testutil::patternBytes},
        {"gzip-encoded, one letter",
         HttpResponse::text(testutil::gzip(QByteArray(size, 'A'), 9)).withHeader("Content-Encoding", "gzip"), letters},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(u"/big"_s, c.response);
        QElapsedTimer clock;
        clock.start();
        const QByteArray body = testutil::await(net::getBytes(server.url(u"/big"_s), 40s));
        EXPECT_GT(body.size(), net::kMaxBody);
        EXPECT_LT(body.size(), net::kMaxBody + 2 * 1024 * 1024);
        EXPECT_EQ(body.left(4096), c.content(0, 4096));
        EXPECT_EQ(body.right(4096), c.content(body.size() - 4096, 4096));
        EXPECT_TRUE(testutil::waitFor([&] { return server.openConnections() == 0; }, 5s));
        std::cout << "  64 MiB capped read (" << c.name << ") took " << clock.elapsed() << " ms\n";
    }
}

// A body that ends before what its head announced is a failure, never a shorter success: cut
// before its Content-Length (which counts the compressed bytes of an encoded body), or chunked
// without its last chunk. A body that announces no length ends when the connection closes.
TEST_F(Net, CutBodiesFail)
{
    QByteArray text;
    for (int i = 0; text.size() < 200'000; ++i)
        text += "#EXTINF:-1,Канал " + QByteArray::number(i) + "\nhttp://127.0.0.1/s/" + QByteArray::number(i) + "\n";
    const QByteArray packed = testutil::gzip(text);
    const auto gzipEncoded = [](HttpResponse r) { return r.withHeader("Content-Encoding", "gzip"); };
    const auto withLength = [](const QByteArray &body, HttpResponse::End end) {
        HttpResponse r = HttpResponse::text(body.left(body.size() / 2));
        r.contentLength = body.size();
        r.end = end;
        return r;
    };
    const auto chunked = [](const QByteArray &body, qsizetype upTo, HttpResponse::End end) {
        HttpResponse r;
        r.chunks = split(body.left(upTo), 8192);
        r.chunked = true;
        r.end = end;
        return r;
    };
    const auto chunkedCut = [&](const QByteArray &body, qsizetype upTo, HttpResponse::End end) {
        HttpResponse r = chunked(body, upTo, end);
        // The end comes after a pause, apart from the last bytes.
        r.chunks.append({QByteArray(), 30ms});
        return r;
    };
    const auto noLength = [](const QByteArray &body) {
        HttpResponse r;
        r.producer = [body, sent = false]() mutable -> std::optional<HttpChunk> {
            if (std::exchange(sent, true))
                return std::nullopt;
            return HttpChunk{body};
        };
        return r;
    };
    using End = HttpResponse::End;
    struct Case {
        const char *name;
        std::function<HttpResponse()> response;
        bool complete;
        int runs = 10;
    };
    // A close that arrives together with the last bytes of an unfinished chunked body is the
    // timing in which a client can take the close for the end; those cases run many times.
    constexpr int kManyRuns = 200;
    const Case cases[] = {
        {"clean end, with length", [&] { return HttpResponse::text(text); }, true},
        {"clean end, chunked", [&] { return chunked(text, text.size(), End::Finish); }, true},
        {"clean end, gzip-encoded", [&] { return gzipEncoded(HttpResponse::text(packed)); }, true},
        {"clean end, chunked gzip-encoded", [&] { return gzipEncoded(chunked(packed, packed.size(), End::Finish)); },
         true},
        {"end without a length", [&] { return noLength(text); }, true},
        {"end without a length, gzip-encoded", [&] { return gzipEncoded(noLength(packed)); }, true},
        {"reset before the length", [&] { return withLength(text, End::Reset); }, false},
        {"reset before the length, gzip-encoded", [&] { return gzipEncoded(withLength(packed, End::Reset)); }, false},
        {"closed before the length", [&] { return withLength(text, End::Close); }, false},
        {"closed before the length, gzip-encoded", [&] { return gzipEncoded(withLength(packed, End::Close)); }, false},
        {"chunked, closed without the last chunk", [&] { return chunkedCut(text, text.size() / 2, End::Close); },
         false},
        {"chunked, reset without the last chunk", [&] { return chunkedCut(text, text.size() / 2, End::Reset); }, false},
        {"chunked, closed with the last bytes, no last chunk",
         [&] { return chunked(text, text.size() / 2, End::Close); }, false, kManyRuns},
        {"chunked, reset with the last bytes, no last chunk",
         [&] { return chunked(text, text.size() / 2, End::Reset); }, false, kManyRuns},
        {"chunked, whole body closed without the last chunk", [&] { return chunked(text, text.size(), End::Close); },
         false, kManyRuns},
        {"chunked, one short chunk closed without the last chunk", [&] { return chunked(text, 3000, End::Close); },
         false, kManyRuns},
        // The compressed stream is unfinished, which shows whatever the framing says.
        {"chunked gzip-encoded, closed without the last chunk",
         [&] { return gzipEncoded(chunked(packed, packed.size() / 2, End::Close)); }, false},
        // All of the compressed stream but not the chunk that ends the body.
        {"chunked gzip-encoded, closed before the last chunk",
         [&] { return gzipEncoded(chunkedCut(packed, packed.size(), End::Close)); }, false},
    };
    // A cut taken for a complete body may show only now and then (a close racing with the last
    // read), so each case runs several times.
    int calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(u"/cut"_s, [&c](const testutil::HttpRequest &) { return c.response(); });
        const QString url = server.url(u"/cut"_s);
        for (int run = 0; run < c.runs; ++run) {
            calls += 2;
            const Outcome whole = outcomeOf(net::getText(url));
            QString streamed;
            const Outcome stream = outcomeOf(net::streamText(url, [&](const QString &piece) { streamed += piece; }));
            for (const Outcome &o : {whole, stream}) {
                if (c.complete) {
                    ASSERT_EQ(o.kind, Outcome::Value) << o;
                } else {
                    ASSERT_EQ(o.kind, Outcome::Net) << o << " (run " << run << ")";
                    EXPECT_EQ(o.text, u"Connection closed"_s);
                }
            }
            if (c.complete) {
                EXPECT_TRUE(whole.text == QString::fromUtf8(text)) << whole.text.size();
                EXPECT_TRUE(streamed == QString::fromUtf8(text)) << streamed.size();
            } else {
                // What came before the cut was delivered, and nothing else.
                EXPECT_TRUE(QString::fromUtf8(text).startsWith(streamed)) << streamed.size();
            }
        }
    }
    EXPECT_EQ(server.count(u"/cut"_s), calls) << "one request per call, never a retry";
}

// A server that keeps sending a little at a time is never silent long enough for the idle
// time-out; the total limit ends the call all the same, and drops the connection.
TEST_F(Net, TotalLimitEndsADripFeed)
{
    net::timeouts().idle = 1h;
    net::timeouts().streamTotal = 300ms;
    server.route(u"/drip"_s, [](const testutil::HttpRequest &) {
        HttpResponse r;
        r.chunked = true;
        r.producer = [] { return std::optional<HttpChunk>(HttpChunk{"#\n", 20ms}); };
        return r;
    });
    const QString url = server.url(u"/drip"_s);
    int pieces = 0;
    struct Case {
        const char *name;
        std::function<Outcome()> call;
    };
    const Case cases[] = {
        {"getBytes", [&] { return outcomeOf(net::getBytes(url, 1h, 300ms)); }},
        {"getText", [&] { return outcomeOf(net::getText(url, 1h, 300ms)); }},
        {"getJson", [&] { return outcomeOf(net::getJson(url, 1h, 300ms)); }},
        // No total given: four times the time-out, which the drip never trips by itself.
        {"getText, total from its time-out", [&] { return outcomeOf(net::getText(url, 250ms)); }},
        {"streamText", [&] { return outcomeOf(net::streamText(url, [&](const QString &) { ++pieces; })); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        check(c.call(), netError(u"timeout"_s));
        EXPECT_TRUE(testutil::waitFor([&] { return server.openConnections() == 0; }, 5s));
    }
    EXPECT_GT(pieces, 0) << "the stream delivered what came before its end";
    EXPECT_EQ(server.count(u"/drip"_s), int(std::size(cases)));
}

namespace {

// About 12 MiB of `line` with its %1 counting up: text that gzip packs about 50:1.
QByteArray repetitive(const QString &line)
{
    QByteArray out;
    for (int i = 0; out.size() < 12 * 1024 * 1024; ++i)
        out += line.arg(i).toUtf8();
    return out;
}

} // namespace

// Encoded bodies of over 10 MiB that compress better than 40:1, as real guides do (Qt's own
// decoder refused them). The caps that bound memory are ours: 64 MiB for whole bodies, and the queue
// of a stream, which holds compressed bytes and decodes them as they are taken.
TEST_F(Net, LargeWellCompressedBodies)
{
    const QByteArray playlist = repetitive(
        u"#EXTINF:-1 group-title=\"Новини\",Канал новин України — прямий ефір (1080p)\nhttp://127.0.0.1/live/%1/index.m3u8\n"_s);
    const QByteArray guide =
        repetitive(u"<programme start=\"20240101000000 +0200\" channel=\"ch%1.ua\"><title>Новини — випуск</title>"
                   "<desc>Опис передачі. </desc></programme>\n"_s);
    for (const auto &[path, body] : {std::pair{u"/playlist"_s, playlist}, std::pair{u"/guide"_s, guide}}) {
        const QByteArray packed = testutil::gzip(body);
        const double ratio = double(body.size()) / double(packed.size());
        std::cout << "  " << path.toStdString() << ": " << body.size() << " bytes packed " << ratio << ":1\n";
        ASSERT_GT(body.size(), 10 * 1024 * 1024);
        ASSERT_GT(ratio, 40.0);
        server.route(path, HttpResponse::text(packed).withHeader("Content-Encoding", "gzip"));
    }

    const QString text = testutil::await(net::getText(server.url(u"/playlist"_s)));
    EXPECT_EQ(text.size(), QString::fromUtf8(playlist).size());
    EXPECT_TRUE(text == QString::fromUtf8(playlist));

    QString streamed;
    int pieces = 0;
    testutil::await(net::streamText(server.url(u"/guide"_s), [&](const QString &piece) {
        streamed += piece;
        ++pieces;
    }));
    EXPECT_EQ(streamed.size(), QString::fromUtf8(guide).size());
    EXPECT_TRUE(streamed == QString::fromUtf8(guide));
    EXPECT_GT(pieces, 100) << "decoded piece by piece";
}

TEST_F(Net, StreamTextKeepsMemoryFlat)
{
    constexpr qint64 size = 100'000'000;
    server.route(u"/epg"_s, HttpResponse::generated(size));
    const qint64 before = residentBytes();
    qint64 peak = before;
    qint64 chars = 0;
    int pieces = 0;
    qsizetype largest = 0;
    bool contentOk = true;
    auto f = net::streamText(server.url(u"/epg"_s), [&](const QString &piece) {
        if (pieces++ % 16 == 0)
            peak = std::max(peak, residentBytes());
        // A consumer slower than the network: what it has not taken yet must not pile up.
        if (pieces % 4 == 0)
            QThread::msleep(1);
        largest = std::max(largest, piece.size());
        if (piece.size() > 0 && chars < 1'000'000)
            contentOk = contentOk && piece == QString::fromLatin1(testutil::patternBytes(chars, piece.size()));
        chars += piece.size();
    });
    testutil::await(f, 60s);
    EXPECT_EQ(chars, size);
    EXPECT_TRUE(contentOk);
    EXPECT_GT(pieces, 50);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing here; the
    // Release run holds the bound.
#else
    EXPECT_LT(peak - before, 48LL * 1024 * 1024) << "resident memory grew by " << (peak - before) / 1024 << " KiB";
#endif
    EXPECT_LE(largest, 2 * 1024 * 1024);
    std::cout << "  resident memory grew by at most " << (peak - before) / 1024
              << " KiB over a 100 MB stream; largest piece " << largest << " characters\n";
}

TEST_F(Net, StreamText)
{
    const QString text = sampleText();
    const QByteArray utf8 = text.toUtf8();
    const QByteArray once = testutil::gzip(utf8);
    const QByteArray twice = testutil::gzip(once);
    // A .gz file served with a content encoding: the declared level is undone, then the sniffed one.
    const HttpResponse declared = HttpResponse::text(twice).withHeader("Content-Encoding", "gzip");
    HttpResponse stalled;
    stalled.chunks = {{utf8.left(100), 0ms}, {utf8.mid(100), 3s}};

    struct Case {
        const char *name;
        HttpResponse response;
        Expect expect;
    };
    const Case cases[] = {
        {"plain", HttpResponse::text(utf8), value(text)},
        {"gzip as plain bytes", HttpResponse::text(once, 200, "application/gzip"), value(text)},
        {"gzip twice", HttpResponse::text(twice, 200, "application/octet-stream"), value(text)},
        {"gzip twice, one byte per chunk", {.chunks = split(twice, 1), .chunked = true}, value(text)},
        {"gzip twice, one level declared", declared, value(text)},
        {"utf-8 split across chunks",
         {.chunks = split(utf8.left(3001), 7), .chunked = true},
         value(QString::fromUtf8(utf8.left(3001)))},
        {"empty", HttpResponse::text(""), value(QString())},
        {"one byte", HttpResponse::text("\x1F"), value(u"\u001F"_s)},
        {"two bytes not gzip", HttpResponse::text("\x1F\x8C"), value(u"\u001F\uFFFD"_s)},
        {"not found", HttpResponse::error(404), netError(u"HTTP 404"_s)},
        {"silent before the head", HttpResponse::silent(), netError(u"timeout"_s)},
        {"stalled body", stalled, netError(u"timeout"_s)},
        {"corrupt gzip", HttpResponse::text(once.left(20) + QByteArray(200, 'x')), platformNetError()},
        {"truncated gzip", HttpResponse::text(once.left(once.size() / 2)), platformNetError()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(u"/s"_s, c.response);
        QString got;
        int pieces = 0;
        Outcome o = outcomeOf(net::streamText(server.url(u"/s"_s), [&](const QString &piece) {
            EXPECT_FALSE(piece.isEmpty());
            got += piece;
            ++pieces;
        }));
        if (o.kind == Outcome::Value)
            o.text = got;
        check(o, c.expect);
    }
}

namespace {

// Streams on a worker thread with its own event loop, as the guide refresh does, while this
// thread keeps serving; returns the failure text, empty on success.
QString streamOnWorker(const QString &url, const std::function<void(const QString &)> &onText,
                       std::shared_ptr<net::StreamStats> stats = {}, QThread **ranOn = nullptr)
{
    std::atomic<bool> done = false;
    QString failure;
    QThread *worker = QThread::create([&] {
        if (ranOn)
            *ranOn = QThread::currentThread();
        QEventLoop loop;
        auto f = net::streamText(url, onText, stats);
        f.then(&loop, [&] { loop.quit(); }).onFailed(&loop, [&](const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            loop.quit();
        });
        loop.exec();
        done = true;
    });
    worker->start();
    EXPECT_TRUE(testutil::waitFor([&] { return done.load(); }, 120s));
    worker->wait();
    delete worker;
    return failure;
}

} // namespace

// The programme guide streams from a worker thread that runs its own event loop.
TEST_F(Net, StreamTextFromAWorkerThread)
{
    const QString text = sampleText();
    server.route(u"/g"_s, HttpResponse::text(testutil::gzip(text.toUtf8())));

    QString got;
    QThread *worker = nullptr;
    std::atomic<bool> wrongThread = false;
    const QString failure = streamOnWorker(
        server.url(u"/g"_s),
        [&](const QString &piece) {
            if (QThread::currentThread() != worker)
                wrongThread = true;
            got += piece;
        },
        {}, &worker);
    EXPECT_EQ(failure, QString());
    EXPECT_FALSE(wrongThread);
    EXPECT_EQ(got, text);
}

// A consumer slower than the network holds the download back: what waits for it never exceeds
// the queue's bound, and the reader really had to stop (the bound was reached), yet every byte
// arrives in order.
TEST_F(Net, StreamTextHoldsBackForASlowConsumer)
{
    constexpr qint64 size = 200'000'000;
    server.route(u"/epg"_s, HttpResponse::generated(size));
    auto stats = std::make_shared<net::StreamStats>();
    qint64 chars = 0;
    int pieces = 0;
    bool contentOk = true;
    const QString failure = streamOnWorker(
        server.url(u"/epg"_s),
        [&](const QString &piece) {
            if (++pieces % 2 == 0)
                QThread::msleep(1);
            if (chars < 1'000'000)
                contentOk = contentOk && piece == QString::fromLatin1(testutil::patternBytes(chars, piece.size()));
            chars += piece.size();
        },
        stats);
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(chars, size);
    EXPECT_TRUE(contentOk);
    EXPECT_EQ(stats->received.load(), size);
    EXPECT_EQ(stats->queued.load(), 0);
    EXPECT_LE(stats->maxQueued.load(), net::kStreamQueue);
    EXPECT_EQ(stats->maxQueued.load(), net::kStreamQueue);
    EXPECT_GE(stats->pauses.load(), 1);
    std::cout << "  200 MB to a slow consumer: at most " << stats->maxQueued.load() / 1024
              << " KiB waiting, reader stopped " << stats->pauses.load() << " times\n";
}

// Time the consumer spends on a piece is not silence of the network: pauses of the consumer
// longer than the idle time-out (1 s here) do not cut a body that keeps coming, whether the
// queue filled meanwhile (a fast body) or data kept trickling in behind the pause (a paced one).
TEST_F(Net, StreamTextConsumerPausesAreNotIdleness)
{
    QList<HttpChunk> paced;
    for (int i = 0; i < 30; ++i)
        paced.append({testutil::patternBytes(i * 65536LL, 65536), 100ms});
    struct Case {
        const char *name;
        HttpResponse response;
        qint64 size;
    };
    const Case cases[] = {
        {"fast, chunked", HttpResponse::generated(16'000'000, true), 16'000'000},
        {"paced", {.chunks = paced, .chunked = true}, 30 * 65536},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 size = c.size;
        server.route(u"/slow"_s, c.response);
        auto stats = std::make_shared<net::StreamStats>();
        qint64 chars = 0;
        int pieces = 0;
        const QString failure = streamOnWorker(
            server.url(u"/slow"_s),
            [&](const QString &piece) {
                ++pieces;
                if (pieces == 2 || pieces == 12)
                    QThread::msleep(1500);
                chars += piece.size();
            },
            stats);
        EXPECT_EQ(failure, QString());
        EXPECT_EQ(chars, size);
        EXPECT_LE(stats->maxQueued.load(), net::kStreamQueue);
    }
}

TEST_F(Net, GetJson)
{
    struct Case {
        const char *name;
        HttpResponse response;
        Outcome::Kind kind;
        QString text;
    };
    const Case cases[] = {
        {"object", HttpResponse::json(R"({"b":1,"a":["х"]})"), Outcome::Value, uR"({"b":1,"a":["х"]})"_s},
        {"html", HttpResponse::text("<html>busy</html>", 200, "text/html"), Outcome::Parse, {}},
        {"empty", HttpResponse::json(""), Outcome::Parse, {}},
        {"not found", HttpResponse::json("{}", 404), Outcome::Net, u"HTTP 404"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(u"/j"_s, c.response);
        const Outcome got = outcomeOf(net::getJson(server.url(u"/j"_s)));
        ASSERT_EQ(got.kind, c.kind) << got;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(got.text, c.text);
        }
    }
}

TEST(Ungzip, EverySplitOfSmallInputs)
{
    const QByteArray text = "Привет, мир! 0123456789 hello hello hello";
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray output;
    };
    const Case cases[] = {
        {"plain", text, text},
        {"once", testutil::gzip(text), text},
        {"twice", testutil::gzip(testutil::gzip(text)), text},
        {"gzip of an empty text", testutil::gzip(""), ""},
        {"two members", testutil::gzip("ab") + testutil::gzip("cd"), "abcd"},
        {"trailing byte after the member", testutil::gzip(text) + "\n", text},
        {"signature alone in a plain text",
         "\x1F"
         "abc",
         "\x1F"
         "abc"},
        {"one byte", "\x1F", "\x1F"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(net::ungzip(c.input), c.output);
        for (qsizetype cut = 0; cut <= c.input.size(); ++cut) {
            for (qsizetype cut2 = cut; cut2 <= std::min(c.input.size(), cut + 3); ++cut2) {
                QByteArray out;
                net::Ungzip decoder([&out](const QByteArray &piece) { out += piece; });
                decoder.push(c.input.left(cut));
                decoder.push(c.input.mid(cut, cut2 - cut));
                decoder.push(c.input.mid(cut2));
                decoder.finish();
                ASSERT_EQ(out, c.output) << "cut at " << cut << " and " << cut2;
            }
        }
    }
}

TEST(Ungzip, CorruptInputFailsWithNetError)
{
    const QByteArray good = testutil::gzip(QByteArray(5000, 'z') + "tail");
    QByteArray flipped = good;
    flipped[flipped.size() - 6] = char(flipped[flipped.size() - 6] ^ 0x55); // the length/CRC trailer
    QByteArray badBlock = good;
    badBlock[10] = char(0xFF); // an invalid block type right after the header

    QByteArray nested = "x";
    for (int i = 0; i < 12; ++i)
        nested = testutil::gzip(nested);

    const struct {
        const char *name;
        QByteArray input;
    } cases[] = {
        {"signature only", "\x1F\x8B"},
        {"bad header", "\x1F\x8B\x09\x00garbage"},
        {"truncated", good.left(good.size() - 8)},
        {"bad trailer", flipped},
        {"bad block", badBlock},
        {"nested too deeply", nested},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            net::ungzip(c.input);
            ADD_FAILURE() << "no error";
        } catch (const net::NetError &e) {
            EXPECT_TRUE(e.message().startsWith(u"gzip: "_s)) << e.message().toStdString();
        }
    }
}

// Many overlapping calls, each with its own client, against one server (as the liveness check
// and the news feeds do).
TEST(FakeServer, ManyParallelClients)
{
    HttpServer server;
    server.handle([](const testutil::HttpRequest &r) -> std::optional<HttpResponse> {
        if (!r.path.startsWith(u"/n/"_s))
            return std::nullopt;
        HttpResponse answer = HttpResponse::text(r.path.mid(3).toUtf8());
        answer.headDelay = 5ms;
        return answer;
    });
    QList<QFuture<QString>> calls;
    for (int i = 0; i < 200; ++i)
        calls.append(net::getText(server.url(u"/n/%1"_s.arg(i)), 10s));
    for (int i = 0; i < calls.size(); ++i)
        EXPECT_EQ(testutil::await(calls[i]), QString::number(i));
    EXPECT_EQ(server.requests().size(), 200);
    EXPECT_EQ(outcomeOf(net::getText(server.url(u"/elsewhere"_s))).text, u"HTTP 404"_s);
    EXPECT_TRUE(testutil::waitFor([&] { return server.openConnections() == 0; }, 3s));
}

TEST(FakeServer, HeadRequestGetsNoBody)
{
    HttpServer server;
    server.route(u"/t"_s, HttpResponse::text("twelve bytes"));
    EXPECT_EQ(exchange(server.port(), "HEAD /t HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 12\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(server.requests().value(0).method, "HEAD");
}

// The radio tests rely on the fake server's stream framing, so it is pinned here.
TEST(FakeServer, RadioMetadataOnlyWhenAsked)
{
    HttpServer server;
    testutil::IcyStream icy;
    icy.metaInt = 100;
    icy.titles = {u"Один"_s, u"Two"_s};
    icy.audioBytes = 350;
    icy.pace = 1ms;
    server.route(u"/radio"_s, HttpResponse::radio(icy));

    auto fetch = [&](bool withMeta) {
        return exchange(server.port(), "GET /radio HTTP/1.1\r\nHost: x\r\n"
                                           + QByteArray(withMeta ? "Icy-MetaData: 1\r\n" : "") + "\r\n");
    };

    const QByteArray plain = fetch(false);
    const qsizetype plainHead = plain.indexOf("\r\n\r\n") + 4;
    EXPECT_FALSE(plain.left(plainHead).contains("icy-metaint"));
    EXPECT_EQ(plain.mid(plainHead), testutil::patternBytes(0, 350));

    const QByteArray meta = fetch(true);
    const qsizetype head = meta.indexOf("\r\n\r\n") + 4;
    EXPECT_TRUE(meta.left(head).contains("icy-metaint: 100\r\n"));
    QByteArray body = meta.mid(head);
    QByteArray audio;
    QStringList titles;
    while (!body.isEmpty()) {
        audio += body.left(100);
        body.remove(0, 100);
        if (body.isEmpty())
            break;
        const int length = static_cast<unsigned char>(body[0]) * 16;
        titles.append(QString::fromUtf8(body.mid(1, length)).remove(QChar(0)));
        body.remove(0, 1 + length);
    }
    EXPECT_EQ(audio, testutil::patternBytes(0, 350));
    EXPECT_EQ(titles, (QStringList{u"StreamTitle='Один';"_s, u"StreamTitle='Two';"_s, u"StreamTitle='Один';"_s}));
}

} // namespace
