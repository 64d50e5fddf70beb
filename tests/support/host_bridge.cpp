/*
 * Builds a small network with ip commands: a bridge in the current namespace, and hosts that are
 * network namespaces kept alive by a process each. start() has to succeed before addHost(),
 * because every host's link is attached to the bridge. A host's number is its index among the
 * holders, and wrap() turns it into a pid to enter. Failed steps leave their output in one shared
 * error text.
 */
#include "support/host_bridge.h"

#include "support/second_host.h"

namespace {
const QString kBridge = QStringLiteral("kro-bridge");
} // namespace

HostBridge::~HostBridge()
{
    // A host's namespace, and its veth pair with it, end with its holder.
    for (const auto& holder : _holders)
        holder->kill();
    // All holders are killed before the first wait, so they end side by side rather than one after
    // another.
    for (const auto& holder : _holders)
        holder->waitForFinished(5000);
    if (_bridge)
        runNetworkCommand({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("del"), kBridge}, &_errors);
}

bool HostBridge::start(const QString& address)
{
    const auto run = [this](const QStringList& command) { return runNetworkCommand(command, &_errors); };
    if (!run({"ip", "link", "add", kBridge, "type", "bridge"}))
        return false;
    // Set before the address is added, so the destructor removes the bridge even when a later step
    // fails.
    _bridge = true;
    return run({"ip", "addr", "add", address + "/16", "dev", kBridge}) && run({"ip", "link", "set", kBridge, "up"});
}

int HostBridge::addHost(const QString& address)
{
    auto holder = std::make_unique<QProcess>();
    if (!holdNetworkNamespace(*holder, &_errors))
        return -1;
    const int host = int(_holders.size());
    const QString pid = QString::number(holder->processId());
    // Stored before the links are made, since wrap() finds the holder by number. A host that fails
    // later keeps its place: if 0 fails, the next is 1.
    _holders.push_back(std::move(holder));
    const QString link = QStringLiteral("kro-h%1").arg(host);
    const QStringList there = wrap(host, QStringLiteral("ip"), {});
    const auto run = [this](const QStringList& command) { return runNetworkCommand(command, &_errors); };
    const bool made = run({"ip", "link", "add", link, "type", "veth", "peer", "name", "eth0", "netns", pid})
                   && run({"ip", "link", "set", link, "master", kBridge}) && run({"ip", "link", "set", link, "up"})
                   && run(there + QStringList{"link", "set", "lo", "up"})
                   && run(there + QStringList{"addr", "add", address + "/16", "dev", "eth0"})
                   && run(there + QStringList{"link", "set", "eth0", "up"});
    return made ? host : -1;
}

QStringList HostBridge::wrap(int host, const QString& program, const QStringList& arguments) const
{
    // at() throws for a number that was never given out, -1 included.
    return QStringList{QStringLiteral("nsenter"),
                       QStringLiteral("--net=/proc/%1/ns/net").arg(_holders.at(std::size_t(host))->processId()),
                       QStringLiteral("--"), program}
         + arguments;
}
