#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include "state/app_state.h"
#include "core/epg.h"
#include "core/net.h"
#include "core/store.h"
#include "support/qt_print.h"
#include "support/http_server.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

constexpr qint64 kNow = 1'800'000'000;
constexpr qint64 kHour = 3600;

QString xt(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(u"yyyyMMddHHmmss") + u" +0000"_s;
}

QByteArray guideFor(const QString &title, int extra = 0)
{
    QString s = u"<tv><channel id=\"a\"><display-name>A</display-name></channel>"_s;
    s += u"<programme start=\"%1\" stop=\"%2\" channel=\"a\"><title>%3</title></programme>"_s.arg(
        xt(kNow - 60), xt(kNow + 1800), title);
    // Bulk outside the window: work for the parser, nothing for the guide.
    const QString old =
        u"<programme start=\"%1\" stop=\"%2\" channel=\"a\"><title>old</title><desc>%3</desc></programme>\n"_s.arg(
            xt(kNow - 30 * 86400), xt(kNow - 30 * 86400 + 1800), QString(200, u'д'));
    for (int i = 0; i < extra; ++i)
        s += old;
    return (s + u"</tv>"_s).toUtf8();
}

struct TestState : AppState {
    using AppState::AppState;
    using AppState::epgStart;
    using AppState::m_channels;
};

class EpgState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.route(u"/g.xml"_s, [this](const testutil::HttpRequest &) {
            HttpResponse r = m_fail ? HttpResponse::error(404) : HttpResponse::text(guideFor(m_title, m_extra));
            r.headDelay = m_delay;
            return r;
        });
        epgEnv() = EpgEnv();
        epgEnv().defaultSources = {m_server.url(u"/g.xml"_s)};
        m_seen.clear();
        m_state.reset();
        m_store.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<Store>(m_dir->path());
        m_store->load();
        AppState::Deps timing;
        m_now = kNow;
        timing.nowSecs = [this] { return m_now; };
        m_state = std::make_unique<TestState>(m_store.get(), timing);
        Channel a;
        a.name = u"A"_s;
        a.urls = {u"http://a"_s};
        a.tvgId = u"a"_s;
        m_state->m_channels = {a};
        QObject::connect(m_state.get(), &AppState::changed, [this] { m_seen << currentTitle(); });
    }
    void TearDown() override { epgEnv() = EpgEnv(); }

    QString currentTitle() const
    {
        const QList<Prog> list = m_state->epg().value(u"A"_s);
        return list.isEmpty() ? u"-"_s : list.first().title;
    }
    void cache(const QByteArray &text, std::optional<qint64> time)
    {
        writeFileAtomic(m_dir->filePath(u"epg.json"_s), text);
        if (time)
            m_store->set(u"epg_time"_s, *time);
    }
    QByteArray cacheFile() const
    {
        QFile f(m_dir->filePath(u"epg.json"_s));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray cached(const QString &title)
    {
        Guide g;
        g.insert(u"A"_s, {{kNow - 60, kNow + 1800, title, {}}});
        return epgToJson(g).toUtf8();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    HttpServer m_server;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<TestState> m_state;
    QStringList m_seen;
    QString m_title = u"fresh"_s;
    bool m_fail = false;
    int m_extra = 0;
    std::chrono::milliseconds m_delay{0};
    qint64 m_now = kNow;
};

// A body that breaks off by a reset after `sent`.
HttpResponse cutAfter(const QByteArray &sent)
{
    HttpResponse r;
    r.chunks = {{sent, 0ms}, {"<programme start=\"", 50ms}};
    r.contentLength = sent.size() + 5000;
    r.end = HttpResponse::End::Reset;
    return r;
}

} // namespace

// The cache is shown first, then the fresh guide replaces it and is cached with its time.
TEST_F(EpgState, CachedThenFresh)
{
    cache(cached(u"cached"_s), kNow - 13 * kHour);
    testutil::await(m_state->epgStart(), 30s);
    EXPECT_EQ(m_seen, (QStringList{u"cached"_s, u"cached"_s, u"fresh"_s}));
    EXPECT_EQ(currentTitle(), u"fresh"_s);
    EXPECT_FALSE(m_state->epgLoading());
    ASSERT_TRUE(testutil::waitFor([&] {
        return epgFromJson(cacheFile()).value(u"A"_s).size() == 1
               && epgFromJson(cacheFile()).value(u"A"_s).first().title == u"fresh"_s;
    }));
    EXPECT_EQ(m_store->getIntOrNull(u"epg_time"_s), kNow);
    // The worker's UTF-8 bytes are the file, byte for byte the encoding of the guide in memory.
    EXPECT_EQ(cacheFile(), epgToJson(m_state->epg()).toUtf8());
    Channel a;
    a.name = u"A"_s;
    ASSERT_TRUE(m_state->epgFor(a));
    EXPECT_EQ(m_state->epgFor(a)->first().title, u"fresh"_s);
    a.name = u"B"_s;
    EXPECT_FALSE(m_state->epgFor(a));
}

