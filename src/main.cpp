// Entry point of the application library, called by the host once its window exists.
#include <QCoreApplication>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

#include "app_export.h"
#include "application.h"

extern "C" VESKO_APP_EXPORT int vesko_app_start(QQuickWindow *window, int argc, const char *const *argv)
{
    static std::unique_ptr<Application> app;
    if (app)
        return 2;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    app = std::make_unique<Application>(window, arguments, Application::Options{});
    if (const QString error = app->start(); !error.isEmpty()) {
        std::fprintf(stderr, "vesko: %s\n", qPrintable(error));
        app.reset();
        return 1;
    }
    // Screens and state go while the window still exists.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { app.reset(); });
    return 0;
}
