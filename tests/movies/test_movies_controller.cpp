#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/async.h"
#include "core/i18n.h"
#include "core/jellyfin.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "movies/movies_controller.h"
#include "state/app_state.h"
#include "support/fake_jellyfin.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::FakeJellyfin;
using testutil::HttpResponse;

namespace {

// The hint that ends the breadcrumb below a section's first level; at the first level it is
// absent.
const QString kBack = u"      («Назад» — выше)"_s;

class Movies : public ::testing::Test
{
protected:
    Movies()
    {
        // The expected texts are Russian, so the language is fixed before a controller exists.
        i18n::setupLang(u"ru"_s, std::nullopt);
        m_server.seed();
        m_store.load();
    }

    // The page over a state with or without a logged-in server.
    void show(bool withServer)
    {
        if (withServer)
            testutil::await(m_state.jfLogin(m_server.url(), m_server.user, m_server.password));
        MoviesController::Deps deps;
        deps.scanVideos = [this](const QStringList &folders) {
            m_scannedFolders = folders;
            // The list is read when a scan runs, so files must be set before show() to appear on
            // the first load.
            return async::ready(m_localVideos);
        };
        deps.openPlayer = [this](const QList<Vod> &videos, int index) -> QObject * {
            m_played = videos;
            m_playedIndex = index;
            // Owned by the fixture, as the navigator owns the real page; a test closes it by
            // deleting it.
            m_player = new QObject(&m_players);
            return m_player;
        };
        m_page = std::make_unique<MoviesController>(&m_state, deps);
        settle();
    }

    void settle()
    {
        // A failed ASSERT here leaves only this helper; the test that called it carries on.
        ASSERT_TRUE(testutil::waitFor([&] { return !m_page->loading(); }));
    }

    QStringList sectionKeys() const
    {
        QStringList out;
        for (const QVariant &s : m_page->sections())
            out << s.toMap()[u"key"_s].toString();
        return out;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const auto &c : m_page->cards()->cards())
            out << c.title.chopped(1); // the no-translate mark
        return out;
    }
    // Counts add up over the whole test, so callers compare them with a number taken earlier.
    int asked(const QString &path) { return m_server.http().count(path); }

    // Members are destroyed in reverse order, so the page goes first, while the players, state,
    // store and server it works with are still there. Keep m_page last and the store ahead of the
    // state that points to it.
    FakeJellyfin m_server;
    QTemporaryDir m_dir;
    Store m_store{m_dir.path()};
    AppState m_state{&m_store};
    QList<LocalVideo> m_localVideos;
    QStringList m_scannedFolders;
    QList<Vod> m_played;
    int m_playedIndex = -1;
    QObject m_players;
    QPointer<QObject> m_player;
    std::unique_ptr<MoviesController> m_page;
};

} // namespace

TEST_F(Movies, WithoutAServerOnlyTheLocalSectionShows)
{
    show(false);
    EXPECT_FALSE(m_page->hasServer());
    EXPECT_EQ(sectionKeys(), QStringList{u"local"_s});
    EXPECT_EQ(m_page->section(), u"local"_s);
    EXPECT_EQ(m_scannedFolders, m_state.videoDirs());
    EXPECT_EQ(m_page->emptyText(), u"Видео не найдено.\nВставьте флешку с фильмами."_s);
    EXPECT_EQ(m_page->breadcrumb(), u"На этом устройстве"_s);

    // Local files play as a playlist of their own, without reports.
    m_localVideos = {{u"/m/a.mkv"_s, u"A"_s, u"/m"_s, 1}, {u"/m/sub/b.mp4"_s, u"B"_s, u"/m/sub"_s, 2}};
    m_store.put(keys::progress, Json{{"file:/m/sub/b.mp4", 70}});
    m_page->open(u"local"_s); // the same section at its only level: nothing happens
    EXPECT_EQ(titles(), QStringList());
    m_page->onApp();
    emit m_state.jellyfinChanged();
    EXPECT_EQ(titles(), QStringList());
    m_state.jfLogout(); // a logout without a server keeps the signature
    EXPECT_EQ(titles(), QStringList());
}

