#pragma once
// How much physical memory the machine has, for sizing what the player keeps
// in memory (the picture cache). machine_memory_linux.cpp asks sysconf,
// machine_memory_win32.cpp asks Windows. Free of Qt.

#include <cstdint>

namespace MachineMemory {

// Bytes of physical memory; 0 when the system does not say.
std::uint64_t physicalBytes();

} // namespace MachineMemory
