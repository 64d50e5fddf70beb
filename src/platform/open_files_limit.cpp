/*
 * Words the outcome of a raise as one log line, testing the cases from the most specific down.
 */
#include "platform/open_files_limit.h"

namespace OpenFilesLimit {

std::string describe(const Raise& raise)
{
    const std::string start = "[kro-e] open files: ";
    if (raise.before == 0 && raise.after == 0 && raise.failure.empty())
        return start + "no limit to raise";
    // Comes before the comparison below, because a failed raise also leaves both numbers equal.
    if (!raise.failure.empty())
        return start + std::to_string(raise.before) + ", not raised: " + raise.failure;
    if (raise.before == raise.after)
        return start + std::to_string(raise.after);
    return start + std::to_string(raise.before) + " -> " + std::to_string(raise.after);
}

} // namespace OpenFilesLimit