// Whether start-up downloads: only for an empty (or damaged) cache or one older than 12 hours.
TEST_F(EpgState, StartDownloadsOnlyWhenNeeded)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> file;
        std::optional<qint64> time;
        bool downloads;
    };
    const Case cases[] = {
        {"fresh cache", cached(u"c"_s), kNow - 11 * kHour, false},
        {"old cache", cached(u"c"_s), kNow - 13 * kHour, true},
        {"never downloaded", cached(u"c"_s), std::nullopt, true},
        {"damaged cache", QByteArray("{\"A\":[[1,2,\"t\"]]}"), kNow - kHour, true},
        {"no cache", std::nullopt, kNow - kHour, true},
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.file)
            cache(*c.file, c.time);
        else if (c.time)
            m_store->set(u"epg_time"_s, *c.time);
        m_server.clearRequests();
        testutil::await(m_state->epgStart(), 30s);
        EXPECT_EQ(m_server.count(u"/g.xml"_s), c.downloads ? 1 : 0) << c.what;
        EXPECT_EQ(currentTitle(), c.downloads ? u"fresh"_s : u"c"_s) << c.what;
    }
}

// A second refresh while one runs does nothing; the flag is up exactly while it runs.
TEST_F(EpgState, LoadingGuard)
{
    m_delay = 300ms;
    QFuture<void> first = m_state->loadEpgNow();
    EXPECT_TRUE(m_state->epgLoading());
    QFuture<void> second = m_state->loadEpgNow();
    EXPECT_TRUE(second.isFinished());
    testutil::await(first, 30s);
    EXPECT_FALSE(m_state->epgLoading());
    EXPECT_EQ(m_server.count(u"/g.xml"_s), 1);
    EXPECT_EQ(currentTitle(), u"fresh"_s);
}

// A refresh that yields nothing leaves the guide, its cache file and its time alone.
TEST_F(EpgState, FailureKeepsTheLastGoodGuide)
{
    const QByteArray old = cached(u"cached"_s);
    cache(old, kNow - 20 * kHour);
    m_fail = true;
    testutil::await(m_state->epgStart(), 30s);
    EXPECT_EQ(m_server.count(u"/g.xml"_s), 1);
    EXPECT_EQ(currentTitle(), u"cached"_s);
    EXPECT_FALSE(m_state->epgLoading());
    EXPECT_EQ(cacheFile(), old);
    EXPECT_EQ(m_store->getIntOrNull(u"epg_time"_s), kNow - 20 * kHour);
}

// A guide of tens of megabytes goes through the background download and parse and lands in the
// state. (How long the interface thread pauses meanwhile is a benchmark figure: bench_xmltv.)
TEST_F(EpgState, LargeGuideLoadsThroughTheState)
{
    m_extra = 100000; // about 45 MB of programmes outside the window
    m_title = u"Новини дня ✓"_s;
    testutil::await(m_state->loadEpgNow(), 120s);
    EXPECT_EQ(currentTitle(), m_title);
    EXPECT_FALSE(m_state->epgLoading());
    const QByteArray expected = epgToJson(m_state->epg()).toUtf8();
    EXPECT_TRUE(testutil::waitFor([&] { return cacheFile() == expected; }));
}

// A guide cut off halfway is a failed source: when every source fails, the guide, its cache and
// its time stay; when another source comes down whole, only its programmes make the new guide.
TEST_F(EpgState, CutSourceIsAFailure)
{
    Channel b;
    b.name = u"B"_s;
    b.urls = {u"http://b"_s};
    b.tvgId = u"b"_s;
    const QString head = u"<tv><channel id=\"a\"></channel><channel id=\"b\"></channel>"_s;
    const QByteArray partial =
        (head
         + u"<programme start=\"%1\" stop=\"%2\" channel=\"a\"><title>cut</title></programme>"
           u"<programme start=\"%1\" stop=\"%2\" channel=\"b\"><title>cut b</title></programme>"_s.arg(xt(kNow - 60),
                                                                                                       xt(kNow + 1800)))
            .toUtf8();
    m_server.route(u"/cut.xml"_s, cutAfter(partial));
    m_server.route(u"/missing.xml"_s, HttpResponse::error(404));

    struct Case {
        const char *what;
        QStringList paths;
        bool replaced;
    };
    const Case cases[] = {
        {"every source fails", {u"/cut.xml"_s, u"/missing.xml"_s}, false},
        {"the cut one fails, the next is whole", {u"/cut.xml"_s, u"/g.xml"_s}, true},
    };
    for (const Case &c : cases) {
        SetUp();
        m_state->m_channels.append(b);
        const QByteArray old = cached(u"cached"_s);
        cache(old, kNow - kHour);
        testutil::await(m_state->epgStart(), 30s);
        ASSERT_EQ(currentTitle(), u"cached"_s) << c.what;
        epgEnv().defaultSources.clear();
        for (const QString &path : c.paths)
            epgEnv().defaultSources << m_server.url(path);
        m_server.clearRequests();
        testutil::await(m_state->loadEpgNow(), 30s);
        for (const QString &path : c.paths)
            EXPECT_EQ(m_server.count(path), 1) << c.what << " " << path.toStdString();
        if (c.replaced) {
            EXPECT_EQ(m_state->epg().keys(), QStringList{u"A"_s}) << c.what;
            EXPECT_EQ(currentTitle(), u"fresh"_s) << c.what;
            const QByteArray expected = epgToJson(m_state->epg()).toUtf8();
            EXPECT_TRUE(testutil::waitFor([&] { return cacheFile() == expected; })) << c.what;
            EXPECT_EQ(m_store->getIntOrNull(u"epg_time"_s), kNow) << c.what;
        } else {
            EXPECT_EQ(currentTitle(), u"cached"_s) << c.what;
            EXPECT_EQ(cacheFile(), old) << c.what;
            EXPECT_EQ(m_store->getIntOrNull(u"epg_time"_s), kNow - kHour) << c.what;
        }
    }
}

