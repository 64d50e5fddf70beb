#pragma once
// The device's addresses as the start screen shows them and discovery
// announces them: every private IPv4 address of the machine, scored by its
// range and by the kind of interface it sits on (Wi-Fi and Ethernet first,
// mobile data and virtual adapters last), best first.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct DeviceNetworkInfo {
    // The IPv4 address the player announces.
    QString primaryIp;
    // Every good LAN address, best first; may be empty.
    QStringList lanIps;
    // Only emulator addresses (10.0.2.x) were seen.
    bool isEmulator = false;
    // Advice shown under the address, as it stands (not translated).
    std::optional<QString> hint;

    bool operator==(const DeviceNetworkInfo&) const = default;
};

class NetworkUtils {
public:
    // One address of one interface, as the system lists them.
    struct InterfaceAddress {
        QString interfaceName;
        QString ip; // any address text; only private IPv4 ones count
    };

    // The advice shown when the device has no LAN address.
    static QString noLanHint();
    // The advice shown when only an emulator's address was seen.
    static QString emulatorHint();

    // The record of a device without a LAN address: loopback and the no-LAN
    // advice. Interface enumeration that fails ends here too.
    static DeviceNetworkInfo noLanInfo();

    // The device's addresses, looked up anew on every call; never fails.
    static QCoro::Task<DeviceNetworkInfo> deviceNetworkInfo();
    static QCoro::Task<QString> primaryIpv4();

    // The choice itself, over addresses in the system's listing order.
    static DeviceNetworkInfo choose(const std::vector<InterfaceAddress>& addresses);
    // The machine's interfaces and their IPv4 addresses, in listing order.
    static std::vector<InterfaceAddress> listAddresses();

    static bool _isPrivateLan(const QString& ip);
    static int _scoreIp(const QString& ip);
    static int _ifaceBonus(const QString& name);
};
