#include "music/visualizer.h"

#include <QAbstractAnimation>
#include <QPainter>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>

#include <cstring>
#include <functional>

#include "music/music_engine.h"
#include "music/visualizer_mesh.h"
#include "music/visualizer_paint.h"

namespace vesko {

namespace vis {

// Calls back on every frame of the window's animation driver (the display's rate), on the
// interface thread, with the milliseconds since it was started.
class FrameTicker : public QAbstractAnimation
{
public:
    explicit FrameTicker(std::function<void(qint64)> onFrame) : m_onFrame(std::move(onFrame)) {}
    int duration() const override { return -1; }

    void run(bool on)
    {
        if (on && state() != Running) {
            start();
        } else if (!on && state() == Running) {
            // A view shown again goes on from where it stopped.
            m_base += currentTime();
            stop();
        }
    }

protected:
    void updateCurrentTime(int ms) override { m_onFrame(m_base + ms); }

private:
    std::function<void(qint64)> m_onFrame;
    qint64 m_base = 0;
};

} // namespace vis

namespace {

// A node of its own type: an image node is a geometry node too, and must not be taken for one
// when the drawing switches between the picture and the mesh.
class MeshNode : public QSGGeometryNode
{
};

// The mesh into a node of the vertex-colour material, made on first use.
QSGNode *meshNode(QSGNode *old, const vis::Mesh &mesh)
{
    auto *node = dynamic_cast<MeshNode *>(old);
    if (!node) {
        delete old;
        node = new MeshNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        geometry->setVertexDataPattern(QSGGeometry::StreamPattern);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        // Drawn on its own: merged into a batch with other vertex-colour nodes (the level meters
        // beside it) whose vertex counts change every frame, it came out as stray triangles.
        auto *material = new QSGVertexColorMaterial;
        material->setFlag(QSGMaterial::NoBatching);
        node->setMaterial(material);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    QSGGeometry *g = node->geometry();
    const auto &v = mesh.vertices();
    g->allocate(int(v.size()));
    if (!v.empty())
        std::memcpy(g->vertexDataAsColoredPoint2D(), v.data(), v.size() * sizeof(vis::Mesh::Vertex));
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

// A picture painted with QPainter, for the software scene graph.
QSGNode *imageNode(QQuickWindow *window, QSGNode *old, const QSizeF &size, const std::function<void(QPainter &)> &paint)
{
    const qreal dpr = window->effectiveDevicePixelRatio();
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        delete old;
        return nullptr;
    }
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paint(p);
    }
    auto *node = dynamic_cast<QSGImageNode *>(old);
    if (!node) {
        delete old;
        node = window->createImageNode();
        node->setOwnsTexture(true);
    }
    node->setTexture(window->createTextureFromImage(image));
    node->setRect(QRectF(QPointF(0, 0), size));
    return node;
}

// The lights for a GPU: the blob layer over the background at its own small size, stretched with
// linear filtering (its gradients have no edges to blur), and the rings as triangles over it.
// A full-screen picture would cost a full-screen upload on every tick.
class LightsNode : public QSGNode
{
public:
    QSGImageNode *layer = nullptr;
    QSGNode *rings = nullptr;
};

} // namespace

// Render-thread side of a visualiser: what it keeps from one frame to the next.
class VisualizerPainter
{
public:
    vis::Mesh mesh;
    vis::FramePainter painter;
};

namespace {

QSGNode *lightsNode(QQuickWindow *window, QSGNode *old, const QSizeF &size, VisualizerPainter &painter,
                    const vis::LightsFrame &frame)
{
    auto *node = dynamic_cast<LightsNode *>(old);
    if (!node) {
        delete old;
        node = new LightsNode;
        node->layer = window->createImageNode();
        node->layer->setOwnsTexture(true);
        node->layer->setFiltering(QSGTexture::Linear);
        node->appendChildNode(node->layer);
        painter.mesh.clear();
        node->rings = meshNode(nullptr, painter.mesh);
        node->appendChildNode(node->rings);
    }
    const QRectF area(QPointF(0, 0), size);

    const qreal dpr = window->effectiveDevicePixelRatio();
    const double scale = dpr * vis::FramePainter::layerScale(size * dpr);
    const QImage &layer = painter.painter.lightsLayer(frame, dpr);
    node->layer->setTexture(window->createTextureFromImage(layer));
    node->layer->setRect(area);
    node->layer->setSourceRect(QRectF(0, 0, size.width() * scale, size.height() * scale));

    painter.mesh.clear();
    for (const vis::Ring &r : frame.rings)
        painter.mesh.ring(frame.centre, r.radius, r.width, r.colour);
    meshNode(node->rings, painter.mesh);
    return node;
}

} // namespace

Visualizer::Visualizer(QQuickItem *parent)
    : QQuickItem(parent), m_ticker(std::make_unique<vis::FrameTicker>([this](qint64 ms) { frame(ms); })),
      m_painter(std::make_unique<VisualizerPainter>())
{
    setFlag(ItemHasContents);
    m_state = vis::freshState(m_rng);
}

Visualizer::~Visualizer() = default;

void Visualizer::setEngine(MusicEngine *engine)
{
    if (m_engine == engine)
        return;
    m_engine = engine;
    emit engineChanged();
}

void Visualizer::setMode(const QString &mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    restart();
    emit modeChanged();
}

// A new mode is a new view: levels, bass average, flash and bars start over, a new hue.
void Visualizer::restart()
{
    m_state = vis::freshState(m_rng);
    update();
}

bool Visualizer::frame(qint64 elapsedMs)
{
    if (!m_gate.pass(elapsedMs))
        return false;
    std::array<double, 4> levels{0, 0, 0, 0};
    if (m_engine) {
        m_engine->pollLevels();
        levels = m_engine->levels();
    }
    vis::step(m_state, levels);
    m_time = double(elapsedMs) / 1000.0;
    if (bars())
        vis::advanceBars(m_state, m_time);
    ++m_ticks;
    update();
    emit ticked();
    return true;
}

void Visualizer::setManualFrames(bool manual)
{
    m_manual = manual;
    updateRunning();
}

void Visualizer::updateRunning()
{
    m_ticker->run(!m_manual && window() && isVisible());
}

void Visualizer::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateRunning();
}

