#pragma once

// What the host asks of the operating system around Qt's window. Windows has a layer of its own
// (win32_*.cpp, free of Qt so that it compiles and links on its own); on Linux Qt, the desktop
// entry and the icon set beside the program cover it, and only the command line needs a rule.
#include <cstdint>
#include <string>
#include <vector>

namespace vesko::host::native {

// Lives through the whole of main(), made before the application object. On Windows: the
// console, the single-threaded COM apartment (left last), per-monitor DPI awareness and the
// non-client DPI scaling of the main window when it is created.
class Session
{
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

private:
    [[maybe_unused]] bool m_com = false; // entered the COM apartment, so leaves it
};

// The command line as the library's entry point takes it (see entryArguments in host_rules.h):
// on Windows read again as UTF-16 from the system, elsewhere the bytes of argv. Call it before
// Qt takes its own options out of argv.
std::vector<std::string> arguments(int argc, const char *const *argv);

// Takes the main window once its native window exists and before it is shown: on Windows the
// icon, the place and size for the monitor's DPI and the title bar that follows the theme.
void adoptWindow(std::uintptr_t window);

} // namespace vesko::host::native
