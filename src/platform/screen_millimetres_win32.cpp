/*
 * Has no second source to ask, so it always returns nullopt.
 */
#include "platform/screen_millimetres.h"

std::optional<ScreenMillimetres::Size> ScreenMillimetres::windowSystem()
{
    return std::nullopt;
}
