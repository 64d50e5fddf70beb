#pragma once
// A project server's SFTP side for tests (tests/support/sftp_peer.py, on
// AsyncSSH): serves root()/com/visuals as "/com/visuals" with one user and
// password. The host key lives in the peer's folder, so a restart keeps it
// unless newHostKey() is asked for. Stops when its object goes.

#include <functional>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SftpPeer {
public:
    SftpPeer() = default;
    SftpPeer(const SftpPeer&) = delete;
    SftpPeer& operator=(const SftpPeer&) = delete;
    ~SftpPeer() { stop(); }

    // Starts the peer on `address`:`port` and waits until it takes
    // connections; false when it did not (errors() says why).
    // `launcher` runs it elsewhere (SecondHost::wrap): it is given the
    // program and its arguments and returns the command to start.
    using Launcher = std::function<QStringList(const QString& program, const QStringList& arguments)>;
    bool start(const QString& address = QStringLiteral("127.0.0.1"), int port = 22,
               const QString& user = QStringLiteral("root"), const QString& password = QStringLiteral("secret"),
               const Launcher& launcher = {});
    void stop();
    // The next start() uses a key of its own.
    void newHostKey();
    // The next start() also lets the user log in with this public key file.
    void authorizeKey(const QString& publicKeyPath) { _authorizedKey = publicKeyPath; }
    // From now on every file read waits `seconds`, one read after another
    // (0: no wait); the running peer follows at once.
    void setReadDelay(double seconds) const;
    // Stops the peer's process where it is (SIGSTOP), as a hung server;
    // resume() lets it go on. For a peer started without a launcher.
    void pause();
    void resume();

    // The folder served as "/".
    QString root() const { return _dir.filePath(QStringLiteral("root")); }
    // Puts `data` at /com/visuals/`name`.
    void publish(const QString& name, const QByteArray& data) const;
    // What the peer wrote on standard error so far (logins tried).
    QByteArray errors();

private:
    QTemporaryDir _dir;
    QProcess _process;
    QByteArray _errors;
    QString _authorizedKey;
};
