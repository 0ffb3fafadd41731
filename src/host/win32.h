#pragma once

// The host's Windows layer: plain Win32 and no Qt, so that it compiles and links on its own. The
// Qt side hands the window over as a native handle (see native.h).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <optional>

namespace vesko::host::win32 {

// A function that older versions of Windows lack, found at run time; null when absent.
template <typename Fn>
Fn lookup(HMODULE module, const char *name)
{
    // Through a plain function pointer: GCC warns when FARPROC is cast straight to a signature.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

// Output to the console the program was started from, or to a new one under a debugger.
void attachConsole();

void makeDpiAware();
// The DPI of the monitor nearest the point; 0 when the system cannot tell.
unsigned dpiNear(POINT point);
// From now until stopped, the top-level windows with a caption that this thread creates get
// non-client DPI scaling (it can only be switched on while the window is being created).
void watchWindowCreation();
void stopWatchingWindowCreation();

// The per-user "AppsUseLightTheme" value; none when it cannot be read.
std::optional<std::uint32_t> appsUseLightTheme();
void applyTitleBarTheme(HWND window);
// Applies the title-bar theme again whenever the system's colours change.
void followThemeChanges(HWND window);

} // namespace vesko::host::win32
