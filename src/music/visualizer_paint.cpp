#include "music/visualizer_paint.h"

#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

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

namespace {

// The blobs and the flash, "plus" blended, on a painter scaled to the layer.
void drawBlobs(QPainter &layer, const LightsFrame &f)
{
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
        layer.fillRect(QRectF(QPointF(0, 0), f.size), *f.flash);
}

// Premultiplied pixel arithmetic, two channels at a time, as QPainter's raster engine does it.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

inline quint32 over(quint32 src, quint32 dst)
{
    return src + byteMul(dst, 255 - (src >> 24));
}

// A ring's pixels over the image: coverage from the distance to the circle, one pixel of
// smoothing at both edges, as an antialiased stroke of `width` would cover them.
void drawRing(QImage &image, QPointF centre, double radius, double width, const QColor &colour)
{
    // QPainter strokes nothing for a circle of no radius.
    const quint32 premultiplied = qPremultiply(colour.rgba());
    if (radius <= 0 || qAlpha(premultiplied) == 0)
        return;
    const double half = width / 2;
    const double outer = radius + half + 0.5;
    const double inner = std::max(0.0, radius - half - 0.5);
    const int w = image.width();
    const int top = std::max(0, int(std::floor(centre.y() - outer)));
    const int bottom = std::min(image.height() - 1, int(std::ceil(centre.y() + outer)));
    auto span = [&](quint32 *line, double dy, double from, double to) {
        const int first = std::max(0, int(std::floor(from - 0.5)));
        const int last = std::min(w - 1, int(std::ceil(to - 0.5)));
        for (int x = first; x <= last; ++x) {
            const double dx = x + 0.5 - centre.x();
            const double cover = half + 0.5 - std::abs(std::sqrt(dx * dx + dy * dy) - radius);
            if (cover <= 0)
                continue;
            const quint32 a = cover >= 1 ? 255u : quint32(std::lround(cover * 255));
            line[x] = over(byteMul(premultiplied, a), line[x]);
        }
    };
    for (int y = top; y <= bottom; ++y) {
        const double dy = y + 0.5 - centre.y();
        if (std::abs(dy) >= outer)
            continue;
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        const double xo = std::sqrt(outer * outer - dy * dy);
        if (std::abs(dy) < inner) {
            const double xi = std::sqrt(inner * inner - dy * dy);
            span(line, dy, centre.x() - xo, centre.x() - xi);
            span(line, dy, centre.x() + xi, centre.x() + xo);
        } else {
            span(line, dy, centre.x() - xo, centre.x() + xo);
        }
    }
}

bool directFormat(const QImage &image)
{
    return image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32;
}

} // namespace

double FramePainter::layerScale(QSizeF devicePixels)
{
    const double d = std::max(devicePixels.width(), devicePixels.height());
    return d > 0 ? std::clamp(kLayerPixels / d, 0.25, 0.5) : 0.5;
}

void FramePainter::drawLayer(const LightsFrame &f, double scale)
{
    const QSize pixels(std::max(1, int(std::ceil(f.size.width() * scale - 1e-6))),
                       std::max(1, int(std::ceil(f.size.height() * scale - 1e-6))));
    if (m_layer.size() != pixels)
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_layer.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    m_layer.fill(Qt::transparent);
    {
        QPainter layer(&m_layer);
        layer.scale(scale, scale);
        drawBlobs(layer, f);
        // Laid over the background here, where it has few pixels: stretching the opaque result
        // is the same as stretching the layer and laying it over, and needs no blending after.
        layer.resetTransform();
        layer.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        layer.fillRect(m_layer.rect(), background());
    }
    m_layer.reinterpretAsFormat(QImage::Format_RGB32);
}

const QImage &FramePainter::lightsLayer(const LightsFrame &f, qreal devicePixelRatio)
{
    drawLayer(f, devicePixelRatio * layerScale(f.size * devicePixelRatio));
    return m_layer;
}

void FramePainter::paintLights(QPainter &p, const LightsFrame &f)
{
    const QRectF area(QPointF(0, 0), f.size);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSizeF pixels = f.size * dpr;
    // The opaque layer covers whole pixels; a fraction of one at the edges would be left out.
    if (tooSmall(f.size) || pixels.toSize() != pixels)
        p.fillRect(area, background());
    if (tooSmall(f.size))
        return;
    const double scale = dpr * layerScale(pixels);
    drawLayer(f, scale);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(area, m_layer, QRectF(0, 0, f.size.width() * scale, f.size.height() * scale));
    p.restore();

    // Stroking a circle costs QPainter more than filling the whole layer; on a raster image it
    // draws straight, and that is safe under an active painter when the image is its own.
    QPaintDevice *device = p.device();
    if (device && device->devType() == QInternal::Image) {
        auto *image = static_cast<QImage *>(device);
        if (directFormat(*image) && image->isDetached() && p.worldTransform().isIdentity() && !p.hasClipping()
            && p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1) {
            for (const Ring &r : f.rings)
                drawRing(*image, f.centre * dpr, r.radius * dpr, r.width * dpr, r.colour);
            return;
        }
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (const Ring &r : f.rings) {
        p.setPen(QPen(r.colour, r.width));
        p.drawEllipse(f.centre, r.radius, r.radius);
    }
    p.restore();
}

void FramePainter::paintLightsReference(QPainter &p, const LightsFrame &f)
{
    const QRectF area(QPointF(0, 0), f.size);
    p.fillRect(area, background());
    if (tooSmall(f.size))
        return;

    // Half resolution, stretched by drawImage.
    const qreal scale = (p.device() ? p.device()->devicePixelRatioF() : 1.0) * 0.5;
    const QSize pixels = (f.size * scale).toSize().expandedTo(QSize(1, 1));
    if (m_referenceLayer.size() != pixels)
        m_referenceLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_referenceLayer.fill(Qt::transparent);
    {
        QPainter layer(&m_referenceLayer);
        layer.scale(scale, scale);
        drawBlobs(layer, f);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(area, m_referenceLayer);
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
