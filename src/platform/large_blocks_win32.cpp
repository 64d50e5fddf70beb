// Windows' heap gives large blocks their own virtual memory and releases it
// when they are freed: nothing to set. Compiled on Windows only; free of Qt
// on purpose.

#include "platform/large_blocks.h"

bool LargeBlocks::returnToSystemWhenFreed()
{
    return true;
}
