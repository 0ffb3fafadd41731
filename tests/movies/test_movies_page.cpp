#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

#include "app/application.h"
#include "core/json.h"
#include "movies/movies_controller.h"
#include "player/player_deps.h"
#include "player/player_services.h"
#include "player/server_reports.h"
#include "shell/navigator.h"
#include "state/app_state.h"
#include "state/qml_objects.h"
#include "support/fake_jellyfin.h"
#include "support/fake_player.h"
#include "support/manual_time.h"
#include "support/qt_print.h"
#include "support/quick_items.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::waitFor;

namespace {

// The real interface over a data folder that remembers a logged-in server (the token in the
// settings, as on a machine without a keyring), with a scripted media player and hand-moved time.
struct MoviesRun {
    std::unique_ptr<testutil::FakeJellyfin> serverHolder = std::make_unique<testutil::FakeJellyfin>();
    testutil::FakeJellyfin &server = *serverHolder; // while serverHolder holds it
    testutil::ManualTime time;
    QPointer<testutil::FakePlayer> fake;
    QTemporaryDir dir;
    QQuickWindow window;
    std::unique_ptr<Application> app;
    std::unique_ptr<PlayerServices> services;

    MoviesRun()
    {
        server.seed();
        const Json settings = {{"lang", "ru"},
                               {"lang_set", true},
                               {"intro_ok", true},
                               {"terms_ok_ver", 99},
                               {"auto_update_h", 0},
                               {"resume_tv", false},
                               {"jf_url", toStd(server.url())},
                               {"jf_user", "anna"},
                               {"jf_token", toStd(server.token)},
                               {"jf_uid", toStd(server.userId)}};
        QFile f(dir.filePath(u"settings.json"_s));
        if (!f.open(QIODevice::WriteOnly))
            ADD_FAILURE() << "cannot write the settings";
        f.write(QByteArray::fromStdString(settings.dump()));
        f.close();

        window.resize(1280, 720);
        app =
            std::make_unique<Application>(&window, QStringList{u"vesko_tv"_s}, Application::Options{dir.path(), false});
        if (!app->start().isEmpty()) {
            ADD_FAILURE() << "the interface did not start";
            return;
        }
        player::Deps d;
        d.makePlayer = [this]() -> std::unique_ptr<media::Player> {
            auto p = std::make_unique<testutil::FakePlayer>();
            p->unknownRead = QString();
            fake = p.get();
            return p;
        };
        d.makeTimer = [this] { return time.make(); };
        d.setFullScreen = [](bool) {};
        d.reports = std::make_shared<ServerReports>(app->state());
        services = std::make_unique<PlayerServices>(std::move(d));
        qml::provide(app->engine(), services.get());
        window.show();
        app->state()->init();
        waitFor([&] { return app->state()->ready(); });
    }
    ~MoviesRun() { app.reset(); }

    QQuickItem *find(const QString &name) const { return testutil::findItem(window.contentItem(), name); }
    MoviesController *movies() const
    {
        QQuickItem *page = find(u"moviesPage"_s);
        return page ? page->findChild<MoviesController *>() : nullptr;
    }
    // A text of the movies page.
    QString text(const QString &name) const
    {
        QQuickItem *item = testutil::findItem(find(u"moviesPage"_s), name);
        return item ? item->property("text").toString() : u"<missing>"_s;
    }
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    int depth() const { return app->shell()->navigator()->depth(); }
    QString focusedName() const
    {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString();
    }
    QStringList reportKinds() const
    {
        QStringList out;
        for (const auto &r : server.reports())
            out << r.kind;
        return out;
    }
};

} // namespace

