/*
 * Opens dialog views on the shell's navigator and turns the way each one closes into an answer.
 * confirm(), askText(), showLink() and show() go through open(), whose callback finishes their
 * future; showThen(), confirmThen() and askTextThen() pass that answer on to a script callback. A
 * dialog view ends itself through close(), and open() picks up the result from the navigator's
 * routeClosed signal. The message bar works apart from this, with one text, a shown flag and a
 * single-shot timer.
 */
#include "shell/dialogs.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "core/async.h"
#include "platform/url_launcher.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/qml_objects.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace vesko {

// The shell is kept as a plain pointer and not owned, so it must outlive the use of this object.
Dialogs::Dialogs(Shell *shell, QObject *parent) : QObject(parent), m_shell(shell)
{
    m_toastTimer.setSingleShot(true);
    m_toastTimer.setInterval(3000);
    connect(&m_toastTimer, &QTimer::timeout, this, &Dialogs::hideToast);
}

Dialogs::~Dialogs() = default;

Dialogs *Dialogs::create(QQmlEngine *engine, QJSEngine *)
{
    return qml::provided<Dialogs>(engine);
}

QQuickItem *Dialogs::open(const QString &view, const QVariantMap &properties,
                          std::function<void(const QVariant &)> onClosed)
{
    Navigator *nav = m_shell ? m_shell->navigator() : nullptr;
    QQmlEngine *engine = nav ? qmlEngine(nav) : nullptr;
    // Without a navigator or engine the callback still runs, before open() returns, so the
    // caller's future is already finished: confirm() gives false and askText() gives no text.
    if (!engine) {
        onClosed({});
        return nullptr;
    }
    // A bare name is one of the shell's own dialogs; a feature passes the full address of its view.
    const QUrl url(view.contains(u':') ? view : u"qrc:/qt/qml/Vesko/Shell/qml/"_s + view + u".qml"_s);
    QQmlComponent component(engine, url);
    Route *route = nav->push(&component, properties);
    if (!route) {
        onClosed({});
        return nullptr;
    }
    // The slot has to disconnect itself, but its handle exists only once connect() has returned,
    // hence the shared holder. Disconnecting also makes the handle test false, which keeps the
    // destroyed handler below from calling onClosed a second time.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(nav, &Navigator::routeClosed, this,
                          [route, connection, onClosed](Route *closed, const QVariant &result) {
                              // Another route, such as a dialog opened on top of this one, can
                              // close first; its result must not answer this question.
                              if (closed != route)
                                  return;
                              QObject::disconnect(*connection);
                              onClosed(result);
                          });
    // A navigator rebuilt by the reload hook never reports the route; the caller must not hang.
    connect(nav, &QObject::destroyed, this, [connection, onClosed] {
        if (*connection) {
            QObject::disconnect(*connection);
            onClosed({});
        }
    });
    return route;
}

QFuture<bool> Dialogs::confirm(const QString &question)
{
    async::Completer<bool> answer;
    // The type test accepts only a real bool: a closing without a result gives false, and so would
    // the string "true", which toBool() alone would accept.
    open(u"ConfirmDialog"_s, {{u"question"_s, question}},
         [answer](const QVariant &result) { answer.finish(result.typeId() == QMetaType::Bool && result.toBool()); });
    return answer.future();
}

QFuture<std::optional<QString>> Dialogs::askText(const QString &title, const AskOptions &options)
{
    async::Completer<std::optional<QString>> answer;
    open(u"AskTextDialog"_s,
         {{u"title"_s, title},
          {u"hint"_s, options.hint},
          {u"initial"_s, options.initial},
          {u"password"_s, options.password}},
         [answer](const QVariant &result) {
             // An empty text that was entered is still a QString and counts as an answer; only a
             // result of another type means cancelled.
             if (result.typeId() == QMetaType::QString)
                 answer.finish(std::optional<QString>(result.toString()));
             else
                 answer.finish(std::optional<QString>());
         });
    return answer.future();
}

