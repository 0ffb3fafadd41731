// The music page inside the real interface, driven by keys: a generated library, a radio playlist
// on loopback, the disco page and the home screen's mini player; and the song covers.

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageResponse>

#include <gtest/gtest.h>

#include "core/store.h"
#include "home/home_controller.h"
#include "music/cover_provider.h"
#include "music/music_controller.h"
#include "music/music_run.h"
#include "music/visualizer.h"
#include "support/qt_print.h"

using namespace Qt::StringLiterals;
using namespace musictest;
using testutil::waitFor;

namespace {

QStringList rowTitles(vesko::MusicController *c)
{
    QStringList out;
    for (const vesko::MusicItem &i : c->items()->items())
        out << i.title;
    return out;
}

// The home screen's current section.
int section(MusicRun &ui)
{
    std::function<vesko::HomeController *(QQuickItem *)> walk = [&](QQuickItem *item) -> vesko::HomeController * {
        if (auto *c = item->findChild<vesko::HomeController *>(QString(), Qt::FindDirectChildrenOnly))
            return c;
        for (QQuickItem *child : item->childItems())
            if (auto *found = walk(child))
                return found;
        return nullptr;
    };
    vesko::HomeController *c = walk(ui.app->rootItem());
    return c ? c->section() : -1;
}

TEST(MusicPage, SongsPlayFromTheListAndTheMiniPlayerTogglesThemOnOtherSections)
{
    MusicRun ui;
    ASSERT_TRUE(ui.onMusic());
    vesko::MusicController *c = ui.controller();
    ASSERT_TRUE(waitFor([&] { return c->songCount() == 3; }));
    EXPECT_EQ(rowTitles(c), (QStringList{u"Zebra"_s, u"Apple"_s, u"Gamma"_s}));
    EXPECT_EQ(ui.text(u"count"_s), u"3"_s); // the first menu row's number
    EXPECT_TRUE(ui.shown(u"shuffleAll"_s));
    EXPECT_TRUE(ui.shown(u"choose"_s));
    // The scan left its cache behind.
    EXPECT_TRUE(waitFor([&] {
        return vesko::local_media::parseMusicCache(ui.app->state()->store().readFile(u"music_cache.json"_s)).size()
               == 3;
    }));

    ASSERT_TRUE(ui.keyTo(Qt::Key_Down, u"row0"_s, 2));
    ASSERT_TRUE(ui.keyTo(Qt::Key_Down, u"row1"_s, 1));
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.engine()->playing(); }));
    EXPECT_EQ(ui.engine()->currentTitle(), u"Apple"_s);
    EXPECT_TRUE(ui.shown(u"title"_s));
    EXPECT_EQ(ui.text(u"title"_s), u"Apple"_s);
    EXPECT_EQ(ui.text(u"secondLine"_s), u"beta · B-Side"_s);
    EXPECT_TRUE(ui.shown(u"progressRow"_s));
    // The song's length, 4 seconds, reaches the progress row.
    EXPECT_TRUE(waitFor([&] { return ui.text(u"total"_s) == u"0:04"_s; })) << ui.text(u"total"_s).toStdString();
    EXPECT_TRUE(ui.shown(u"shuffle"_s));
    EXPECT_EQ(ui.label(u"toggle"_s), u"⏸"_s);
    EXPECT_TRUE(ui.find(u"rowBars"_s, ui.find(u"row1"_s))->isVisible());
    EXPECT_FALSE(ui.find(u"rowBars"_s, ui.find(u"row0"_s))->isVisible());
    // No mini player while the music section shows.
    EXPECT_FALSE(ui.shown(u"miniMusic"_s));

    // OK on the playing row pauses it rather than starting it again.
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !ui.engine()->playing(); }));
    EXPECT_EQ(ui.engine()->currentTitle(), u"Apple"_s);
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.engine()->playing(); }));

    // The next song is as long as this one: its length still reaches the row once it plays.
    ASSERT_TRUE(ui.keyTo(Qt::Key_Down, u"row2"_s, 1));
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.engine()->currentTitle() == u"Gamma"_s && ui.engine()->position() > 0; }));
    EXPECT_TRUE(waitFor([&] { return ui.text(u"total"_s) == u"0:04"_s; })) << ui.text(u"total"_s).toStdString();

    // Back: the page has nothing to close, so the home screen goes to the TV section, where the
    // mini player shows the song.
    ui.key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return section(ui) == 0; }));
    ASSERT_TRUE(waitFor([&] { return ui.shown(u"miniMusic"_s); }));
    // The song playing now: a four-second song may have given way to the next meanwhile.
    EXPECT_EQ(ui.text(u"miniTitle"_s), ui.engine()->currentTitle());
    EXPECT_EQ(ui.text(u"miniState"_s), u"⏸"_s);
    ASSERT_TRUE(ui.keyTo(Qt::Key_Right, u"miniMusic"_s));
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !ui.engine()->playing(); }));
    EXPECT_EQ(ui.text(u"miniState"_s), u"▶"_s);
    // It never opens the music page.
    EXPECT_EQ(section(ui), 0);
    EXPECT_EQ(ui.nav()->depth(), 1);
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.engine()->playing(); }));
}

