#pragma once

#include <QImage>
#include <QPainter>

#include <vector>

#include "music/visualizer_model.h"
#include "vesko/app_export.h"

namespace vesko::vis {

// Draws frames with QPainter: the reference drawing (an offscreen layer, "plus" blending), used
// where the scene graph has no GPU behind it and to check the GPU drawing against.
class VESKO_APP_EXPORT FramePainter
{
public:
    // The blobs and the flash have no edges, so their layer is drawn coarser than the screen:
    // at most about this many pixels along its long side, but never coarser than a quarter nor
    // finer than half of the screen's resolution.
    static constexpr int kLayerPixels = 480;
    static double layerScale(QSizeF devicePixels);

    // The layer at layerScale, stretched; the rings drawn by hand where the painter draws on
    // a raster image unscaled and unclipped, else stroked.
    void paintLights(QPainter &painter, const LightsFrame &frame);
    // The blobs and the flash over the background at layerScale of `devicePixelRatio` × the
    // frame's size, opaque, for a GPU to stretch.
    const QImage &lightsLayer(const LightsFrame &frame, qreal devicePixelRatio);
    // The same picture entirely through QPainter: a half-resolution layer stretched by
    // drawImage and stroked rings. Slower; kept to check and measure the other against.
    void paintLightsReference(QPainter &painter, const LightsFrame &frame);

    void paintBars(QPainter &painter, const BarsFrame &frame);
    static void paintMeter(QPainter &painter, const std::vector<MeterBar> &bars);

private:
    void drawLayer(const LightsFrame &frame, double scale);
    // The layer's part `source` (in its pixels) stretched bilinearly over `target`'s top-left
    // `size` pixels, on this thread.
    void stretchLayer(QSizeF source, QImage &target, QSize size);

    // Kept between frames: a full-screen image is costly to allocate.
    QImage m_layer;
    QImage m_referenceLayer;
    // The stretch's source rows widened to the screen, and each screen column's source pixel
    // and weight.
    std::vector<quint32> m_wide[2];
    std::vector<int> m_columns;
    std::vector<quint16> m_columnWeights;
};

} // namespace vesko::vis
