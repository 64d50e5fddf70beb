// The Win32 window calls. Compiled on Windows only (the build leaves
// *_win32.cpp out elsewhere, and a test checks it with a Windows cross
// compiler); free of Qt on purpose.

#include "platform/window_sizing.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <windows.h>

namespace {

// The host window's class as the toolkit registers it: "Qt", the toolkit's
// version without dots (6.4.2 -> 642), "QWindowIcon".
std::wstring hostWindowClass(std::string_view toolkitVersion)
{
    std::wstring name = L"Qt";
    for (const char c : toolkitVersion)
        if (c != '.')
            name += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return name + L"QWindowIcon";
}

HWND findMainWindow(std::string_view toolkitVersion)
{
    if (HWND window = FindWindowW(hostWindowClass(toolkitVersion).c_str(), nullptr))
        return window;
    if (HWND window = FindWindowW(nullptr, L"KRO-E"))
        return window;
    return FindWindowW(nullptr, L"kro_e_player");
}

struct FreeRect {
    void operator()(RECT* rect) const { std::free(rect); }
};
using RectBuffer = std::unique_ptr<RECT, FreeRect>;

RectBuffer zeroedRect()
{
    return RectBuffer(static_cast<RECT*>(std::calloc(1, sizeof(RECT))));
}

} // namespace

std::string WindowSizing::resizeMainWindow(int width, int height, std::string_view toolkitVersion)
{
    HWND window = findMainWindow(toolkitVersion);
    if (!window)
        return "main HWND not found";
    UINT dpi = GetDpiForWindow(window);
    const Rect client = clientRect(width, height, dpi);

    // Released on every path by their owners.
    RectBuffer outer = zeroedRect();
    RectBuffer inner = zeroedRect();
    if (!outer || !inner)
        return "out of memory";
    outer->left = client.left;
    outer->top = client.top;
    outer->right = client.right;
    outer->bottom = client.bottom;

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (!AdjustWindowRectEx(outer.get(), style, FALSE, exStyle))
        return "AdjustWindowRectEx error " + std::to_string(GetLastError());
    const Placement placement = centred(Rect{outer->left, outer->top, outer->right, outer->bottom},
                                        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(window, nullptr, placement.x, placement.y, placement.width, placement.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    GetClientRect(window, inner.get());
    const int clientWidth = inner->right - inner->left;
    const int clientHeight = inner->bottom - inner->top;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        MoveWindow(child, 0, 0, clientWidth, clientHeight, TRUE);
    return {};
}
