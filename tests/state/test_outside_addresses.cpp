// Radio lists come from the network, and libmpv opens far more than network streams: an
// "av://lavfi:" address runs a filter graph, and a filter can write files with the user's rights.
// A list is loaded here the way the program loads it and every station it yields is played
// through the real player.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "state/app_state.h"
#include "core/radio.h"
#include "core/store.h"
#include "platform/media_player.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

namespace media = vesko::media;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

media::PlayerConfig audioOnly()
{
    media::PlayerConfig c;
    c.video = false;
    return c;
}

// A filter graph that prints the tone's level statistics into `file` while it plays.
QString writingAddress(const QString &file)
{
    return u"av://lavfi:sine=frequency=440:duration=2,astats=metadata=1:reset=1,ametadata=mode=print:file="_s + file;
}

// Opens `url` and waits until it plays or fails; whether it played.
bool plays(media::MpvPlayer &player, const QString &url)
{
    QStringList errors;
    auto c = QObject::connect(&player, &media::Player::errorOccurred, [&](const QString &e) { errors << e; });
    player.open(url);
    const bool settled = testutil::waitFor([&] { return player.playing() || !errors.isEmpty(); }, 20s);
    QObject::disconnect(c);
    const bool played = settled && player.playing();
    player.stop();
    testutil::waitFor([&] { return !player.playing(); }, 5s);
    return played;
}

class OutsideAddresses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        const QString mp3 = mediatest::sineMp3(440, 4);
        ASSERT_FALSE(mp3.isEmpty());
        m_files.route(u"/good.mp3"_s, HttpResponse::text(mediatest::readAll(mp3), 200, "audio/mpeg"));
    }

    // A fresh store and state whose only radio source is `list`.
    void freshState(const QString &list)
    {
        m_state.reset();
        m_store.reset();
        m_data = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<Store>(m_data->path());
        m_store->load();
        m_store->set(u"radio_sources"_s, Json::array({toStd(list)}));
        m_state = std::make_unique<AppState>(m_store.get());
    }

    QTemporaryDir m_tmp;
    HttpServer m_files;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppState> m_state;
};

} // namespace

TEST_F(OutsideAddresses, RadioListCannotMakeThePlayerWriteAFile)
{
    // The fault the lists must keep away: opened directly, the engine creates a file of the list
    // author's choosing (and fills it as the item plays).
    {
        const QString probe = m_tmp.filePath(u"direct.txt"_s);
        media::MpvPlayer player(audioOnly());
        player.open(writingAddress(probe));
        if (!testutil::waitFor([&] { return QFile::exists(probe); }, 20s))
            GTEST_SKIP() << "this engine does not open av://lavfi: addresses; nothing to keep away";
        player.stop();
    }

    struct C {
        const char *what;
        QString path;
        QByteArray (*list)(const QString &bad, const QString &good);
    };
    const C cases[] = {
        {"M3U", u"/list.m3u"_s,
         [](const QString &bad, const QString &good) {
             return (u"#EXTM3U\n#EXTINF:-1,Filter\n"_s + bad + u"\n#EXTINF:-1,Tone\n"_s + good + u"\n"_s).toUtf8();
         }},
        {"PLS", u"/list.pls"_s,
         [](const QString &bad, const QString &good) {
             return (u"[playlist]\nFile1="_s + bad + u"\nTitle1=Filter\nFile2="_s + good
                     + u"\nTitle2=Tone\nNumberOfEntries=2\n"_s)
                 .toUtf8();
         }},
    };
    const QString good = m_files.url(u"/good.mp3"_s);
    for (const C &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = m_tmp.filePath(QString::fromLatin1(c.what) + u".txt"_s);
        m_files.route(c.path, HttpResponse::text(c.list(writingAddress(target), good)));
        freshState(m_files.url(c.path));
        testutil::await(m_state->loadRadio(), 20s);

        const QList<Station> stations = m_state->radio();
        QStringList urls;
        for (const Station &s : stations)
            urls << s.url;
        EXPECT_EQ(urls, QStringList{good});

        media::MpvPlayer player(audioOnly());
        for (const Station &s : stations)
            EXPECT_EQ(plays(player, s.url), s.url == good) << s.url.toStdString();
        EXPECT_FALSE(QFile::exists(target));
    }
}
