#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "core/vod.h"
#include "player/player_deps.h"
#include "vesko/app_export.h"

class QQmlEngine;
class QJSEngine;

namespace vesko {

class Navigator;
class Route;

using namespace Qt::StringLiterals;

// The page every part of the program opens the player with.
inline const QString kPlayerPageUrl = u"qrc:/qt/qml/Vesko/Player/qml/PlayerPage.qml"_s;

// What the composition root hands to every player page its engine makes: the player factory,
// the timers, full screen and the media server's reports. Tests provide one with fakes.
class VESKO_APP_EXPORT PlayerServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PlayerServices(player::Deps deps, QObject *parent = nullptr);
    ~PlayerServices() override;

    // QML takes the services that the composition root handed to its engine.
    static PlayerServices *create(QQmlEngine *engine, QJSEngine *);

    const player::Deps &deps() const { return m_deps; }

private:
    player::Deps m_deps;
};

// Opens the player page in video mode over whatever the navigator shows; the page closes by
// itself (Back, or the end of the last video). Null when the page could not be made.
VESKO_APP_EXPORT Route *openVideo(Navigator *navigator, const QList<Vod> &videos, int index);

} // namespace vesko
