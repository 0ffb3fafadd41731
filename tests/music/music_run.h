#pragma once

// The real interface with a generated music folder (small MP3 files with ID3 tags, made by
// ffmpeg), a radio playlist and a stream on a loopback server, and the station directory's
// mirrors pointed at that server too. Nothing leaves the machine; the players play into libmpv's
// null audio output.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/application.h"
#include "core/epg.h"
#include "core/json.h"
#include "core/radio.h"
#include "music/music_controller.h"
#include "music/music_engine.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/wait_for.h"

namespace musictest {

using namespace Qt::StringLiterals;
using testutil::waitFor;
using namespace std::chrono_literals;

struct Tagged {
    QString file; // relative to the music folder
    QString title;
    QString artist;
    QString album;
    int hz = 440;
};

// An MP3 of a few seconds of a sine with an ID3v2 tag, over 20,000 bytes so the scan takes it.
inline void makeSong(const QString &path, const Tagged &t)
{
    QDir().mkpath(QFileInfo(path).path());
    QStringList args{u"-hide_banner"_s,
                     u"-loglevel"_s,
                     u"error"_s,
                     u"-y"_s,
                     u"-f"_s,
                     u"lavfi"_s,
                     u"-i"_s,
                     u"sine=frequency=%1:sample_rate=44100:duration=4"_s.arg(t.hz),
                     u"-ac"_s,
                     u"2"_s,
                     u"-c:a"_s,
                     u"libmp3lame"_s,
                     u"-b:a"_s,
                     u"64k"_s,
                     u"-id3v2_version"_s,
                     u"3"_s};
    for (const auto &[key, value] : {std::pair{u"title"_s, t.title}, {u"artist"_s, t.artist}, {u"album"_s, t.album}}) {
        if (!value.isEmpty())
            args << u"-metadata"_s << key + u'=' + value;
    }
    args << path;
    QProcess p;
    p.start(u"ffmpeg"_s, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        ADD_FAILURE() << "ffmpeg failed for " << path.toStdString() << ": " << p.readAllStandardError().toStdString();
}

// The library of the page tests: sorted by "artist — title", lower-cased, it reads
// Alpha — Zebra, beta — Apple, Gamma.
inline const QList<Tagged> &library()
{
    static const QList<Tagged> songs{
        {u"b/two.mp3"_s, u"Apple"_s, u"beta"_s, u"B-Side"_s, 500},
        {u"a/one.mp3"_s, u"Zebra"_s, u"Alpha"_s, u"A-Side"_s, 400},
        {u"gamma.mp3"_s, u"Gamma"_s, {}, {}, 600},
    };
    return songs;
}

// Radio on loopback: a playlist of three stations in two groups, each an endless ICY stream of a
// sine that sends a title.
class RadioFake
{
public:
    RadioFake()
    {
        const QByteArray audio = mediatest::readAll(mediatest::sineMp3(440, 3));
        for (const char *path : {"/jazz", "/rock1", "/rock2"}) {
            testutil::IcyStream icy;
            icy.audio = audio;
            icy.titles = {u"Artist - Live Song"_s};
            icy.metaInt = 4096;
            icy.pace = 20ms;
            server.route(QString::fromLatin1(path), testutil::HttpResponse::radio(icy));
        }
        const QByteArray list = "#EXTM3U\n#EXTINF:-1 group-title=\"jazz\",Jazz One\n" + server.url(u"/jazz"_s).toUtf8()
                                + "\n#EXTINF:-1 group-title=\"rock\",Rock One\n" + server.url(u"/rock1"_s).toUtf8()
                                + "\n#EXTINF:-1 group-title=\"rock\",Rock Two\n" + server.url(u"/rock2"_s).toUtf8()
                                + "\n";
        server.route(u"/radio.m3u"_s, testutil::HttpResponse::text(list));
        // The directory: an empty answer, so the test playlist adds nothing.
        server.route(u"/json/stations/search"_s, testutil::HttpResponse::json("[]"));
        m_saved = vesko::radio::directory();
        vesko::radio::directory().mirrors = {server.url()};
        vesko::radio::directory().stall = 2s;
    }
    ~RadioFake() { vesko::radio::directory() = m_saved; }
    QString playlist() const { return server.url(u"/radio.m3u"_s); }

    testutil::HttpServer server;

private:
    vesko::radio::Directory m_saved;
};

// The interface on an offscreen window, started on its own data folder.
struct MusicRun {
    QTemporaryDir dir;
    QTemporaryDir music;
    QQuickWindow window;
    std::unique_ptr<vesko::Application> app;

    // `settings` are merged over a base that keeps the run on this machine and names the music
    // folder; `songs` are made in that folder.
    explicit MusicRun(const QByteArray &settings = "{}", const QList<Tagged> &songs = library())
    {
        vesko::Json s =
            vesko::Json::parse(R"({"lang":"ru","lang_set":true,"intro_ok":true,"auto_update_h":0,"resume_tv":false,
                                               "news_on":false})");
        s["mu_dirs"] = vesko::Json::array({music.path().toStdString()});
        s.update(vesko::Json::parse(settings.toStdString()));
        write(dir.path() + u"/settings.json"_s, QByteArray::fromStdString(s.dump()));
        for (const Tagged &t : songs)
            makeSong(music.filePath(t.file), t);
        vesko::epgEnv().defaultSources.clear();
        window.resize(1280, 720);
        app = std::make_unique<vesko::Application>(&window, QStringList{u"vesko_tv"_s},
                                                   vesko::Application::Options{dir.path(), false});
        if (!app->start().isEmpty()) {
            ADD_FAILURE() << "the interface did not start";
            return;
        }
        window.show();
        waitFor([&] { return nav() && nav()->depth() == 1; });
        app->state()->init();
        waitFor([&] { return app->state()->ready(); });
    }
    ~MusicRun()
    {
        // Nothing may keep playing into the next test.
        if (app && app->music())
            app->music()->stop();
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
    }

    // The home screen drawn, with the focus on the TV section's button.
    bool atHome()
    {
        if (!waitFor([&] { return focusedName() == u"section0"; }))
            return false;
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.update();
        return waitFor([&] { return frames.count() >= 1; });
    }
    // The music section shown (Right twice, OK), its library scanned.
    bool onMusic()
    {
        if (!atHome())
            return false;
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        return controller() && waitFor([&] { return controller()->songCount() >= 0; }) && drawn();
    }
    bool drawn()
    {
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.update();
        return waitFor([&] { return frames.count() >= 1; });
    }

    vesko::Navigator *nav() const { return app->shell()->navigator(); }
    vesko::MusicEngine *engine() const { return app->music(); }
    QString focusedName() const
    {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString();
    }
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const
    {
        std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == name)
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = walk(child))
                    return found;
            return nullptr;
        };
        if (under)
            return walk(under);
        QQuickItem *root = app->rootItem();
        if (!root)
            return nullptr;
        // The music page's own items first: other pages use some of the same names.
        if (name != u"musicPage") {
            if (QQuickItem *page = find(u"musicPage"_s))
                if (QQuickItem *found = walk(page))
                    return found;
        }
        return walk(root);
    }
    vesko::MusicController *controller() const
    {
        QQuickItem *page = find(u"musicPage"_s);
        return page ? page->findChild<vesko::MusicController *>() : nullptr;
    }
    bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    QString label(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("label").toString() : QString();
    }
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    // Moves the focus with `k` until `name` has it (at most `limit` presses).
    bool keyTo(int k, const QString &name, int limit = 12)
    {
        for (int i = 0; i < limit && focusedName() != name; ++i)
            key(k);
        return focusedName() == name;
    }
};

} // namespace musictest
