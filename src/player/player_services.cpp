/*
 * Gives QML the player's dependencies as a singleton and opens the player page from C++.
 * openVideo() loads the page with the navigator's own QML engine and pushes it with the videos and
 * the starting index as properties.
 */
#include "player/player_services.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include "player/player_log.h"
#include "shell/navigator.h"
#include "state/qml_objects.h"

namespace vesko {

PlayerServices::PlayerServices(player::Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

PlayerServices::~PlayerServices() = default;

PlayerServices *PlayerServices::create(QQmlEngine *engine, QJSEngine *)
{
    return qml::provided<PlayerServices>(engine);
}

Route *openVideo(Navigator *navigator, const QList<Vod> &videos, int index)
{
    QQmlEngine *engine = navigator ? qmlEngine(navigator) : nullptr;
    // A navigator that no QML engine knows gives a null engine and ends here too.
    if (!engine || videos.isEmpty())
        return nullptr;
    QQmlComponent page(engine, QUrl(kPlayerPageUrl));
    if (!page.isReady()) {
        qCWarning(lcPlayerPage) << "cannot load the player page:" << page.errorString();
        return nullptr;
    }
    return navigator->push(&page, {{u"videos"_s, QVariant::fromValue(videos)}, {u"index"_s, index}});
}

} // namespace vesko
