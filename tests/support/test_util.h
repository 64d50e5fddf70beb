#pragma once
// Small helpers shared by the tests.

#include <functional>

#include <QByteArray>
#include <QColor>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace TestUtil {

// Runs a program to completion (at most `timeoutMs`) and fails the current
// test when it cannot start or does not finish. Returns its exit code.
struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
ProcessResult run(const QString& program, const QStringList& arguments,
                  const QString& workingDirectory = {}, int timeoutMs = 120000);

// The same, while this process's event loop keeps running: for a program
// that talks to a server of this very process.
ProcessResult runServing(const QString& program, const QStringList& arguments, int timeoutMs = 120000,
                         const QStringList& environment = {});

// Writes `data` to `path`, creating missing folders.
// Ends a child process the test started, passed or failed: politely
// (SIGTERM) first, then for good.
void stopProcess(QProcess& process, int politeMs = 10000);

void writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

// `size` bytes of a fixed pseudo-random sequence (the same for one seed).
QByteArray randomBytes(qsizetype size, quint32 seed);
// The MD5 of `data` in lower-case hexadecimal, as project servers list it.
QString md5Of(const QByteArray& data);

// Runs `work` to its end on a thread of its own with a call stack of
// `stackBytes` (1 MB is what Windows gives a program's main thread): code
// that recurses once per level of a document crashes there. An exception
// escaping `work` is returned as its text; empty when it finished.
QString runWithStack(unsigned stackBytes, const std::function<void()>& work);

// Whether a pixel read from a window shows `expected`: each channel within
// `tolerance`, so that a check is about the colour, not about the last bit of
// a blend or of antialiasing.
bool coloursNear(const QColor& actual, const QColor& expected, int tolerance);

// The resident set of process `pid` (this process when 0), in bytes, as the
// system counts it (VmRSS of /proc/PID/status); -1 when it is gone.
qint64 residentBytes(qint64 pid = 0);

} // namespace TestUtil
