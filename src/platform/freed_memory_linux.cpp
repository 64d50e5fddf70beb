#include "platform/freed_memory.h"

#include <malloc.h>

bool FreedMemory::returnLargeBlocks()
{
    // Setting the threshold also ends its (and the trim threshold's)
    // raising on every free.
    return mallopt(M_MMAP_THRESHOLD, int(kLargeBlockBytes)) == 1;
}