TEST(MusicPage, RadioGroupsFilterTheStationsAndBackClearsTheGroupFirst)
{
    RadioFake radio;
    vesko::Json s = vesko::Json::object();
    s["test_on"] = false;
    s["radio_sources"] = vesko::Json::array({radio.playlist().toStdString()});
    MusicRun ui(QByteArray::fromStdString(s.dump()));
    ASSERT_TRUE(ui.onMusic());
    vesko::MusicController *c = ui.controller();
    ASSERT_TRUE(waitFor([&] { return c->stationCount() == 3; }));

    ASSERT_TRUE(ui.keyTo(Qt::Key_Down, u"row0"_s, 2));
    ASSERT_TRUE(ui.keyTo(Qt::Key_Left, u"tab:songs"_s, 2));
    ASSERT_TRUE(ui.keyTo(Qt::Key_Down, u"tab:radio"_s, 1));
    ui.key(Qt::Key_Return);
    EXPECT_EQ(c->tab(), u"radio"_s);
    EXPECT_EQ(rowTitles(c), (QStringList{u"Jazz One"_s, u"Rock One"_s, u"Rock Two"_s}));
    EXPECT_FALSE(ui.shown(u"enableTest"_s)); // stations are listed: no empty text

    ASSERT_TRUE(ui.keyTo(Qt::Key_Down, u"group:Рок"_s));
    ui.key(Qt::Key_Return);
    EXPECT_EQ(rowTitles(c), (QStringList{u"Rock One"_s, u"Rock Two"_s}));
    ui.key(Qt::Key_Escape);
    EXPECT_EQ(c->groupFilter(), QString());
    EXPECT_EQ(rowTitles(c).size(), 3);
    EXPECT_EQ(section(ui), 2);

    // A station plays: no shuffle button, no progress row.
    c->activate(1);
    ASSERT_TRUE(waitFor([&] { return ui.engine()->playing(); }));
    ASSERT_TRUE(ui.drawn());
    EXPECT_EQ(ui.text(u"title"_s), u"Rock One"_s);
    EXPECT_FALSE(ui.shown(u"shuffle"_s));
    EXPECT_FALSE(ui.shown(u"progressRow"_s));
    EXPECT_TRUE(ui.shown(u"stationLogo"_s));

    ui.key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return section(ui) == 0; }));
}

TEST(MusicPage, TheRadioTabOffersTheTestPlaylistWhenThereAreNoStations)
{
    MusicRun ui(R"({"test_on": false})", {});
    ASSERT_TRUE(ui.onMusic());
    vesko::MusicController *c = ui.controller();
    EXPECT_EQ(c->songCount(), 0);
    EXPECT_FALSE(ui.shown(u"shuffleAll"_s));
    EXPECT_TRUE(ui.shown(u"emptyText"_s));
    EXPECT_TRUE(ui.text(u"emptyText"_s).startsWith(u"Песен не найдено."_s));
    c->selectTab(u"radio"_s);
    ASSERT_TRUE(ui.drawn());
    EXPECT_EQ(ui.text(u"emptyText"_s), ui.app->state()->radioErr());
    EXPECT_TRUE(ui.shown(u"enableTest"_s));
}

TEST(DiscoPage, TheRemotePlaysSkipsAndSwitchesTheLookAndBackClosesIt)
{
    MusicRun ui;
    ASSERT_TRUE(ui.onMusic());
    ui.controller()->activate(0);
    ASSERT_TRUE(waitFor([&] { return ui.engine()->playing(); }));
    ASSERT_TRUE(ui.drawn());
    QQuickItem *disco = ui.find(u"disco"_s);
    ASSERT_TRUE(disco);
    disco->forceActiveFocus();
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.nav()->depth() == 2 && ui.focusedName() == u"discoKeys"; }));
    EXPECT_EQ(ui.text(u"discoTitle"_s), u"Zebra"_s);
    EXPECT_EQ(ui.text(u"discoSubtitle"_s), u"Alpha · A-Side"_s);

    // The light show moves on its own clock.
    auto *vis = qobject_cast<vesko::Visualizer *>(ui.find(u"discoVisualizer"_s));
    ASSERT_TRUE(vis);
    EXPECT_EQ(vis->mode(), u"lights"_s);
    const int ticks = vis->processedTicks();
    ASSERT_TRUE(waitFor([&] { return vis->processedTicks() >= ticks + 3; }));

    ui.key(Qt::Key_Right);
    EXPECT_EQ(ui.engine()->currentTitle(), u"Apple"_s);
    EXPECT_EQ(ui.text(u"discoTitle"_s), u"Apple"_s);
    ui.key(Qt::Key_Up);
    EXPECT_EQ(vis->mode(), u"bars"_s);
    EXPECT_EQ(ui.app->state()->store().getText(u"mu_vis"_s), u"bars"_s);
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !ui.engine()->playing(); }));

    ui.key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return ui.nav()->depth() == 1; }));
    EXPECT_EQ(ui.engine()->currentTitle(), u"Apple"_s);
    // The play panel's button now offers the lights.
    EXPECT_EQ(ui.label(u"look"_s), u"▮▮"_s);
}

