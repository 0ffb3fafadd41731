// A first evening with music as a new user would have it, with only the remote's keys: the music
// section with its counts, songs browsed and played, next and previous, everything shuffled, the
// test playlist switched on from the empty radio tab, a radio group, a station with the title it
// sends, favourites, the light show driven by the clock and then by the sound, the disco page and
// the mini player in the home header. The songs are real tagged MP3 files made with ffmpeg in the
// music folder of a home of its own; the radio directory and its stations are fakes on loopback.
// A screenshot is saved at the main steps. Run it through tools/trial.sh music_trial, which gives
// it a virtual display.
//
//   music_trial OUT_DIR [uk|ru|en]

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <map>

#include "app/application.h"
#include "core/channels/update.h"
#include "core/epg.h"
#include "core/json.h"
#include "core/radio.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "home/home_controller.h"
#include "music/music_controller.h"
#include "music/music_engine.h"
#include "music/visualizer.h"
#include "platform/media_player.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/http_server.h"
#include "support/quick_items.h"
#include "support/trial.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::waitFor;

namespace {

struct FakeSong {
    const char *file; // below the music folder
    const char *artist;
    const char *album;
    const char *title; // nullptr: no tag at all, the scanner names it after the file
    double beat;       // seconds between bass hits, so each song moves the lights its own way
    int tone;          // the melody's pitch
    bool cover;
};

const FakeSong kSongs[] = {
    {"Лісова Пісня/Світанок/01 Ранкова роса.mp3", "Лісова Пісня", "Світанок", "Ранкова роса", 0.5, 440, true},
    {"Лісова Пісня/Світанок/02 Туман над річкою.mp3", "Лісова Пісня", "Світанок", "Туман над річкою", 0.6, 392, false},
    {"Northern Lights/Aurora/01 Polar Night.mp3", "Northern Lights", "Aurora", "Polar Night", 0.45, 523, false},
    {"Northern Lights/Aurora/02 Ice Dance.mp3", "Northern Lights", "Aurora", "Ice Dance", 0.35, 587, false},
    {"Оркестр Вітру/Вальси/Осінній вальс.mp3", "Оркестр Вітру", "Вальси", "Осінній вальс", 0.75, 330, false},
    {"Домашній запис — Колискова.mp3", nullptr, nullptr, nullptr, 0.8, 294, false},
};

// What a station sends as its stream title.
const char *const kStreamTitle = "Гурт Вітер — Пісня про море";

// An album cover: a two-colour gradient with the album's name.
QImage coverArt(const QString &album)
{
    QImage image(500, 500, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 500, 500);
    g.setColorAt(0, QColor(0x40, 0x30, 0xA0));
    g.setColorAt(1, QColor(0xF0, 0x70, 0x30));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(250, 210), 140, 140);
    QFont font;
    font.setPixelSize(56);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 360, 500, 100), Qt::AlignCenter, album);
    p.end();
    return image;
}

// A station's logo: a coloured disc with its initials.
QByteArray logo(int i, const QString &name)
{
    QImage image(160, 160, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((i * 53) % 360, 170, 210));
    p.drawEllipse(QRectF(6, 6, 148, 148));
    QFont font;
    font.setPixelSize(58);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 160, 160), Qt::AlignCenter, trial::initials(name));
    p.end();
    return trial::encoded(image);
}

// Music rather than a plain tone: bass hits every `beat` seconds, a swelling melody and a hi-hat
// between the hits, so the three bands of the level filter move apart.
QStringList musicInput(double beat, int tone, int seconds)
{
    const QString b = QString::number(beat);
    return {u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"aevalsrc=0.55*sin(2*PI*55*t)*exp(-7*mod(t\\,%1))"
            "+0.25*sin(2*PI*%2*t)*(0.6+0.4*sin(2*PI*0.4*t))"
            "+0.12*sin(2*PI*6000*t)*exp(-40*mod(t+%1/2\\,%1)):s=44100:d=%3"_s.arg(b)
                .arg(tone)
                .arg(seconds)};
}

