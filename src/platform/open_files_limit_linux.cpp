#include "platform/open_files_limit.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>

namespace {

// The most a process may open when the hard limit says "unlimited": the
// kernel's own ceiling (fs.nr_open) is this by default.
constexpr rlim_t kUnlimitedCeiling = 1024 * 1024;

} // namespace

OpenFilesLimit::Raise OpenFilesLimit::raiseToHardLimit()
{
    Raise raise;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        raise.failure = std::strerror(errno);
        return raise;
    }
    raise.before = limit.rlim_cur;
    raise.after = limit.rlim_cur;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kUnlimitedCeiling : limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return raise;
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        raise.failure = std::strerror(errno);
        return raise;
    }
    raise.after = wanted;
    return raise;
}
