#pragma once

#include <QList>

#include "vesko/app_export.h"

#include <QQuickItem>

// Lists and grids own their arrows: inside a ListView or GridView an arrow or a page key moves the
// view's current index (and the focus with it), so the view always knows where the person is —
// the current channel, the position in a group, the item to zap from. Only at an edge does the
// focus leave the view, through the geometric traversal, which in turn enters a view at its
// current index rather than at whichever delegate lies nearest.
namespace vesko::views {

// True for a ListView or a GridView.
VESKO_APP_EXPORT bool isView(const QQuickItem *item);

// The views that hold `item`, innermost first.
VESKO_APP_EXPORT QList<QQuickItem *> enclosingViews(QQuickItem *item);

// The index in `view` of the delegate that holds `item`, or -1.
VESKO_APP_EXPORT int indexOf(QQuickItem *view, QQuickItem *item);

// The index a key leads to from `index` in `view`, or -1 when the key leaves the view there (an
// edge, or a direction the view does not scroll in). Arrow keys and Page Up / Page Down.
VESKO_APP_EXPORT int target(QQuickItem *view, int index, int qtKey);

// The same rule on plain numbers, for a grid of `columns` cells per row (1 for a vertical list)
// showing `pageRows` rows at a time; `horizontal` for a list that runs from left to right.
VESKO_APP_EXPORT int targetIn(int count, int columns, int pageRows, bool horizontal, int index, int qtKey);

// Makes `index` current, brings it into view and gives it the focus.
VESKO_APP_EXPORT void select(QQuickItem *view, int index);

// Gives the focus to the view's current item (the first one when none is current yet).
VESKO_APP_EXPORT bool enter(QQuickItem *view);

// Gives the focus to `item`: itself when it takes the focus, else its current view item or its
// first focusable control.
VESKO_APP_EXPORT void focusInto(QQuickItem *item);

} // namespace vesko::views
