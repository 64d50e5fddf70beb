#pragma once
// The device's addresses as the start screen shows them and discovery
// announces them.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

struct DeviceNetworkInfo {
    // The IPv4 address the player announces.
    QString primaryIp;
    // Every good LAN address, best first; may be empty.
    QStringList lanIps;
    // Only emulator addresses (10.0.2.x) were seen.
    bool isEmulator = false;
    // Advice shown under the address, as it stands (not translated).
    std::optional<QString> hint;
};

class NetworkUtils {
public:
    // The advice shown when the device has no LAN address.
    static QString noLanHint();

    // The record of a device without a LAN address: loopback and the no-LAN
    // advice. Interface enumeration that fails ends here too.
    static DeviceNetworkInfo noLanInfo();

    // The device's addresses, looked up anew on every call; never fails.
    // Until the network services arrive this is the record of a device
    // without a LAN address.
    static QCoro::Task<DeviceNetworkInfo> deviceNetworkInfo();
};
