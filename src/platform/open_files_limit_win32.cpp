// Windows limits sockets by memory, not by a number per process (the C
// runtime's own table of file handles is not what sockets use): nothing to
// raise. Compiled on Windows only; free of Qt on purpose.

#include "platform/open_files_limit.h"

OpenFilesLimit::Raise OpenFilesLimit::raiseToHardLimit()
{
    return {};
}
