#pragma once
// Sizing the player's main window to the project's design size: the
// rectangle arithmetic every platform shares, and one platform call
// (window_sizing_linux.cpp with the toolkit's window calls,
// window_sizing_win32.cpp with the Win32 window calls). This header and the
// Win32 side use no Qt, so the Windows code can be checked anywhere.

#include <cstdint>
#include <string>
#include <string_view>

namespace WindowSizing {

// Rectangles are left, top, right, bottom.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// The client rectangle for a design size at a dpi (0 counts as 96):
// right = width × dpi ÷ 96, multiplication first, division truncating.
Rect clientRect(int width, int height, unsigned dpi);

// Where the adjusted outer rectangle goes on a screen: centred, integer
// division truncating toward zero, negative when larger than the screen.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Placement centred(const Rect& adjusted, int screenWidth, int screenHeight);

// Sizes the main window for a design size of width × height and centres it.
// On Windows its client area gets that size in physical pixels at the
// window's dpi, centred on the primary screen; elsewhere the first visible
// top-level window gets it in device-independent pixels, centred on its
// screen, unless it is full screen. `toolkitVersion` ("6.4.2") names the
// window class the toolkit registers on Windows. Returns what went wrong
// ("main HWND not found"), empty when nothing did.
std::string resizeMainWindow(int width, int height, std::string_view toolkitVersion);

} // namespace WindowSizing
