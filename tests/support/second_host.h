#pragma once
// A second host for tests that run in a network namespace of their own
// (private_network.sh): another network namespace joined to the test's by a
// veth pair on a small subnet, so that a server peer there can bind the very
// ports the player binds here (a project server's 7889 beside the player's
// notice listener on 7889). Programs run there through wrap(). The host and
// its link go when the object goes.

#include <QProcess>
#include <QString>
#include <QStringList>

// Starts `holder` as a process that only holds a new network namespace
// (unshare -n), and waits until the namespace is made: the holder's process
// id names it (/proc/PID/ns/net). False when it could not (`errors` says why).
bool holdNetworkNamespace(QProcess& holder, QString* errors);

// Runs `command` to its end; false, with what it printed added to `errors`,
// when it failed.
bool runNetworkCommand(const QStringList& command, QString* errors);

class SecondHost {
public:
    SecondHost() = default;
    SecondHost(const SecondHost&) = delete;
    SecondHost& operator=(const SecondHost&) = delete;
    ~SecondHost();

    // Makes the host: `nearAddress` here, `farAddress` there, both /24.
    // False when it could not (errors() says why).
    bool start(const QString& nearAddress, const QString& farAddress);

    // `program` and its arguments as a command that runs on the host.
    QStringList wrap(const QString& program, const QStringList& arguments) const;
    const QString& errors() const { return _errors; }

private:
    QProcess _holder;
    QString _errors;
};
