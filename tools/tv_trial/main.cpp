// A first evening with the TV as a new user would have it, with only the remote's keys: an empty
// start, the test playlist switched on from the TV page, groups browsed, a channel opened, a zap,
// the channel panel, a favourite, the programme, a channel that does not work, Back to the grid
// and the favourites group. The test playlist's index and the programme guide are fakes on a
// loopback server (a dozen channels with logos, generated MPEG-TS streams, one that is not video,
// one channel in two lists), so nothing leaves the machine. A screenshot is saved at every step.
// Run it through tools/trial.sh tv_trial, which gives it a virtual display.
//
//   tv_trial OUT_DIR [uk|ru|en]

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <functional>
#include <map>

#include "app/application.h"
#include "core/channels/update.h"
#include "core/epg.h"
#include "core/radio.h"
#include "platform/media_player.h"
#include "platform/video_surface.h"
#include "player/player_controller.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/quick_items.h"
#include "support/http_server.h"
#include "support/trial.h"
#include "support/wait_for.h"
#include "tv/tv_controller.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::waitFor;

namespace {

struct FakeChannel {
    const char *list; // which list of the index carries it: "ua", "ukr" or "index"
    const char *name;
    const char *id;    // tvg-id, also the guide's channel id
    const char *group; // group-title
    int picture;       // which generated stream; -1: an answer that is not video
    const char *shows[4];
};

// Popular comes first in the grid (the first three are played in this order); "Карпати ТВ" is in
// two lists with the same address, so the update writes it once.
const FakeChannel kChannels[] = {
    {"ua",
     "Карпати ТВ",
     "Karpaty.ua",
     "General",
     0,
     {"Ранок у горах", "Новини регіону", "Смачна кухня", "Вечірнє шоу"}},
    {"ua", "Вечір Новини", "VechirNews.ua", "News", 1, {"Новини", "Головне за день", "Погода", "Підсумки"}},
    {"ua", "Сонячний", "Sonyachnyi.ua", "Kids", 2, {"Мультфільми", "Казка на ніч", "Веселі уроки", "Пригоди"}},
    {"ua",
     "Степ Кіно",
     "StepKino.ua",
     "Movies",
     3,
     {"Фільм: Дорога додому", "Серіал: Село", "Кінопрем'єра", "Ніч кіно"}},
    {"ua", "Дніпро Спорт", "DniproSport.ua", "Sport", 0, {"Огляд тижня", "Теніс", "Баскетбол", "Спортивні новини"}},
    {"ukr", "Полісся 1", "Polissia.ua", "General", 1, {"Добрий ранок", "Ток-шоу", "Документальний цикл", "Новини"}},
    {"ukr", "Карпати ТВ", "Karpaty.ua", "General", 0, {}},
    {"ukr", "Музика ТВ", "MuzykaTV.ua", "Music", 2, {"Хіт-парад", "Живий звук", "Кліпи", "Нічний ефір"}},
    {"ukr", "Наука Плюс", "NaukaPlus.ua", "Science", 3, {"Космос", "Океани", "Історія винаходів", "Дика природа"}},
    {"ukr",
     "Легенди Футболу",
     "FootballLegends.ua",
     "Football",
     0,
     {"Золоті матчі", "Студія", "Прем'єр-ліга", "Огляд"}},
    {"index", "Зламаний канал", "Broken.tv", "General", -1, {"Програма, якої не видно", "", "", ""}},
    {"index", "Global News 24", "GlobalNews.int", "News", 1, {"World Today", "Markets", "Weather", "Late Edition"}},
    {"index", "Сміх і Гра", "SmikhIGra.ua", "Entertainment", 2, {"Вечірній квартал", "Гра", "Стендап", "Шоу"}},
    {"index", "Travel World", "TravelWorld.int", "Travel", 3, {"Islands", "Mountains", "Cities at Night", "Deserts"}},
};

const char *const kPictures[] = {"testsrc2=size=640x360:rate=25", "smptehdbars=size=640x360:rate=25",
                                 "testsrc=size=640x360:rate=25", "rgbtestsrc=size=640x360:rate=25"};

// A small logo: a coloured rounded panel with the channel's initials.
QByteArray logo(int i, const QString &name)
{
    QImage image(200, 150, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((i * 47) % 360, 170, 210));
    p.drawRoundedRect(QRectF(8, 8, 184, 134), 28, 28);
    QFont font;
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 200, 150), Qt::AlignCenter, trial::initials(name));
    p.end();
    return trial::encoded(image);
}

