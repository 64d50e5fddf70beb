/*
 * Scales a design size to a window's dpi and centres an adjusted rectangle on a screen. Both steps
 * compute in 64 bits and clamp when narrowing, so extreme sizes saturate instead of wrapping.
 */
#include "platform/window_sizing.h"

#include <algorithm>
#include <limits>

WindowSizing::Rect WindowSizing::clientRect(int width, int height, unsigned dpi)
{
    const std::int64_t scale = dpi == 0 ? 96 : dpi;
    const auto side = [scale](int value) {
        // At 144 dpi a width of 800 gives 800 * 144 / 96 = 1200.
        const std::int64_t scaled = static_cast<std::int64_t>(value) * scale / 96;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    };
    return Rect{0, 0, side(width), side(height)};
}

WindowSizing::Placement WindowSizing::centred(const Rect& adjusted, int screenWidth, int screenHeight)
{
    // Left may be negative: -8 to 808 is 816 wide, placed at 552 on a 1920 wide screen.
    const std::int64_t width = static_cast<std::int64_t>(adjusted.right) - adjusted.left;
    const std::int64_t height = static_cast<std::int64_t>(adjusted.bottom) - adjusted.top;
    const auto narrow = [](std::int64_t value) {
        return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    // C++ integer division truncates toward zero, as the placement wants.
    return Placement{narrow((screenWidth - width) / 2), narrow((screenHeight - height) / 2), narrow(width), narrow(height)};
}
