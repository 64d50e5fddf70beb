#pragma once
// Runs cases of the running Qt Test program again in a child process, for
// what is fixed when an application starts: the device pixel ratio, the
// scene graph's renderer.

#include <dlfcn.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>
#include <QTest>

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

// Makes the windows of this run draw on OpenGL (Mesa's, on the X server
// the parent run gave) or on the software renderer; true once a window
// really draws on it. Called before the first window.
inline bool useRenderer(bool openGl)
{
    const auto api = openGl ? QSGRendererInterface::OpenGL : QSGRendererInterface::Software;
    QQuickWindow::setGraphicsApi(api);
    QQuickWindow probe;
    probe.resize(10, 10);
    probe.show();
    const bool drawn = QTest::qWaitFor([&] { return probe.rendererInterface() && probe.isSceneGraphInitialized(); })
                       && probe.rendererInterface()->graphicsApi() == api;
    // Mesa unloads its driver before the leak check runs, and what the
    // driver still pointed to then looks leaked; kept loaded (with its GLX
    // vendor library, both loaded by now) to the end, its process-long
    // allocations stay reachable.
    if (openGl)
        for (const char* library : {"libGLX_mesa.so.0", "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(library, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return drawn;
}

} // namespace ChildRun