// A 90-second MPEG-TS stream of an ffmpeg test picture with a tone.
QByteArray stream(const QTemporaryDir &dir, int picture)
{
    const QString out = dir.filePath(u"stream%1.ts"_s.arg(picture));
    if (!trial::ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, QString::fromLatin1(kPictures[picture]) + u":duration=90"_s,
                        u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=%1:duration=90"_s.arg(330 + 110 * picture),
                        u"-c:v"_s, u"mpeg2video"_s, u"-q:v"_s, u"6"_s, u"-c:a"_s, u"mp2"_s, u"-f"_s, u"mpegts"_s, out}))
        return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString xmltvTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(u"yyyyMMddHHmmss"_s) + u" +0000"_s;
}

QString escaped(QString text)
{
    return text.replace(u'&', u"&amp;"_s).replace(u'<', u"&lt;"_s).replace(u'>', u"&gt;"_s);
}

// Four programmes for each channel from an hour ago, the second on air now.
QByteArray guide(qint64 now)
{
    const qint64 start = now - now % 1800 - 3600;
    QString out = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"_s;
    std::map<QString, const FakeChannel *> byId;
    for (const FakeChannel &c : kChannels)
        if (c.shows[0])
            byId.emplace(QString::fromUtf8(c.id), &c);
    for (const auto &[id, c] : byId)
        out += u"<channel id=\"%1\"><display-name>%2</display-name></channel>\n"_s.arg(
            id, escaped(QString::fromUtf8(c->name)));
    for (const auto &[id, c] : byId) {
        qint64 t = start;
        for (int k = 0; k < 4 && c->shows[k] && *c->shows[k]; ++k) {
            const qint64 length = k == 1 ? 5400 : 2700;
            out +=
                u"<programme start=\"%1\" stop=\"%2\" channel=\"%3\"><title>%4</title><desc>%5</desc></programme>\n"_s
                    .arg(xmltvTime(t), xmltvTime(t + length), id, escaped(QString::fromUtf8(c->shows[k])),
                         escaped(u"%1 — %2. Опис передачі для перевірки програми."_s.arg(QString::fromUtf8(c->shows[k]),
                                                                                         QString::fromUtf8(c->name))));
            t += length;
        }
    }
    out += u"</tv>\n"_s;
    return out.toUtf8();
}

