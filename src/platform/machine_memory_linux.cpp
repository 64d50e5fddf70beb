/*
 * Multiplies page count by page size, widened to 64 bits first so that a 32-bit long cannot
 * overflow.
 */
#include "platform/machine_memory.h"

#include <unistd.h>

std::uint64_t MachineMemory::physicalBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}
