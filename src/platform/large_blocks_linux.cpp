#include "platform/large_blocks.h"

#include <malloc.h>

bool LargeBlocks::returnToSystemWhenFreed()
{
#ifdef __GLIBC__
    // Setting the size by hand also ends glibc's own raising of it (and of
    // the size from which the heap's free top is given back).
    return ::mallopt(M_MMAP_THRESHOLD, int(kMappedFrom)) == 1;
#else
    return true;
#endif
}