// An MP3 file whose tag holds `picture` as its attached picture.
QString taggedSong(const QTemporaryDir &dir, const QString &name, const QByteArray &picture)
{
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    const QByteArray payload =
        QByteArray(1, '\0') + "image/png" + QByteArray(1, '\0') + char(3) + QByteArray(1, '\0') + picture;
    const QByteArray frame = "APIC" + be32(quint32(payload.size())) + QByteArray(2, '\0') + payload;
    const quint32 n = quint32(frame.size());
    QByteArray header("ID3\x03\x00\x00", 6);
    header += char((n >> 21) & 0x7F);
    header += char((n >> 14) & 0x7F);
    header += char((n >> 7) & 0x7F);
    header += char(n & 0x7F);
    const QString path = dir.filePath(name);
    MusicRun::write(path, header + frame + QByteArray(30000, '\0'));
    return path;
}

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(CoverProvider, ACoverIsDecodedOncePerSongAndBytesThatAreNoPictureGiveNothing)
{
    QTemporaryDir a, b, c;
    const QString good = taggedSong(a, u"song.mp3"_s, png(QSize(600, 400)));
    const QString broken = taggedSong(b, u"song.mp3"_s, "not a picture at all");
    const QString none = c.filePath(u"song.mp3"_s);
    MusicRun::write(none, QByteArray(30000, 'x'));

    vesko::CoverProvider provider;
    struct Case {
        QString path;
        vesko::CoverKind kind;
        QSize size;
    } cases[] = {
        {good, vesko::CoverKind::Picture, QSize(400, 400)}, // the middle square
        {broken, vesko::CoverKind::Undecodable, QSize(0, 0)},
        {none, vesko::CoverKind::None, QSize(0, 0)},
    };
    for (const Case &k : cases) {
        QFuture<vesko::CoverImage> first = provider.cover(k.path);
        QFuture<vesko::CoverImage> again = provider.cover(k.path);
        first.waitForFinished();
        again.waitForFinished();
        EXPECT_EQ(first.result().kind, k.kind) << k.path.toStdString();
        EXPECT_EQ(first.result().image.size(), k.size) << k.path.toStdString();
        EXPECT_EQ(again.result().image, first.result().image);
    }
    EXPECT_EQ(provider.decodes(), 3);

    // Through the image provider's interface: a picture, an empty picture, or an error.
    for (const Case &k : cases) {
        std::unique_ptr<QQuickImageResponse> r(
            provider.requestImageResponse(QString::fromLatin1(QUrl::toPercentEncoding(k.path)), {}));
        QSignalSpy finished(r.get(), &QQuickImageResponse::finished);
        // Reported through the event loop, also for a cover decoded before: the engine connects
        // only after the call.
        ASSERT_TRUE(finished.wait(5000));
        std::unique_ptr<QQuickTextureFactory> texture(r->textureFactory());
        EXPECT_EQ(bool(texture), k.kind != vesko::CoverKind::None) << k.path.toStdString();
        EXPECT_EQ(r->errorString().isEmpty(), k.kind != vesko::CoverKind::None);
        if (texture) {
            EXPECT_EQ(texture->image().size(), k.kind == vesko::CoverKind::Picture ? k.size : QSize(1, 1));
        }
    }
    EXPECT_EQ(provider.decodes(), 3);
}

// The page asks for a cover by the address the controller makes; the engine hands the provider
// that address partly decoded (letters beyond ASCII and spaces as they are), so a song in a
// folder named in Ukrainian must still find its picture.
TEST(CoverProvider, ThePageFindsTheCoverWhateverThePathHolds)
{
    QQmlEngine engine;
    engine.addImageProvider(vesko::CoverProvider::kId, new vesko::CoverProvider);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { asynchronous: true }", QUrl());
    for (const QString &name : {u"song.mp3"_s, u"Ранкова роса.mp3"_s, u"100% #1 ?.mp3"_s, u"a+b&c=d.mp3"_s}) {
        QTemporaryDir dir;
        const QString path = taggedSong(dir, name, png(QSize(300, 300)));
        std::unique_ptr<QObject> image(component.create());
        ASSERT_TRUE(image) << component.errorString().toStdString();
        image->setProperty("source", vesko::MusicController::coverUrl(path));
        EXPECT_TRUE(waitFor([&] { return image->property("status").toInt() != 2; })) << name.toStdString(); // Loading
        EXPECT_EQ(image->property("status").toInt(), 1) << name.toStdString();                              // Ready
        EXPECT_EQ(image->property("implicitWidth").toInt(), 300) << name.toStdString();
    }
}

} // namespace
