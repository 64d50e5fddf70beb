#include "support/x_server.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

XServer::~XServer()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

bool XServer::start(QSize size, int timeoutMs)
{
    _process.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    if (!_process.waitForStarted(10000))
        return false;
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    while (!out.contains('\n') && !deadline.hasExpired() && _process.state() == QProcess::Running) {
        _process.waitForReadyRead(200);
        out += _process.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (ok)
        _display = QStringLiteral(":%1").arg(number);
    return ok;
}

TestUtil::ProcessResult XServer::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    client.setProcessEnvironment(env);
    client.start(program, arguments);
    TestUtil::ProcessResult result;
    if (!client.waitForStarted(10000) || !client.waitForFinished(timeoutMs)) {
        client.kill();
        client.waitForFinished(5000);
        return result;
    }
    result.out = client.readAllStandardOutput();
    result.err = client.readAllStandardError();
    result.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    return result;
}
