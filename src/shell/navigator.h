#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "shell/route.h"
#include "vesko/app_export.h"

class QQmlComponent;

namespace vesko {

// The root navigator: a stack of routes (pages and modal dialogs) laid over each other. The route
// on top owns the keyboard: arrow traversal never leaves it, and Back goes to it first.
class VESKO_APP_EXPORT Navigator : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(vesko::Route *topRoute READ topRoute NOTIFY depthChanged)
public:
    explicit Navigator(QQuickItem *parent = nullptr);
    ~Navigator() override;

    int depth() const { return int(m_routes.size()); }
    Route *topRoute() const;
    // The item whose descendants may take the focus now.
    QQuickItem *focusScope();

    // Makes a route of the component (its root must be a Route) and pushes it.
    Q_INVOKABLE vesko::Route *push(QQmlComponent *component, const QVariantMap &properties = {});
    // Adopts a route that already exists.
    Q_INVOKABLE void pushRoute(vesko::Route *route);
    // Closes `route` (and everything above it); `result` reaches listeners of routeClosed.
    Q_INVOKABLE void close(vesko::Route *route, const QVariant &result = {});
    // Back: the top route handles it, or is closed when it may be. True when anything happened.
    Q_INVOKABLE bool back();
    // Escape: closes the top route when it is a dismissible dialog.
    Q_INVOKABLE bool dismiss();
    // Moves the focus in a direction inside the top route; false when nothing lies there.
    Q_INVOKABLE bool moveFocus(int qtKey);
    Q_INVOKABLE bool isTop(QQuickItem *route) const { return route && topRoute() == route; }

signals:
    void depthChanged();
    void routeClosed(vesko::Route *route, const QVariant &result);

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Entry {
        QPointer<Route> route;
        QPointer<QQuickItem> focusBefore;
        // The lists and grids that held it, innermost first: a delegate may be gone by the time
        // the route closes (its list was rebuilt meanwhile), the list and its current index not.
        QList<QPointer<QQuickItem>> viewsBefore;
    };
    void layoutRoute(QQuickItem *item);
    void updateVisibility();
    void focusRoute(QQuickItem *item);
    QList<Entry> m_routes;
};

} // namespace vesko
