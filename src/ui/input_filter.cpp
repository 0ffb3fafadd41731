#include "ui/input_filter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "ui/navigator.h"
#include "ui/spatial_focus.h"

namespace {

bool isTextField(QQuickItem *item)
{
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// Lists and grids move their current index on the arrows, which fights the focus ring; inside
// them the arrows go straight to the geometric traversal.
bool insideItemView(QQuickItem *item)
{
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (p->inherits("QQuickItemView"))
            return true;
    return false;
}

bool tabWithin(QQuickItem *scope, QQuickItem *from, bool forward)
{
    if (!scope || !from)
        return false;
    QQuickItem *next = from;
    // The chain is circular; bound the walk in case it never re-enters the scope.
    for (int guard = 0; guard < 10000; ++guard) {
        next = next->nextItemInFocusChain(forward);
        if (!next || next == from)
            return false;
        if (scope->isAncestorOf(next) && next->isVisible() && next->isEnabled()) {
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            spatial::ensureVisible(next);
            return true;
        }
    }
    return false;
}

} // namespace

bool InputFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QQuickWindow *>(watched);
    Navigator *nav = Navigator::root();
    if (!window || !nav)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::RightButton || me->button() == Qt::BackButton) {
            nav->maybePop();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(event);
        QQuickItem *focused = window->activeFocusItem();
        switch (ke->key()) {
        case Qt::Key_Escape:
            return nav->dismiss();
        case Qt::Key_Back:
            nav->maybePop();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            const bool forward = ke->key() == Qt::Key_Tab && !(ke->modifiers() & Qt::ShiftModifier);
            if (!nav->topRoute() || !focused || !nav->topRoute()->isAncestorOf(focused))
                return false;
            // Consumed even when nothing else is focusable, so the chain never leaves the route.
            tabWithin(nav->topRoute(), focused, forward);
            return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Text fields would keep the arrows for the cursor; on a remote they must move on.
            if (isTextField(focused)) {
                nav->moveFocus(ke->key());
                return true;
            }
            if (insideItemView(focused))
                return nav->moveFocus(ke->key());
            return false;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}
