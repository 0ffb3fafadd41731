#include "host/win32.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>

namespace vesko::host::win32 {

namespace {

// A GUI program's C streams start without a descriptor or with one that has no handle behind it.
bool connected(FILE *stream)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return false;
    const intptr_t handle = _get_osfhandle(fd);
    return handle != -1 && handle != -2 && handle != 0;
}

void toConsole(FILE *stream, int descriptor)
{
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) == 0)
        return;
    // The stream would not reopen: its descriptor gets the console all the same.
    const int console = _open("CONOUT$", _O_WRONLY | _O_TEXT);
    if (console < 0)
        return;
    _dup2(console, descriptor);
    _close(console);
}

} // namespace

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Started from a console: write there, but leave whatever the caller redirected alone.
        if (!connected(stdout))
            toConsole(stdout, 1);
        if (!connected(stderr))
            toConsole(stderr, 2);
    } else if (IsDebuggerPresent() && AllocConsole()) {
        toConsole(stdout, 1);
        toConsole(stderr, 2);
    } else {
        return;
    }
    // The C++ streams write through the reopened C streams and forget earlier failures. Qt's
    // messages go through stderr, so they follow without more.
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

} // namespace vesko::host::win32