// The index's three lists, each entry with its logo on the same server.
QByteArray list(const QString &which, const QString &base)
{
    QByteArray out = "#EXTM3U\n";
    int i = 0;
    for (const FakeChannel &c : kChannels) {
        ++i;
        if (which != QLatin1String(c.list))
            continue;
        // The duplicate keeps the address (and logo) of its first appearance.
        int first = i;
        for (int k = 0; k < i; ++k)
            if (QByteArray(kChannels[k].name) == c.name) {
                first = k + 1;
                break;
            }
        out += "#EXTINF:-1 tvg-id=\"" + QByteArray(c.id) + "\" tvg-logo=\"" + base.toUtf8() + "/logos/"
               + QByteArray::number(first) + ".png\" group-title=\"" + c.group + "\"," + c.name + "\n";
        out += base.toUtf8() + "/live/" + QByteArray::number(first) + ".ts\n";
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    trial::beforeApp();
    QGuiApplication qapp(argc, argv);
    const auto args = trial::start(qapp, "tv_trial OUT_DIR [uk|ru|en]");
    if (!args)
        return 2;
    const QString lang = args->lang;

    // What the fakes serve, made before the server starts.
    QTemporaryDir work;
    std::map<int, QByteArray> pictures;
    for (const FakeChannel &c : kChannels)
        if (c.picture >= 0 && !pictures.count(c.picture))
            pictures[c.picture] = stream(work, c.picture);
    for (const auto &[k, bytes] : pictures)
        if (bytes.isEmpty())
            return 1;
    std::map<int, QByteArray> logos;
    std::map<int, int> pictureOf;
    for (int i = 0; i < int(std::size(kChannels)); ++i) {
        logos[i + 1] = logo(i, QString::fromUtf8(kChannels[i].name));
        pictureOf[i + 1] = kChannels[i].picture;
    }
    const QByteArray junk = QByteArray("This channel sends text where its video should be.\n").repeated(2000);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray xmltv = guide(now);

    // The server answers on a thread of its own, so streaming costs the interface nothing.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    testutil::HttpServer *server = nullptr;
    QString base;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new testutil::HttpServer;
            base = server->url();
            const QString host = base;
            server->handle([&, host](const testutil::HttpRequest &r) -> std::optional<HttpResponse> {
                const QString path = r.path;
                if (path == u"/iptv/countries/ua.m3u" || path == u"/iptv/languages/ukr.m3u"
                    || path == u"/iptv/index.m3u") {
                    const QString which = path.contains(u"countries"_s)   ? u"ua"_s
                                          : path.contains(u"languages"_s) ? u"ukr"_s
                                                                          : u"index"_s;
                    // Slow enough that a person can read the progress.
                    HttpResponse resp = HttpResponse::text(list(which, host), 200, "audio/x-mpegurl");
                    resp.headDelay = 1200ms;
                    return resp;
                }
                if (path == u"/guide.xml")
                    return HttpResponse::text(xmltv, 200, "application/xml");
                if (path.startsWith(u"/logos/"))
                    return HttpResponse::text(logos[QStringView(path).sliced(7).chopped(4).toInt()], 200, "image/png");
                if (path.startsWith(u"/live/")) {
                    const int n = QStringView(path).sliced(6).chopped(3).toInt();
                    const int picture = pictureOf.count(n) ? pictureOf[n] : -2;
                    if (picture == -1)
                        return HttpResponse::text(junk, 200, "video/mp2t");
                    if (picture >= 0)
                        return HttpResponse::text(pictures[picture], 200, "video/mp2t");
                }
                // The radio directory has no stations here.
                if (path.startsWith(u"/json/"))
                    return HttpResponse::json("[]");
                return HttpResponse::error(404);
            });
        },
        Qt::BlockingQueuedConnection);

    updateConfig().indexHost = base;
    epgEnv().defaultSources = {base + u"/guide.xml"_s};
    radio::directory().mirrors = {base};
    media::setAudioOutput(u"null"_s);

    // A first start: nothing but the language, and the intro already behind the person.
    const auto data = trial::dataFolder(uR"({"lang":"%1","lang_set":true,"intro_ok":true})"_s.arg(lang));
    if (!data)
        return 1;

    trial::Run run(*args);
    Application *started = run.launch(data->path());
    if (!started)
        return 1;
    {
        Application &app = *started;
        QQuickWindow &window = run.window();
        AppState *state = app.state();
        Navigator *nav = app.shell()->navigator();
        auto tv = [&]() -> TvController * {
            QQuickItem *page = testutil::findItem(window.contentItem(), u"tvPage"_s);
            return page ? page->findChild<TvController *>() : nullptr;
        };
        auto player = [&]() -> PlayerController * {
            Route *top = nav->topRoute();
            return top ? top->findChild<PlayerController *>() : nullptr;
        };
        // The picture is on the screen: the player says it started and the surface keeps drawing.
        auto playing = [&] {
            PlayerController *ctl = player();
            auto *surface = qobject_cast<media::VideoSurface *>(testutil::findItem(window.contentItem(), u"video"_s));
            if (!ctl || !surface || !waitFor([&] { return ctl->started(); }, 60s))
                return false;
            const quint64 frames = surface->framesRendered();
            return waitFor([&] { return surface->framesRendered() > frames + 10; }, 30s);
        };

        // 1. The first start: no channels, the explanation and its button.
        run.check(waitFor([&] { return state->ready() && run.focused() == u"section0"; }, 30s), "the home screen");
        run.check(waitFor([&] { return !state->epgLoading(); }, 30s), "the first guide load ends");
        run.shot("no-channels");

        // 2. The test playlist: the update reports its progress, then the channels come.
        run.check(run.pressUntil(
                      Qt::Key_Down, [&] { return run.focused() == u"enableTest"; }, 3),
                  "the panel's button");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return state->updating() && state->status().contains(u'1'); }, 20s), "update progress");
        run.shot("update-progress");
        run.check(waitFor([&] { return !state->updating(); }, 120s), "the update ends");
        std::printf("update: %s, %d channels\n", qPrintable(state->status()), state->channelCount());
        run.check(state->channelCount() == int(std::size(kChannels)) - 1, "every channel but the duplicate");
        run.shot("tv-channels");

        // The guide that came at start knew none of these channels; a new user sees programmes once
        // the guide is loaded again. Give the program's own periodic check its chance first.
        if (!waitFor([&] { return !state->epg().isEmpty(); }, 30s)) {
            std::printf("note: no guide for the new channels 30 s after the update; loading it now\n");
            state->loadEpgNow();
            run.check(waitFor([&] { return !state->epg().isEmpty(); }, 30s), "the guide");
        }
        trial::settle(500ms);
        run.shot("tv-with-guide");

        // 3. Groups: into the column, down through a few rows, up to the (empty) favourites.
        run.check(run.pressUntil(
                      Qt::Key_Down, [&] { return run.focused().startsWith(u"group:"); }, 3),
                  "the group column");
        run.key(Qt::Key_Down);
        run.key(Qt::Key_Down);
        run.shot("group-browsed");
        run.check(run.pressUntil(Qt::Key_Up, [&] { return run.focused() == u"group:__fav__"; }), "favourites row");
        run.shot("favourites-empty");

        // 4. A channel: the popular group, its first card, OK.
        run.check(run.pressUntil(Qt::Key_Down, [&] { return run.focused() == u"group:Популярные"; }), "popular row");
        run.key(Qt::Key_Right);
        run.check(run.focused() == u"card0", "first card");
        run.shot("grid-card");
        run.key(Qt::Key_Return);
        run.check(nav->depth() == 2 && player(), "the player opens");
        run.check(playing(), "the first channel plays");
        // The information box shows for a few seconds after an open.
        run.shot("player-info");

        // 5. Zap to the next channel.
        run.key(Qt::Key_Down);
        run.check(playing(), "the next channel plays");
        run.shot("player-zapped");

        // 6. The panel, a favourite, the programme.
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return run.focused().startsWith(u"row"); }, 5s), "the panel's current row");
        run.shot("player-panel");
        // Up out of the list lands on one of the two buttons above it; the favourite is the left one.
        run.check(run.pressUntil(Qt::Key_Up, [&] { return run.focused().endsWith(u"Button"); }), "the panel's buttons");
        run.pressUntil(
            Qt::Key_Left, [&] { return run.focused() == u"favButton"; }, 2);
        run.check(run.focused() == u"favButton", "the favourite button");
        run.key(Qt::Key_Return);
        run.check(player() && player()->channelFav(), "a favourite");
        run.shot("player-favourite");
        run.key(Qt::Key_Right);
        run.check(run.focused() == u"programmeButton", "the programme button");
        run.key(Qt::Key_Return);
        run.check(waitFor([&] { return nav->depth() == 3; }), "the programme dialog");
        run.shot("programme");
        run.key(Qt::Key_Back);
        run.check(waitFor([&] { return nav->depth() == 2; }), "the dialog closes");
        run.key(Qt::Key_Back);
        run.check(player() && !player()->panelOpen(), "the panel closes");

        // 7. A channel that does not work.
        run.key(Qt::Key_Down);
        run.check(waitFor([&] { return player() && player()->failed(); }, 60s), "a dead channel");
        run.shot("player-dead");

        // 8. Back to the grid (the dead channel dimmed), then the favourites group.
        run.key(Qt::Key_Back);
        run.check(waitFor([&] { return nav->depth() == 1; }), "the player closes");
        run.shot("tv-after-player");
        run.check(run.pressUntil(
                      Qt::Key_Left, [&] { return run.focused().startsWith(u"group:"); }, 6),
                  "back in the column");
        run.check(run.pressUntil(Qt::Key_Up, [&] { return run.focused() == u"group:__fav__"; }), "favourites row");
        run.check(tv() && tv()->selected() == u"__fav__", "favourites selected");
        run.shot("favourites");
    }
    run.close();
    QMetaObject::invokeMethod(
        &serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return run.finish();
}
