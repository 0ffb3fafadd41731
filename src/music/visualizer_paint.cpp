#include "music/visualizer_paint.h"

#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The rings as antialiased strokes, where the painter cannot be bypassed.
void strokeRings(QPainter &p, const LightsFrame &f)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (const Ring &r : f.rings) {
        p.setPen(QPen(r.colour, r.width));
        p.drawEllipse(f.centre, r.radius, r.radius);
    }
    p.restore();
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

// Adds premultiplied pixels channel by channel, saturating at 255, as "plus" blending does.
inline quint32 addSaturated(quint32 a, quint32 b)
{
    quint32 rb = (a & 0xff00ff) + (b & 0xff00ff);
    quint32 ag = ((a >> 8) & 0xff00ff) + ((b >> 8) & 0xff00ff);
    rb = (rb | (0x1000100 - ((rb >> 8) & 0x10001))) & 0xff00ff;
    ag = (ag | (0x1000100 - ((ag >> 8) & 0x10001))) & 0xff00ff;
    return rb | (ag << 8);
}

// A blob's gradient (the stops' colours interpolated linearly) looked up by the squared
// distance over the squared radius, so no pixel needs a root; fine enough near the centre,
// where the distance changes fastest against its square.
constexpr int kProfileSteps = 4096;

struct BlobProfile {
    std::array<float, kProfileSteps> distance; // over the radius
    std::array<float, kProfileSteps> level;
};

const BlobProfile &blobProfile()
{
    static const BlobProfile profile = [] {
        BlobProfile p{};
        for (int i = 0; i < kProfileSteps; ++i) {
            const double t = std::sqrt((i + 0.5) / kProfileSteps);
            p.distance[size_t(i)] = float(t);
            p.level[size_t(i)] = float(t < 0.45 ? 1 - t * (0.55 / 0.45) : 0.45 * (1 - t) / 0.55);
        }
        return p;
    }();
    return profile;
}

// The blobs and the flash added into the layer's premultiplied pixels, as drawBlobs draws them
// on a painter scaled by `scale`, sampled at the pixels' centres.
void addBlobs(QImage &layer, const LightsFrame &f, double scale)
{
    const int w = layer.width();
    const int h = layer.height();
    const auto &profile = blobProfile();
    // One more entry, nothing, for the pixels past the rim.
    std::array<quint32, kProfileSteps + 1> table;
    table[kProfileSteps] = 0;
    for (const Blob &b : f.blobs) {
        const double radius = b.radius * scale;
        const QColor colour = hsv(b.hue, 0.85, b.alpha);
        if (radius <= 0 || colour.alpha() == 0)
            continue;
        const float alpha = float(colour.alphaF());
        const float channels[4] = {float(colour.blueF()) * alpha * 255, float(colour.greenF()) * alpha * 255,
                                   float(colour.redF()) * alpha * 255, alpha * 255};
        const float area = float(std::numbers::pi * radius * radius);
        for (int i = 0; i < kProfileSteps; ++i) {
            // The antialiased ellipse covers the pixels along its rim in part, and one smaller
            // than a pixel no more than its area: it shows on blobs of a few pixels.
            const float cover = std::min({1.0f, float(radius) * (1 - profile.distance[size_t(i)]) + 0.5f, area});
            const float p = profile.level[size_t(i)] * cover;
            quint32 v = 0;
            for (int c = 0; c < 4; ++c)
                v |= quint32(channels[c] * p + 0.5f) << (8 * c);
            table[size_t(i)] = v;
        }
        const double cx = b.centre.x() * scale;
        const double cy = b.centre.y() * scale;
        const double r2 = radius * radius;
        const float steps = float(kProfileSteps / r2);
        const int top = std::max(0, int(std::floor(cy - radius)));
        const int bottom = std::min(h - 1, int(std::ceil(cy + radius)));
        for (int y = top; y <= bottom; ++y) {
            const double dy = y + 0.5 - cy;
            if (dy * dy >= r2)
                continue;
            const double half = std::sqrt(r2 - dy * dy);
            const int first = std::max(0, int(std::floor(cx - half - 0.5)));
            const int last = std::min(w - 1, int(std::ceil(cx + half - 0.5)));
            auto *line = reinterpret_cast<quint32 *>(layer.scanLine(y));
            const float dy2 = float(dy * dy);
            const float x0 = float(first + 0.5 - cx);
            int x = first;
#if defined(__SSE2__)
            // Four pixels at a time: only the table's look-ups stay one by one.
            const __m128 rowDistance = _mm_set1_ps(dy2);
            const __m128 perStep = _mm_set1_ps(steps);
            const __m128 rim = _mm_set1_ps(float(kProfileSteps));
            __m128 dx = _mm_setr_ps(x0, x0 + 1, x0 + 2, x0 + 3);
            for (; x + 3 <= last; x += 4) {
                const __m128 d = _mm_min_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(dx, dx), rowDistance), perStep), rim);
                alignas(16) int i[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(i), _mm_cvttps_epi32(d));
                const __m128i add = _mm_setr_epi32(int(table[size_t(i[0])]), int(table[size_t(i[1])]),
                                                   int(table[size_t(i[2])]), int(table[size_t(i[3])]));
                auto *pixels = reinterpret_cast<__m128i *>(line + x);
                _mm_storeu_si128(pixels, _mm_adds_epu8(_mm_loadu_si128(pixels), add));
                dx = _mm_add_ps(dx, _mm_set1_ps(4));
            }
