/*
 * Completes at once with no path, because it awaits nothing.
 */
#include "services/shell/launch_intent.h"

QCoro::Task<std::optional<QString>> LaunchIntent::consumeAndroidLaunchPath()
{
    co_return std::nullopt;
}
