/*
 * Brings the program up inside a window owned by the host and takes it down again. start() follows
 * the dependencies: store, language, state, shell, QML engine, root screen, input, and last the
 * background loading. The destructor goes the other way, so that the screens go before their
 * engine and the state before the store it points to. When start() fails, it returns a text and
 * leaves what it had built to the destructor.
 */
#include "application.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <QDateTime>

#include <cstdio>

#include "app_state.h"
#include "core/store.h"
#include "platform/gamepad.h"
#include "platform/media_player.h"
#include "platform/locales.h"
#include "platform/window_manager.h"
#include "ui/input_filter.h"
#include "ui/shell.h"

Application::Application(QQuickWindow *window, QStringList arguments, Options options)
    : m_window(window), m_arguments(std::move(arguments)), m_options(std::move(options))
{
}

Application::~Application()
{
    // The host may have destroyed the window already, and a failed start() may never have made the
    // filter.
    if (m_window && m_input)
        m_window->removeEventFilter(m_input.get());
    m_gamepad.reset();
    // Harmless when null. The root screen must go while the engine that runs its bindings still
    // lives.
    delete m_root;
    m_engine.reset();
    m_shell.reset();
    m_state.reset();
    m_store.reset();
    // Players end their libmpv cores on threads of their own; let those finish before the
    // process tears down what they use. Bounded: a stream stuck in a connect must not hold the
    // exit for long.
    media::waitForDisposals(3000);
}

QString Application::start()
{
    if (!m_window)
        return QStringLiteral("no window");

    media::initialize();

    const QString dataDir = m_options.dataDir.isEmpty() ? vesko::platformDataDir() : m_options.dataDir;
    QDir().mkpath(dataDir);
    m_store = std::make_unique<vesko::Store>(dataDir);
    m_store->load();

    const QString langSet = QStringLiteral("lang_set");
    // Until lang_set is stored as true, the system language replaces lang at every start; a
    // missing value counts as not set.
    if (m_store->getBoolOrNull(langSet) != std::optional<bool>(true))
        m_store->put(QStringLiteral("lang"), vesko::toStd(vesko::systemLang()));
    vesko::applyLang(m_store->getText(QStringLiteral("lang")));

    // Must exist before QML loads, since AppState::create() only hands out the instance made here.
    m_state = std::make_unique<vesko::AppState>(m_store.get());
    m_shell = std::make_unique<Shell>(m_store.get());

    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QObject::connect(m_engine.get(), &QQmlEngine::exit, QCoreApplication::instance(), &QCoreApplication::exit);

    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Vesko/ui/qml/DravolenApp.qml")));
    QObject *object = component.beginCreate(m_engine->rootContext());
    m_root = qobject_cast<QQuickItem *>(object);
    if (!m_root) {
        const QString error = component.errorString();
        // The object may exist and merely not be a QQuickItem, so it has to be freed; a null
        // pointer does no harm.
        delete object;
        return QStringLiteral("cannot create the root screen: ") + error;
    }
    // Set between beginCreate() and completeCreate(), so that the completion handlers of the
    // screen already find it in the window.
    m_root->setParentItem(m_window->contentItem());
    component.completeCreate();

    m_input = std::make_unique<InputFilter>();
    m_window->installEventFilter(m_input.get());
    platform::setMainWindow(m_window);
    m_gamepad = std::make_unique<platform::Gamepad>(m_window);

    // Connected before init(), or the change to ready could pass unseen.
    if (qEnvironmentVariableIsSet("VESKO_STARTUP_PROBE"))
        installStartupProbe();
    if (m_options.runInit)
        m_state->init();
    return {};
}

// Prints wall-clock times of the first frame and of "ready" for bench/startup.sh.
void Application::installStartupProbe()
{
    auto print = [](const char *what) {
        std::printf("probe %s %lld\n", what, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    };
    // The handler needs its own connection to disconnect itself, but connect() returns that only
    // after the handler is made; the shared pointer bridges the gap.
    auto frame = std::make_shared<QMetaObject::Connection>();
    *frame = connect(m_window, &QQuickWindow::frameSwapped, this, [frame, print] {
        print("first-frame");
        disconnect(*frame);
    });
    auto ready = std::make_shared<QMetaObject::Connection>();
    *ready = connect(m_state.get(), &vesko::AppState::changed, this, [this, ready, print] {
        // The signal also comes for other changes, before the state is ready, so the handler stays
        // connected until then.
        if (m_state->ready()) {
            print("ready");
            disconnect(*ready);
        }
    });
}
