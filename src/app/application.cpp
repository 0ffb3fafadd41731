/*
 * Builds the running program around a window it is given and takes it down again. start() loads
 * the store first, then creates the state, music and shell objects on top of it, hands them to a
 * QML engine and puts the root screen into the window. Input handling comes after the screen, and
 * the state's init() comes last. Later objects hold plain pointers or references to earlier ones,
 * so the destructor releases them from the newest dependants down to the store.
 */
#include "app/application.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

#include "core/settings_keys.h"
#include "core/store.h"
#include "music/music_engine.h"
#include "platform/credential_store.h"
#include "platform/gamepad.h"
#include "platform/locales.h"
#include "platform/media_player.h"
#include "platform/window_manager.h"
#include "player/player_services.h"
#include "player/server_reports.h"
#include "shell/common.h"
#include "shell/dialogs.h"
#include "shell/i18n_qml.h"
#include "shell/input_filter.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "state/qml_objects.h"

using namespace Qt::StringLiterals;

namespace vesko {

Application::Application(QQuickWindow *window, QStringList arguments, Options options)
    : m_window(window), m_arguments(std::move(arguments)), m_options(std::move(options))
{}

Application::~Application()
{
    // The filter was given the shell's pointer and is not reset here, so the window must stop
    // sending it events before the shell goes. m_input is still empty if start() returned early.
    if (m_window && m_input)
        m_window->removeEventFilter(m_input.get());
    m_gamepad.reset();
    // QML items must go while the engine that created them is alive.
    delete m_root;
    m_engine.reset();
    m_dialogs.reset();
    m_shell.reset();
    m_i18n.reset();
    m_music.reset();
    m_state.reset();
    m_store.reset();
    // Players end their libmpv cores on threads of their own; let those finish before the
    // process tears down what they use. Bounded: a stream stuck in a connect must not hold the
    // exit for long.
    media::waitForDisposals(3000);
}

// Returns an empty string on success, otherwise the reason. After a failure the objects already
// made stay in place until the destructor runs.
QString Application::start()
{
    if (!m_window)
        return u"no window"_s;

    media::initialize();

    const QString dataDir = m_options.dataDir.isEmpty() ? platformDataDir() : m_options.dataDir;
    QDir().mkpath(dataDir);
    m_store = std::make_unique<Store>(dataDir);
    m_store->load();

    // A missing langSet counts like false: the system language is then stored again on every
    // start. Only a stored true keeps the saved choice.
    if (m_store->getBoolOrNull(keys::langSet) != std::optional<bool>(true))
        m_store->put(keys::lang, toStd(systemLang()));
    applyLang(m_store->getText(keys::lang));

    AppState::Deps stateDeps;
    stateDeps.credentials = std::make_shared<platform::KeychainStore>(u"Vesko TV"_s);
    m_state = std::make_unique<AppState>(m_store.get(), stateDeps);
    m_music = std::make_unique<MusicEngine>(*m_store, MusicEngine::Deps{});
    // The player asks through the state; it never sees the music engine.
    connect(m_state.get(), &AppState::musicPauseRequested, m_music.get(), &MusicEngine::pauseForVideo);
    // m_music is also the context object, so the connection ends with it and the captured pointer
    // is not used afterwards.
    connect(m_state.get(), &AppState::beepRequested, m_music.get(), [music = m_music.get()] { music->beep(); });
    // The cached channel list is read on a worker while the interface below is built.
    if (m_options.runInit)
        m_state->prefetchChannels();
    m_i18n = std::make_unique<I18nQml>(nullptr);
    m_shell = std::make_unique<Shell>(Shell::Deps{m_store.get(), m_i18n.get()});
    m_dialogs = std::make_unique<Dialogs>(m_shell.get());

    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(u"qrc:/qt/qml"_s);
    qml::provide(m_engine.get(), m_state.get());
    qml::provide(m_engine.get(), m_music.get());
    qml::provide(m_engine.get(), m_i18n.get());
    qml::provide(m_engine.get(), m_shell.get());
    qml::provide(m_engine.get(), m_dialogs.get());
    player::Deps playerDeps = player::defaultDeps();
    playerDeps.reports = std::make_shared<ServerReports>(m_state.get());
    qml::provide(m_engine.get(), new PlayerServices(playerDeps, this));
    // quit carries no exit code, so 0 is supplied; exit passes its own code on.
    QObject::connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(0); });
    QObject::connect(m_engine.get(), &QQmlEngine::exit, QCoreApplication::instance(), &QCoreApplication::exit);

    // Owned by the engine, because the root screen keeps using this component after start() has
    // returned.
    auto *home = new QQmlComponent(m_engine.get(), QUrl(u"qrc:/qt/qml/Vesko/Home/qml/Home.qml"_s), m_engine.get());
    if (home->isError())
        return u"cannot load the home screen: "_s + home->errorString();
    QQmlComponent component(m_engine.get(), QUrl(u"qrc:/qt/qml/Vesko/Shell/qml/DravolenApp.qml"_s));
    // Creation is split in two so that firstPage and the parent item are set before
    // completeCreate() finishes the bindings and runs the completion handlers.
    QObject *object = component.beginCreate(m_engine->rootContext());
    m_root = qobject_cast<QQuickItem *>(object);
    // Null when creation failed, but also when the root object is not a QQuickItem. In the second
    // case the object exists and has to be deleted; deleting null does nothing.
    if (!m_root) {
        const QString error = component.errorString();
        delete object;
        return u"cannot create the root screen: "_s + error;
    }
    component.setInitialProperties(m_root, {{u"firstPage"_s, QVariant::fromValue(home)}});
    // This sets the visual parent, not the owner, which is why the destructor deletes m_root
    // itself.
    m_root->setParentItem(m_window->contentItem());
    component.completeCreate();

    m_input = std::make_unique<InputFilter>(m_shell.get());
    m_window->installEventFilter(m_input.get());
    platform::setMainWindow(m_window);
    m_gamepad = std::make_unique<platform::Gamepad>(m_window);

    // Connected before init(), so that signals raised during it are not missed.
    if (qEnvironmentVariableIsSet("VESKO_STARTUP_PROBE"))
        installStartupProbe();
    if (m_options.runInit)
        m_state->init();
    return {};
}

// Prints wall-clock times of the first frame and of "ready" for bench/startup.sh.
void Application::installStartupProbe()
{
    // Flushed at once, since output to a pipe or file is otherwise held back in a buffer.
    auto print = [](const char *what) {
        std::printf("probe %s %lld\n", what, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    };
    // The handle exists only once connect() has returned, so the lambda shares a pointer to it and
    // can disconnect itself after the first frame.
    auto frame = std::make_shared<QMetaObject::Connection>();
    *frame = connect(m_window, &QQuickWindow::frameSwapped, this, [frame, print] {
        print("first-frame");
        disconnect(*frame);
    });
    // The cached guide is in memory: the memory figure is read after this.
    auto guide = std::make_shared<QMetaObject::Connection>();
    *guide = connect(m_state.get(), &AppState::epgChanged, this, [this, guide, print] {
        // A change that leaves the guide empty is passed over, and the connection waits for the
        // next one.
        if (!m_state->epg().isEmpty()) {
            print("guide");
            disconnect(*guide);
        }
    });
    auto ready = std::make_shared<QMetaObject::Connection>();
    *ready = connect(m_state.get(), &AppState::readyChanged, this, [this, ready, print] {
        if (m_state->ready()) {
            print("ready");
            disconnect(*ready);
        }
    });
}

} // namespace vesko