#endif
            for (; x <= last; ++x) {
                const float dx = x0 + float(x - first);
                const int i = int(std::min((dx * dx + dy2) * steps, float(kProfileSteps)));
                line[x] = addSaturated(line[x], table[size_t(i)]);
            }
        }
    }
    if (!f.flash)
        return;
    // The flash covers the frame's area, which may end within the last column and row.
    const quint32 flash = qPremultiply(f.flash->rgba());
    const double right = f.size.width() * scale;
    const double below = f.size.height() * scale;
    auto cover = [](double edge, int i) { return quint32(std::lround(std::clamp(edge - i, 0.0, 1.0) * 255)); };
    const int whole = std::clamp(int(std::floor(right)), 0, w);
    for (int y = 0; y < h; ++y) {
        const quint32 rowCover = cover(below, y);
        const quint32 rowFlash = rowCover == 255 ? flash : byteMul(flash, rowCover);
        auto *line = reinterpret_cast<quint32 *>(layer.scanLine(y));
        for (int x = 0; x < whole; ++x)
            line[x] = addSaturated(line[x], rowFlash);
        for (int x = whole; x < w; ++x)
            line[x] = addSaturated(line[x], byteMul(flash, (rowCover * cover(right, x) + 127) / 255));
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
    // By hand: QPainter's gradient fill costs more, and it hands large spans to other threads.
    addBlobs(m_layer, f, scale);
    // Laid over the background here, where it has few pixels: stretching the opaque result is
    // the same as stretching the layer and laying it over, and needs no blending after.
    const quint32 under = background().rgba();
    const int w = m_layer.width();
    for (int y = 0; y < m_layer.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(m_layer.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = over(line[x], under);
    }
    m_layer.reinterpretAsFormat(QImage::Format_RGB32);
}

void FramePainter::stretchLayer(QSizeF source, QImage &target, QSize size)
{
    // Sampled at the screen pixels' centres in 16.16 fixed point, the edges clamped, weights of
    // 8 bits: as QPainter's smooth stretch samples.
    const int w = size.width();
    const int sw = m_layer.width();
    const int sh = m_layer.height();
    const double sx = source.width() / w;
    const double sy = source.height() / size.height();
    auto sample = [](double scale, int i, int last, int &from, int &to) {
        const int fixed = int((i + 0.5) * scale * 65536) - 32768;
        from = std::clamp(fixed >> 16, 0, last);
        to = std::clamp((fixed >> 16) + 1, 0, last);
        return quint16((fixed & 0xffff) >> 8);
    };
    // Each column blends a source pixel and the next, their weights ready for four channels.
    // Where both sides are clamped to one pixel it takes that pixel alone, from the pair that
    // still lies within the row.
    m_columns.resize(size_t(w));
    m_columnWeights.resize(size_t(w) * 8);
    for (int x = 0; x < w; ++x) {
        int from = 0, to = 0;
        quint16 f = sample(sx, x, sw - 1, from, to);
        if (from == to) {
            f = from > 0 && from == sw - 1 ? 256 : 0;
            from = std::max(0, from - (f ? 1 : 0));
        }
        m_columns[size_t(x)] = from;
        std::fill_n(m_columnWeights.begin() + 8 * x, 4, quint16(256 - f));
        std::fill_n(m_columnWeights.begin() + 8 * x + 4, 4, f);
    }
    // Each source row widened once to the screen's width, in whole levels as the stretch it
    // stands in for keeps them between its two steps.
    int wideRow[2] = {-1, -1};
    for (auto &wide : m_wide)
        wide.resize(size_t(w));
    auto widen = [&](int row) -> const uchar * {
        for (int k = 0; k < 2; ++k)
            if (wideRow[k] == row)
                return reinterpret_cast<const uchar *>(m_wide[k].data());
        // Replaces the row the next screen rows no longer need: the lower one never goes first.
        const int k = wideRow[0] < wideRow[1] ? 0 : 1;
        wideRow[k] = row;
        quint32 *out = m_wide[k].data();
        const auto *line = reinterpret_cast<const quint32 *>(m_layer.constScanLine(row));
        const quint16 *weights = m_columnWeights.data();
        int x = 0;
#if defined(__SSE2__)
        if (sw > 1) {
            const __m128i zero = _mm_setzero_si128();
            // A column's two source pixels times their weights, channels in 16-bit lanes.
            auto pair = [&](int column) {
                const auto *from = reinterpret_cast<const __m128i *>(line + m_columns[size_t(column)]);
                const __m128i pixels = _mm_unpacklo_epi8(_mm_loadl_epi64(from), zero);
                return _mm_mullo_epi16(pixels,
                                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 8 * column)));
            };
            auto sum = [](__m128i a, __m128i b) {
                return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
            };
            for (; x + 4 <= w; x += 4) {
                const __m128i low = sum(pair(x), pair(x + 1));
                const __m128i high = sum(pair(x + 2), pair(x + 3));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(low, high));
            }
        }
