/*
 * Starts child programs and waits for them under a time limit, next to small helpers for files,
 * colours, hashes, threads and memory. The two run functions share one convention: the exit code
 * stays -1 unless the child ended normally, so a caller checks it before using the output. One
 * blocks the calling thread while it waits, the other keeps handling events. No function here
 * keeps state between calls.
 */
#include "support/test_util.h"

#include <cstdlib>
#include <memory>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTest>
#include <QProcessEnvironment>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTest>

namespace TestUtil {

ProcessResult run(const QString& program, const QStringList& arguments,
                  const QString& workingDirectory, int timeoutMs)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(10000)) {
        qWarning("could not start %s", qPrintable(program));
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        qWarning("%s did not finish in time", qPrintable(program));
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // After a crash exitCode() means nothing, so it becomes -1: a child that returns 3 gives 3,
    // one ended by a signal gives -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

ProcessResult runServing(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QStringList& environment)
{
    QProcess process;
    if (!environment.isEmpty()) {
        // setProcessEnvironment() replaces the whole environment, so the entries are added to a
        // copy of this process's own; otherwise the child would lose PATH.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first '=' only: "A=b=c" sets A to "b=c".
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(10000)) {
        qWarning("could not start %s", qPrintable(program));
        return result;
    }
    // waitForFinished() would block the event loop, and a child waiting for an answer from this
    // process would then never end.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        qWarning("%s did not finish in time", qPrintable(program));
        // Unlike run(), a timeout here still hands back the output gathered so far; the exit code
        // stays -1.
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

void stopProcess(QProcess& process, int politeMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(politeMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString runWithStack(unsigned stackBytes, const std::function<void()>& work)
{
    QString failure;
    // The lambda writes `failure` by reference. That works because wait() below ends the thread
    // before the string is read or goes out of scope.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (const std::exception& error) {
            // An exception leaving the thread's function would end the whole test program, so it
            // is turned into text here.
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("unknown exception");
        }
    }));
    // The stack size counts only when set before start().
    thread->setStackSize(stackBytes);
    thread->start();
    thread->wait();
    return failure;
}

bool coloursNear(const QColor& actual, const QColor& expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
           && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

QString md5Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

} // namespace TestUtil

qint64 TestUtil::residentBytes(qint64 pid)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:   5120 kB", mid(6) drops the label and the first word left is 5120; times
        // 1024 that is 5242880 bytes.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
