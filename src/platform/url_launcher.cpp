/*
 * Passes a URL to the function set through setUrlLauncher, or to QDesktopServices when that is
 * empty, and returns the chosen handler's own result.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace vesko::platform {

namespace {
std::function<bool(const QUrl &)> &launcher_()
{
    static std::function<bool(const QUrl &)> f;
    return f;
}
} // namespace

bool openExternal(const QUrl &url)
{
    if (launcher_())
        return launcher_()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlLauncher(std::function<bool(const QUrl &)> launcher)
{
    launcher_() = std::move(launcher);
}

} // namespace vesko::platform
