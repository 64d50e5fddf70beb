#pragma once
// The player's network services (discovery, the notify listener, the FTP
// upload server, the saved project servers) and their one start-up entry
// point.

#include <QCoroTask>
#include <QObject>
#include <QString>

class ProjectNotifyTcp;
class UdpDiscovery;

class PlayerServices : public QObject {
    Q_OBJECT

public:
    static PlayerServices& instance();

    // Starts every service once per process, in order: the FTP server, the
    // discovery responder, the notify listener, the saved project servers. A service that fails to
    // start is logged and left out until the next program start; this
    // itself never fails. Later calls do nothing.
    QCoro::Task<> start();

    bool started() const { return _started; }
    UdpDiscovery& discovery() { return *_discovery; }
    ProjectNotifyTcp& notify() { return *_notify; }

private:
    PlayerServices();
    UdpDiscovery* _discovery;
    ProjectNotifyTcp* _notify;
    bool _started = false;
    bool _starting = false;
};
