#pragma once

#include <QList>
#include <QRectF>

#include "vesko/app_export.h"

#include <QQuickItem>

// Arrow-key focus traversal by geometry: Qt Quick only knows the tab chain, while a remote's
// arrows must go to the control that lies in that direction on screen.
namespace vesko::spatial {

enum class Direction { Left, Right, Up, Down };

// Index of the best target among `candidates` (scene rectangles) for a move from `from`, or -1.
// Only rectangles lying in the direction count. Those sharing the current row win for left and
// right; for up and down they win unless another lies wholly nearer. Ties go to the nearest,
// with distance along the direction weighing more than the offset across it.
VESKO_APP_EXPORT int pick(const QRectF &from, const QList<QRectF> &candidates, Direction dir);

// Visible, enabled, focusable items (activeFocusOnTab) under `scope`, in tree order; a list or
// grid with items counts as one, in place of its delegates.
VESKO_APP_EXPORT QList<QQuickItem *> candidates(QQuickItem *scope);

// Moves the active focus from `from` to the best item under `scope`; brings it into view inside
// scrolling lists and grids. Returns false when nothing lies in that direction.
VESKO_APP_EXPORT bool move(QQuickItem *scope, QQuickItem *from, Direction dir);

// Gives the focus to the first focusable item of `scope` (top-left first) when nothing inside it
// holds the focus yet.
VESKO_APP_EXPORT void focusFirst(QQuickItem *scope);

// Scrolls every enclosing Flickable so that `item` is fully visible.
VESKO_APP_EXPORT void ensureVisible(QQuickItem *item);

} // namespace vesko::spatial
