// Compiled on Windows only; free of Qt on purpose.

#include "platform/machine_memory.h"

#include <windows.h>

std::uint64_t MachineMemory::physicalBytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!::GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullTotalPhys;
}
