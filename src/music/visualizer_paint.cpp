#include "music/visualizer_paint.h"

#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace vesko::vis {

namespace {

QPainterPath topRounded(const QRectF &r, double radius)
{
    radius = std::min({radius, r.width() / 2, r.height()});
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    if (radius <= 0) {
        path.addRect(r);
        return path;
    }
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

} // namespace

void FramePainter::paintLights(QPainter &p, const LightsFrame &f)
{
    const QRectF area(QPointF(0, 0), f.size);
    p.fillRect(area, background());
    if (tooSmall(f.size))
        return;

    // The blobs and the flash have no edges (every gradient ends in nothing), so their layer is
    // drawn at half resolution and stretched: a quarter of the pixels to blend.
    const qreal scale = (p.device() ? p.device()->devicePixelRatioF() : 1.0) * kLayerScale;
    const QSize pixels = (f.size * scale).toSize().expandedTo(QSize(1, 1));
    if (m_layer.size() != pixels)
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_layer.fill(Qt::transparent);
    {
        QPainter layer(&m_layer);
        layer.scale(scale, scale);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setPen(Qt::NoPen);
        layer.setCompositionMode(QPainter::CompositionMode_Plus);
        for (const Blob &b : f.blobs) {
            QRadialGradient g(b.centre, b.radius);
            g.setColorAt(0, hsv(b.hue, 0.85, b.alpha));
            g.setColorAt(0.45, hsv(b.hue, 0.85, b.alpha * 0.45));
            g.setColorAt(1, hsv(b.hue, 0.85, 0));
            layer.setBrush(g);
            layer.drawEllipse(b.centre, b.radius, b.radius);
        }
        if (f.flash)
            layer.fillRect(area, *f.flash);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(area, m_layer);
    p.restore();

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (const Ring &r : f.rings) {
        p.setPen(QPen(r.colour, r.width));
        p.drawEllipse(f.centre, r.radius, r.radius);
    }
    p.restore();
}

void FramePainter::paintBars(QPainter &p, const BarsFrame &f)
{
    const QRectF area(QPointF(0, 0), f.size);
    p.fillRect(area, background());
    if (tooSmall(f.size))
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const Bar &b : f.bars) {
        QLinearGradient g(b.rect.left(), b.rect.bottom(), b.rect.left(), b.rect.top());
        g.setColorAt(0, b.bottom);
        g.setColorAt(1, b.top);
        p.setBrush(g);
        p.drawPath(topRounded(b.rect, b.radius));
        p.fillRect(b.reflection, b.reflectionColour);
    }
    p.restore();
}

void FramePainter::paintMeter(QPainter &p, const std::vector<MeterBar> &bars)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const MeterBar &b : bars) {
        p.setBrush(b.colour);
        p.drawRoundedRect(b.rect, b.radius, b.radius);
    }
    p.restore();
}

} // namespace vesko::vis
