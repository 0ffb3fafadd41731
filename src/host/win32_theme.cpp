/*
 * Keeps a window's title bar in step with the per-user light or dark setting. followThemeChanges
 * installs a subclass procedure that runs applyTitleBarTheme again when the system reports a
 * change. Each run reads the registry afresh, so no theme is remembered between messages.
 */
#include "host/host_rules.h"
#include "host/win32.h"

#include <commctrl.h>
#include <cwchar>
#include <dwmapi.h>

namespace vesko::host::win32 {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, numbered 19 before Windows 10 20H1 and 20 since.
constexpr DWORD kDarkModeAttribute = 20;
constexpr DWORD kDarkModeAttributeBefore20H1 = 19;
constexpr UINT_PTR kThemeSubclassId = 2;

// Passes every message on after looking at it, so the window's own procedure still gets them all.
// It takes itself off at WM_NCDESTROY, the last message a window receives.
LRESULT CALLBACK onColourChange(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
{
    switch (message) {
    case WM_SETTINGCHANGE:
        // The light/dark switch arrives as the setting named "ImmersiveColorSet".
        if (lParam && std::wcscmp(reinterpret_cast<const wchar_t *>(lParam), L"ImmersiveColorSet") == 0)
            applyTitleBarTheme(window);
        break;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, onColourChange, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

std::optional<std::uint32_t> appsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type filter makes a value that is not a DWORD fail like a missing one.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void applyTitleBarTheme(HWND window)
{
    const std::optional<bool> dark = darkTitleBar(appsUseLightTheme());
    if (!dark)
        return;
    const BOOL on = *dark ? TRUE : FALSE;
    if (FAILED(DwmSetWindowAttribute(window, kDarkModeAttribute, &on, sizeof on)))
        DwmSetWindowAttribute(window, kDarkModeAttributeBefore20H1, &on, sizeof on);
}

// Call it on the thread that owns the window, since subclassing does not work across threads.
void followThemeChanges(HWND window)
{
    SetWindowSubclass(window, onColourChange, kThemeSubclassId, 0);
}

} // namespace vesko::host::win32