// The periodic check: guides that came down but matched no channel count as an attempt (their
// time moves on, so tens of megabytes are not fetched every ten minutes) and leave the guide and
// its cache alone; failed downloads are tried again at the next check.
TEST_F(EpgState, TickAfterGuidesThatMatchNothing)
{
    m_server.route(
        u"/other.xml"_s,
        HttpResponse::text(
            u"<tv><channel id=\"z\"><display-name>Zzz</display-name></channel><programme start=\"%1\" "
            u"stop=\"%2\" channel=\"z\"><title>z</title></programme></tv>"_s.arg(xt(kNow - 60), xt(kNow + 1800))
                .toUtf8()));
    m_server.route(u"/missing.xml"_s, HttpResponse::error(404));
    struct Case {
        const char *what;
        QStringList paths;
        bool attempted; // the time moves on
    };
    const Case cases[] = {
        {"downloaded, nothing matched", {u"/other.xml"_s}, true},
        {"one failed, the other matched nothing", {u"/missing.xml"_s, u"/other.xml"_s}, true},
        {"every download failed", {u"/missing.xml"_s}, false},
    };
    const qint64 was = kNow - 13 * kHour;
    for (const Case &c : cases) {
        SetUp();
        const QByteArray old = cached(u"cached"_s);
        cache(old, kNow - kHour);
        testutil::await(m_state->epgStart(), 30s);
        ASSERT_EQ(currentTitle(), u"cached"_s) << c.what;
        m_store->set(u"epg_time"_s, was);
        epgEnv().defaultSources.clear();
        for (const QString &path : c.paths)
            epgEnv().defaultSources << m_server.url(path);
        m_server.clearRequests();
        const QString first = c.paths.first();

        m_state->tick();
        ASSERT_TRUE(m_state->epgLoading()) << c.what;
        ASSERT_TRUE(testutil::waitFor([&] { return !m_state->epgLoading(); }, 30s)) << c.what;
        EXPECT_EQ(m_server.count(first), 1) << c.what;
        EXPECT_EQ(currentTitle(), u"cached"_s) << c.what;
        EXPECT_EQ(cacheFile(), old) << c.what;
        EXPECT_EQ(m_store->getIntOrNull(u"epg_time"_s), c.attempted ? kNow : was) << c.what;

        // The next check, ten minutes later.
        m_now += 600;
        m_state->tick();
        EXPECT_EQ(m_state->epgLoading(), !c.attempted) << c.what;
        ASSERT_TRUE(testutil::waitFor([&] { return !m_state->epgLoading(); }, 30s)) << c.what;
        EXPECT_EQ(m_server.count(first), c.attempted ? 1 : 2) << c.what;

        if (c.attempted) {
            // Twelve hours after the attempt the guides are fetched again.
            m_now = kNow + 43200 + 1;
            m_state->tick();
            EXPECT_TRUE(m_state->epgLoading()) << c.what;
            ASSERT_TRUE(testutil::waitFor([&] { return !m_state->epgLoading(); }, 30s)) << c.what;
            EXPECT_EQ(m_server.count(first), 2) << c.what;
        }
    }
}

// The program closing while a guide downloads: the worker lets go at once instead of holding the
// exit until the download (up to half an hour) is over.
TEST_F(EpgState, ClosingStopsARunningDownload)
{
    QThreadPool pool;
    epgEnv().pool = &pool;
    const net::Timeouts before = net::timeouts();
    net::timeouts().idle = 3600s;
    // The body starts and then stalls for an hour.
    m_server.route(u"/slow.xml"_s, HttpResponse{.chunks = {{"<tv>", 0ms}, {"</tv>", 3600s}}, .chunked = true});
    epgEnv().defaultSources = {m_server.url(u"/slow.xml"_s)};
    QFuture<void> refresh = m_state->loadEpgNow();
    ASSERT_TRUE(testutil::waitFor([&] { return m_server.count(u"/slow.xml"_s) == 1; }));
    m_state.reset();
    EXPECT_TRUE(pool.waitForDone(20'000)) << "the guide worker held on after the state went";
    EXPECT_TRUE(testutil::waitFor([&] { return m_server.openConnections() == 0; }));
    epgEnv().pool = nullptr;
    net::timeouts() = before;
}
