#pragma once

#include <QUrl>

#include <functional>

// Opens an address with the system's default handler.
namespace vesko::platform {

bool openExternal(const QUrl &url);
// Tests replace the system launcher; an empty function restores it.
void setUrlLauncher(std::function<bool(const QUrl &)> launcher);

} // namespace vesko::platform
