// Windows services are not told about readiness this way: nothing to send.
// Compiled on Windows only; free of Qt on purpose.

#include "platform/service_manager.h"

std::uint64_t ServiceManager::watchdogIntervalUsec()
{
    return 0;
}

bool ServiceManager::notify(const char*)
{
    return false;
}
