/*
 * Runs AppState's news refresh and ticker mixing against a local HTTP server that plays both the
 * Telegram page and an RSS feed. The fixture points the global Telegram source at that server and
 * stores one channel and one feed in the settings. Tests then change the titles, the up flag or
 * the settings between refreshes, and read back the list and the signal counts. For the ticker, a
 * subclass puts bulletin and news straight into the state, so the mixing is checked without a
 * fetch.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "core/telegram.h"
#include "state/app_state.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

class BulletinState : public AppState
{
public:
    using AppState::AppState;
    void setBulletin(const char *json) { m_bulletin.data = Json::parse(json); }
    void setNews(const QList<NewsItem> &items) { m_news = items; }
};

QStringList texts(const QList<NewsItem> &items)
{
    QStringList out;
    for (const NewsItem &i : items)
        out << i.text;
    return out;
}

// Titles go in unescaped, so they must not hold markup characters such as & or <. An empty list
// gives a valid feed with no items.
QByteArray feed(const QStringList &titles)
{
    QString s = u"<rss><channel>"_s;
    for (const QString &t : titles)
        s += u"<item><title>"_s + t + u"</title></item>"_s;
    return (s + u"</channel></rss>"_s).toUtf8();
}

class NewsState : public ::testing::Test
{
protected:
    NewsState() : m_saved(telegram::source())
    {
        telegram::source().base = m_server.url(u"/s/"_s);
        // Both handlers read the members anew on each request, so a test can flip m_up or change
        // m_titles between two refreshes without setting the routes again.
        m_server.route(u"/s/chan"_s, [this](const testutil::HttpRequest &) {
            return m_up ? HttpResponse::text("<div data-post=\"chan/1\"><div class=\"tgme_widget_message_text "
                                             "js-message_text\">From the channel</div></div>")
                        : HttpResponse::error(502);
        });
        m_server.route(u"/feed"_s, [this](const testutil::HttpRequest &) {
            return m_up ? HttpResponse::text(feed(m_titles)) : HttpResponse::text("<html>oops</html>", 500);
        });
        m_store.load();
        m_store.set(keys::newsChannels, Json::array({"chan"}));
        m_store.set(keys::newsRss, Json::array({m_server.url(u"/feed"_s).toStdString()}));
    }
    ~NewsState() override { telegram::source() = m_saved; }

    void refresh() { testutil::await(m_state.refreshNews(), 20s); }

    // Members are built in this order: the copy of the source is taken before the constructor body
    // changes it, and directory, store and state each need the one before.
    telegram::Source m_saved;
    HttpServer m_server;
    bool m_up = true;
    QStringList m_titles{u"From the feed"_s};
    QTemporaryDir m_dir;
    Store m_store{m_dir.path()};
    BulletinState m_state{&m_store};
};

} // namespace

TEST_F(NewsState, ARefreshReplacesTheListAndAnnouncesIt)
{
    QSignalSpy news(&m_state, &AppState::newsChanged);
    QSignalSpy any(&m_state, &AppState::changed);
    refresh();
    QStringList got = texts(m_state.news());
    // Sorted because the order in which the two sources land in the list is not under test.
    got.sort();
    EXPECT_EQ(got, (QStringList{u"From the channel"_s, u"From the feed"_s}));
    EXPECT_EQ(news.count(), 1);
    EXPECT_EQ(any.count(), 1);

    m_titles = {u"Fresh"_s};
    // Without the channel only the feed is left, so its old item must vanish: a refresh replaces
    // and does not append.
    m_store.set(keys::newsChannels, Json::array());
    refresh();
    EXPECT_EQ(texts(m_state.news()), QStringList{u"Fresh"_s});
    EXPECT_EQ(news.count(), 2);
}

TEST_F(NewsState, FailingSourcesAndAnEmptyResultKeepTheOldNews)
{
    refresh();
    ASSERT_EQ(m_state.news().size(), 2);
    QSignalSpy news(&m_state, &AppState::newsChanged);
    m_up = false;
    refresh();
    // The server answers again, but the feed has no items and no channel is set: a refresh that
    // succeeds with nothing must keep the two old items too.
    m_up = true;
    m_titles.clear();
    m_store.set(keys::newsChannels, Json::array());
    refresh();
    EXPECT_EQ(m_state.news().size(), 2);
    EXPECT_EQ(news.count(), 0);
}

TEST_F(NewsState, NothingIsFetchedWhileTheTickerIsOff)
{
    m_store.set(keys::newsOn, false);
    refresh();
    EXPECT_TRUE(m_state.news().isEmpty());
    EXPECT_EQ(m_server.requests().size(), 0);
}

TEST_F(NewsState, TickerItemsMixNewsWithTheBulletin)
{
    struct Case {
        const char *bulletin;
        QStringList texts;
    };
    // In the second case bulletin items and fetched news take turns, bulletin first, and with a
    // spacing of 2 the advert comes before the first and third item. The title 42 is a number and
    // is shown as text. A spacing of 0 acts like 1: the advert comes before each item.
    const Case cases[] = {
        {"{}", {u"From the channel"_s, u"From the feed"_s}},
        {R"({"news": [{"title": "Vendor", "url": "https://v/1", "ts": 5}, {"title": 42}],
             "ads": {"ticker": [{"id": 1, "text": "Buy", "link_text": "here", "url": "https://ad"}],
                     "header": [{"text": "not for the ticker"}]},
             "ads_every": 2})",
         {u"📢 Buy — here"_s, u"📰 Vendor"_s, u"From the channel"_s, u"📢 Buy — here"_s, u"📰 42"_s, u"From the feed"_s}},
        // Values of the wrong kind read as absent; the spacing falls back to 4.
        {R"({"news": "x", "ads": [1], "ads_every": "2"})", {u"From the channel"_s, u"From the feed"_s}},
        {R"({"ads": {"ticker": [{"text": "A"}]}, "ads_every": 0})",
         {u"📢 A"_s, u"From the channel"_s, u"📢 A"_s, u"From the feed"_s}},
    };
    m_state.setNews({{u"From the channel"_s, 0}, {u"From the feed"_s, 0}});
    for (const Case &c : cases) {
        m_state.setBulletin(c.bulletin);
        QStringList got;
        for (const TickerEntry &e : m_state.tickerItems())
            got << e.text;
        EXPECT_EQ(got, c.texts) << c.bulletin;
    }
}

TEST(NewsStateClock, HoursAndMinutesOfLocalTime)
{
    // Built from local time, so the expected text holds in any time zone; the 59 seconds are cut
    // off, not rounded up to 07:06.
    const QDateTime t(QDate(2024, 3, 1), QTime(7, 5, 59), Qt::LocalTime);
    EXPECT_EQ(AppState::hm(t.toSecsSinceEpoch()), u"07:05"_s);
    EXPECT_EQ(AppState::hm(QDateTime(QDate(2024, 3, 1), QTime(23, 59), Qt::LocalTime).toSecsSinceEpoch()), u"23:59"_s);
}
