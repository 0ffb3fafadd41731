#pragma once

// The real interface (the composition root, the home page, the navigator and the input rules)
// on a window, with the player page's services provided by the test, a cached playlist of
// loopback addresses and a cached guide. Nothing leaves the machine.

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "app/application.h"
#include "core/epg.h"
#include "core/json.h"
#include "player/player_controller.h"
#include "player/player_services.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "state/qml_objects.h"
#include "support/quick_items.h"
#include "support/wait_for.h"

namespace playertest {

using namespace Qt::StringLiterals;

struct PlaylistEntry {
    QString name;
    QString url;
    QString options; // #EXTVLCOPT lines, each ending in "\n"
};

struct PageRun {
    QTemporaryDir dir;
    QQuickWindow window;
    std::unique_ptr<vesko::Application> app;
    std::unique_ptr<vesko::PlayerServices> services;

    PageRun(const QList<PlaylistEntry> &playlist, const vesko::Guide &guide, vesko::player::Deps deps)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        vesko::Json settings = {{"lang", "ru"},       {"lang_set", true},
                                {"intro_ok", true},   {"sources", {"http://127.0.0.1:9/list.m3u"}},
                                {"auto_update_h", 0}, {"resume_tv", false},
                                {"epg_time", now}};
        write(u"settings.json"_s, QByteArray::fromStdString(settings.dump()));
        QString m3u = u"#EXTM3U\n"_s;
        for (const PlaylistEntry &e : playlist)
            m3u += u"#EXTINF:-1 group-title=\"Test\","_s + e.name + u'\n' + e.options + e.url + u'\n';
        write(u"playlist_tv.m3u8"_s, m3u.toUtf8());
        if (!guide.isEmpty())
            write(u"epg.json"_s, vesko::epgToJson(guide).toUtf8());

        window.resize(1280, 720);
        app = std::make_unique<vesko::Application>(&window, QStringList{u"vesko_tv"_s},
                                                   vesko::Application::Options{dir.path(), false});
        if (!app->start().isEmpty()) {
            ADD_FAILURE() << "the interface did not start";
            return;
        }
        // The test's own services take the place of the root's before any player page exists.
        services = std::make_unique<vesko::PlayerServices>(std::move(deps));
        vesko::qml::provide(app->engine(), services.get());
        window.show();
        vesko::epgEnv().defaultSources.clear();
        app->state()->init();
        testutil::waitFor([&] { return app->state()->ready() && app->state()->channelCount() == playlist.size(); });
        testutil::waitFor([&] { return guide.isEmpty() || !app->state()->epg().isEmpty(); });
    }
    ~PageRun()
    {
        // The page goes before the services it was made with.
        app.reset();
    }

    vesko::Navigator *nav() const { return app->shell()->navigator(); }
    vesko::AppState *state() const { return app->state(); }

    // What the TV page does: push the page by its address with a group key and an index.
    vesko::Route *openLive(const QString &groupKey, int index)
    {
        QQmlComponent page(app->engine(), QUrl(vesko::kPlayerPageUrl));
        if (!page.isReady()) {
            ADD_FAILURE() << page.errorString().toStdString();
            return nullptr;
        }
        vesko::Route *route = nav()->push(&page, {{u"groupKey"_s, groupKey}, {u"index"_s, index}});
        if (!route)
            ADD_FAILURE() << page.errorString().toStdString();
        return route;
    }
    // The controller of the player page on the navigator, if one is open.
    vesko::PlayerController *controller() const
    {
        for (vesko::Route *r : nav()->findChildren<vesko::Route *>(QString(), Qt::FindDirectChildrenOnly))
            if (auto *c = r->findChild<vesko::PlayerController *>())
                return c;
        return nullptr;
    }
    QString focusedName() const
    {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString();
    }
    QQuickItem *find(const QString &name) const { return testutil::findItem(window.contentItem(), name); }
    void key(int k, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }

private:
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.path() + u'/' + name);
        if (!f.open(QIODevice::WriteOnly))
            ADD_FAILURE() << "cannot write " << name.toStdString();
        f.write(bytes);
    }
};

} // namespace playertest
