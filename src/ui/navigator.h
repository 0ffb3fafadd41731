#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;

// The root navigator: a stack of routes (pages and modal dialogs) laid over each other. The route
// on top owns the keyboard: arrow traversal never leaves it, and Back closes it.
//
// A route item may declare:
//   property bool page        – a full page: routes under it are hidden while it is on top
//   property bool dismissible – Escape or a click outside closes it (dialogs)
//   property bool canPop      – false for the home page, which runs its own back() instead
class Navigator : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QQuickItem *topRoute READ topRoute NOTIFY depthChanged)
public:
    explicit Navigator(QQuickItem *parent = nullptr);
    ~Navigator() override;

    // The navigator of the live interface, reachable from code without a screen.
    static Navigator *root();

    int depth() const { return int(m_routes.size()); }
    QQuickItem *topRoute() const;
    // The item whose descendants may take the focus now.
    QQuickItem *focusScope();

    Q_INVOKABLE QQuickItem *push(QQmlComponent *component, const QVariantMap &properties = {});
    // Adopts an item that already exists as a route.
    Q_INVOKABLE void pushItem(QQuickItem *route);
    // Closes `route` (and everything above it); `result` reaches listeners of routeClosed.
    Q_INVOKABLE void close(QQuickItem *route, const QVariant &result = {});
    // Back: closes the top route if it may; the home page runs its own back() instead.
    Q_INVOKABLE bool maybePop();
    // Escape: closes the top route when it is a dismissible dialog.
    Q_INVOKABLE bool dismiss();
    // Moves the focus in a direction inside the top route; false when nothing lies there.
    Q_INVOKABLE bool moveFocus(int qtKey);
    Q_INVOKABLE bool isTop(QQuickItem *route) const { return route && topRoute() == route; }

signals:
    void depthChanged();
    void routeClosed(QQuickItem *route, const QVariant &result);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Route {
        QPointer<QQuickItem> item;
        QPointer<QQuickItem> focusBefore;
    };
    void layoutRoute(QQuickItem *item);
    void updateVisibility();
    void focusRoute(QQuickItem *item);
    QList<Route> m_routes;
};
