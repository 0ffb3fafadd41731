#include "music/visualizer_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesko::vis {

namespace {

using Vertex = Mesh::Vertex;

unsigned char byte(double v)
{
    return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Premultiplied; `alpha` is what the blending sees (0 adds the colour).
Vertex vertex(const QPointF &p, const QColor &c, double strength, double alpha)
{
    return Vertex{
        float(p.x()), float(p.y()), byte(c.redF() * strength), byte(c.greenF() * strength), byte(c.blueF() * strength),
        byte(alpha)};
}

Vertex over(const QPointF &p, const QColor &c)
{
    return vertex(p, c, c.alphaF(), c.alphaF());
}

Vertex transparent(const QPointF &p)
{
    return Vertex{float(p.x()), float(p.y()), 0, 0, 0, 0};
}

// Segments for a circle of this radius: round to the eye, few for small ones.
int segments(double radius)
{
    return std::clamp(int(std::ceil(2 * std::numbers::pi * radius / 10.0)), 24, 180);
}

QPointF onCircle(const QPointF &c, double r, int i, int n)
{
    const double a = 2 * std::numbers::pi * i / n;
    return {c.x() + r * std::cos(a), c.y() + r * std::sin(a)};
}

} // namespace

void Mesh::triangle(const Vertex &a, const Vertex &b, const Vertex &c)
{
    m_vertices.push_back(a);
    m_vertices.push_back(b);
    m_vertices.push_back(c);
}

void Mesh::rect(const QRectF &r, const QColor &colour)
{
    const Vertex a = over(r.topLeft(), colour), b = over(r.topRight(), colour), c = over(r.bottomRight(), colour),
                 d = over(r.bottomLeft(), colour);
    triangle(a, b, c);
    triangle(a, c, d);
}

void Mesh::addRect(const QRectF &r, const QColor &colour)
{
    const double s = colour.alphaF();
    const Vertex a = vertex(r.topLeft(), colour, s, 0), b = vertex(r.topRight(), colour, s, 0),
                 c = vertex(r.bottomRight(), colour, s, 0), d = vertex(r.bottomLeft(), colour, s, 0);
    triangle(a, b, c);
    triangle(a, c, d);
}

void Mesh::convex(const std::vector<QPointF> &outline, const std::function<QColor(const QPointF &)> &colourAt)
{
    const size_t n = outline.size();
    if (n < 3)
        return;
    QPointF centre(0, 0);
    for (const QPointF &p : outline)
        centre += p;
    centre /= double(n);
    const Vertex mid = over(centre, colourAt(centre));
    std::vector<Vertex> rim;
    rim.reserve(n);
    for (const QPointF &p : outline)
        rim.push_back(over(p, colourAt(p)));
    // Each point's fringe lies one pixel out along the mean of its two edges' outward normals.
    std::vector<Vertex> fringe;
    fringe.reserve(n);
    auto normal = [](const QPointF &a, const QPointF &b) {
        const QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        return len > 0 ? QPointF(d.y() / len, -d.x() / len) : QPointF(0, 0);
    };
    // The outline runs clockwise on screen (y down), so the normal above points outwards.
    for (size_t i = 0; i < n; ++i) {
        const QPointF &prev = outline[(i + n - 1) % n];
        const QPointF &here = outline[i];
        const QPointF &next = outline[(i + 1) % n];
        QPointF m = normal(prev, here) + normal(here, next);
        const double len = std::hypot(m.x(), m.y());
        m = len > 0 ? m / len : QPointF(0, 0);
        fringe.push_back(transparent(here + m));
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        triangle(mid, rim[i], rim[j]);
        triangle(rim[i], fringe[i], fringe[j]);
        triangle(rim[i], fringe[j], rim[j]);
    }
}

void Mesh::blob(const QPointF &centre, double radius, const QColor &colour, double alpha)
{
    const int n = segments(radius);
    const Vertex mid = vertex(centre, colour, alpha, 0);
    for (int i = 0; i < n; ++i) {
        const QPointF a1 = onCircle(centre, radius * 0.45, i, n), b1 = onCircle(centre, radius * 0.45, i + 1, n);
        const QPointF a2 = onCircle(centre, radius, i, n), b2 = onCircle(centre, radius, i + 1, n);
        const Vertex va1 = vertex(a1, colour, alpha * 0.45, 0), vb1 = vertex(b1, colour, alpha * 0.45, 0);
        triangle(mid, va1, vb1);
        triangle(va1, transparent(a2), transparent(b2));
        triangle(va1, transparent(b2), vb1);
    }
}

void Mesh::ring(const QPointF &centre, double radius, double width, const QColor &colour)
{
    if (radius <= 0 || colour.alphaF() <= 0)
        return;
    const double inner = std::max(0.0, radius - width / 2), outer = radius + width / 2;
    // The fringes straddle the edges, as an antialiased stroke's coverage does.
    const double radii[4] = {std::max(0.0, inner - 0.5), inner + 0.5, outer - 0.5, outer + 0.5};
    const int n = segments(outer);
    for (int i = 0; i < n; ++i) {
        Vertex a[4], b[4];
        for (int k = 0; k < 4; ++k) {
            const bool solid = k == 1 || k == 2;
            const QPointF pa = onCircle(centre, radii[k], i, n), pb = onCircle(centre, radii[k], i + 1, n);
            a[k] = solid ? over(pa, colour) : transparent(pa);
            b[k] = solid ? over(pb, colour) : transparent(pb);
        }
        for (int k = 0; k < 3; ++k) {
            triangle(a[k], a[k + 1], b[k + 1]);
            triangle(a[k], b[k + 1], b[k]);
        }
    }
}

std::vector<QPointF> roundedOutline(const QRectF &r, double radius, bool bottomToo)
{
    radius = std::max(0.0, std::min({radius, r.width() / 2, bottomToo ? r.height() / 2 : r.height()}));
    std::vector<QPointF> out;
    const int steps = std::clamp(int(std::ceil(radius / 2)), 1, 8);
    auto arc = [&](const QPointF &c, double from) {
        for (int s = 0; s <= steps; ++s) {
            const double a = (from + 90.0 * s / steps) * std::numbers::pi / 180.0;
            out.emplace_back(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
        }
    };
    // Clockwise on screen: bottom left, up the left side, across the top, down the right side.
    if (bottomToo && radius > 0) {
        arc({r.left() + radius, r.bottom() - radius}, 90);
    } else {
        out.push_back(r.bottomLeft());
    }
    if (radius > 0) {
        arc({r.left() + radius, r.top() + radius}, 180);
        arc({r.right() - radius, r.top() + radius}, 270);
    } else {
        out.push_back(r.topLeft());
        out.push_back(r.topRight());
    }
    if (bottomToo && radius > 0) {
        arc({r.right() - radius, r.bottom() - radius}, 0);
    } else {
        out.push_back(r.bottomRight());
    }
    return out;
}

void meshLights(Mesh &mesh, const LightsFrame &f)
{
    const QRectF area(QPointF(0, 0), f.size);
    mesh.rect(area, background());
    if (tooSmall(f.size))
        return;
    // The blobs and the flash add up on the background directly. An offscreen layer would also
    // dim the near-black background under them by its own coverage (at most 20 of 255 in blue);
    // the scene graph's one blending mode leaves that out.
    for (const Blob &b : f.blobs)
        mesh.blob(b.centre, b.radius, hsv(b.hue, 0.85, 1), b.alpha);
    if (f.flash)
        mesh.addRect(area, *f.flash);
    for (const Ring &r : f.rings)
        mesh.ring(f.centre, r.radius, r.width, r.colour);
}

void meshBars(Mesh &mesh, const BarsFrame &f)
{
    const QRectF area(QPointF(0, 0), f.size);
    mesh.rect(area, background());
    if (tooSmall(f.size))
        return;
    for (const Bar &b : f.bars) {
        if (b.rect.height() <= 0 || b.rect.width() <= 0)
            continue;
        const QRectF r = b.rect;
        const QColor bottom = b.bottom, top = b.top;
        // The gradient is linear from the bar's bottom to its top, so the colour at each outline
        // point is exact and the triangles interpolate the rest.
        mesh.convex(roundedOutline(r, b.radius, false), [r, bottom, top](const QPointF &p) {
            const double k = std::clamp((r.bottom() - p.y()) / r.height(), 0.0, 1.0);
            QColor c = bottom;
            c.setAlphaF(float(bottom.alphaF() + (top.alphaF() - bottom.alphaF()) * k));
            return c;
        });
        if (b.reflection.height() > 0)
            mesh.rect(b.reflection, b.reflectionColour);
    }
}

void meshMeter(Mesh &mesh, const std::vector<MeterBar> &bars)
{
    for (const MeterBar &b : bars) {
        if (b.rect.height() <= 0 || b.rect.width() <= 0)
            continue;
        const QColor c = b.colour;
        mesh.convex(roundedOutline(b.rect, b.radius, true), [c](const QPointF &) { return c; });
    }
}

} // namespace vesko::vis
