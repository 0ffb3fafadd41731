#pragma once

class QWindow;

// Full screen for the program's window. Failures are swallowed: a platform without window
// management still plays video.
namespace vesko::platform {

void setMainWindow(QWindow *window);
QWindow *mainWindow();
void setFullScreen(bool on);

} // namespace vesko::platform
