#pragma once
// Large blocks the player frees go back to the system. Left to itself,
// glibc's allocator raises the size from which it maps blocks of their own
// to the largest block freed so far (up to 32 MiB): after the first
// full-screen texture or painted surface is freed, the next ones come from
// the heap, and freeing them leaves them resident. On the OpenGL path (Mesa
// allocates textures with malloc) a screensaver's pictures stayed resident
// after it ended that way. A fixed size keeps every block from
// kLargeBlockBytes up mapped on its own and unmapped when freed. Windows
// returns large blocks by itself. Free of Qt, so the Windows side can be
// checked anywhere.

#include <cstddef>

namespace FreedMemory {

// A full-screen picture is several MiB; a glyph cache or a small tile is
// well below.
inline constexpr std::size_t kLargeBlockBytes = 1024 * 1024;

// Called first thing in main, before large blocks are allocated. False when
// the allocator refused.
bool returnLargeBlocks();

} // namespace FreedMemory
