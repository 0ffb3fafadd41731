// The films as a new user meets them, with only the remote's keys: the media server found on the
// network from the settings page, the login by name and password, the movies page's levels down to
// an episode, the episode played from where the server says it was left (with the reports going
// back), and a video in the home's Videos folder played, left and resumed. The server is a fake on
// loopback (its discovery answers on 127.0.0.1), so nothing leaves the machine. A screenshot at
// each level. Run it through tools/trial.sh movies_trial, which gives it a virtual display.
//
//   movies_trial OUT_DIR [uk|ru|en]

#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <optional>

#include "app/application.h"
#include "core/epg.h"
#include "core/jellyfin.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "movies/movies_controller.h"
#include "platform/media_player.h"
#include "player/player_controller.h"
#include "settings/settings_controller.h"
#include "shell/navigator.h"
#include "shell/route.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/fake_jellyfin.h"
#include "support/quick_items.h"
#include "support/trial.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::waitFor;

namespace {

// Six minutes of test pattern with a tone: long enough for the player to keep a resume point
// (it keeps none for videos under five minutes) and over a megabyte, so the local scan lists it.
// The index stays at the end of the file, as in most libraries, so the server must serve ranges.
constexpr int kVideoSecs = 360;
// Where the server says the episode was left.
constexpr qint64 kServerResumeSecs = 120;
constexpr qint64 kTicksPerSec = 10'000'000;

bool makeVideo(const QString &path)
{
    return trial::ffmpeg({u"-f"_s,        u"lavfi"_s,
                          u"-i"_s,        u"testsrc2=size=426x240:rate=12:duration=%1"_s.arg(kVideoSecs),
                          u"-f"_s,        u"lavfi"_s,
                          u"-i"_s,        u"sine=frequency=440:duration=%1"_s.arg(kVideoSecs),
                          u"-c:v"_s,      u"libx264"_s,
                          u"-preset"_s,   u"ultrafast"_s,
                          u"-pix_fmt"_s,  u"yuv420p"_s,
                          u"-c:a"_s,      u"aac"_s,
                          u"-b:a"_s,      u"48k"_s,
                          u"-shortest"_s, path})
           && QFile::exists(path);
}

// A poster as a server would serve it: a colour of its own and the title across it.
QByteArray poster(const QString &title, int hue)
{
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, image.height());
    fill.setColorAt(0, QColor::fromHsv(hue, 160, 170));
    fill.setColorAt(1, QColor::fromHsv(hue, 200, 60));
    p.fillRect(image.rect(), fill);
    QFont font = p.font();
    font.setPixelSize(44);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(image.rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, title);
    p.end();
    return trial::encoded(image);
}

