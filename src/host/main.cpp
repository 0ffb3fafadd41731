// The host program: prepares the process (native.h), creates the window, loads the application
// library from the "data" folder beside the executable, hands it the command line and runs the
// event loop. Everything else lives in the library.
#include <QGuiApplication>
#include <QIcon>
#include <QLibrary>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <string>
#include <vector>

#include "host/host_rules.h"
#include "host/native.h"

using namespace Qt::StringLiterals;
using namespace vesko::host;

namespace {

// Signature of the library's entry point (see src/app/main.cpp): returns 0 when the interface is up.
using StartFn = int (*)(QQuickWindow *window, int argc, const char *const *argv);

// The cause, then the fixed line that tells the interface never came up.
int viewFailed(const QString &cause)
{
    std::fprintf(stderr, "vesko_tv: %s\n%s\n", qPrintable(cause), kViewFailed);
    std::fflush(stderr);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const native::Session session;
    // Taken before Qt removes its own options from argv: the library gets the command line as typed.
    const std::vector<std::string> arguments = native::arguments(argc, argv);

    // libmpv renders through OpenGL into the scene graph.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setOrganizationName(u"Vesko"_s);
    QCoreApplication::setApplicationName(QString::fromUtf8(kWindowTitle));
    // Desktops match the window to the installed vesko-tv.desktop by this name.
    QGuiApplication::setDesktopFileName(u"vesko-tv"_s);
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(true);

    const Project project = projectIn(QCoreApplication::applicationDirPath().toStdString());
#ifndef Q_OS_WIN
    // Windows takes the icon from the executable's resources instead.
    QGuiApplication::setWindowIcon(QIcon(QString::fromStdString(project.assetsDir) + u"/vesko_logo.png"_s));
#endif

    QLibrary library(QString::fromStdString(project.library));
    library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!library.load())
        return viewFailed(u"cannot load the application library: %1"_s.arg(library.errorString()));
    auto start = reinterpret_cast<StartFn>(library.resolve("vesko_app_start"));
    if (!start)
        return viewFailed(u"the application library has no entry point: %1"_s.arg(library.errorString()));

    QQuickWindow window;
    window.setTitle(QString::fromUtf8(kWindowTitle));
    window.setColor(QColor(0x0E, 0x12, 0x16));
    // Logical pixels: Qt multiplies them by the screen's scale, which follows its DPI.
    window.setGeometry(kWindowRect.x, kWindowRect.y, kWindowRect.width, kWindowRect.height);
    // winId() makes the native window, still hidden, for the platform layer to finish.
    native::adoptWindow(window.winId());
    // Without a graphics context there is no interface to show. Queued: the error can come while
    // the window is first shown, before the event loop runs and could be told to end.
    QObject::connect(
        &window, &QQuickWindow::sceneGraphError, &app,
        [](auto, const QString &message) {
            viewFailed(message);
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);

    // The library copies the arguments; these only need to live through the call.
    std::vector<const char *> argp;
    for (const std::string &a : arguments)
        argp.push_back(a.c_str());
    argp.push_back(nullptr);
    if (int rc = start(&window, int(arguments.size()), argp.data()); rc != 0)
        return viewFailed(u"the application library could not set up the window (code %1)"_s.arg(rc));

    // The scene is complete before the window first shows, so its first frame is drawn maximised.
    window.showMaximized();
    return QGuiApplication::exec();
}
