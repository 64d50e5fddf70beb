#include "platform/service_watchdog.h"

#include <algorithm>

#include "common/log.h"
#include "platform/service_manager.h"

ServiceWatchdog* ServiceWatchdog::startIfRequested(QObject* parent)
{
    const std::uint64_t usec = ServiceManager::watchdogIntervalUsec();
    if (usec == 0)
        return nullptr;
    // Half the manager's interval, as sd_watchdog_enabled(3) advises, so a
    // late timer still arrives in time; never a busy loop.
    const auto half = std::chrono::milliseconds(std::max<std::uint64_t>(usec / 2000, 1));
    auto* watchdog = new ServiceWatchdog(half, parent);
    qCInfo(lcShell).noquote() << QStringLiteral("[kro-e] service watchdog: a message every %1 ms").arg(half.count());
    watchdog->_feed();
    return watchdog;
}

ServiceWatchdog::ServiceWatchdog(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
{
    _timer.setInterval(interval);
    // Precise: the manager counts the interval to the microsecond.
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &ServiceWatchdog::_feed);
    _timer.start();
}

std::chrono::milliseconds ServiceWatchdog::interval() const
{
    return _timer.intervalAsDuration();
}

void ServiceWatchdog::_feed()
{
    ServiceManager::notify("WATCHDOG=1");
}
