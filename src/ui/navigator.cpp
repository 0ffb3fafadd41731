/*
 * Keeps a stack of route items and decides which of them are shown and where the focus goes.
 * push() creates an item and hands it to pushItem(), which stacks it, hides what a page covers and
 * moves the focus in. close() undoes this and tries to return the focus to where it was before the
 * push. maybePop() and dismiss() both end in close(), each after asking the top route's own
 * properties for permission.
 */
#include "ui/navigator.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include "ui/spatial_focus.h"

namespace {
QPointer<Navigator> &rootNavigator()
{
    static QPointer<Navigator> nav;
    return nav;
}

bool flag(QObject *o, const char *name, bool fallback)
{
    // A property the route doesn't declare reads as an invalid QVariant, so the fallback applies.
    const QVariant v = o->property(name);
    return v.isValid() ? v.toBool() : fallback;
}
} // namespace

Navigator::Navigator(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope, true);
}

Navigator::~Navigator()
{
    // A newer navigator may already be registered, and destroying the old one must not clear it.
    if (rootNavigator() == this)
        rootNavigator() = nullptr;
}

Navigator *Navigator::root() { return rootNavigator(); }

void Navigator::componentComplete()
{
    QQuickItem::componentComplete();
    // The newest navigator wins: an interface rebuild makes a new one before the old one goes.
    rootNavigator() = this;
}

QQuickItem *Navigator::topRoute() const
{
    // An item can be destroyed while its entry stays in the list, so empty entries are skipped.
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it)
        if (it->item)
            return it->item;
    return nullptr;
}

QQuickItem *Navigator::focusScope()
{
    QQuickItem *t = topRoute();
    return t ? t : this;
}

QQuickItem *Navigator::push(QQmlComponent *component, const QVariantMap &properties)
{
    if (!component)
        return nullptr;
    QQmlContext *context = component->creationContext();
    if (!context)
        context = qmlContext(this);
    QObject *object = component->createWithInitialProperties(properties, context);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        if (object)
            qWarning() << "Navigator: route is not an Item:" << component->errorString();
        else
            qWarning() << "Navigator: cannot create route:" << component->errorString();
        delete object;
        return nullptr;
    }
    // close() ends the route's life, so the QML garbage collector must not.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    pushItem(item);
    return item;
}

void Navigator::pushItem(QQuickItem *route)
{
    if (!route)
        return;
    Route r;
    r.item = route;
    // Must be read before focusRoute() moves the focus; close() uses it later.
    r.focusBefore = window() ? window()->activeFocusItem() : nullptr;
    route->setParentItem(this);
    route->setParent(this);
    // The size before the append: the first route gets 0, the next 1, so each lies above the
    // earlier ones.
    route->setZ(m_routes.size());
    layoutRoute(route);
    m_routes.append(r);
    updateVisibility();
    focusRoute(route);
    emit depthChanged();
}

void Navigator::close(QQuickItem *route, const QVariant &result)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_routes.size(); ++i)
        if (m_routes[i].item == route)
            index = i;
    if (index < 0)
        return;
    // With home, page and dialog stacked, closing the page gives index 1: the dialog goes first,
    // then the page, and the focus saved when the page was pushed is the one restored.
    QPointer<QQuickItem> restore = m_routes[index].focusBefore;
    while (m_routes.size() > index) {
        Route r = m_routes.takeLast();
        if (r.item) {
            r.item->setVisible(false);
            r.item->setParentItem(nullptr);
            // Deferred deletion keeps the item valid for the routeClosed listeners below and for a
            // handler of its own that may have called close().
            r.item->deleteLater();
        }
    }
    updateVisibility();
    emit routeClosed(route, result);
    emit depthChanged();
    // Visibility has to be updated by now, as an item on a page still hidden would fail this test.
    // A listener may also have pushed another route, which then keeps the focus.
    if (restore && restore->isVisible() && focusScope()->isAncestorOf(restore))
        restore->forceActiveFocus(Qt::OtherFocusReason);
    else
        focusRoute(focusScope());
}

bool Navigator::maybePop()
{
    QQuickItem *t = topRoute();
    if (!t)
        return false;
    if (!flag(t, "canPop", true)) {
        // Nothing is popped here, hence false even though back() was invoked.
        QMetaObject::invokeMethod(t, "back");
        return false;
    }
    close(t);
    return true;
}

bool Navigator::dismiss()
{
    QQuickItem *t = topRoute();
    if (!t || !flag(t, "dismissible", false))
        return false;
    close(t);
    return true;
}

bool Navigator::moveFocus(int qtKey)
{
    spatial::Direction dir;
    switch (qtKey) {
    case Qt::Key_Left: dir = spatial::Direction::Left; break;
    case Qt::Key_Right: dir = spatial::Direction::Right; break;
    case Qt::Key_Up: dir = spatial::Direction::Up; break;
    case Qt::Key_Down: dir = spatial::Direction::Down; break;
    default: return false;
    }
    QQuickItem *from = window() ? window()->activeFocusItem() : nullptr;
    return spatial::move(focusScope(), from, dir);
}

void Navigator::layoutRoute(QQuickItem *item)
{
    item->setPosition(QPointF(0, 0));
    item->setSize(size());
}

void Navigator::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    for (const Route &r : std::as_const(m_routes))
        if (r.item)
            layoutRoute(r.item);
}

void Navigator::updateVisibility()
{
    // Everything under the topmost page is hidden, so it neither draws nor takes the focus.
    bool covered = false;
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if (!it->item)
            continue;
        // Set before the page check, so a page hides only what is under it: with home, page and
        // dialog, the last two stay visible.
        it->item->setVisible(!covered);
        if (flag(it->item, "page", false))
            covered = true;
    }
}

void Navigator::focusRoute(QQuickItem *item)
{
    if (!item)
        return;
    item->forceActiveFocus(Qt::OtherFocusReason);
    auto settle = [item = QPointer<QQuickItem>(item)] {
        if (!item || !item->window())
            return;
        QQuickItem *focused = item->window()->activeFocusItem();
        // Focus already on a descendant is left alone, so the delayed second run doesn't undo a
        // choice made meanwhile.
        if (!focused || focused == item || !item->isAncestorOf(focused))
            spatial::focusFirst(item);
    };
    settle();
    // Routes that build their content lazily get a second chance once it exists.
    QTimer::singleShot(0, item, settle);
}
