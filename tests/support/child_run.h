#pragma once
// Runs cases of the running Qt Test program again in a child process, for
// what is fixed when an application starts: the device pixel ratio, the
// scene graph's renderer.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace ChildRun {

// Runs `cases` of this program with `environment`; empty when they passed,
// else the failures and the end of the child's output. `passMark` is a line
// the child prints when it really ran a case ("PASS   : Class::case").
inline QByteArray failures(const QProcessEnvironment& environment, const QStringList& cases,
                           const QByteArray& passMark)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), cases);
    if (!child.waitForFinished(240000))
        return "the child run did not finish: " + child.readAll();
    const QByteArray output = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        // The failures and what ended the run (a report of the sanitizers
        // comes last): a whole run's log is longer than a message shows.
        QByteArray failed;
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith("FAIL!") || line.trimmed().startsWith("Loc:"))
                failed += line + '\n';
        return failed + "...\n" + output.right(3000);
    }
    if (!output.contains(passMark))
        return "the child ran no case: " + output;
    return {};
}

} // namespace ChildRun