#endif
        for (; x < w; ++x) {
            const int c = m_columns[size_t(x)];
            const quint32 a = line[c];
            const quint32 b = line[std::min(c + 1, sw - 1)];
            const quint32 f = weights[8 * x + 4];
            const quint32 rb = (a & 0xff00ff) * (256 - f) + (b & 0xff00ff) * f;
            const quint32 ag = ((a >> 8) & 0xff00ff) * (256 - f) + ((b >> 8) & 0xff00ff) * f;
            out[x] = ((rb >> 8) & 0xff00ff) | (ag & 0xff00ff00);
        }
        return reinterpret_cast<const uchar *>(out);
    };
    const int across = 4 * std::min(w, target.width());
    for (int y = 0; y < std::min(size.height(), target.height()); ++y) {
        int from = 0, to = 0;
        const quint16 f = sample(sy, y, sh - 1, from, to);
        const uchar *__restrict upper = widen(from);
        const uchar *__restrict lower = widen(to);
        // The bytes of the pixels, the same order in the rows and the image.
        uchar *__restrict out = target.scanLine(y);
        const quint16 g = 256 - f;
        for (int i = 0; i < across; ++i)
            out[i] = uchar(quint16(upper[i] * g + lower[i] * f) >> 8);
    }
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
    const QSizeF source = f.size * scale;

    // Stretching and stroking cost QPainter more than drawing straight, and it hands large
    // spans to other threads, which costs more still on few shared cores. Drawing straight into
    // a raster image is safe under an active painter when the image is its own.
    QPaintDevice *device = p.device();
    QImage *image = device && device->devType() == QInternal::Image ? static_cast<QImage *>(device) : nullptr;
    const bool straight = image && directFormat(*image) && image->isDetached() && p.worldTransform().isIdentity()
                          && !p.hasClipping() && p.compositionMode() == QPainter::CompositionMode_SourceOver
                          && p.opacity() == 1;
    if (straight && pixels.toSize() == pixels) {
        stretchLayer(source, *image, pixels.toSize());
    } else {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(area, m_layer, QRectF(QPointF(0, 0), source));
        p.restore();
    }
    if (straight) {
        for (const Ring &r : f.rings)
            drawRing(*image, f.centre * dpr, r.radius * dpr, r.width * dpr, r.colour);
        return;
    }
    strokeRings(p, f);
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

    strokeRings(p, f);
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