TEST(MoviesPage, AnEpisodeFromTheLibraryPlaysWithReportsAndBackClimbs)
{
    MoviesRun run;
    MoviesController *movies = run.movies();
    ASSERT_TRUE(movies);
    // The films section, chosen from the header.
    run.key(Qt::Key_Right);
    run.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return run.find(u"moviesPage"_s)->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return movies->sections().size() == 5 && !movies->loading(); }));
    EXPECT_EQ(run.text(u"breadcrumb"_s), u"Продолжить просмотр"_s);

    // By the remote: down the section column to the library, across into its grid, OK on the
    // series and OK on its season; every new level brings the focus to its first card.
    for (int i = 0; i < 4; ++i)
        run.key(Qt::Key_Down);
    run.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return movies->section() == u"lib-series"_s && !movies->loading(); }));
    // The rebuilt section list keeps the focus on the section just opened.
    EXPECT_EQ(run.focusedName(), u"section:lib-series"_s);
    run.key(Qt::Key_Right);
    run.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return movies->depth() == 2 && !movies->loading(); }));
    ASSERT_TRUE(waitFor([&] { return run.focusedName() == u"card0"_s; })) << run.focusedName().toStdString();
    run.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !movies->loading() && movies->cards()->rowCount() == 3; }));
    EXPECT_EQ(run.text(u"breadcrumb"_s), u"Series  ›  Northern Lights  ›  Season 1      («Назад» — выше)"_s);

    // Across to "1. Arrival", the third card, and OK.
    run.key(Qt::Key_Right);
    run.key(Qt::Key_Right);
    ASSERT_EQ(run.focusedName(), u"card2"_s);
    run.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return run.depth() == 2 && run.fake; }));
    EXPECT_TRUE(run.fake->lastUrl().startsWith(run.server.url(u"/Videos/ep-1/stream?static=true"_s)));
    ASSERT_TRUE(waitFor([&] { return run.reportKinds() == QStringList{u"start"_s}; }));

    emit run.fake->durationChanged(1'200'000);
    emit run.fake->playingChanged(true);
    emit run.fake->positionChanged(65'000);
    run.time.advance(10s);
    ASSERT_TRUE(waitFor([&] { return run.reportKinds().size() == 2; }));
    const int listings = run.server.http().count(u"/Items"_s);
    ASSERT_TRUE(waitFor([&] { return run.focusedName() == u"playerKeys"_s; }));
    QSignalSpy reloaded(movies->cards(), &QAbstractItemModel::dataChanged);
    run.key(Qt::Key_Escape);
    // Closing saves the position once more (a progress report), then stops; those two go out
    // together on connections of their own, so either may arrive first.
    ASSERT_TRUE(waitFor([&] { return run.reportKinds().size() == 4; })) << run.reportKinds().join(u',').toStdString();
    QStringList kinds = run.reportKinds();
    std::sort(kinds.begin() + 2, kinds.end());
    EXPECT_EQ(kinds, QStringList({u"start"_s, u"progress"_s, u"progress"_s, u"stop"_s}));
    EXPECT_EQ(run.depth(), 1);

    const auto reports = run.server.reports();
    for (const auto &r : reports) {
        EXPECT_EQ(r.body["ItemId"], "ep-1");
        EXPECT_EQ(r.body["MediaSourceId"], "src-ep-1");
        EXPECT_EQ(r.body["PlaySessionId"], reports[0].body["PlaySessionId"]);
        EXPECT_EQ(r.body["PlayMethod"], "DirectStream");
    }
    EXPECT_EQ(reports[1].body["PositionTicks"], 650'000'000);
    EXPECT_EQ(reports[2].body["PositionTicks"], 650'000'000);
    EXPECT_EQ(reports[3].body["PositionTicks"], 650'000'000);
    // Back on the season's level after playback, loaded anew, with the focus still on the
    // episode just watched.
    EXPECT_TRUE(waitFor([&] { return run.server.http().count(u"/Items"_s) == listings + 1; }));
    EXPECT_TRUE(waitFor([&] { return reloaded.count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(run.focusedName(), u"card2"_s);

    // Back climbs a level; at the first level it is the home screen's again (to TV).
    run.key(Qt::Key_Back);
    EXPECT_EQ(run.text(u"breadcrumb"_s), u"Series  ›  Northern Lights      («Назад» — выше)"_s);
    run.key(Qt::Key_Back);
    EXPECT_EQ(run.text(u"breadcrumb"_s), u"Series"_s);
    run.key(Qt::Key_Back);
    EXPECT_TRUE(waitFor([&] { return !run.find(u"moviesPage"_s)->isVisible(); }));
    EXPECT_EQ(run.text(u"breadcrumb"_s), u"Series"_s);
}

TEST(MoviesPage, AServerThatWentAwayIsNamed)
{
    auto run = std::make_unique<MoviesRun>();
    MoviesController *movies = run->movies();
    ASSERT_TRUE(movies);
    ASSERT_TRUE(waitFor([&] { return movies->sections().size() == 5 && !movies->loading(); }));
    run->serverHolder.reset(); // the server is switched off
    movies->open(u"latest"_s);
    ASSERT_TRUE(waitFor([&] { return !movies->loading(); }));
    EXPECT_EQ(run->text(u"emptyText"_s), u"Медиасервер не отвечает. Он включён?"_s);
    EXPECT_EQ(movies->cards()->rowCount(), 0);
}
