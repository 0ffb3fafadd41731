#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSGGeometry>

#include <functional>
#include <vector>

#include "music/visualizer_model.h"
#include "vesko/app_export.h"

namespace vesko::vis {

// Frames as triangles with premultiplied vertex colours, drawn in one call with the scene graph's
// vertex-colour material (premultiplied "over" blending). A colour with its alpha set to 0 is then
// added to what lies below instead of covering it: that is how the blobs blend "plus".
class VESKO_APP_EXPORT Mesh
{
public:
    using Vertex = QSGGeometry::ColoredPoint2D;

    const std::vector<Vertex> &vertices() const { return m_vertices; }
    void clear() { m_vertices.clear(); }

    // Covers what lies below.
    void rect(const QRectF &rect, const QColor &colour);
    // Adds to what lies below.
    void addRect(const QRectF &rect, const QColor &colour);
    // A filled convex outline whose colour is given per point (linear colours are exact), with a
    // one-pixel fringe that fades to nothing so its edges are smooth.
    void convex(const std::vector<QPointF> &outline, const std::function<QColor(const QPointF &)> &colourAt);
    // A radial blob added to what lies below: `alpha` at the centre, 0.45 of it at 0.45 of the
    // radius, nothing at the rim, all of the colour's hue.
    void blob(const QPointF &centre, double radius, const QColor &colour, double alpha);
    // A stroked circle with smooth edges.
    void ring(const QPointF &centre, double radius, double width, const QColor &colour);

private:
    void triangle(const Vertex &a, const Vertex &b, const Vertex &c);
    std::vector<Vertex> m_vertices;
};

VESKO_APP_EXPORT void meshLights(Mesh &mesh, const LightsFrame &frame);
VESKO_APP_EXPORT void meshBars(Mesh &mesh, const BarsFrame &frame);
VESKO_APP_EXPORT void meshMeter(Mesh &mesh, const std::vector<MeterBar> &bars);

// The outline of a rectangle with its two top corners (or all four) rounded.
VESKO_APP_EXPORT std::vector<QPointF> roundedOutline(const QRectF &rect, double radius, bool bottomToo);

} // namespace vesko::vis
