#pragma once
// Whether a physical keyboard is attached: a panel without one gets the
// on-screen keyboard. The reading of Linux's input device list is shared
// and tested everywhere; physical_keyboard_linux.cpp reads that list,
// physical_keyboard_win32.cpp asks Windows for its raw keyboards. Free of Qt,
// so the Windows side can be checked anywhere.

#include <string_view>

namespace PhysicalKeyboard {

// True when the text of /proc/bus/input/devices lists a keyboard: a device
// with a "kbd" handler that has the keys Escape to S, the top rows of a
// keyboard, as power buttons, lid switches and remote receivers do not.
bool listsKeyboard(std::string_view procInputDevices);

// Asks the system now.
bool present();

} // namespace PhysicalKeyboard
