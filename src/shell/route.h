#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "vesko/app_export.h"

namespace vesko {

// Handed to a page's `backRequested` handler; the page accepts it when it handled Back itself.
class VESKO_APP_EXPORT BackEvent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by Route::back")
    Q_PROPERTY(bool accepted READ accepted WRITE setAccepted)
public:
    using QObject::QObject;
    bool accepted() const { return m_accepted; }
    void setAccepted(bool accepted) { m_accepted = accepted; }

private:
    bool m_accepted = false;
};

// A page or a dialog on the navigator's stack, or a section page inside the home screen. The
// navigator reads these properties and calls back() through C++; nothing is looked up by name.
//
// Back goes to the route first: a page closes what it has open (an inner list, a panel) and
// accepts the event; when nothing accepted it, the navigator closes the route if it may.
class VESKO_APP_EXPORT Route : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // A full page: routes under it are hidden (they neither draw nor take the focus).
    Q_PROPERTY(bool page READ page WRITE setPage NOTIFY pageChanged)
    // Escape and a click outside close it (dialogs).
    Q_PROPERTY(bool dismissible READ dismissible WRITE setDismissible NOTIFY dismissibleChanged)
    // False for the home page, which never closes: its Back runs its own logic instead.
    Q_PROPERTY(bool canPop READ canPop WRITE setCanPop NOTIFY canPopChanged)
public:
    explicit Route(QQuickItem *parent = nullptr);

    bool page() const { return m_page; }
    void setPage(bool page);
    bool dismissible() const { return m_dismissible; }
    void setDismissible(bool dismissible);
    bool canPop() const { return m_canPop; }
    void setCanPop(bool canPop);

    // Back on this route; true when the route handled it itself. The default asks the QML side
    // through backRequested.
    Q_INVOKABLE virtual bool back();

signals:
    void pageChanged();
    void dismissibleChanged();
    void canPopChanged();
    void backRequested(vesko::BackEvent *event);

private:
    bool m_page = false;
    bool m_dismissible = false;
    bool m_canPop = true;
};

} // namespace vesko
