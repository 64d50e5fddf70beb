// The kernel's list of input devices. Compiled everywhere but Windows.

#include "platform/physical_keyboard.h"

#include <cstdio>
#include <string>

bool PhysicalKeyboard::present()
{
    std::FILE* list = std::fopen("/proc/bus/input/devices", "r");
    if (!list)
        return false;
    // A few kilobytes; bounded anyway.
    std::string text;
    char chunk[4096];
    while (text.size() < (1u << 20)) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, list);
        if (got == 0)
            break;
        text.append(chunk, got);
    }
    std::fclose(list);
    return listsKeyboard(text);
}