// The song as a tagged MP3 (ID3v2.3, the cover as its attached picture when it has one).
bool makeSong(const QDir &music, const QTemporaryDir &work, const FakeSong &s)
{
    const QString out = music.filePath(QString::fromUtf8(s.file));
    QDir().mkpath(QFileInfo(out).path());
    QStringList args = musicInput(s.beat, s.tone, 75);
    if (s.cover) {
        const QString cover = work.filePath(u"cover.jpg"_s);
        if (!coverArt(QString::fromUtf8(s.album)).save(cover, "JPEG", 90))
            return false;
        args += {u"-i"_s,   cover,     u"-map"_s,           u"0:a"_s,         u"-map"_s, u"1:v"_s,
                 u"-c:v"_s, u"copy"_s, u"-disposition:v"_s, u"attached_pic"_s};
    }
    args += {u"-ac"_s, u"2"_s, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s, u"-id3v2_version"_s, u"3"_s};
    if (s.title) {
        args += {u"-metadata"_s, u"artist="_s + QString::fromUtf8(s.artist),
                 u"-metadata"_s, u"album="_s + QString::fromUtf8(s.album),
                 u"-metadata"_s, u"title="_s + QString::fromUtf8(s.title)};
    } else {
        args += {u"-write_id3v2"_s, u"0"_s};
    }
    return trial::ffmpeg(args << out);
}

// The recorded answer of the real directory for Ukraine, its streams and logos moved to
// loopback; a handful of made-up stations when the recording is absent.
Json directoryAnswer(const QString &base)
{
    Json stations = Json::array();
    QFile f(QStringLiteral(VESKO_SHARED_DATA "/radio/radio-browser/stations_UA_sample.json"));
    if (f.open(QIODevice::ReadOnly)) {
        stations = Json::parse(f.readAll().toStdString(), nullptr, false);
        if (!stations.is_array())
            stations = Json::array();
    } else {
        std::printf("no recorded directory answer at %s: made-up stations\n", qPrintable(f.fileName()));
        const std::pair<const char *, const char *> madeUp[] = {
            {"Ретро Хвиля", "retro,80s"}, {"Джаз Тераса", "jazz,lounge"}, {"Новини Плюс", "news,talk"}};
        for (const auto &[name, tags] : madeUp)
            stations.push_back({{"name", name}, {"url", "x"}, {"favicon", "x"}, {"tags", tags}, {"countrycode", "UA"}});
    }
    int i = 0;
    for (Json &s : stations) {
        const std::string stream = (base + u"/stream/%1"_s.arg(i)).toStdString();
        s["url"] = stream;
        if (s.contains("url_resolved"))
            s["url_resolved"] = stream;
        if (s.value("favicon", std::string()).starts_with("http") || s.value("favicon", std::string()) == "x")
            s["favicon"] = (base + u"/logo/%1.png"_s.arg(i)).toStdString();
        ++i;
    }
    return stations;
}

// A test playlist for the TV so the home screen's TV section is not an error.
QByteArray tvList(const QString &base)
{
    return "#EXTM3U\n#EXTINF:-1 group-title=\"Общие\",Перший Тест\n" + base.toUtf8() + "/live/0.ts\n";
}

QPointF centre(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

} // namespace

