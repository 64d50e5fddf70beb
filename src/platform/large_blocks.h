#pragma once
// Where the memory of large blocks (decoded pictures, painted surfaces, the
// renderer's textures) goes when they are freed. glibc starts by mapping a
// block of 128 KiB and up on its own and unmapping it when it is freed, but
// the first such block freed raises that size to the block's own: from then
// on a full-window surface of 8 MiB comes from the heap, and once a small
// block lands behind it the heap cannot shrink past it. A panel that
// switches pages for months then holds some tens of MiB more than it uses,
// in steps, on each thread's heap. Pinning the size keeps every large block
// mapped, and its memory goes back to the system the moment it is freed.
// Windows' heap maps large blocks of its own accord: nothing changes there.
// Free of Qt, so the Windows side can be checked anywhere.

#include <cstddef>

namespace LargeBlocks {

// Blocks of this size and up are mapped on their own (glibc's own start).
constexpr std::size_t kMappedFrom = 128 * 1024;

// Keeps blocks of kMappedFrom and up mapped for the life of the process;
// call before any thread starts. False where the C library refused it.
bool returnToSystemWhenFreed();

} // namespace LargeBlocks
