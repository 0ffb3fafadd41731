// The host program: creates the application object and the window, loads the application
// library from the "data" folder beside the executable, hands it the command line and runs the
// event loop. Everything else lives in the library.
#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Signature of the library's entry point (see src/app/main.cpp): returns 0 when the interface is up.
using StartFn = int (*)(QQuickWindow *window, int argc, const char *const *argv);

int fail(const QString &message)
{
    std::fprintf(stderr, "vesko_tv: %s\n", qPrintable(message));
    return 1;
}

QString libraryPath()
{
    const QString dir = QCoreApplication::applicationDirPath() + u"/data/"_s;
#ifdef Q_OS_WIN
    return dir + u"app.dll"_s;
#else
    return dir + u"app.so"_s;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    // libmpv renders through OpenGL into the scene graph.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setOrganizationName(u"Vesko"_s);
    QCoreApplication::setApplicationName(u"Vesko TV"_s);
    QGuiApplication app(argc, argv);

    QLibrary library(libraryPath());
    library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!library.load())
        return fail(u"cannot load the application library: %1"_s.arg(library.errorString()));
    auto start = reinterpret_cast<StartFn>(library.resolve("vesko_app_start"));
    if (!start)
        return fail(u"the application library has no entry point: %1"_s.arg(library.errorString()));

    QQuickWindow window;
    window.setTitle(u"Vesko TV"_s);
    window.setColor(QColor(0x0E, 0x12, 0x16));
    window.setGeometry(10, 10, 1280, 720);

    // The library owns its copies of the arguments; these only need to live through the call.
    std::vector<QByteArray> args;
    std::vector<const char *> argp;
    for (const QString &a : QCoreApplication::arguments())
        args.push_back(a.toUtf8());
    for (const QByteArray &a : args)
        argp.push_back(a.constData());
    if (int rc = start(&window, int(argp.size()), argp.data()); rc != 0)
        return fail(u"the application library could not set up the window (code %1)"_s.arg(rc));

    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window] {
        static bool first = true;
        if (std::exchange(first, false))
            window.showMaximized();
    });
    window.show();
    return QGuiApplication::exec();
}
