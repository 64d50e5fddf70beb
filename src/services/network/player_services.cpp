#include "services/network/player_services.h"

PlayerServices& PlayerServices::instance()
{
    static PlayerServices* services = new PlayerServices;
    return *services;
}

QCoro::Task<> PlayerServices::start()
{
    _started = true;
    co_return;
}

bool PlayerFtp::running()
{
    return false;
}
