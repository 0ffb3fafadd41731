/*
 * Stacks routes as child items, hides those under a page and moves the keyboard focus in and out
 * of them. push() builds a route and passes it to pushRoute(), which notes who has the focus
 * before the route takes it; close() uses that note to give the focus back, and back() and
 * dismiss() both end there. Entries hold guarded pointers, so a route destroyed elsewhere reads as
 * null and the loops step over it.
 */
#include "shell/navigator.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include "shell/item_views.h"
#include "shell/shell_log.h"
#include "shell/spatial_focus.h"

namespace vesko {

Navigator::Navigator(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope, true);
}

Navigator::~Navigator() = default;

Route *Navigator::topRoute() const
{
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it)
        if (it->route)
            return it->route;
    return nullptr;
}

QQuickItem *Navigator::focusScope()
{
    QQuickItem *t = topRoute();
    return t ? t : this;
}

Route *Navigator::push(QQmlComponent *component, const QVariantMap &properties)
{
    if (!component)
        return nullptr;
    // Qt 6.4 crashes making an object of a component that is still loading or failed to.
    if (!component->isReady()) {
        qCWarning(lcShell) << "cannot push a route that is not ready:" << component->errorString();
        return nullptr;
    }
    // The component's own context lets the route see the ids of the document that declared it; one
    // without a context gets the navigator's.
    QQmlContext *context = component->creationContext();
    if (!context)
        context = qmlContext(this);
    QObject *object = component->createWithInitialProperties(properties, context);
    auto *route = qobject_cast<Route *>(object);
    if (!route) {
        if (object)
            qCWarning(lcShell) << "a route must be a Route:" << object->metaObject()->className();
        else
            qCWarning(lcShell) << "cannot create route:" << component->errorString();
        delete object;
        return nullptr;
    }
    // push() returns the route to QML, whose garbage collector could otherwise claim it; close()
    // is what deletes it.
    QQmlEngine::setObjectOwnership(route, QQmlEngine::CppOwnership);
    pushRoute(route);
    return route;
}

void Navigator::pushRoute(Route *route)
{
    if (!route)
        return;
    Entry e;
    e.route = route;
    // Read before the route is shown and focused below; afterwards the old focus would be lost.
    e.focusBefore = window() ? window()->activeFocusItem() : nullptr;
    for (QQuickItem *view : views::enclosingViews(e.focusBefore))
        e.viewsBefore.append(view);
    route->setParentItem(this);
    route->setParent(this);
    route->setZ(m_routes.size());
    layoutRoute(route);
    m_routes.append(e);
    // A route that becomes a page later hides what lies under it from then on.
    connect(route, &Route::pageChanged, this, &Navigator::updateVisibility, Qt::UniqueConnection);
    updateVisibility();
    focusRoute(route);
    emit depthChanged();
}

void Navigator::close(Route *route, const QVariant &result)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_routes.size(); ++i)
        if (m_routes[i].route == route)
            index = i;
    if (index < 0)
        return;
    // Copied out, since the loop removes the entry. Closing B in a stack A, B, C also closes C,
    // and the focus goes back to where it was in A before B opened.
    const QPointer<QQuickItem> restore = m_routes[index].focusBefore;
    const QList<QPointer<QQuickItem>> restoreViews = m_routes[index].viewsBefore;
    while (m_routes.size() > index) {
        Entry e = m_routes.takeLast();
        if (e.route) {
            // deleteLater() waits for the event loop, so the route is hidden and detached now and
            // still exists when routeClosed is emitted.
            e.route->setVisible(false);
            e.route->setParentItem(nullptr);
            e.route->deleteLater();
        }
    }
    updateVisibility();
    emit routeClosed(route, result);
    emit depthChanged();
    // Asked only after the signals: a handler may have pushed another route, and then the old item
    // lies outside the scope and is not focused.
    QQuickItem *scope = focusScope();
    auto usable = [scope](QQuickItem *item) { return item && item->isVisible() && scope->isAncestorOf(item); };
    if (usable(restore)) {
        restore->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    for (const QPointer<QQuickItem> &view : restoreViews) {
        if (usable(view) && views::enter(view))
            return;
    }
    focusRoute(scope);
}

bool Navigator::back()
{
    Route *t = topRoute();
    if (!t)
        return false;
    if (t->back())
        return true;
    if (!t->canPop())
        return false;
    close(t);
    return true;
}

bool Navigator::dismiss()
{
    Route *t = topRoute();
    if (!t || !t->dismissible())
        return false;
    close(t);
    return true;
}

bool Navigator::moveFocus(int qtKey)
{
    spatial::Direction dir;
    switch (qtKey) {
    case Qt::Key_Left:
        dir = spatial::Direction::Left;
        break;
    case Qt::Key_Right:
        dir = spatial::Direction::Right;
        break;
    case Qt::Key_Up:
        dir = spatial::Direction::Up;
        break;
    case Qt::Key_Down:
        dir = spatial::Direction::Down;
        break;
    default:
        return false;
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
    // Hidden routes are resized too, so they fit the moment they are uncovered.
    for (const Entry &e : std::as_const(m_routes))
        if (e.route)
            layoutRoute(e.route);
}

void Navigator::updateVisibility()
{
    // Everything under the topmost page is hidden, so it neither draws nor takes the focus.
    bool covered = false;
    // From the top down: for a page, a second page and a dialog, the dialog and the second page
    // stay visible and the first page is hidden.
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if (!it->route)
            continue;
        it->route->setVisible(!covered);
        if (it->route->page())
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
        // Only when no control inside has the focus: one that the route focused itself is left
        // alone.
        if (!focused || focused == item || !item->isAncestorOf(focused))
            spatial::focusFirst(item);
    };
    settle();
    // Routes that build their content lazily get a second chance once it exists.
    QTimer::singleShot(0, item, settle);
}

} // namespace vesko
