#pragma once
// How many files, sockets and pipes the player may hold open at once. Linux
// starts programs with a soft limit of 1,024, however much the hard limit
// allows; a player that runs for months with listeners, folder watches and
// video raises its own soft limit to the hard one at start, so a burst of
// connections cannot leave the toolkit without the pipes it needs. Windows
// has no such limit on sockets, and nothing changes there. Free of Qt, so
// the Windows side can be checked anywhere.

#include <cstdint>
#include <string>

namespace OpenFilesLimit {

struct Raise {
    // The soft limit before and after; both 0 where the system has none.
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    // Why it was not raised; empty when it was, or had no need to be.
    std::string failure;
};

// Raises the soft limit to the hard limit (Linux); elsewhere does nothing.
Raise raiseToHardLimit();

// The log line for `raise`: "[kro-e] open files: 1024 -> 524288",
// "[kro-e] open files: 524288" (already there), "[kro-e] open files: no
// limit to raise" (Windows) or "[kro-e] open files: 1024, not raised: why".
std::string describe(const Raise& raise);

} // namespace OpenFilesLimit
