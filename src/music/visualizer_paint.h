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
    static constexpr double kLayerScale = 0.5;

    void paintLights(QPainter &painter, const LightsFrame &frame);
    void paintBars(QPainter &painter, const BarsFrame &frame);
    static void paintMeter(QPainter &painter, const std::vector<MeterBar> &bars);

private:
    QImage m_layer; // kept between frames: a full-screen image is costly to allocate
};

} // namespace vesko::vis
