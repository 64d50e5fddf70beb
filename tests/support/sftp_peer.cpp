#include "support/sftp_peer.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include "support/test_util.h"

namespace {
constexpr char kStillTaken[] = "(still taken)\n";
} // namespace

bool SftpPeer::start(const QString& address, int port, const QString& user, const QString& password,
                     const Launcher& launcher)
{
    stop();
    QDir().mkpath(root() + QStringLiteral("/com/visuals"));
    const QString passwordFile = _dir.filePath(QStringLiteral("password"));
    TestUtil::writeFile(passwordFile, password.toUtf8());
    // Python's warnings (AsyncSSH's imports of old ciphers) would bury what
    // the peer itself says on standard error.
    QStringList arguments{QStringLiteral("-W"), QStringLiteral("ignore"),
                          QStringLiteral(KRO_SOURCE_DIR "/tests/support/sftp_peer.py"), QStringLiteral("--root"), root(),
                          QStringLiteral("--host-key"), _dir.filePath(QStringLiteral("host_key")), QStringLiteral("--listen"),
                          address, QStringLiteral("--port"), QString::number(port), QStringLiteral("--user"), user,
                          QStringLiteral("--password-file"), passwordFile};
    if (!_authorizedKey.isEmpty())
        arguments += {QStringLiteral("--authorized-key"), _authorizedKey};
    arguments += {QStringLiteral("--read-delay-file"), _dir.filePath(QStringLiteral("read_delay"))};
    const QStringList command = launcher ? launcher(QStringLiteral("/usr/bin/python3"), arguments)
                                         : QStringList{QStringLiteral("/usr/bin/python3")} + arguments;
    // A peer has been seen to end before it was ready, or to stay silent,
    // in loaded runs: it gets two more tries, and what each try printed goes
    // to errors() and, when all fail, to the test's log. A port still taken
    // at a restart (the peer binds with SO_REUSEADDR, so only a listener
    // still running takes it) does not count as a try, for up to 15 seconds.
    QDeadlineTimer portDeadline(15000);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            QThread::msleep(500);
        _process.start(command.constFirst(), command.mid(1));
        if (!_process.waitForStarted(10000)) {
            _errors += "sftp_peer.py did not start: " + _process.errorString().toUtf8() + "\n";
            continue;
        }
        QByteArray out;
        QDeadlineTimer deadline(20000);
        while (!out.contains('\n') && !deadline.hasExpired() && _process.state() == QProcess::Running) {
            _process.waitForReadyRead(100);
            out += _process.readAllStandardOutput();
        }
        if (out.startsWith("ready "))
            return true;
        if (_process.state() == QProcess::Running) {
            stop();
            _errors += "sftp_peer.py printed no \"ready\" line within 20 s (it printed \"" + out + "\")\n";
        } else {
            _process.waitForFinished(5000);
            const QByteArray said = _process.readAllStandardError();
            if (said.contains("address already in use") && !portDeadline.hasExpired()) {
                if (!_errors.endsWith(kStillTaken)) {
                    // Every socket on the port, listening or not (a restart has
                    // found no listener and the port still taken), for the
                    // log should every try fail.
                    QProcess listeners;
                    listeners.start(QStringLiteral("ss"), {QStringLiteral("-Htanp"), QStringLiteral("sport = :%1").arg(port)});
                    listeners.waitForFinished(5000);
                    _errors += "sftp_peer.py: " + address.toUtf8() + ":" + QByteArray::number(port) + " held by: "
                             + listeners.readAllStandardOutput() + kStillTaken;
                }
                QThread::msleep(200);
                --attempt;
                continue;
            }
            _errors += said + "sftp_peer.py ended before it was ready, exit code "
                     + QByteArray::number(_process.exitCode()) + "\n";
        }
    }
    qWarning("the SFTP peer on %s:%d did not start:\n%s", qPrintable(address), port, _errors.constData());
    return false;
}

void SftpPeer::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // A paused peer would not hear the request to end.
    resume();
    TestUtil::stopProcess(_process, 5000);
    _errors += _process.readAllStandardError();
}

void SftpPeer::pause()
{
    if (_process.state() != QProcess::NotRunning)
        ::kill(pid_t(_process.processId()), SIGSTOP);
}

void SftpPeer::resume()
{
    if (_process.state() != QProcess::NotRunning)
        ::kill(pid_t(_process.processId()), SIGCONT);
}

void SftpPeer::setReadDelay(double seconds) const
{
    TestUtil::writeFile(_dir.filePath(QStringLiteral("read_delay")), QByteArray::number(seconds));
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
