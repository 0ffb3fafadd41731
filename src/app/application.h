#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

#include "vesko/app_export.h"

class QQmlEngine;

namespace vesko {

class AppState;
class Dialogs;
class I18nQml;
class InputFilter;
class MusicEngine;
class Shell;
class Store;
namespace platform {
class Gamepad;
}

// The composition root: brings the services up in start-up order, hands them to the QML engine
// and to each other, shows the root screen in the host's window and starts the application
// state. The only place that knows every module. One per process.
class VESKO_APP_EXPORT Application : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString dataDir;     // empty: the platform's per-user data directory
        bool runInit = true; // tests may start the screens without the background work
    };

    Application(QQuickWindow *window, QStringList arguments, Options options);
    ~Application() override;

    // Returns an error text, empty on success.
    QString start();

    QQmlEngine *engine() const { return m_engine.get(); }
    QQuickItem *rootItem() const { return m_root; }
    Store *store() const { return m_store.get(); }
    AppState *state() const { return m_state.get(); }
    Shell *shell() const { return m_shell.get(); }
    Dialogs *dialogs() const { return m_dialogs.get(); }
    MusicEngine *music() const { return m_music.get(); }
    const QStringList &arguments() const { return m_arguments; }

private:
    void installStartupProbe();

    QPointer<QQuickWindow> m_window;
    QStringList m_arguments;
    Options m_options;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MusicEngine> m_music;
    std::unique_ptr<I18nQml> m_i18n;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<InputFilter> m_input;
    std::unique_ptr<platform::Gamepad> m_gamepad;
    QPointer<QQuickItem> m_root;
};

} // namespace vesko
