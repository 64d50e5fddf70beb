// Windows' raw input devices. Compiled on Windows only (the build leaves
// *_win32.cpp out elsewhere, and a test checks it with a Windows cross
// compiler); free of Qt on purpose.

#include "platform/physical_keyboard.h"

#include <vector>

#include <windows.h>

bool PhysicalKeyboard::present()
{
    UINT count = 0;
    if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) != 0 || count == 0)
        return false;
    std::vector<RAWINPUTDEVICELIST> devices(count);
    const UINT listed = GetRawInputDeviceList(devices.data(), &count, sizeof(RAWINPUTDEVICELIST));
    if (listed == UINT(-1))
        return false;
    for (UINT i = 0; i < listed; ++i) {
        if (devices[i].dwType == RIM_TYPEKEYBOARD)
            return true;
    }
    return false;
}
