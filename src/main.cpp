#include <QQuickWindow>

#include "app_export.h"

extern "C" VESKO_APP_EXPORT int vesko_app_start(QQuickWindow *window, int argc, const char *const *argv)
{
    Q_UNUSED(window);
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return 0;
}