TEST_F(Movies, LocalCardsAndTheirPlaylist)
{
    m_localVideos = {{u"/m/a.mkv"_s, u"A"_s, u"/m"_s, 1}, {u"/m/sub/b.mp4"_s, u"B"_s, u"/m/sub"_s, 2}};
    m_store.put(keys::progress, Json{{"file:/m/sub/b.mp4", 70}});
    show(false);
    EXPECT_EQ(titles(), QStringList({u"A"_s, u"B"_s}));
    EXPECT_EQ(m_page->cards()->cards()[0].fallback, u"🎬"_s);
    // The saved position in the store, under "file:" and the path, is what changes this card's
    // picture from the film to the resume sign.
    EXPECT_EQ(m_page->cards()->cards()[1].fallback, u"⏯"_s);
    EXPECT_EQ(m_page->cards()->cards()[1].subtitle.chopped(1), u"sub"_s);
    m_page->tap(1);
    ASSERT_EQ(m_played.size(), 2);
    EXPECT_EQ(m_playedIndex, 1);
    // A local file has no server part, and its key is the one its position is saved under.
    EXPECT_EQ(m_played[1], (Vod{u"/m/sub/b.mp4"_s, u"B"_s, u"file:/m/sub/b.mp4"_s, QString(), std::nullopt}));

    // The player keeps where the first was left and closes: its card shows it.
    m_page->tap(0);
    // This replaces the whole map, so the second file loses its position: after the reload the
    // resume sign has moved from the second card to the first.
    m_store.put(keys::progress, Json{{"file:/m/a.mkv", 95}});
    delete m_player;
    EXPECT_TRUE(testutil::waitFor([&] { return m_page->cards()->cards()[0].fallback == u"⏯"_s; }));
    EXPECT_EQ(m_page->cards()->cards()[1].fallback, u"🎬"_s);
    EXPECT_EQ(m_page->depth(), 1);
}

