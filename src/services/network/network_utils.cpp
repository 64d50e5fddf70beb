#include "services/network/network_utils.h"

QString NetworkUtils::noLanHint()
{
    // The hyphen in "Wi-Fi" is U+2011 (non-breaking), so the word never
    // breaks across lines.
    return QStringLiteral("Нет LAN IP. Подключите Wi\u2011Fi или кабель.");
}

DeviceNetworkInfo NetworkUtils::noLanInfo()
{
    DeviceNetworkInfo info;
    info.primaryIp = QStringLiteral("127.0.0.1");
    info.hint = noLanHint();
    return info;
}

QCoro::Task<DeviceNetworkInfo> NetworkUtils::deviceNetworkInfo()
{
    co_return noLanInfo();
}
