#pragma once
// Feeds the service manager's watchdog (ServiceManager, service_manager.h)
// from the event loop of the thread that starts it, the user interface's:
// while that loop is stuck nothing is sent, and the manager ends the player
// once its WatchdogSec= have passed without a message.

#include <chrono>

#include <QObject>
#include <QTimer>

class ServiceWatchdog : public QObject {
    Q_OBJECT

public:
    // When the service manager asked for a watchdog: sends "WATCHDOG=1" at
    // once and then every half of the manager's interval, and returns the
    // feeder (owned by `parent`). Null, with nothing sent, otherwise.
    static ServiceWatchdog* startIfRequested(QObject* parent);

    std::chrono::milliseconds interval() const;

private:
    ServiceWatchdog(std::chrono::milliseconds interval, QObject* parent);
    void _feed();

    QTimer _timer;
};
