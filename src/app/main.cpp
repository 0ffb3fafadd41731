// Entry point of the application library, called by the host once its window exists.
#include <QCoreApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

#include "app/application.h"
#include "vesko/app_export.h"

// The feature modules are static QML modules linked into this library; their plugins register
// the QML types and files when the engine first imports them.
Q_IMPORT_QML_PLUGIN(Vesko_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Vesko_StatePlugin)
Q_IMPORT_QML_PLUGIN(Vesko_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vesko_HomePlugin)
Q_IMPORT_QML_PLUGIN(Vesko_TvPlugin)
Q_IMPORT_QML_PLUGIN(Vesko_PlayerPlugin)
Q_IMPORT_QML_PLUGIN(Vesko_MusicPlugin)
Q_IMPORT_QML_PLUGIN(Vesko_MoviesPlugin)
Q_IMPORT_QML_PLUGIN(Vesko_NewsPlugin)
Q_IMPORT_QML_PLUGIN(Vesko_SettingsPlugin)

extern "C" VESKO_APP_EXPORT int vesko_app_start(QQuickWindow *window, int argc, const char *const *argv)
{
    static std::unique_ptr<vesko::Application> app;
    if (app)
        return 2;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    app = std::make_unique<vesko::Application>(window, arguments, vesko::Application::Options{});
    if (const QString error = app->start(); !error.isEmpty()) {
        std::fprintf(stderr, "vesko: %s\n", qPrintable(error));
        app.reset();
        return 1;
    }
    // Screens and state go while the window still exists.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { app.reset(); });
    return 0;
}
