// The Windows heap hands large blocks back to the system when they are
// freed: nothing to set. Compiled on Windows only; free of Qt on purpose.

#include "platform/freed_memory.h"

bool FreedMemory::returnLargeBlocks()
{
    return true;
}
