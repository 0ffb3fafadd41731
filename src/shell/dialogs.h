#pragma once

#include <QFuture>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "vesko/app_export.h"

class QQmlEngine;
class QJSEngine;
#include <QQuickItem>

namespace vesko {

using namespace Qt::StringLiterals;

class Shell;

// The shared dialogs and the message bar. Callers pass Russian texts; the dialogs translate them.
// C++ callers get futures; views use the callback forms.
class VESKO_APP_EXPORT Dialogs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged)
    Q_PROPERTY(bool toastShown READ toastShown NOTIFY toastChanged)
public:
    // Dialogs open on the shell's navigator.
    explicit Dialogs(Shell *shell, QObject *parent = nullptr);
    ~Dialogs() override;
    // QML takes the dialogs that the composition root handed to its engine.
    static Dialogs *create(QQmlEngine *engine, QJSEngine *);

    struct AskOptions {
        QString hint;
        QString initial;
        bool password = false;
    };

    // True for "Да"; false for "Нет" or any other way of closing.
    QFuture<bool> confirm(const QString &question);
    // The entered text (untrimmed), or nothing when cancelled.
    QFuture<std::optional<QString>> askText(const QString &title, const AskOptions &options);
    // Shows a message for three seconds, replacing the one shown.
    Q_INVOKABLE void toast(const QString &message);
    // The link dialog with a QR code of the address; finishes when it is closed.
    QFuture<void> showLink(const QString &title, const QString &address, const QString &button = u"Открыть"_s);

    // Opens a dialog view (a Route) of a feature by its qrc address with these properties; the
    // result is what the view passed to close(), or nothing when it went another way.
    QFuture<QVariant> show(const QString &view, const QVariantMap &properties = {});
    Q_INVOKABLE void showThen(const QString &view, const QVariantMap &properties, const QJSValue &callback);
    Q_INVOKABLE void confirmThen(const QString &question, const QJSValue &callback);
    Q_INVOKABLE void askTextThen(const QString &title, const QVariantMap &options, const QJSValue &callback);
    Q_INVOKABLE void showLinkThen(const QString &title, const QString &address, const QString &button);
    // Closes a dialog route with a result (dialog views call this).
    Q_INVOKABLE void close(QQuickItem *dialog, const QVariant &result = {});
    // The link dialog's open button: opens the address, and tells the user when no browser did.
    Q_INVOKABLE bool openFromDialog(QQuickItem *dialog, const QString &address);

    QString toastText() const { return m_toastText; }
    bool toastShown() const { return m_toastShown; }
    void hideToast();

signals:
    void toastChanged();

private:
    QQuickItem *open(const QString &view, const QVariantMap &properties,
                     std::function<void(const QVariant &)> onClosed);

    Shell *m_shell;
    QString m_toastText;
    bool m_toastShown = false;
    QTimer m_toastTimer;
};

// Opens only http and https addresses with the system's browser; false for anything else.
namespace ui {
VESKO_APP_EXPORT bool openUrl(const QString &address);
} // namespace ui

} // namespace vesko