// With a second message two seconds after the first, the bar hides at five seconds, not at three.
// If one was showing, views get toastChanged twice, first for hidden and then for the new text.
void Dialogs::toast(const QString &message)
{
    // A new message replaces the shown one at once and gets its full three seconds.
    hideToast();
    m_toastText = message;
    m_toastShown = true;
    m_toastTimer.start();
    emit toastChanged();
}

void Dialogs::hideToast()
{
    // Stopping the timer first keeps an old timeout from cutting the next message short. The text
    // stays in m_toastText; only the flag says whether it shows.
    m_toastTimer.stop();
    if (!m_toastShown)
        return;
    m_toastShown = false;
    emit toastChanged();
}

QFuture<void> Dialogs::showLink(const QString &title, const QString &address, const QString &button)
{
    async::Completer<void> closed;
    open(u"LinkDialog"_s, {{u"title"_s, title}, {u"address"_s, address}, {u"button"_s, button}},
         [closed](const QVariant &) { closed.finish(); });
    return closed.future();
}

QFuture<QVariant> Dialogs::show(const QString &view, const QVariantMap &properties)
{
    async::Completer<QVariant> result;
    open(view, properties, [result](const QVariant &value) { result.finish(value); });
    return result.future();
}

void Dialogs::showThen(const QString &view, const QVariantMap &properties, const QJSValue &callback)
{
    async::on(show(view, properties), this).then([this, callback](const QVariant &value) mutable {
        if (!callback.isCallable())
            return;
        // Converting the value needs the script engine; without one the callback receives
        // undefined.
        QJSEngine *engine = qjsEngine(this);
        callback.call({engine ? engine->toScriptValue(value) : QJSValue()});
    });
}

void Dialogs::confirmThen(const QString &question, const QJSValue &callback)
{
    async::on(confirm(question), this).then([callback](bool ok) mutable {
        if (callback.isCallable())
            callback.call({QJSValue(ok)});
    });
}

void Dialogs::askTextThen(const QString &title, const QVariantMap &options, const QJSValue &callback)
{
    // Keys missing from the map give empty strings and a visible, non-password field.
    AskOptions o;
    o.hint = options.value(u"hint"_s).toString();
    o.initial = options.value(u"initial"_s).toString();
    o.password = options.value(u"password"_s).toBool();
    async::on(askText(title, o), this).then([callback](const std::optional<QString> &text) mutable {
        // Script sees null for a cancelled dialog and "" for an empty text, so a callback must
        // tell the two apart.
        if (callback.isCallable())
            callback.call({text ? QJSValue(*text) : QJSValue(QJSValue::NullValue)});
    });
}

void Dialogs::showLinkThen(const QString &title, const QString &address, const QString &button)
{
    // Views always pass a button text, so an empty one selects the default label. Nothing waits
    // for the closing.
    showLink(title, address, button.isEmpty() ? u"Открыть"_s : button);
}

void Dialogs::close(QQuickItem *dialog, const QVariant &result)
{
    Navigator *nav = m_shell ? m_shell->navigator() : nullptr;
    // Does nothing when the item is not a Route or the navigator is gone.
    if (auto *route = qobject_cast<Route *>(dialog); nav && route)
        nav->close(route, result);
}

bool Dialogs::openFromDialog(QQuickItem *dialog, const QString &address)
{
    const bool opened = vesko::ui::openUrl(address);
    Navigator *nav = m_shell ? m_shell->navigator() : nullptr;
    // The message appears only while the dialog is still on top, so it does not show over another
    // view.
    if (!opened && nav && nav->isTop(dialog))
        toast(u"Браузера нет — откройте на телефоне по QR-коду"_s);
    return opened;
}

namespace ui {

bool openUrl(const QString &address)
{
    // Addresses come from playlists and service answers: only web pages may reach the system's
    // handlers, never file:, javascript: or custom schemes.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // Text without a scheme parses as a relative path with no host, so it is refused rather than
    // completed.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return platform::openExternal(url);
}

} // namespace ui

} // namespace vesko
