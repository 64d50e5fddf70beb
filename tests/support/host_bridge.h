#pragma once
// Many hosts on one network, for benchmarks that run in a network namespace
// of their own (private_network.sh): a bridge here with the first address of
// a /16, and each host another network namespace joined to it by a veth
// pair, with one address of that /16. Programs run on a host through wrap().
// The hosts and their links go when the object goes.

#include <memory>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

class HostBridge {
public:
    HostBridge() = default;
    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;
    ~HostBridge();

    // Makes the bridge with `address`/16 here. False when it could not
    // (errors() says why).
    bool start(const QString& address);
    // Makes a host with `address`/16 on the bridge and returns its number,
    // or -1 when it could not.
    int addHost(const QString& address);

    // `program` and its arguments as a command that runs on host `host`.
    QStringList wrap(int host, const QString& program, const QStringList& arguments) const;
    const QString& errors() const { return _errors; }

private:
    std::vector<std::unique_ptr<QProcess>> _holders;
    QString _errors;
    bool _bridge = false;
};
