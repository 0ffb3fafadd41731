/*
 * Remembers one window in a QPointer, which becomes null when the window is destroyed;
 * mainWindow() then falls back to the focused window, which may also be null.
 */
#include "platform/window_manager.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace vesko::platform {

namespace {
QPointer<QWindow> &window_()
{
    static QPointer<QWindow> w;
    return w;
}
} // namespace

void setMainWindow(QWindow *window)
{
    window_() = window;
}

QWindow *mainWindow()
{
    if (window_())
        return window_();
    return QGuiApplication::focusWindow();
}

void setFullScreen(bool on)
{
    QWindow *w = mainWindow();
    if (!w)
        return;
    // Leaving full screen maximizes the window; its earlier size is not restored.
    if (on)
        w->showFullScreen();
    else
        w->showMaximized();
}

} // namespace vesko::platform
