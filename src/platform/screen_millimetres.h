#pragma once
// The physical size of the screen as the window system itself records it,
// beside what the toolkit reports per output: on X11 the root screen's
// millimetres (set by the server from the monitor, from xorg.conf's
// DisplaySize or from Xvfb's -dpi), which the toolkit does not look at when
// the output reports a size of its own. screen_millimetres_linux.cpp asks
// the X server; screen_millimetres_win32.cpp knows nothing more than the
// toolkit.

#include <optional>

namespace ScreenMillimetres {

struct Size {
    int width = 0;
    int height = 0;
};

// The first screen's size in millimetres; none when the application does
// not run on X11 or the server reports none. Call with a GUI application.
std::optional<Size> windowSystem();

} // namespace ScreenMillimetres