TEST_F(Movies, ServerSectionsAndTheResumeListWithItsServerPosition)
{
    show(true);
    // show() waits for the level only; the list of sections is waited for separately.
    ASSERT_TRUE(testutil::waitFor([&] { return sectionKeys().size() == 5; }));
    EXPECT_EQ(sectionKeys(), QStringList({u"resume"_s, u"latest"_s, u"lib-films"_s, u"lib-series"_s, u"local"_s}));
    EXPECT_EQ(m_page->sections()[3].toMap()[u"label"_s].toString(), u"📺 Series"_s + i18n::kNoTranslate);
    EXPECT_EQ(m_page->section(), u"resume"_s);
    EXPECT_EQ(titles(), QStringList{u"Night Train"_s});
    EXPECT_DOUBLE_EQ(m_page->cards()->cards()[0].progress, 0.25);
    EXPECT_EQ(m_page->cards()->cards()[0].picture,
              m_server.url(u"/Items/film-2/Images/Thumb?maxWidth=400&quality=80"_s));

    m_page->tap(0);
    ASSERT_EQ(m_played.size(), 1);
    EXPECT_EQ(m_played[0].key, u"jf:film-2"_s);
    EXPECT_EQ(m_played[0].info, u"2021"_s);
    ASSERT_TRUE(m_played[0].server);
    EXPECT_EQ(m_played[0].server->itemId, u"film-2"_s);
    EXPECT_EQ(m_played[0].server->mediaSourceId, u"src-film-2"_s);
    EXPECT_EQ(m_played[0].server->playMethod, u"DirectStream"_s);
    EXPECT_TRUE(m_played[0].url.startsWith(m_server.url(u"/Videos/film-2/stream?static=true"_s)));
    // Thirty minutes in on the server: the player starts there; no save is started for it.
    EXPECT_EQ(m_store.getMap(keys::progress)["jf:film-2"], 1800);
    EXPECT_FALSE(m_store.saving());
    // The settings file already exists, so its lack of the key shows that the position went into
    // the map in memory alone.
    QFile file(m_dir.filePath(u"settings.json"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("jf:film-2"));

    // The player closed: the level loads again for fresh marks.
    const int before = asked(u"/UserItems/Resume"_s);
    // The serial rises when another level is entered, as the next test checks, but must stay the
    // same when the current one is reloaded, even though levelChanged is emitted.
    const int serial = m_page->levelSerial();
    QSignalSpy redrawn(m_page.get(), &MoviesController::levelChanged);
    delete m_player;
    ASSERT_TRUE(testutil::waitFor([&] { return asked(u"/UserItems/Resume"_s) == before + 1; }));
    ASSERT_TRUE(testutil::waitFor([&] { return redrawn.count() == 1; }));
    EXPECT_EQ(m_page->levelSerial(), serial) << "a reload keeps the grid's place";
}

TEST_F(Movies, LibrarySeriesSeasonEpisodeAndBack)
{
    show(true);
    ASSERT_TRUE(testutil::waitFor([&] { return sectionKeys().size() == 5; }));
    m_page->open(u"lib-series"_s);
    settle();
    EXPECT_EQ(titles(), QStringList{u"Northern Lights"_s});
    const int serial = m_page->levelSerial();
    m_page->tap(0);
    settle();
    EXPECT_GT(m_page->levelSerial(), serial);
    m_page->tap(0);
    settle();
    EXPECT_EQ(m_page->depth(), 3);
    EXPECT_EQ(m_page->breadcrumb(), u"Series  ›  Northern Lights  ›  Season 1"_s + kBack);
    EXPECT_EQ(titles(), QStringList({u"Extras"_s, u"2. Departure"_s, u"1. Arrival"_s}));
    EXPECT_EQ(m_page->cards()->cards()[2].subtitle.chopped(1), u"Northern Lights · 2022"_s);
    EXPECT_EQ(m_page->cards()->cards()[0].fallback, u"📁"_s);

    // Only the episodes play, and the start counts only them.
    m_page->tap(2);
    ASSERT_EQ(m_played.size(), 2);
    EXPECT_EQ(m_played[0].server->itemId, u"ep-2"_s);
    EXPECT_EQ(m_played[1].server->itemId, u"ep-1"_s);
    EXPECT_EQ(m_playedIndex, 1);
    // Each entry carries a play id of its own, so two episodes of one playlist are not mixed up.
    EXPECT_NE(m_played[0].server->playId, m_played[1].server->playId);

    EXPECT_TRUE(m_page->back());
    EXPECT_EQ(m_page->breadcrumb(), u"Series  ›  Northern Lights"_s + kBack);
    EXPECT_TRUE(m_page->back());
    EXPECT_EQ(m_page->breadcrumb(), u"Series"_s);
    // False means there was no level left to climb, and the depth stays at 1.
    EXPECT_FALSE(m_page->back());
    EXPECT_EQ(m_page->depth(), 1);

    // The current section's tile: nothing at its first level; from deeper, its first level anew.
    const int loads = asked(u"/Items"_s);
    m_page->open(u"lib-series"_s);
    EXPECT_EQ(asked(u"/Items"_s), loads);
    m_page->tap(0);
    settle();
    m_page->open(u"lib-series"_s);
    settle();
    EXPECT_EQ(m_page->depth(), 1);
    // One request for the series entered by the tap and one for the first level loaded anew.
    EXPECT_EQ(asked(u"/Items"_s), loads + 2);
}

TEST_F(Movies, FailedListsSayWhy)
{
    show(true);
    m_server.http().route(u"/Items/Latest"_s, HttpResponse::error(500));
    m_page->open(u"latest"_s);
    settle();
    EXPECT_EQ(m_page->emptyText(), u"Не удалось загрузить"_s);

    // The library first loads well, then another section is opened, because opening the current
    // one at its first level does nothing. The second visit therefore asks again, and the earlier
    // success must not hide the failure.
    m_page->open(u"lib-films"_s);
    settle();
    m_page->open(u"resume"_s);
    settle();
    m_server.http().route(u"/Items"_s, HttpResponse::error(404)); // and no per-user path either
    m_page->open(u"lib-films"_s);
    settle();
    EXPECT_EQ(m_page->emptyText(), u"Не удалось загрузить"_s);
}

TEST_F(Movies, AServerThatWentAwayIsOffline)
{
    // A server of this test's own, so that it can be destroyed while the login to it remains in
    // the state. The page is built before that, and the section opened afterwards meets a dead
    // address: the text must differ from the one for a server that answers with an error.
    auto gone = std::make_unique<FakeJellyfin>();
    gone->seed();
    testutil::await(m_state.jfLogin(gone->url(), gone->user, gone->password));
    show(false);
    gone.reset();
    m_page->open(u"latest"_s);
    settle();
    EXPECT_EQ(m_page->emptyText(), u"Медиасервер не отвечает. Он включён?"_s);
    EXPECT_EQ(m_page->breadcrumb(), u"Новое"_s);
}

TEST_F(Movies, ANewServerOrALogoutStartsAfresh)
{
    show(true);
    m_page->open(u"latest"_s);
    settle();
    emit m_state.jellyfinChanged(); // the same server: the page stays where it is
    EXPECT_EQ(m_page->section(), u"latest"_s);

    // The same controller lives through logout and login. Each changes the server it knows, so it
    // leaves its section for the first of the new list: "local" alone, then "resume".
    m_state.jfLogout();
    settle();
    EXPECT_EQ(m_page->section(), u"local"_s);
    EXPECT_EQ(sectionKeys(), QStringList{u"local"_s});
    testutil::await(m_state.jfLogin(m_server.url(), m_server.user, m_server.password));
    settle();
    EXPECT_EQ(m_page->section(), u"resume"_s);
}
