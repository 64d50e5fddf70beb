// Compiled on Windows only (the build leaves *_win32.cpp out elsewhere).

#include "platform/window_sizing_win32.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <windows.h>

#include <QDebug>
#include <QString>

#include "services/shell/emulator_window_size.h"

namespace {

// The host window's class as the toolkit registers it: "Qt", the toolkit's
// version without dots (6.4.2 -> 642), "QWindowIcon".
std::wstring hostWindowClass()
{
    QString version = QString::fromLatin1(qVersion());
    version.remove(QLatin1Char('.'));
    return (QStringLiteral("Qt") + version + QStringLiteral("QWindowIcon")).toStdWString();
}

HWND findMainWindow()
{
    if (HWND window = FindWindowW(hostWindowClass().c_str(), nullptr))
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

void WindowSizingWin32::resizeWithWin32(int width, int height)
{
    HWND window = findMainWindow();
    if (!window) {
        qWarning() << "[EmulatorWindowSize] main HWND not found";
        return;
    }
    UINT dpi = GetDpiForWindow(window);
    const EmulatorWindowSize::Rect client = EmulatorWindowSize::clientRect(width, height, dpi);

    // Released on every path by their owners.
    RectBuffer outer = zeroedRect();
    RectBuffer inner = zeroedRect();
    if (!outer || !inner)
        return;
    outer->left = client.left;
    outer->top = client.top;
    outer->right = client.right;
    outer->bottom = client.bottom;

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (!AdjustWindowRectEx(outer.get(), style, FALSE, exStyle)) {
        qWarning().noquote() << "[EmulatorWindowSize] AdjustWindowRectEx error " + QString::number(GetLastError());
        return;
    }
    const EmulatorWindowSize::Placement placement = EmulatorWindowSize::centred(
        EmulatorWindowSize::Rect{outer->left, outer->top, outer->right, outer->bottom}, GetSystemMetrics(SM_CXSCREEN),
        GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(window, nullptr, placement.x, placement.y, placement.width, placement.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    GetClientRect(window, inner.get());
    const int clientWidth = inner->right - inner->left;
    const int clientHeight = inner->bottom - inner->top;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        MoveWindow(child, 0, 0, clientWidth, clientHeight, TRUE);
}
