#include "support/sftp_peer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include "support/test_util.h"

bool SftpPeer::start(const QString& address, int port, const QString& user, const QString& password,
                     const Launcher& launcher)
{
    stop();
    QDir().mkpath(root() + QStringLiteral("/com/visuals"));
    const QString passwordFile = _dir.filePath(QStringLiteral("password"));
    TestUtil::writeFile(passwordFile, password.toUtf8());
    QStringList arguments{QStringLiteral(KRO_SOURCE_DIR "/tests/support/sftp_peer.py"), QStringLiteral("--root"), root(),
                    QStringLiteral("--host-key"), _dir.filePath(QStringLiteral("host_key")), QStringLiteral("--listen"),
                    address, QStringLiteral("--port"), QString::number(port), QStringLiteral("--user"), user,
                    QStringLiteral("--password-file"), passwordFile};
    if (!_authorizedKey.isEmpty())
        arguments += {QStringLiteral("--authorized-key"), _authorizedKey};
    const QStringList command = launcher ? launcher(QStringLiteral("/usr/bin/python3"), arguments)
                                         : QStringList{QStringLiteral("/usr/bin/python3")} + arguments;
    _process.start(command.constFirst(), command.mid(1));
    if (!_process.waitForStarted(10000))
        return false;
    QByteArray out;
    QDeadlineTimer deadline(20000);
    while (!out.contains('\n') && !deadline.hasExpired() && _process.state() == QProcess::Running) {
        _process.waitForReadyRead(100);
        out += _process.readAllStandardOutput();
    }
    return out.startsWith("ready ");
}

void SftpPeer::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    TestUtil::stopProcess(_process, 5000);
    _errors += _process.readAllStandardError();
}

void SftpPeer::newHostKey()
{
    QFile::remove(_dir.filePath(QStringLiteral("host_key")));
}

void SftpPeer::publish(const QString& name, const QByteArray& data) const
{
    TestUtil::writeFile(root() + QStringLiteral("/com/visuals/") + name, data);
}

QByteArray SftpPeer::errors()
{
    _errors += _process.readAllStandardError();
    return _errors;
}