int main(int argc, char **argv)
{
    trial::beforeApp();
    QGuiApplication qapp(argc, argv);
    const auto args = trial::start(qapp, "music_trial OUT_DIR [uk|ru|en]");
    if (!args)
        return 2;

    // A home of its own: the library scans its "Music" folder, as it would a new user's.
    QTemporaryDir home;
    QTemporaryDir work;
    if (!home.isValid() || !work.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    const QDir music(home.filePath(u"Music"_s));
    for (const FakeSong &s : kSongs)
        if (!makeSong(music, work, s))
            return 1;
    const QString streamFile = work.filePath(u"stream.mp3"_s);
    if (!trial::ffmpeg(musicInput(0.42, 494, 60)
                       + QStringList{u"-ac"_s, u"2"_s, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s, streamFile}))
        return 1;
    QFile streamIn(streamFile);
    if (!streamIn.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray streamAudio = streamIn.readAll();

    // The server answers on a thread of its own, so the streams cost the interface nothing.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    testutil::HttpServer *server = nullptr;
    QString base;
    std::map<int, QByteArray> logos;
    QByteArray answer;
    int stationTotal = 0;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new testutil::HttpServer;
            base = server->url();
            const Json stations = directoryAnswer(base);
            stationTotal = int(stations.size());
            answer = QByteArray::fromStdString(stations.dump());
            for (int i = 0; i < stationTotal; ++i)
                logos[i] = logo(i, QString::fromStdString(stations[size_t(i)].value("name", std::string())));
            server->handle([&](const testutil::HttpRequest &r) -> std::optional<HttpResponse> {
                const QString path = r.path;
                if (path == u"/json/stations/search")
                    return HttpResponse::json(answer);
                if (path.startsWith(u"/stream/")) {
                    // Paced a little faster than it plays, as a real station's buffer fills.
                    testutil::IcyStream icy;
                    icy.audio = streamAudio;
                    icy.titles = {QString::fromUtf8(kStreamTitle)};
                    icy.blocksPerTitle = 1000000;
                    icy.pace = 400ms;
                    icy.name = "Loopback FM";
                    return HttpResponse::radio(icy);
                }
                if (path.startsWith(u"/logo/"))
                    return HttpResponse::text(logos[QStringView(path).sliced(6).chopped(4).toInt()], 200, "image/png");
                if (path.startsWith(u"/iptv/"))
                    return HttpResponse::text(tvList(base), 200, "audio/x-mpegurl");
                if (path.startsWith(u"/live/"))
                    return HttpResponse::text(QByteArray(8192, 'G'), 200, "video/mp2t");
                return HttpResponse::error(404);
            });
        },
        Qt::BlockingQueuedConnection);
    updateConfig().indexHost = base;
    epgEnv().defaultSources.clear();
    radio::directory().mirrors = {base};
    media::setAudioOutput(u"null"_s);

    // A new user past the intro, the test playlist still off.
    const auto data =
        trial::dataFolder(uR"({"lang":"%1","lang_set":true,"intro_ok":true,"news_on":false})"_s.arg(args->lang));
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
        MusicEngine *engine = app.music();
        QQuickItem *root = window.contentItem();
        auto nav = [&] { return app.shell()->navigator(); };
        HomeController *homeController = nullptr;
        auto homeCtl = [&] { return homeController; };
        QQuickItem *page = nullptr;
        MusicController *ctl = nullptr;
        auto item = [&](const QString &name) { return testutil::findItem(page ? page : root, name); };

        // Arrow by arrow towards a named item: along the axis on which it lies further away,
        // the other axis when that one does not move the focus or when the rows have passed the
        // item's level (it lies between two of them).
        auto walkTo = [&](QQuickItem *scope, const QString &name, int limit = 30) {
            QStringList path;
            Qt::Key lastVertical = Qt::Key_unknown;
            for (int i = 0; i < limit; ++i) {
                QQuickItem *now = window.activeFocusItem();
                if (now && now->objectName() == name)
                    return true;
                QQuickItem *target = testutil::findItem(scope, name);
                if (!now || !target)
                    break;
                const QPointF d = centre(target) - centre(now);
                const bool vertical = std::abs(d.y()) > std::max(now->height(), target->height()) / 2;
                const Qt::Key across = d.x() > 0 ? Qt::Key_Right : Qt::Key_Left;
                Qt::Key first = vertical ? (d.y() > 0 ? Qt::Key_Down : Qt::Key_Up) : across;
                const bool turnedBack = (first == Qt::Key_Up && lastVertical == Qt::Key_Down)
                                        || (first == Qt::Key_Down && lastVertical == Qt::Key_Up);
                if (turnedBack && std::abs(d.x()) > 1)
                    first = across;
                lastVertical = first == across ? Qt::Key_unknown : first;
                run.key(first);
                if (window.activeFocusItem() == now && vertical && std::abs(d.x()) > 1)
                    run.key(d.x() > 0 ? Qt::Key_Right : Qt::Key_Left);
                path << run.focused();
            }
            if (run.focused() == name)
                return true;
            std::fprintf(stderr, "no way to %s: %s\n", qPrintable(name), qPrintable(path.join(u' ')));
            return false;
        };
        auto press = [&](const QString &name) {
            if (!walkTo(page ? page : root, name))
                return false;
            run.key(Qt::Key_Return);
            return true;
        };
        // Into the list from the menu, then down or up to a row.
        auto row = [&](int index) {
            const QString name = u"row%1"_s.arg(index);
            if (!run.focused().startsWith(u"row"_s)
                && !run.pressUntil(
                    Qt::Key_Right, [&] { return run.focused().startsWith(u"row"_s); }, 3))
                return false;
            const int at = run.focused().mid(3).toInt();
            return run.pressUntil(
                index > at ? Qt::Key_Down : Qt::Key_Up, [&] { return run.focused() == name; },
                std::abs(index - at) + 1);
        };
        // Two looks at the panel's light show a little apart: did its state move?
        auto showMoves = [&](const char *which) {
            auto *vis = qobject_cast<Visualizer *>(item(QString::fromLatin1(which)));
            if (!vis)
                return false;
            const int ticks = vis->processedTicks();
            const auto levels = vis->state().levels;
            const double hue = vis->state().hue;
            trial::settle(700ms);
            std::printf("  %s: %d ticks, levels %.3f %.3f %.3f %.3f → %.3f %.3f %.3f %.3f, engine overall %.3f\n",
                        which, vis->processedTicks() - ticks, levels[0], levels[1], levels[2], levels[3],
                        vis->state().levels[0], vis->state().levels[1], vis->state().levels[2], vis->state().levels[3],
                        engine->levels()[3]);
            return vis->processedTicks() > ticks && (vis->state().levels != levels || vis->state().hue != hue);
        };
        // The clock drives the engine's levels with a fixed overall level; the filter measures it.
        auto clockLevels = [&] { return engine->levels()[3] == 0.6; };
        auto section = [&](int index) {
            const QString name = u"section%1"_s.arg(index);
            page = nullptr;
            return run.pressUntil(
                       Qt::Key_Up, [&] { return run.focused().startsWith(u"section"_s); }, 20)
                   && walkTo(root, name) && (run.key(Qt::Key_Return), homeCtl()->section() == index);
        };

        // 1. The home screen, then the music section with its menu and counts.
        run.check(waitFor([&] { return run.focused() == u"section0"; }, 30s), "the home screen has the focus");
        homeController = nav()->depth() == 1 ? nav()->topRoute()->findChild<HomeController *>() : nullptr;
        if (!run.check(homeController, "the home screen's controller"))
            return run.finish();
        run.check(section(2), "the music section");
        page = testutil::findItem(root, u"musicPage"_s);
        ctl = page ? page->findChild<MusicController *>() : nullptr;
        if (!run.check(page && ctl, "the music page and its controller"))
            return run.finish();
        const int songTotal = int(std::size(kSongs));
        run.check(waitFor([&] { return ctl->songCount() == songTotal; }, 60s), "every generated song is found");
        run.key(Qt::Key_Down);
        run.check(run.focused().startsWith(u"tab:"_s) || run.focused().startsWith(u"row"_s),
                  "Down enters the music page");
        QQuickItem *songsEntry = item(u"tab:songs"_s);
        QQuickItem *songsCount = songsEntry ? testutil::findItem(songsEntry, u"count"_s) : nullptr;
        run.check(songsCount && songsCount->property("text").toString() == QString::number(songTotal),
                  "the menu shows the number of songs");
        run.check(ctl->tab() == u"songs" && ctl->items()->count() == songTotal, "the songs tab lists them all");
        run.shot("music-songs");

        // 2. A song: the row's meter, the panel with the cover, titles and the clock.
        run.check(row(2), "down the songs to the third");
        const QString third = ctl->items()->items().at(2).key;
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return engine->playing() && engine->position() >= 2000; }, 30s),
                  "the song plays and its clock runs");
        run.check(engine->currentKey() == third, "the chosen song is the current one");
        QQuickItem *bars = item(u"row2"_s) ? testutil::findItem(item(u"row2"_s), u"rowBars"_s) : nullptr;
        run.check(bars && bars->isVisible(), "its row shows the level meter");
        auto shown = [&](const QString &name) {
            QQuickItem *i = item(name);
            return i && i->isVisible();
        };
        run.check(waitFor([&] { return shown(u"coverImage"_s) || shown(u"coverGlyph"_s); }), "the panel's picture");
        run.check(shown(u"title"_s) && item(u"title"_s)->property("text").toString() == engine->currentTitle()
                      && shown(u"secondLine"_s) && shown(u"progressRow"_s),
                  "the title, the second line and the progress row");
        run.check(ctl->progress() > 0 && ctl->totalText() != u"0:00", "the progress and the total time");
        run.shot("song-playing");
        // Over to the song with the embedded cover.
        const int coverRow = ctl->items()->rowOf(music.filePath(QString::fromUtf8(kSongs[0].file)));
        run.check(coverRow >= 0 && row(coverRow), "to the song with a cover");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return engine->currentKey() == ctl->items()->items().value(coverRow).key; }),
                  "it plays");
        run.check(waitFor([&] { return shown(u"coverImage"_s); }), "its embedded cover is shown");
        // The light show with the filter off (as it starts): the clock moves it.
        run.check(!engine->filterOn() && waitFor(clockLevels, 5s) && showMoves("panelVisualizer"),
                  "the light show moves with the clock (level filter off)");
        run.shot("song-with-cover");

        // 3. Next and previous from the panel.
        const QString first = engine->currentKey();
        run.check(press(u"next"_s), "the next button");
        run.check(waitFor([&] { return engine->currentKey() == ctl->items()->items().value(coverRow + 1).key; }),
                  "the next song plays");
        run.check(press(u"prev"_s), "the previous button");
        run.check(waitFor([&] { return engine->currentKey() == first; }), "back to the first song");

        // 4. A song made a favourite.
        run.check(press(u"fav"_s), "the heart");
        run.check(waitFor([&] { return engine->favSongs().contains(first); }), "the song is a favourite");
        run.check(ctl->favLabel() == u"💔"
                      && ctl->items()->data(ctl->items()->index(coverRow), MusicListModel::FavoriteRole).toBool(),
                  "the panel and the row show it");

        // 5. Everything shuffled from the menu.
        run.check(press(u"shuffleAll"_s), "🔀 Всё вперемешку");
        run.check(
            waitFor([&] { return engine->shuffled() && engine->playing() && engine->items().size() == songTotal; }),
            "every song plays in a shuffled order");
        run.check(ctl->shuffleLabel() == u"🔀✔", "the panel shows shuffle on");
        run.shot("shuffled");

        // 6. The disco page from the play panel, its keys, Back.
        run.check(press(u"disco"_s), "the disco button");
        run.check(waitFor([&] { return nav()->depth() == 2 && run.focused() == u"discoKeys"; }),
                  "the disco page opens with the focus");
        QQuickItem *disco = nav()->topRoute();
        auto discoVis = [&] { return qobject_cast<Visualizer *>(testutil::findItem(disco, u"discoVisualizer"_s)); };
        if (engine->visMode() == u"bars")
            run.key(Qt::Key_Up);
        run.check(engine->visMode() == u"lights" && discoVis() && discoVis()->mode() == u"lights", "lights");
        {
            QQuickItem *saved = page;
            page = disco;
            run.check(showMoves("discoVisualizer"), "the lights move");
            page = saved;
        }
        run.shot("disco-lights");
        run.key(Qt::Key_Down);
        run.check(store.getText(keys::muVis) == u"bars" && discoVis() && discoVis()->mode() == u"bars",
                  "▼ switches to bars");
        run.shot("disco-bars");
        run.key(Qt::Key_Up);
        run.check(store.getText(keys::muVis) == u"lights", "▲ switches back to lights");
        run.key(Qt::Key_Down);
        const QString before = engine->currentKey();
        run.key(Qt::Key_Right);
        run.check(waitFor([&] { return engine->currentKey() != before; }), "▶ plays the next song");
        run.key(Qt::Key_Left);
        run.check(waitFor([&] { return engine->currentKey() == before; }), "◀ the previous one");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return !engine->playing(); }), "OK pauses");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return engine->playing(); }), "OK resumes");
        run.key(Qt::Key_Back);
        run.check(waitFor([&] { return nav()->depth() == 1; }) && engine->playing() && homeCtl()->section() == 2,
                  "Back closes it, the music plays on");

        // 7. The radio tab: empty until the test playlist is on, offered right there.
        run.check(press(u"tab:radio"_s), "the radio tab");
        run.check(waitFor([&] { return ctl->content() == MusicController::Content::Empty && ctl->offerTest(); }),
                  "no stations yet, the test playlist offered");
        run.shot("radio-empty");
        run.check(press(u"enableTest"_s), "✅ the test playlist");
        // The directory's answer repeats some stations; those are listed once.
        run.check(waitFor([&] { return state->testOn() && state->radioLoaded() && !state->radioLoading(); }, 60s),
                  "the directory has answered");
        const int stations = ctl->stationCount();
        std::printf("  %d of the directory's %d stations listed\n", stations, stationTotal);
        bool onLoopback = stations > stationTotal / 2 && stations <= stationTotal;
        for (const Station &s : state->radio())
            onLoopback = onLoopback && s.url.startsWith(base + u"/stream/"_s);
        run.check(onLoopback, "its stations arrive, each with its loopback stream");
        run.check(ctl->items()->count() == stations && ctl->groups().size() > 1, "the stations and their groups");
        QQuickItem *radioEntry = item(u"tab:radio"_s);
        QQuickItem *radioCount = radioEntry ? testutil::findItem(radioEntry, u"count"_s) : nullptr;
        run.check(radioCount && radioCount->property("text").toString() == QString::number(stations),
                  "the menu shows the number of stations");
        run.shot("radio");

        // 8. A group entered and left with Back.
        const QString group = ctl->groups().contains(u"Рок"_s) ? u"Рок"_s : ctl->groups().first();
        run.check(press(u"group:"_s + group), "a radio group");
        run.check(ctl->groupFilter() == group && ctl->items()->count() > 0 && ctl->items()->count() < stations,
                  "only its stations are listed");
        bool allOfGroup = true;
        for (const MusicItem &i : ctl->items()->items())
            allOfGroup = allOfGroup && i.group() == group;
        run.check(allOfGroup, "every one of that group");
        run.shot("radio-group");
        run.key(Qt::Key_Back);
        run.check(ctl->groupFilter().isEmpty() && homeCtl()->section() == 2 && ctl->items()->count() == stations,
                  "Back clears the group, the page stays");

        // 9. A station: the title it sends, then a favourite.
        run.check(walkTo(page, u"tab:radio"_s) && row(0), "the first station");
        const QString station = ctl->items()->items().at(0).key;
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return engine->currentKey() == station && engine->playing(); }, 30s), "it plays");
        run.check(waitFor([&] { return engine->streamTitle() == QString::fromUtf8(kStreamTitle); }, 30s)
                      && waitFor([&] { return ctl->secondLine() == QString::fromUtf8(kStreamTitle); }),
                  "the stream title shown");
        run.check(!shown(u"progressRow"_s) && !shown(u"shuffle"_s), "no progress and no shuffle for a station");
        run.check(press(u"fav"_s), "the heart");
        run.check(waitFor([&] { return engine->isFav(engine->currentItem()); }), "the station is a favourite");
        run.shot("station-playing");

        // 10. Favourites: stations before songs.
        run.check(press(u"tab:fav"_s), "the favourites tab");
        const auto favs = ctl->items()->items();
        run.check(favs.size() == 2 && favs.at(0).isStation() && favs.at(0).key == station && !favs.at(1).isStation()
                      && favs.at(1).key == first,
                  "the station first, then the song");
        run.shot("favourites");

        // 11. The light show by the sound: the setting on, a song again.
        run.check(section(3), "the settings section");
        run.check(run.pressUntil(
                      Qt::Key_Down, [&] { return run.focused().startsWith(u"choice_mu_af_"_s); }, 60),
                  "the light-music row");
        run.check(run.pressUntil(
                      Qt::Key_Left, [&] { return run.focused() == u"choice_mu_af_0"; }, 3),
                  "its 'on'");
        run.key(Qt::Key_Return);
        run.check(store.getBool(keys::muAf), "the level filter is on");
        run.shot("settings-light-music");
        run.check(section(2), "back to the music section");
        page = testutil::findItem(root, u"musicPage"_s);
        run.key(Qt::Key_Down);
        run.check(press(u"tab:songs"_s) && row(3), "a song");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return engine->playing() && engine->filterOn() && engine->position() >= 1000; }, 30s),
                  "it plays through the level filter");
        run.check(waitFor([&] { return engine->levelFailures() == 0 && engine->levels()[3] > 0 && !clockLevels(); }),
                  "the filter measures the sound");
        run.check(showMoves("panelVisualizer") && engine->filterOn(), "the light show moves with the music");
        run.shot("song-level-filter");

        // 12. The mini player in the home header: OK pauses and resumes, the section stays.
        run.check(section(0), "the TV section");
        run.check(waitFor([&] {
                      return testutil::findItem(root, u"miniMusic"_s)
                             && testutil::findItem(root, u"miniMusic"_s)->isVisible();
                  }),
                  "the mini player is in the header");
        {
            QQuickItem *mini = testutil::findItem(root, u"miniMusic"_s);
            QQuickItem *last = testutil::findItem(root, u"section3"_s);
            run.check(mini && last && mini->mapToScene({0, 0}).x() >= last->mapToScene({last->width(), 0}).x(),
                      "it lies beside the section buttons, not over them");
        }
        run.check(walkTo(root, u"miniMusic"_s), "the mini player has the focus");
        run.shot("mini-player");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return !engine->playing(); }) && homeCtl()->section() == 0 && nav()->depth() == 1,
                  "OK pauses, the music page does not open");
        run.shot("mini-player-paused");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return engine->playing(); }) && homeCtl()->section() == 0, "OK resumes");
    }
    const int verdict = run.finish();
    QMetaObject::invokeMethod(
        &serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return verdict;
}
