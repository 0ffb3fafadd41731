/*
 * Turns arrow and page keys into index steps inside a list or grid and takes the focus along with
 * the current index. target() measures the view and hands plain numbers to targetIn(), which
 * decides without touching an item; select() then applies the index it is given. select(),
 * focusInto() and enter() call one another, so a delegate that is itself a view passes the focus
 * down to its own current item. Nothing is stored here: the position lives in the view's
 * currentIndex.
 */
#include "shell/item_views.h"

#include <QMetaEnum>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

#include "shell/spatial_focus.h"

// ListView and GridView are private classes of Qt Quick; they are reached through their
// documented QML properties and methods.
namespace vesko::views {

namespace {

bool isGrid(const QQuickItem *view)
{
    return view->inherits("QQuickGridView");
}

int intProperty(const QQuickItem *view, const char *name, int fallback = 0)
{
    const QVariant v = view->property(name);
    return v.isValid() ? v.toInt() : fallback;
}

qreal realProperty(const QQuickItem *view, const char *name)
{
    return view->property(name).toReal();
}

int count(const QQuickItem *view)
{
    return intProperty(view, "count");
}

// "GridView.FlowTopToBottom" fills columns first; it then moves like a grid turned on its side.
bool flowsDown(const QQuickItem *view)
{
    return isGrid(view) && intProperty(view, "flow") == 1;
}

bool horizontalList(const QQuickItem *view)
{
    return !isGrid(view) && intProperty(view, "orientation", Qt::Vertical) == Qt::Horizontal;
}

// How many cells fit across the view, and how many rows one page shows.
struct Geometry {
    int columns = 1;
    int pageRows = 1;
};

Geometry geometryOf(const QQuickItem *view)
{
    // Cells cut off at the edge do not count: a grid 1000 wide with cells of 300 has 3 columns.
    // Both numbers stay at 1 or more, so targetIn() can divide and jump by them.
    Geometry g;
    if (isGrid(view)) {
        const qreal cw = realProperty(view, "cellWidth");
        const qreal ch = realProperty(view, "cellHeight");
        const qreal across = flowsDown(view) ? view->height() : view->width();
        const qreal along = flowsDown(view) ? view->width() : view->height();
        const qreal cellAcross = flowsDown(view) ? ch : cw;
        const qreal cellAlong = flowsDown(view) ? cw : ch;
        g.columns = cellAcross > 0 ? std::max(1, int(std::floor(across / cellAcross))) : 1;
        g.pageRows = cellAlong > 0 ? std::max(1, int(std::floor(along / cellAlong))) : 1;
        return g;
    }
    // A list has no cell size, so the current delegate stands for all rows: 60 high with a spacing
    // of 4 in a view 400 high gives floor(400 / 64) = 6 rows a page.
    const auto *current = view->property("currentItem").value<QQuickItem *>();
    const qreal step =
        (current ? (horizontalList(view) ? current->width() : current->height()) : 0) + realProperty(view, "spacing");
    const qreal along = horizontalList(view) ? view->width() : view->height();
    g.pageRows = step > 0 ? std::max(1, int(std::floor(along / step))) : 1;
    return g;
}

// A grid that fills columns first takes the arrows turned by a quarter.
int turned(int qtKey)
{
    // With columns filled first, the next index lies below and a whole column further lies to the
    // right, so Down must act as Right (+1) and Right as Down (+columns). Page keys stay as they
    // are.
    switch (qtKey) {
    case Qt::Key_Left:
        return Qt::Key_Up;
    case Qt::Key_Right:
        return Qt::Key_Down;
    case Qt::Key_Up:
        return Qt::Key_Left;
    case Qt::Key_Down:
        return Qt::Key_Right;
    default:
        return qtKey;
    }
}

int positionMode(const QQuickItem *view, const char *name)
{
    const QMetaObject *mo = view->metaObject();
    const int e = mo->indexOfEnumerator("PositionMode");
    return e >= 0 ? mo->enumerator(e).keyToValue(name) : -1;
}

} // namespace

bool isView(const QQuickItem *item)
{
    return item && item->inherits("QQuickItemView");
}

QList<QQuickItem *> enclosingViews(QQuickItem *item)
{
    QList<QQuickItem *> out;
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (isView(p))
            out.append(p);
    return out;
}

int indexOf(QQuickItem *view, QQuickItem *item)
{
    auto *content = view ? view->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return -1;
    QQuickItem *delegate = item;
    while (delegate && delegate->parentItem() != content)
        delegate = delegate->parentItem();
    if (!delegate)
        return -1;
    // The delegate's position is already in the content coordinates that indexAt() expects, and
    // its centre keeps clear of the edges shared with neighbours. If the call fails, index stays
    // -1.
    const QPointF centre = delegate->position() + QPointF(delegate->width() / 2, delegate->height() / 2);
    int index = -1;
    QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, centre.x()),
                              Q_ARG(qreal, centre.y()));
    return index;
}

