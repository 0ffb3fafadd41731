#pragma once

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "vesko/app_export.h"
#include "platform/media_player.h"

namespace vesko::media {

struct SurfaceLink;

// Shows a player's video inside Qt Quick through libmpv's OpenGL render API: the picture scaled
// to fit the item on black, with libmpv's own subtitles. Needs the OpenGL scene graph (the host
// selects it before any window exists).
//
// Lifetimes: the render context belongs to the render thread, which creates it on the first frame
// after a player is attached and frees it there when the player changes or the item goes. Until
// then the renderer holds the player's core, so the core outlives its render context however the
// player, the item and the render thread interleave their ends.
//
// libmpv's video output can only start once that render context exists, so a player taken by a
// surface holds its opens back until the context for its core is there (see
// MpvPlayer::setAwaitingVideoOutput); a channel switch can open the new stream at once.
class VESKO_APP_EXPORT VideoSurface : public QQuickFramebufferObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit VideoSurface(QQuickItem *parent = nullptr);
    ~VideoSurface() override;

    Renderer *createRenderer() const override;

    QObject *player() const { return m_player; }
    // Takes an MpvPlayer (anything else detaches). The surface never owns the player.
    void setPlayer(QObject *player);

    // Frames drawn with a live render context so far (tests and diagnostics).
    quint64 framesRendered() const;
    // Whether a render context exists for the current player.
    bool renderReady() const;

signals:
    void playerChanged();

private:
    friend class MpvRenderer;
    void contextReady(const std::weak_ptr<MpvCore> &core);

    QPointer<MpvPlayer> m_player;
    MpvCorePtr m_core;
    std::shared_ptr<SurfaceLink> m_link;
};

} // namespace vesko::media
