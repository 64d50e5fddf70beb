#include "platform/service_manager.h"

#ifdef KRO_HAVE_LIBSYSTEMD

#include <systemd/sd-daemon.h>

std::uint64_t ServiceManager::watchdogIntervalUsec()
{
    // The variables stay set (0): the watchdog is fed for the whole run.
    std::uint64_t usec = 0;
    return ::sd_watchdog_enabled(0, &usec) > 0 ? usec : 0;
}

bool ServiceManager::notify(const char* message)
{
    return ::sd_notify(0, message) > 0;
}

#else

std::uint64_t ServiceManager::watchdogIntervalUsec()
{
    return 0;
}

bool ServiceManager::notify(const char*)
{
    return false;
}

#endif