// Whether any file below `dir` holds `bytes`.
bool anyFileHolds(const QString &dir, const QByteArray &bytes)
{
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    trial::beforeApp();
    QGuiApplication qapp(argc, argv);
    const auto args = trial::start(qapp, "movies_trial OUT_DIR [uk|ru|en]");
    if (!args)
        return 2;

    // A home of its own: the program looks for videos in its "Videos" folder.
    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkpath(u"Videos"_s)) {
        std::fprintf(stderr, "cannot make a home folder\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString local = home.filePath(u"Videos/Holiday at the Sea.mp4"_s);
    if (!makeVideo(local)) {
        std::fprintf(stderr, "ffmpeg could not make the test video\n");
        return 1;
    }

    // The server's library as seeded, with posters, and the second episode left two minutes in.
    testutil::FakeJellyfin server;
    server.password = u"Pw-7731-north"_s;
    server.seed();
    {
        QFile f(local);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        server.video = f.readAll();
    }
    int hue = 0;
    bool seeded = false;
    for (Json &item : server.items) {
        const QString id = jsonText(item["Id"]);
        server.pictures[id] = poster(jsonText(item["Name"]), hue);
        hue = (hue + 67) % 360;
        if (item.contains("MediaSources"))
            item["RunTimeTicks"] = qint64(kVideoSecs) * kTicksPerSec;
        if (id == u"ep-2"_s) {
            seeded = true;
            item["UserData"]["PlaybackPositionTicks"] = kServerResumeSecs * kTicksPerSec;
            item["UserData"]["PlayedPercentage"] = 100.0 * kServerResumeSecs / kVideoSecs;
        }
    }
    if (!seeded) {
        std::fprintf(stderr, "the fake server has no episode to resume\n");
        return 1;
    }
    DiscoverOptions &discovery = SettingsController::discovery();
    discovery.broadcast = QHostAddress(QHostAddress::LocalHost);
    discovery.port = server.discoveryPort();
    discovery.prefixes = [] { return QStringList(); };
    epgEnv().defaultSources.clear();
    media::setAudioOutput(u"null"_s);

    const auto data = trial::dataFolder(
        uR"({"lang":"%1","lang_set":true,"intro_ok":true,"news_on":false,"resume_tv":false})"_s.arg(args->lang));
    if (!data)
        return 1;

    trial::Run run(*args, {.numbered = true, .lang = true});
    Application *started = run.launch(data->path());
    if (!started)
        return 1;
    {
        Application &app = *started;
        QQuickWindow &window = run.window();
        AppState *state = app.state();
        Store &store = *app.store();
        Navigator *nav = app.shell()->navigator();

        // The home screen's header: 0 TV, 1 films, 3 settings.
        auto section = [&](int index) {
            return run.pressUntil(
                       Qt::Key_Up,
                       [&] { return run.focused().startsWith(u"section"_s) && !run.focused().contains(u':'); }, 60)
                   && run.pressUntil(
                       index > run.focused().mid(7).toInt() ? Qt::Key_Right : Qt::Key_Left,
                       [&] { return run.focused() == u"section%1"_s.arg(index); }, 4)
                   && (run.key(Qt::Key_Return), true);
        };
        // Types into the open dialog's text field; the picture is taken before OK.
        auto answer = [&](const QString &text, const char *picture) {
            if (!waitFor([&] { return run.focused() == u"field"; }, 10s))
                return false;
            QQuickItem *field = window.activeFocusItem();
            QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(&window, Qt::Key_Backspace);
            run.type(text);
            run.shot(picture);
            run.key(Qt::Key_Return);
            return waitFor([&] { return window.activeFocusItem() != field; });
        };
        auto movies = [&]() -> MoviesController * {
            QQuickItem *page = testutil::findItem(window.contentItem(), u"moviesPage"_s);
            return page ? page->findChild<MoviesController *>() : nullptr;
        };
        auto player = [&]() -> PlayerController * {
            Route *top = nav->topRoute();
            return top ? top->findChild<PlayerController *>() : nullptr;
        };
        // libmpv's own idea of where it plays, in seconds.
        auto timePos = [&]() -> std::optional<double> {
            PlayerController *p = player();
            auto *engine = p ? qobject_cast<media::Player *>(p->playerObject()) : nullptr;
            if (!engine)
                return std::nullopt;
            QFuture<QString> pending = engine->getProp(u"time-pos"_s);
            if (!waitFor([&] { return pending.isFinished(); }, 5s))
                return std::nullopt;
            try {
                bool ok = false;
                const double secs = pending.result().toDouble(&ok);
                return ok ? std::optional(secs) : std::nullopt;
            } catch (...) {
                return std::nullopt;
            }
        };
        auto playsAround = [&](double from, double to) {
            return waitFor(
                [&] {
                    const auto t = timePos();
                    return t && *t >= from && *t <= to;
                },
                20s);
        };
        auto reports = [&](const QString &kind) {
            QList<Json> out;
            for (const auto &r : server.reports())
                if (r.kind == kind)
                    out << r.body;
            return out;
        };
        auto ticks = [](const Json &body) { return body.value("PositionTicks", qint64(-1)); };
        auto cardIndex = [&](MoviesController *m, const QString &name) {
            const QList<MovieEntry> entries = m->entries();
            for (int i = 0; i < entries.size(); ++i) {
                const Json *item = std::get_if<Json>(&entries[i]);
                if (item && jsonText(item->value("Name", Json(""))) == name)
                    return i;
            }
            return -1;
        };
        // From a card of the grid to a row of the section column.
        auto toSection = [&](const QString &key) {
            const QString name = u"section:"_s + key;
            return run.pressUntil(
                       Qt::Key_Left, [&] { return run.focused().startsWith(u"section:"_s); }, 6)
                   && (run.pressUntil(
                           Qt::Key_Up, [&] { return run.focused() == name; }, 10)
                       || run.pressUntil(
                           Qt::Key_Down, [&] { return run.focused() == name; }, 10));
        };
        auto levelShown = [&](MoviesController *m) { return waitFor([&] { return !m->loading(); }, 15s); };

        run.check(waitFor([&] { return state->ready() && run.focused() == u"section0"; }, 30s), "the home screen");

        // 1. Settings: the server is found on the network and logged in to by name and password.
        run.check(section(3), "the settings section");
        run.check(run.pressUntil(
                      Qt::Key_Down, [&] { return run.focused() == u"searchServer"; }, 40),
                  "the media-server search button");
        run.shot("settings-search");
        run.key(Qt::Key_Return);
        run.check(answer(server.user, "login-name"), "the user name typed");
        run.check(answer(server.password, "login-password"), "the password typed");
        run.check(waitFor([&] { return state->jfConnected(); }, 15s), "the server connected");
        run.check(server.http().count(u"/Users/AuthenticateByName"_s) == 1 && server.refused() == 0,
                  "one login, nothing refused");
        run.check(store.getText(keys::jfUser) == server.user && store.getText(keys::jfUrl) == server.url(),
                  "the server found and the user kept");
        run.shot("settings-connected", 3500ms); // once the toast has gone
        QFuture<void> saved = store.save();
        waitFor([&] { return saved.isFinished(); }, 5s);
        run.check(!anyFileHolds(data->path(), server.password.toUtf8())
                      && !anyFileHolds(home.path(), server.password.toUtf8()),
                  "the password is kept nowhere");

        // 2. The movies page, level by level.
        run.check(section(1), "the films section");
        MoviesController *m = movies();
        if (!run.check(m != nullptr, "the movies page"))
            return run.finish();
        run.check(waitFor([&] { return m->section() == u"resume"_s && !m->loading(); }, 15s)
                      && m->cards()->rowCount() == 2,
                  "it opens on the resume list (two items)");
        run.check(waitFor([&] { return m->sections().size() == 5; }), "sections: resume, new, two libraries, local");
        run.shot("movies-resume");

        run.check(run.pressUntil(
                      Qt::Key_Down, [&] { return run.focused() == u"section:latest"_s; }, 10),
                  "the latest section");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return m->section() == u"latest"_s; }) && levelShown(m) && m->cards()->rowCount() == 3,
                  "the newest list (two films, one series)");
        run.shot("movies-latest");

        run.check(run.pressUntil(
                      Qt::Key_Down, [&] { return run.focused() == u"section:lib-series"_s; }, 10),
                  "the series library");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return m->section() == u"lib-series"_s; }) && levelShown(m)
                      && m->cards()->rowCount() == 1,
                  "the series library opens");
        run.shot("movies-library");
        run.key(Qt::Key_Right);
        run.check(run.focused() == u"card0"_s, "its first card");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return m->depth() == 2; }) && levelShown(m)
                      && m->breadcrumb().contains(u"Northern Lights"_s),
                  "the series opens");
        run.check(waitFor([&] { return run.focused() == u"card0"_s; }), "its first card has the focus");
        run.shot("movies-series");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return m->depth() == 3; }) && levelShown(m)
                      && m->breadcrumb().startsWith(u"Series  ›  Northern Lights  ›  Season 1"_s),
                  "the season opens with its episodes");
        const int episode = cardIndex(m, u"Departure"_s);
        run.check(episode >= 0 && m->cards()->cards().value(episode).progress > 0.3,
                  "the second episode shows how far it was watched");
        run.shot("movies-season");

        // 3. The episode the server says was left two minutes in plays from there.
        const QString card = u"card%1"_s.arg(episode);
        run.check(run.pressUntil(
                      Qt::Key_Right, [&] { return run.focused() == card; }, 4),
                  "to the second episode");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return player() && player()->started(); }, 60s), "the episode plays");
        run.check(waitFor([&] { return !reports(u"start"_s).isEmpty(); }, 15s)
                      && ticks(reports(u"start"_s).first()) == kServerResumeSecs * kTicksPerSec,
                  "the server hears the start at two minutes");
        run.check(playsAround(kServerResumeSecs - 2, kServerResumeSecs + 10), "libmpv plays from the server's point");
        run.shot("episode-playing", 300ms);
        bool ranged = false; // the index sits at the end of the file: the player had to jump there
        for (const auto &r : server.http().requests())
            ranged = ranged
                     || (r.path == u"/Videos/ep-2/stream"_s && r.header("Range").startsWith("bytes=")
                         && !r.header("Range").startsWith("bytes=0-"));
        run.check(ranged, "the stream was read by byte ranges");
        run.check(waitFor([&] { return !reports(u"progress"_s).isEmpty(); }, 20s), "the server hears the progress");
        const int listings = server.http().count(u"/Items"_s);
        run.key(Qt::Key_Back);
        run.check(waitFor([&] { return nav->depth() == 1 && !reports(u"stop"_s).isEmpty(); }, 15s),
                  "closing tells the server it stopped");
        const QList<Json> stops = reports(u"stop"_s);
        run.check(!stops.isEmpty() && ticks(stops.last()) >= (kServerResumeSecs + 5) * kTicksPerSec
                      && jsonText(stops.last().value("ItemId", Json(""))) == u"ep-2"_s,
                  "the stop carries the episode and where it was left");
        // The season loads again with the point the server now has.
        auto movedOn = [&] {
            const int i = cardIndex(m, u"Departure"_s);
            return i >= 0 && m->cards()->cards().value(i).progress > double(kServerResumeSecs + 5) / kVideoSecs;
        };
        run.check(waitFor([&] { return server.http().count(u"/Items"_s) > listings && movedOn(); }, 15s),
                  "the season loads again, the episode's bar moved on");
        trial::settle(300ms);
        run.check(m->depth() == 3 && run.focused() == card, "the focus stays on the episode");
        run.shot("movies-season-after");

        // Back climbs to the library; Left reaches the section column, where the resume list
        // now has the new point.
        run.key(Qt::Key_Back);
        run.check(m->depth() == 2 && m->breadcrumb().startsWith(u"Series  ›  Northern Lights"_s), "Back: the series");
        run.key(Qt::Key_Back);
        run.check(m->depth() == 1 && m->breadcrumb() == u"Series"_s, "Back: the library");
        run.check(toSection(u"resume"_s), "back to the resume section");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return m->section() == u"resume"_s; }) && levelShown(m), "the resume list again");
        run.check(movedOn(), "the resume list has the new point");
        run.shot("movies-resume-after");

        // 4. A video in the home's Videos folder: played, left part-way, resumed where it was left.
        run.check(run.pressUntil(
                      Qt::Key_Down, [&] { return run.focused() == u"section:local"_s; }, 10),
                  "the local section");
        run.key(Qt::Key_Return);
        run.check(
            waitFor([&] { return m->section() == u"local"_s && !m->loading() && m->cards()->rowCount() == 1; }, 20s),
            "the local video is listed");
        run.shot("movies-local");
        run.key(Qt::Key_Right);
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return player() && player()->started(); }, 60s), "the local video plays");
        run.check(playsAround(0, 15), "from its beginning");
        // Six presses of Right, ten seconds each.
        for (int i = 0; i < 6; ++i)
            run.key(Qt::Key_Right, 300ms);
        run.check(waitFor([&] { return player() && player()->position() >= 60'000; }, 20s), "sixty seconds on");
        run.shot("local-playing", 300ms);
        run.key(Qt::Key_Back);
        run.check(waitFor([&] { return nav->depth() == 1; }), "the player closes");
        const Json progress = store.getMap(keys::progress);
        const std::string key = toStd(u"file:"_s + local);
        const qint64 left = progress.is_object() && progress.contains(key) && progress[key].is_number()
                                ? progress[key].get<qint64>()
                                : 0;
        run.check(left >= 60 && left < 90, "where it was left is kept");
        run.check(waitFor([&] { return m->cards()->cards().value(0).fallback == u"⏯"_s; })
                      && run.focused() == u"card0"_s,
                  "its card is marked as begun and keeps the focus");
        run.shot("movies-local-left");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return player() && player()->started(); }, 60s), "the local video plays again");
        run.check(playsAround(double(left) - 2, double(left) + 10), "from where it was left");
        run.shot("local-resumed", 300ms);
        run.key(Qt::Key_Back);
        run.check(waitFor([&] { return nav->depth() == 1; }), "the player closes again");
    }
    return run.finish();
}
