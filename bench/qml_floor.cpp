// The floor of the start-up and memory figures: the least a Qt Quick program does to show a
// full-screen window with a text in it. It prints the same probe line as the real program
// ("probe first-frame <ms since epoch>"), so bench/startup.sh times both alike.

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // As the real program: the scene graph on OpenGL, a maximised window.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { anchors.fill: parent; color: \"#101820\"\n"
                      "Text { anchors.centerIn: parent; text: \"Vesko\"; color: \"white\"; font.pixelSize: 48 } }",
                      QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [] {
        static bool once = false;
        if (once)
            return;
        once = true;
        std::printf("probe first-frame %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    });
    window.setGeometry(10, 10, 1280, 720);
    window.showMaximized();
    return app.exec();
}