void Visualizer::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        update();
}

QSGNode *Visualizer::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QSizeF size = this->size();
    if (size.isEmpty()) {
        delete old;
        return nullptr;
    }
    // Never the mesh unless asked for: it came out as stray triangles in the play panel after the
    // mode changed there (not understood yet). The rings alone are triangles in the layer node.
    const bool gpu = QSGRendererInterface::isApiRhiBased(window()->rendererInterface()->graphicsApi());
    const bool layered = m_drawing == Drawing::Layer || (m_drawing == Drawing::Auto && gpu);
    if (!bars() && layered && !vis::tooSmall(size))
        return lightsNode(window(), old, size, *m_painter, vis::lightsFrame(m_state, m_time, size));
    if (m_drawing != Drawing::Mesh) {
        return imageNode(window(), old, size, [&](QPainter &p) {
            if (bars())
                m_painter->painter.paintBars(p, vis::barsFrame(m_state, size));
            else
                m_painter->painter.paintLights(p, vis::lightsFrame(m_state, m_time, size));
        });
    }
    vis::Mesh &mesh = m_painter->mesh;
    mesh.clear();
    if (bars())
        vis::meshBars(mesh, vis::barsFrame(m_state, size));
    else
        vis::meshLights(mesh, vis::lightsFrame(m_state, m_time, size));
    return meshNode(old, mesh);
}

LevelBars::LevelBars(QQuickItem *parent)
    : QQuickItem(parent), m_meter(5, std::random_device{}()),
      m_ticker(std::make_unique<vis::FrameTicker>([this](qint64) { frame(); }))
{
    setFlag(ItemHasContents);
}

LevelBars::~LevelBars() = default;

void LevelBars::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

void LevelBars::setCount(int count)
{
    count = std::max(count, 0);
    if (count == this->count())
        return;
    m_meter = vis::MeterState(count, std::random_device{}());
    update();
    emit countChanged();
}

void LevelBars::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
}

void LevelBars::frame()
{
    vis::stepMeter(m_meter, m_playing);
    update();
}

void LevelBars::setManualFrames(bool manual)
{
    m_manual = manual;
    updateRunning();
}

void LevelBars::updateRunning()
{
    m_ticker->run(!m_manual && window() && isVisible());
}

void LevelBars::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateRunning();
}

QSGNode *LevelBars::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QSizeF size = this->size();
    if (size.isEmpty() || count() == 0) {
        delete old;
        return nullptr;
    }
    const std::vector<vis::MeterBar> bars = vis::meterFrame(m_meter, size);
    // A picture on every backend: a few bars in a few hundred pixels cost next to nothing, and
    // the mesh of these small meters is the one suspect left for the stray triangles once seen
    // in the play panel under OpenGL.
    return imageNode(window(), old, size, [&](QPainter &p) { vis::FramePainter::paintMeter(p, bars); });
}

} // namespace vesko
