#include "host/win32.h"

#include <commctrl.h>

namespace vesko::host::win32 {

namespace {

HHOOK g_creationHook = nullptr;
constexpr UINT_PTR kNonClientScalingId = 1;

void enableNonClientScaling(HWND window)
{
    // Windows 10 1607 and later; needed for per-monitor (v1) awareness, harmless under v2.
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (!user32)
        return;
    if (auto enable = lookup<BOOL(WINAPI *)(HWND)>(user32, "EnableNonClientDpiScaling"))
        enable(window);
    FreeLibrary(user32);
}

LRESULT CALLBACK untilNonClientCreate(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
{
    if (message == WM_NCCREATE) {
        enableNonClientScaling(window);
        RemoveWindowSubclass(window, untilNonClientCreate, id);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// Runs before the window sees its first message, so a subclass set here is there for
// WM_NCCREATE. Qt's helper windows are message-only or have no caption and are left alone.
LRESULT CALLBACK onCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW *create = reinterpret_cast<CBT_CREATEWNDW *>(lParam)->lpcs;
        if (!create->hwndParent && (create->style & WS_CAPTION) == WS_CAPTION)
            SetWindowSubclass(reinterpret_cast<HWND>(wParam), untilNonClientCreate, kNonClientScalingId, 0);
    }
    return CallNextHookEx(g_creationHook, code, wParam, lParam);
}

} // namespace

void makeDpiAware()
{
    // Per-monitor v2 from Windows 10 1703, per monitor through shcore from 8.1, else the system
    // DPI. Each older way only where the newer one is missing: a failure of the newer call means
    // the awareness was already chosen (by a manifest), and that stays.
    using SetContext = BOOL(WINAPI *)(DPI_AWARENESS_CONTEXT);
    if (auto set = lookup<SetContext>(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")) {
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        return;
    }
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        constexpr int kPerMonitor = 2;
        auto set = lookup<HRESULT(WINAPI *)(int)>(shcore, "SetProcessDpiAwareness");
        const bool found = set != nullptr;
        if (found)
            set(kPerMonitor);
        FreeLibrary(shcore);
        if (found)
            return;
    }
    SetProcessDPIAware();
}

unsigned dpiNear(POINT point)
{
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        constexpr int kEffectiveDpi = 0;
        UINT x = 0;
        UINT y = 0;
        auto get = lookup<HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *)>(shcore, "GetDpiForMonitor");
        const bool done = get && SUCCEEDED(get(monitor, kEffectiveDpi, &x, &y));
        FreeLibrary(shcore);
        if (done)
            return x;
    }
    // Before Windows 8.1 every monitor has the system's DPI.
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? unsigned(dpi) : 0;
}

void watchWindowCreation()
{
    if (!g_creationHook)
        g_creationHook = SetWindowsHookExW(WH_CBT, onCreation, nullptr, GetCurrentThreadId());
}

void stopWatchingWindowCreation()
{
    if (g_creationHook)
        UnhookWindowsHookEx(g_creationHook);
    g_creationHook = nullptr;
}

} // namespace vesko::host::win32
