#include "services/network/player_services.h"

#include <exception>

#include "common/log.h"
#include "services/network/player_ftp.h"
#include "services/network/project_notify_tcp.h"
#include "services/servers/project_server_registry.h"
#include "services/shell/remote_project_controller.h"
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
    // Finished uploads go to the remote-open mailbox until the shell sets
    // its own handler.
    PlayerFtp::setOnProject([](const QString& path) { RemoteProjectController::instance().requestOpen(path); });
    co_await PlayerFtp::start();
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
    // Connects to every saved project server; one that does not answer
    // holds this up to 16 s, past which the shell's boot goes on anyway.
    try {
        co_await ProjectServerRegistry::instance().ensureLoaded();
    } catch (const std::exception& error) {
        qCDebug(lcTcpClient).noquote() << "[TCP client] registry load failed: " + QString::fromUtf8(error.what());
    }
    // Set also when a service failed: it is not retried before the next
    // program start.
    _started = true;
    _starting = false;
}

