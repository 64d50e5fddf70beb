#pragma once
// Messages to the service manager that started the player (systemd with
// Type=notify and WatchdogSec=): "READY=1" once the first screen shows and
// "WATCHDOG=1" while the user interface answers, so that a frozen player
// is ended and started again. A player started otherwise (from a desktop,
// a shell, on Windows, a build without libsystemd) sends nothing. Free of
// Qt, so the Windows side can be checked anywhere; the timer that feeds
// the watchdog is ServiceWatchdog (service_watchdog.h).

#include <cstdint>

namespace ServiceManager {

// How often the manager wants to hear "WATCHDOG=1" from this process at
// the latest (WATCHDOG_USEC, for this process's id when WATCHDOG_PID names
// one), in microseconds; 0 when it wants nothing.
std::uint64_t watchdogIntervalUsec();

// Sends one message ("READY=1", "WATCHDOG=1") to the socket NOTIFY_SOCKET
// names. False when there is none or the message could not be sent.
bool notify(const char* message);

} // namespace ServiceManager
