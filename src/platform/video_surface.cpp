#include "platform/video_surface.h"

#include <mpv/client.h>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <atomic>
#include <mutex>

#include <mpv/render_gl.h>

Q_LOGGING_CATEGORY(lcSurface, "vesko.surface", QtWarningMsg)

namespace vesko::media {

// What the item and its renderer share. libmpv's update callback runs on a libmpv thread and may
// fire while the item is being destroyed, so it reaches the item only under the lock, and the
// item clears the pointer under the same lock before it goes.
struct SurfaceLink {
    std::mutex mutex;
    VideoSurface *item = nullptr;
    std::atomic<quint64> frames{0};
    std::atomic<bool> ready{false};

    void requestUpdate()
    {
        std::lock_guard lock(mutex);
        if (item)
            QMetaObject::invokeMethod(item, &QQuickItem::update, Qt::QueuedConnection);
    }
};

class MpvRenderer final : public QQuickFramebufferObject::Renderer
{
public:
    explicit MpvRenderer(std::shared_ptr<SurfaceLink> link) : m_link(std::move(link)) {}

    ~MpvRenderer() override
    {
        // Runs on the render thread; the scene graph keeps its context current while it deletes
        // nodes, as mpv_render_context_free needs.
        freeContext();
    }

    void synchronize(QQuickFramebufferObject *item) override
    {
        // The interface thread is blocked here, so reading the item is safe.
        m_wanted = static_cast<VideoSurface *>(item)->m_core;
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        return new QOpenGLFramebufferObject(size, format);
    }

    void render() override
    {
        if (m_wanted != m_core) {
            freeContext();
            m_core = m_wanted;
        }
        if (m_core && !m_context)
            createContext();

        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (!m_context || !fbo) {
            // No picture: the surface is black.
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        // libmpv draws the whole target: the picture fitted with its aspect kept, black around it.
        mpv_render_context_render(m_context, params);
        ++m_link->frames;
    }

private:
    static void *procAddress(void *, const char *name)
    {
        QOpenGLContext *ctx = QOpenGLContext::currentContext();
        return ctx ? reinterpret_cast<void *>(ctx->getProcAddress(name)) : nullptr;
    }

    static void onUpdate(void *link) { static_cast<SurfaceLink *>(link)->requestUpdate(); }

    void createContext()
    {
        mpv_opengl_init_params gl{&MpvRenderer::procAddress, nullptr};
        char api[] = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (int rc = mpv_render_context_create(&m_context, m_core->handle(), params); rc < 0) {
            qCWarning(lcSurface) << "no render context:" << mpv_error_string(rc);
            m_context = nullptr;
            return;
        }
        mpv_render_context_set_update_callback(m_context, &MpvRenderer::onUpdate, m_link.get());
        m_link->ready = true;
        // The player may load files now. The item may have moved on to another core meanwhile,
        // so it is told which core this context belongs to.
        std::lock_guard lock(m_link->mutex);
        if (VideoSurface *item = m_link->item) {
            // Weak, so a core that ends meanwhile can never be mistaken for a new one at its address.
            std::weak_ptr<MpvCore> core = m_core;
            QMetaObject::invokeMethod(
                item, [item, core] { item->contextReady(core); }, Qt::QueuedConnection);
        }
    }

    void freeContext()
    {
        if (m_context) {
            mpv_render_context_free(m_context);
            m_context = nullptr;
            m_link->ready = false;
        }
        // Only now may the core go (possibly ending it, on its own thread).
        m_core.reset();
    }

    std::shared_ptr<SurfaceLink> m_link;
    MpvCorePtr m_wanted;
    MpvCorePtr m_core;
    mpv_render_context *m_context = nullptr;
};

VideoSurface::VideoSurface(QQuickItem *parent)
    : QQuickFramebufferObject(parent), m_link(std::make_shared<SurfaceLink>())
{
    m_link->item = this;
}

VideoSurface::~VideoSurface()
{
    if (m_player)
        m_player->setAwaitingVideoOutput(false);
    std::lock_guard lock(m_link->mutex);
    m_link->item = nullptr;
}

QQuickFramebufferObject::Renderer *VideoSurface::createRenderer() const
{
    return new MpvRenderer(m_link);
}

void VideoSurface::setPlayer(QObject *player)
{
    auto *p = qobject_cast<MpvPlayer *>(player);
    if (p == m_player && (!p || p->core() == m_core))
        return;
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
        m_player->setAwaitingVideoOutput(false);
    }
    m_player = p;
    m_core = p ? p->core() : nullptr;
    if (p) {
        // Every core gets a render context of its own on the next frame; until then the player
        // holds its opens back.
        p->setAwaitingVideoOutput(true);
        // A disposed player's core stops being drawn; the renderer lets go of it on its thread.
        auto letGo = [this] {
            m_core.reset();
            update();
        };
        connect(p, &MpvPlayer::released, this, letGo);
        connect(p, &QObject::destroyed, this, letGo);
        connect(p, &MpvPlayer::videoReconfigured, this, &QQuickItem::update);
    }
    update();
    emit playerChanged();
}

void VideoSurface::contextReady(const std::weak_ptr<MpvCore> &core)
{
    if (m_player && m_core && core.lock() == m_core && m_player->core() == m_core)
        m_player->setAwaitingVideoOutput(false);
}

quint64 VideoSurface::framesRendered() const
{
    return m_link->frames.load();
}

bool VideoSurface::renderReady() const
{
    return m_link->ready.load();
}

} // namespace vesko::media
