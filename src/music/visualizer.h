#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <random>

#include "music/music_engine.h"
#include "music/visualizer_model.h"
#include "vesko/app_export.h"

namespace vesko {

namespace vis {
class FrameTicker;
}

// The light show: "lights" (blobs, flash, rings) or "bars", driven by the music engine's levels.
// Its state moves only on its own ticks (at most 25 a second), never when something else on the
// screen repaints. Drawn through QPainter; with a GPU the lights hand it only their small blob
// layer to stretch.
class VESKO_APP_EXPORT Visualizer : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::MusicEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    // "bars", or anything else for the lights; a new mode starts a new state.
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(int processedTicks READ processedTicks NOTIFY ticked)
public:
    explicit Visualizer(QQuickItem *parent = nullptr);
    ~Visualizer() override;

    MusicEngine *engine() const { return m_engine; }
    void setEngine(MusicEngine *engine);
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    bool bars() const { return m_mode == u"bars"; }

    // One display frame, `elapsedMs` after the view started; true when it was processed (polled
    // the engine, stepped the state and asked for a repaint).
    bool frame(qint64 elapsedMs);
    // Frames come from the test or benchmark only, not from the display.
    void setManualFrames(bool manual);

    // How frames reach the screen: a QPainter picture of the whole frame; the lights' small
    // layer (blobs over the background) as a texture the GPU stretches, with the rings as
    // triangles (lights only; the bars stay a picture); or triangles drawn by the scene graph
    // (kept for measuring; see updatePaintNode). Auto is the layer with a GPU, else the picture.
    enum class Drawing { Auto, Mesh, Picture, Layer };
    void setDrawing(Drawing drawing) { m_drawing = drawing; }

    int processedTicks() const { return m_ticks; }
    const vis::VisState &state() const { return m_state; }
    vis::VisState &state() { return m_state; }
    // Seconds since the view started at the last processed tick.
    double time() const { return m_time; }
    void setTime(double seconds) { m_time = seconds; }

signals:
    void engineChanged();
    void modeChanged();
    void ticked();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;

private:
    void restart();
    void updateRunning();

    QPointer<MusicEngine> m_engine;
    QString m_mode = QStringLiteral("lights");
    std::mt19937 m_rng{std::random_device{}()};
    vis::VisState m_state;
    vis::TickGate m_gate;
    double m_time = 0;
    int m_ticks = 0;
    bool m_manual = false;
    Drawing m_drawing = Drawing::Auto;
    std::unique_ptr<vis::FrameTicker> m_ticker;
    std::unique_ptr<class VisualizerPainter> m_painter;
};

// The small level meter: a few bars bouncing while music plays, sinking while it does not.
class VESKO_APP_EXPORT LevelBars : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Bars)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    // Accepted from the caller; the bars keep their own colours.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit LevelBars(QQuickItem *parent = nullptr);
    ~LevelBars() override;

    bool playing() const { return m_playing; }
    void setPlaying(bool playing);
    int count() const { return int(m_meter.values.size()); }
    void setCount(int count);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void frame();
    void setManualFrames(bool manual);
    const vis::MeterState &meter() const { return m_meter; }

signals:
    void playingChanged();
    void countChanged();
    void colorChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void updateRunning();

    bool m_playing = false;
    QColor m_color;
    vis::MeterState m_meter;
    bool m_manual = false;
    std::unique_ptr<vis::FrameTicker> m_ticker;
};

} // namespace vesko
