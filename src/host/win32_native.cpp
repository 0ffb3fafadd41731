// The Windows side of native.h.
#include "host/host_rules.h"
#include "host/native.h"
#include "host/win32.h"
#include "host/win32_resources.h"

#include <objbase.h>
#include <shellapi.h>

namespace vesko::host::native {

namespace {

void setIcon(HWND window)
{
    // Qt's window class looks for an icon under another name; this one is the executable's own.
    HINSTANCE self = GetModuleHandleW(nullptr);
    const auto load = [self](int side) {
        return static_cast<HICON>(
            LoadImageW(self, MAKEINTRESOURCEW(VESKO_ICON), IMAGE_ICON, side, side, LR_DEFAULTCOLOR | LR_SHARED));
    };
    if (HICON big = load(GetSystemMetrics(SM_CXICON)))
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (HICON small = load(GetSystemMetrics(SM_CXSMICON)))
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// The outer window at the logical origin and size times the DPI of the monitor nearest the origin.
void place(HWND window)
{
    const Rect logical = kWindowRect;
    const Rect r = scaled(logical, scaleForDpi(win32::dpiNear(POINT{logical.x, logical.y})));
    SetWindowPos(window, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

Session::Session()
{
    win32::attachConsole();
    m_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    win32::makeDpiAware();
    win32::watchWindowCreation();
}

Session::~Session()
{
    win32::stopWatchingWindowCreation();
    if (m_com)
        CoUninitialize();
}

std::vector<std::string> arguments(int, const char *const *)
{
    // argv went through the ANSI code page; the command line itself is kept as typed, in UTF-16.
    int count = 0;
    LPWSTR *words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return {};
    std::vector<std::u16string> line;
    for (int i = 0; i < count; ++i) {
        std::u16string word;
        for (const wchar_t *c = words[i]; *c; ++c)
            word.push_back(char16_t(*c));
        line.push_back(std::move(word));
    }
    LocalFree(words);
    return entryArguments(line);
}

void adoptWindow(std::uintptr_t window)
{
    HWND hwnd = reinterpret_cast<HWND>(window);
    win32::stopWatchingWindowCreation();
    setIcon(hwnd);
    place(hwnd);
    win32::applyTitleBarTheme(hwnd);
    win32::followThemeChanges(hwnd);
}

} // namespace vesko::host::native