int targetIn(int count, int columns, int pageRows, bool horizontal, int index, int qtKey)
{
    if (count <= 0)
        return -1;
    if (index < 0 || index >= count)
        return 0;
    const int last = count - 1;
    if (horizontal) {
        switch (qtKey) {
        case Qt::Key_Left:
            return index > 0 ? index - 1 : -1;
        case Qt::Key_Right:
            return index < last ? index + 1 : -1;
        case Qt::Key_PageUp:
            return index > 0 ? std::max(0, index - pageRows) : -1;
        case Qt::Key_PageDown:
            return index < last ? std::min(last, index + pageRows) : -1;
        default:
            return -1;
        }
    }
    const int c = std::max(1, columns);
    const int row = index / c;
    const int column = index % c;
    const int lastRow = last / c;
    switch (qtKey) {
    case Qt::Key_Left:
        return c > 1 && column > 0 ? index - 1 : -1;
    case Qt::Key_Right:
        return c > 1 && column < c - 1 && index < last ? index + 1 : -1;
    case Qt::Key_Up:
        return row > 0 ? index - c : -1;
    case Qt::Key_Down:
        // Into a shorter last row: the last item, as on every TV grid.
        return row < lastRow ? std::min(index + c, last) : -1;
    case Qt::Key_PageUp:
        // The column is kept at the top: with 3 columns and 2 rows a page, index 4 gives max(4 -
        // 6, 1) = 1.
        return row > 0 ? std::max(index - c * pageRows, column) : -1;
    case Qt::Key_PageDown: {
        if (row == lastRow)
            return -1;
        // With 10 items, 3 columns and 2 rows a page, index 5 would jump to 11; column 2 of the
        // last row is 11 as well, so the last item, 9, is taken.
        const int jump = index + c * pageRows;
        return jump <= last ? jump : std::min(lastRow * c + column, last);
    }
    default:
        return -1;
    }
}

int target(QQuickItem *view, int index, int qtKey)
{
    if (!isView(view))
        return -1;
    const Geometry g = geometryOf(view);
    const int key = flowsDown(view) ? turned(qtKey) : qtKey;
    return targetIn(count(view), g.columns, g.pageRows, horizontalList(view), index, key);
}

void select(QQuickItem *view, int index)
{
    if (!isView(view) || index < 0 || index >= count(view))
        return;
    // The index goes first, because currentItem read below must be the new delegate. Contain
    // scrolls just far enough to show it.
    view->setProperty("currentIndex", index);
    if (const int contain = positionMode(view, "Contain"); contain >= 0)
        QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, contain));
    if (auto *current = view->property("currentItem").value<QQuickItem *>())
        focusInto(current);
}

bool enter(QQuickItem *view)
{
    const int n = isView(view) ? count(view) : 0;
    if (n <= 0)
        return false;
    const int current = intProperty(view, "currentIndex", -1);
    // An index left at -1, or beyond the end after the model shrank, falls back to 0.
    select(view, current >= 0 && current < n ? current : 0);
    return true;
}

void focusInto(QQuickItem *item)
{
    if (!item)
        return;
    // Views are tested before activeFocusOnTab(), so one that takes Tab itself still passes the
    // focus to its current item. An empty view leaves the focus where it was.
    if (isView(item)) {
        enter(item);
        return;
    }
    if (item->activeFocusOnTab()) {
        item->forceActiveFocus(Qt::OtherFocusReason);
        spatial::ensureVisible(item);
        return;
    }
    spatial::focusFirst(item);
}

} // namespace vesko::views
