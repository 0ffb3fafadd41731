#include "shell/input_filter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "shell/item_views.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "shell/spatial_focus.h"

namespace vesko {

namespace {

bool isTextField(QQuickItem *item)
{
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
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

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// An arrow or page key inside lists and grids: the innermost view that can move takes it. True
// when the key was used; `inView` tells whether the focus is inside any view at all.
bool stepInViews(QQuickItem *focused, int key, bool &inView)
{
    const QList<QQuickItem *> views = views::enclosingViews(focused);
    inView = !views.isEmpty();
    for (QQuickItem *view : views) {
        // The focus may have come by a click or a page's own doing: start from where it is.
        int index = views::indexOf(view, focused);
        if (index < 0)
            index = view->property("currentIndex").toInt();
        const int to = views::target(view, index, key);
        if (to >= 0) {
            views::select(view, to);
            return true;
        }
    }
    return false;
}

} // namespace

BackKey backKeyFor(int qtKey, Qt::KeyboardModifiers modifiers, bool inTextField, bool dismissibleOnTop)
{
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    switch (qtKey) {
    case Qt::Key_Back:
        return BackKey::Back;
    case Qt::Key_Escape:
        return dismissibleOnTop ? BackKey::Dismiss : BackKey::Back;
    case Qt::Key_Backspace:
        return inTextField || mods != Qt::NoModifier ? BackKey::None : BackKey::Back;
    case Qt::Key_Left:
        return mods == Qt::AltModifier ? BackKey::Back : BackKey::None;
    default:
        return BackKey::None;
    }
}

InputFilter::InputFilter(Shell *shell, QObject *parent) : QObject(parent), m_shell(shell) {}

bool InputFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QQuickWindow *>(watched);
    Navigator *nav = m_shell ? m_shell->navigator() : nullptr;
    if (!window || !nav)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::RightButton || me->button() == Qt::BackButton) {
            nav->back();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(event);
        QQuickItem *focused = window->activeFocusItem();
        Route *top = nav->topRoute();
        const BackKey back = backKeyFor(ke->key(), ke->modifiers(), isTextField(focused), top && top->dismissible());
        if (back != BackKey::None) {
            // A held Back repeats; the repeats must not open the exit question and close it again,
            // nor leave it open with its answer focused for the next OK.
            if (!ke->isAutoRepeat()) {
                if (back == BackKey::Dismiss)
                    nav->dismiss();
                else
                    nav->back();
            }
            return true;
        }
        switch (ke->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            const bool forward = ke->key() == Qt::Key_Tab && !(ke->modifiers() & Qt::ShiftModifier);
            if (!top || !focused || !top->isAncestorOf(focused))
                return false;
            // Consumed even when nothing else is focusable, so the chain never leaves the route.
            tabWithin(top, focused, forward);
            return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // Text fields would keep the arrows for the cursor; on a remote they must move on.
            if (isTextField(focused) && isArrow(ke->key())) {
                nav->moveFocus(ke->key());
                return true;
            }
            bool inView = false;
            if (stepInViews(focused, ke->key(), inView))
                return true;
            if (!inView)
                return false;
            // At a view's edge an arrow leaves it by geometry; a page key stays put.
            if (isArrow(ke->key()))
                nav->moveFocus(ke->key());
            return true;
        }
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

} // namespace vesko
