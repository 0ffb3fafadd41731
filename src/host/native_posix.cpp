// Linux and other POSIX systems: Qt's platform plugin does the window's work, and the desktop
// entry and icon installed with the program give it its name and picture.
#include "host/host_rules.h"
#include "host/native.h"

namespace vesko::host::native {

Session::Session() = default;
Session::~Session() = default;

std::vector<std::string> arguments(int argc, const char *const *argv)
{
    return entryArguments(argc, argv);
}

void adoptWindow(std::uintptr_t) {}

} // namespace vesko::host::native
