#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

class QQmlEngine;
class Shell;
class InputFilter;
namespace platform {
class Gamepad;
}
namespace vesko {
class AppState;
class Store;
} // namespace vesko

// The composition root: brings the services up in start-up order, shows the root screen in the
// host's window and starts the application state. One per process.
class Application : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString dataDir;        // empty: the platform's per-user data directory
        bool runInit = true;    // tests may start the screens without the background work
    };

    Application(QQuickWindow *window, QStringList arguments, Options options);
    ~Application() override;

    // Returns an error text, empty on success.
    QString start();

    QQmlEngine *engine() const { return m_engine.get(); }
    QQuickItem *rootItem() const { return m_root; }
    vesko::Store *store() const { return m_store.get(); }
    vesko::AppState *state() const { return m_state.get(); }
    const QStringList &arguments() const { return m_arguments; }

private:
    void installStartupProbe();

    QPointer<QQuickWindow> m_window;
    QStringList m_arguments;
    Options m_options;
    std::unique_ptr<vesko::Store> m_store;
    std::unique_ptr<vesko::AppState> m_state;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<InputFilter> m_input;
    std::unique_ptr<platform::Gamepad> m_gamepad;
    QPointer<QQuickItem> m_root;
};
