/*
 * Turns an arrow press into a focus change by comparing scene rectangles. move() gathers the
 * focusable items under a scope, drops those related to the current one, has pick() score the rest
 * and hands the winner to the item views code. focusFirst() covers the case where there is no
 * starting point inside the scope. ensureVisible() works separately, walking outwards through the
 * enclosing Flickables. Nothing is cached between calls, so each move sees the layout as it is at
 * that moment.
 */
#include "shell/spatial_focus.h"

#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shell/item_views.h"

namespace vesko::spatial {

namespace {

// Slack in scene units, so that rounding in mapped coordinates does not make two aligned items
// look as if one lay beyond the other.
constexpr qreal kEps = 0.5;

// Distance along the direction (negative when the rectangles overlap on that axis) and the
// perpendicular gap (0 when they share the row or column).
struct Geometry {
    bool inDirection = false;
    qreal along = 0;
    qreal across = 0;
    qreal centreOffset = 0;
};

// Both the centre and the far edge must lie beyond those of the start. With a start spanning 0 to
// 100, a candidate spanning 50 to 90 has its centre further right (70 against 50) but ends
// earlier, so it does not count as lying to the right.
Geometry measure(const QRectF &from, const QRectF &c, Direction dir)
{
    Geometry g;
    const QPointF fc = from.center();
    const QPointF cc = c.center();
    switch (dir) {
    case Direction::Right:
        g.inDirection = cc.x() > fc.x() + kEps && c.right() > from.right() + kEps;
        g.along = c.left() - from.right();
        break;
    case Direction::Left:
        g.inDirection = cc.x() < fc.x() - kEps && c.left() < from.left() - kEps;
        g.along = from.left() - c.right();
        break;
    case Direction::Down:
        g.inDirection = cc.y() > fc.y() + kEps && c.bottom() > from.bottom() + kEps;
        g.along = c.top() - from.bottom();
        break;
    case Direction::Up:
        g.inDirection = cc.y() < fc.y() - kEps && c.top() < from.top() - kEps;
        g.along = from.top() - c.bottom();
        break;
    }
    const bool horizontal = dir == Direction::Left || dir == Direction::Right;
    if (horizontal) {
        // At most one of the two differences is positive: the first when the candidate is below,
        // the second when it is above. A start at 0 to 40 and a candidate at 100 to 140 give 60;
        // overlapping or touching spans give 0, which pick() reads as sharing the row.
        g.across = std::max<qreal>(0, std::max(c.top() - from.bottom(), from.top() - c.bottom()));
        g.centreOffset = std::abs(cc.y() - fc.y());
    } else {
        g.across = std::max<qreal>(0, std::max(c.left() - from.right(), from.left() - c.right()));
        g.centreOffset = std::abs(cc.x() - fc.x());
    }
    // An overlap counts as no distance. Left negative, an overlap of 20 would be squared in pick()
    // and cost as much as a gap of 20.
    g.along = std::max<qreal>(0, g.along);
    return g;
}

// The search starts at the parent, so a Flickable is not returned for itself; ensureVisible()
// relies on this to climb outwards. The class is matched by name, which also finds ListView and
// GridView, since they derive from it.
QQuickItem *flickableOf(QQuickItem *item)
{
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (p->inherits("QQuickFlickable"))
            return p;
    return nullptr;
}

void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item->isVisible() || !item->isEnabled())
        return;
    // A list or grid is one target: it is entered at its current index, not at whichever of its
    // delegates (some scrolled out of sight) lies nearest.
    if (views::isView(item)) {
        if (item->property("count").toInt() > 0 && item->width() > 0 && item->height() > 0)
            out.append(item);
        return;
    }
    // The children are visited even when the item itself is focusable, so an item and its
    // descendant can both be in the list. move() sorts out such pairs.
    if (item->activeFocusOnTab() && item->width() > 0 && item->height() > 0)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

int pick(const QRectF &from, const QList<QRectF> &candidates, Direction dir)
{
    const bool horizontal = dir == Direction::Left || dir == Direction::Right;
    // Distance from the current item to the candidate's far edge along the direction.
    auto farAlong = [&](const QRectF &c) {
        switch (dir) {
        case Direction::Right:
            return c.right() - from.right();
        case Direction::Left:
            return from.left() - c.left();
        case Direction::Down:
            return c.bottom() - from.bottom();
        case Direction::Up:
            return from.top() - c.top();
        }
        return qreal(0);
    };
    // Leaving the line costs more than travelling along it.
    auto weighted = [](const Geometry &g) { return 13 * g.along * g.along + g.centreOffset * g.centreOffset; };
    // Items in the current row (or column) come first: always for left and right; for up and
    // down unless an item outside it lies wholly nearer.
    auto beats = [&](const QRectF &a, const Geometry &ga, const QRectF &b, const Geometry &gb) {
        const bool beamA = ga.across == 0;
        const bool beamB = gb.across == 0;
        // Going down from an edge at 100, an item in the column starting at 300 has a distance of
        // 200. A neighbour outside the column spanning 110 to 180 has its far edge at 80, so the
        // column item does not win outright and the weighted scores decide.
        if (beamA && !beamB && (horizontal || ga.along < farAlong(b)))
            return true;
        if (beamB && !beamA && (horizontal || gb.along < farAlong(a)))
            return false;
        return weighted(ga) < weighted(gb);
    };

    int best = -1;
    Geometry bestGeometry;
    for (int i = 0; i < candidates.size(); ++i) {
        const Geometry g = measure(from, candidates[i], dir);
        if (!g.inDirection)
            continue;
        // Sideways, only what lies within 45° of the row: Right on a list row must not land on a
        // header button far above just because the panel beside the list is empty.
        if (horizontal && g.across > g.along)
            continue;
        // The comparison is strict, so on equal scores the earlier candidate stays.
        if (best < 0 || beats(candidates[i], g, candidates[best], bestGeometry)) {
            best = i;
            bestGeometry = g;
        }
    }
    return best;
}

QList<QQuickItem *> candidates(QQuickItem *scope)
{
    QList<QQuickItem *> out;
    if (scope)
        collect(scope, out);
    return out;
}

bool move(QQuickItem *scope, QQuickItem *from, Direction dir)
{
    if (!scope)
        return false;
    const QList<QQuickItem *> items = candidates(scope);
    // The scope does not count as its own ancestor, so a start equal to the scope also lands here
    // and the focus enters at the first item.
    if (!from || !scope->isAncestorOf(from)) {
        focusFirst(scope);
        return !items.isEmpty();
    }
    QList<QRectF> rects;
    QList<QQuickItem *> usable;
    for (QQuickItem *item : items) {
        // A list that contains the focused delegate would otherwise be a target for leaving that
        // same delegate. Both lists grow together, because the index from pick() is used on
        // usable.
        if (item == from || item->isAncestorOf(from) || from->isAncestorOf(item))
            continue;
        rects.append(sceneRect(item));
        usable.append(item);
    }
    const int i = pick(sceneRect(from), rects, dir);
    if (i < 0)
        return false;
    views::focusInto(usable[i]);
    return true;
}

void focusFirst(QQuickItem *scope)
{
    if (!scope)
        return;
    const QList<QQuickItem *> items = candidates(scope);
    if (items.isEmpty())
        return;
    // Rounding the top puts items of one row on equal terms: tops of 9.8 and 10.2 both become 10,
    // and the left edge then decides.
    auto key = [](QQuickItem *item) {
        const QRectF r = sceneRect(item);
        return std::pair(std::round(r.top()), r.left());
    };
    QQuickItem *best =
        *std::min_element(items.begin(), items.end(), [&](QQuickItem *a, QQuickItem *b) { return key(a) < key(b); });
    views::focusInto(best);
}

void ensureVisible(QQuickItem *item)
{
    for (QQuickItem *flick = flickableOf(item); flick; flick = flickableOf(flick)) {
        QQuickItem *content = flick->property("contentItem").value<QQuickItem *>();
        if (!content)
            break;
        const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const qreal margin = 12;
        const qreal cx = flick->property("contentX").toReal();
        const qreal cy = flick->property("contentY").toReal();
        qreal nx = cx, ny = cy;
        // With a view 400 high at contentY 0, an item spanning 380 to 430 asks for 430 + 12 - 400
        // = 42.
        if (r.top() - margin < cy)
            ny = r.top() - margin;
        else if (r.bottom() + margin > cy + flick->height())
            ny = r.bottom() + margin - flick->height();
        if (r.left() - margin < cx)
            nx = r.left() - margin;
        else if (r.right() + margin > cx + flick->width())
            nx = r.right() + margin - flick->width();
        const qreal originY = flick->property("originY").toReal();
        const qreal originX = flick->property("originX").toReal();
        const qreal maxY = originY + std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
        const qreal maxX = originX + std::max<qreal>(0, flick->property("contentWidth").toReal() - flick->width());
        // The margin must not scroll past the content: if that content is only 430 high, 42 is cut
        // to 30. Content smaller than the view stays at its origin, which need not be 0 in a list.
        ny = std::clamp(ny, originY, std::max(originY, maxY));
        nx = std::clamp(nx, originX, std::max(originX, maxX));
        if (ny != cy)
            flick->setProperty("contentY", ny);
        if (nx != cx)
            flick->setProperty("contentX", nx);
        // The next round brings this Flickable itself into view within the one around it.
        item = flick;
    }
}

} // namespace vesko::spatial
