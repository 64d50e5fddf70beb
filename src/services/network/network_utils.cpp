/*
 * Picks the address the player announces and the list of usable LAN addresses. listAddresses
 * collects interface names with their IPv4 text, and choose does the rest without asking the
 * system anything: it drops what is not private, adds a range score to an interface bonus, sorts,
 * and keeps what reaches kGoodScore. If nothing does, an emulator address or else the loopback
 * record is the answer, so primaryIp is filled on each path. No state is kept between calls.
 */
#include "services/network/network_utils.h"

#include <algorithm>
#include <exception>

#include <QHostAddress>
#include <QNetworkInterface>

#include "common/log.h"

namespace {

constexpr int kGoodScore = 50;

// "172." followed by a second part from 16 to 31: the 172.16.0.0/12 range.
bool inPrivate172(const QString& ip)
{
    if (!ip.startsWith(QLatin1String("172.")))
        return false;
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() <= 3)
        return false;
    bool ok = false;
    const int second = parts[1].toInt(&ok);
    return ok && second >= 16 && second <= 31;
}

bool isEmulatorIp(const QString& ip) { return ip.startsWith(QLatin1String("10.0.2.")); }

} // namespace

QString NetworkUtils::noLanHint()
{
    // The hyphen in "Wi-Fi" is U+2011 (non-breaking), so the word never
    // breaks across lines.
    return QStringLiteral("Нет LAN IP. Подключите Wi\u2011Fi или кабель.");
}

QString NetworkUtils::emulatorHint()
{
    return QStringLiteral("С ПК (эмулятор): adb forward tcp:2121 tcp:2121\nFTP: 127.0.0.1:2121");
}

DeviceNetworkInfo NetworkUtils::noLanInfo()
{
    DeviceNetworkInfo info;
    info.primaryIp = QStringLiteral("127.0.0.1");
    info.hint = noLanHint();
    return info;
}

bool NetworkUtils::_isPrivateLan(const QString& ip)
{
    return ip.startsWith(QLatin1String("192.168.")) || ip.startsWith(QLatin1String("10.")) || inPrivate172(ip);
}

int NetworkUtils::_scoreIp(const QString& ip)
{
    if (ip.startsWith(QLatin1String("192.168.")))
        return 100;
    if (inPrivate172(ip))
        return 85;
    // Must come before the general "10." test, or an emulator address would score 60 and count as
    // a LAN address.
    if (isEmulatorIp(ip))
        return 5;
    if (ip.startsWith(QLatin1String("10.")))
        return 60;
    return 20;
}

int NetworkUtils::_ifaceBonus(const QString& name)
{
    struct Rule {
        std::initializer_list<const char*> parts;
        int bonus;
    };
    // Tested in this order; the first hit decides ("vEthernet" is Ethernet).
    static const Rule rules[] = {
        {{"wlan", "wifi", "wi-fi", "wireless"}, 25},
        {{"eth", "ethernet", "en"}, 20},
        {{"rmnet", "ccmni", "pdp", "mobile"}, -30},
        {{"vet", "virt", "emulator"}, -20},
    };
    const QString lower = name.toLower();
    for (const Rule& rule : rules) {
        for (const char* part : rule.parts) {
            if (lower.contains(QLatin1String(part)))
                return rule.bonus;
        }
    }
    // A name that no rule matches neither helps nor harms: the range alone decides.
    return 0;
}

DeviceNetworkInfo NetworkUtils::choose(const std::vector<InterfaceAddress>& addresses)
{
    struct Candidate {
        QString ip;
        int score;
    };
    std::vector<Candidate> candidates;
    for (const InterfaceAddress& address : addresses) {
        // Text that is not an address parses to a null QHostAddress, whose protocol is not IPv4,
        // so it is skipped just as IPv6 is.
        const QHostAddress parsed(address.ip);
        if (parsed.protocol() != QAbstractSocket::IPv4Protocol || parsed.isLoopback())
            continue;
        const QString ip = parsed.toString();
        if (ip.startsWith(QLatin1String("169.254.")) || !_isPrivateLan(ip))
            continue;
        candidates.push_back({ip, _ifaceBonus(address.interfaceName) + _scoreIp(ip)});
    }
    // Stable, so addresses with equal scores keep the system's listing order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    QStringList good;
    for (const Candidate& candidate : candidates) {
        // An address listed on two interfaces is kept once, at the place of its better score.
        if (candidate.score >= kGoodScore && !good.contains(candidate.ip))
            good.append(candidate.ip);
    }
    const bool emulatorOnly = !candidates.empty() && std::all_of(candidates.begin(), candidates.end(), [](const Candidate& c) {
                                  return isEmulatorIp(c.ip);
                              });
    const bool anyEmulator =
        std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return isEmulatorIp(c.ip); });

    DeviceNetworkInfo info;
    if (!good.isEmpty()) {
        info.primaryIp = good.first();
        info.lanIps = good;
        info.isEmulator = emulatorOnly;
        if (emulatorOnly)
            info.hint = emulatorHint();
        return info;
    }
    if (anyEmulator) {
        // A fixed address, whichever 10.0.2.x one was seen; lanIps stays empty.
        info.primaryIp = QStringLiteral("10.0.2.15");
        info.isEmulator = true;
        info.hint = emulatorHint();
        return info;
    }
    return noLanInfo();
}

std::vector<NetworkUtils::InterfaceAddress> NetworkUtils::listAddresses()
{
    std::vector<InterfaceAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        // The system's own name ("wlan0", "eth0", "vEthernet (Default Switch)").
        const QString name = interface.humanReadableName().isEmpty() ? interface.name() : interface.humanReadableName();
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses.push_back({name, entry.ip().toString()});
        }
    }
    return addresses;
}

QCoro::Task<DeviceNetworkInfo> NetworkUtils::deviceNetworkInfo()
{
    try {
        co_return choose(listAddresses());
    } catch (const std::exception& error) {
        qCDebug(lcShell).noquote() << "[kro-e] network interfaces:" << error.what();
        co_return noLanInfo();
    }
}

QCoro::Task<QString> NetworkUtils::primaryIpv4()
{
    const DeviceNetworkInfo info = co_await deviceNetworkInfo();
    co_return info.primaryIp;
}
