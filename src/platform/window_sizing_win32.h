#pragma once
// The Win32 side of sizing the player's window (Windows builds only).

namespace WindowSizingWin32 {

// Finds the main window, sizes its client area to width × height design
// pixels at the window's dpi, centres it on the primary screen and
// stretches its child windows over the new client area. Problems are logged
// with "[EmulatorWindowSize]" and leave the window as it is.
void resizeWithWin32(int width, int height);

} // namespace WindowSizingWin32
