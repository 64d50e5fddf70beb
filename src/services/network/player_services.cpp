#include "services/network/player_services.h"

#include <exception>

#include "common/log.h"
#include "services/network/project_notify_tcp.h"
#include "services/network/udp_discovery.h"

PlayerServices& PlayerServices::instance()
{
    static PlayerServices* services = new PlayerServices;
    return *services;
}

PlayerServices::PlayerServices()
    : _discovery(new UdpDiscovery(this)), _notify(new ProjectNotifyTcp(this))
{
}

QCoro::Task<> PlayerServices::start()
{
    if (_started || _starting)
        co_return;
    _starting = true;
    // The FTP upload server joins here, first, with its project callback.
    try {
        co_await _discovery->start();
    } catch (const std::exception& error) {
        qCDebug(lcUdp).noquote() << "[UDP] start failed: " + QString::fromUtf8(error.what());
    }
    try {
        co_await _notify->start();
    } catch (const std::exception& error) {
        qCDebug(lcTcp).noquote() << "[TCP] start failed: " + QString::fromUtf8(error.what());
    }
    // Set also when a service failed: it is not retried before the next
    // program start.
    _started = true;
    _starting = false;
}

bool PlayerFtp::running()
{
    return false;
}
