#pragma once
// A project server's SFTP side for tests and benchmarks, served by OpenSSH's
// own sshd (Debian's openssh-server) as a real server host runs it, with a
// host key and a configuration of its own (the machine's are never read) and
// password logins without PAM.
//
// It runs in a mount namespace of its own (unshare -m), where a tmpfs on
// /run holds sshd's privilege-separation folder and the root that internal-sftp
// is confined to, whose /com/visuals is root()/com/visuals bound in; and where
// /etc/shadow is a file of the peer's that gives the user the peer's
// password. Nothing of this is seen outside that namespace. sshd must run as
// root: usable() says whether it can here, and why not.
//
// The host key lives in the peer's folder, so a restart keeps it unless
// newHostKey() is asked for. Stops when its object goes.

#include <functional>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class OpensshPeer {
public:
    OpensshPeer() = default;
    OpensshPeer(const OpensshPeer&) = delete;
    OpensshPeer& operator=(const OpensshPeer&) = delete;
    ~OpensshPeer() { stop(); }

    // Empty when sshd can run here; otherwise why it cannot (not installed,
    // not root).
    static QString usable();

    // Starts sshd on `address`:`port` and waits until it listens; false when
    // it did not (errors() says why). `launcher` runs it elsewhere
    // (SecondHost::wrap): it is given the program and its arguments and
    // returns the command to start.
    using Launcher = std::function<QStringList(const QString& program, const QStringList& arguments)>;
    bool start(const QString& address = QStringLiteral("127.0.0.1"), int port = 22,
               const QString& user = QStringLiteral("root"), const QString& password = QStringLiteral("secret"),
               const Launcher& launcher = {});
    void stop();
    // The next start() uses a key of its own.
    void newHostKey();
    // Stops sshd and every session it runs where they are (SIGSTOP), as a
    // hung server; resume() lets them go on.
    void pause() const;
    void resume() const;
    // sshd's processes: the listener and every session's.
    QList<qint64> processIds() const;

    // The folder whose com/visuals is served as "/com/visuals".
    QString root() const { return _dir.filePath(QStringLiteral("root")); }
    // Puts `data` at /com/visuals/`name`.
    void publish(const QString& name, const QByteArray& data) const;
    // What sshd logged so far (logins accepted and refused).
    QByteArray errors();

private:
    void signalAll(int signal) const;

    QTemporaryDir _dir;
    QProcess _process;
    QByteArray _errors;
};
