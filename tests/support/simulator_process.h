/*
 * Picks a loopback port, starts the simulator on it and holds start() until the listening line
 * shows up in the collected output. Handlers append to out and err as Qt processes the child's
 * events, so a test has to let the event loop run before it looks for new output.
 */
#pragma once
// The built controller simulator as a child process on a free loopback
// port; collects what it prints and takes typed lines.

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>
#include <QTest>

inline const QString kSimulator = QStringLiteral(KRO_BINARY_DIR "/tools/controller_sim/controller_sim");

inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    // Releases the port so that the simulator can bind it.
    probe.close();
    return port;
}

// The simulator as a child process; collects what it prints.
class Simulator {
public:
    bool start(const QStringList& extraArguments = {})
    {
        port = freePort();
        if (port == 0)
            return false;
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
        process.start(kSimulator, QStringList{QStringLiteral("--port"), QString::number(port)} + extraArguments);
        if (!process.waitForStarted(10000))
            return false;
        // The newline ends the port number: without it, port 4000 would also match a line for
        // 40001.
        const QByteArray ready = "controller_sim listening on ws://127.0.0.1:" + QByteArray::number(port) + '\n';
        QElapsedTimer clock;
        clock.start();
        // qWait() runs the event loop, which fills out; a simulator that exits early ends the wait
        // before the 10 seconds are up.
        while (!out.contains(ready) && clock.elapsed() < 10000 && process.state() == QProcess::Running)
            QTest::qWait(10);
        return out.contains(ready);
    }

    void type(const QByteArray& line) { process.write(line + '\n'); }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)); }

    ~Simulator()
    {
        // Ends the process while out and err still exist: they are declared after it, so they are
        // destroyed first, and its handlers append to them.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess process;
    quint16 port = 0;
    QByteArray out;
    QByteArray err;
};

