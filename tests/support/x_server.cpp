/*
 * Starts an Xvfb process, learns its display number from its standard output and runs client
 * programs against it. start() has to succeed first, because the name it stores is what the
 * clients get as DISPLAY. Window geometry and screenshots come from command-line tools started
 * through run(), so they share its time limit and its -1 on failure.
 */
#include "support/x_server.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QProcessEnvironment>

XServer::~XServer()
{
    // Returns at once when the server is not running, as after a failed start.
    TestUtil::stopProcess(_process, 5000);
}

bool XServer::start(QSize size, int timeoutMs, int dpi)
{
    // "-displayfd 1" lets the server choose a free display and write its number to standard
    // output. A size of 1280 by 800 gives "1280x800x24".
    QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")};
    if (dpi > 0)
        arguments << QStringLiteral("-dpi") << QString::number(dpi);
    // A server that ends at once is started again: on a machine busy with
    // many X servers, one now and then fails to compile its keymap ("XKB:
    // Failed to compile keymap") and exits before it names its display.
    constexpr int kAttempts = 3;
    // One deadline covers all attempts, so a retry gets only the time that is left.
    QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        _process.start(QStringLiteral("Xvfb"), arguments);
        if (!_process.waitForStarted(10000))
            return false;
        QByteArray out;
        // The line break marks a complete number: without it "1" could be taken from "12". The
        // short waits let the loop notice a server that has exited.
        while (!out.contains('\n') && !deadline.hasExpired() && _process.state() == QProcess::Running) {
            _process.waitForReadyRead(200);
            out += _process.readAllStandardOutput();
        }
        bool ok = false;
        // Empty output does not parse, so `ok` is false for a server that exited silently; "12"
        // and a line break give ":12".
        const int number = out.trimmed().toInt(&ok);
        if (ok) {
            _display = QStringLiteral(":%1").arg(number);
            return true;
        }
        // Only a server that ended by itself, with time left, is started again.
        if (_process.state() == QProcess::Running || deadline.hasExpired() || attempt == kAttempts)
            return false;
        _process.waitForFinished(1000);
    }
    return false;
}

TestUtil::ProcessResult XServer::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited DISPLAY, so the client does not open on the machine's own screen.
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

QProcessEnvironment XServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The X keyboard library hands strndup() names that are not terminated
    // within the length it passes; the sanitizer's strict string checks
    // report that read inside the system library, so programs started here
    // run without them.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    return env;
}

std::optional<QRect> XServer::windowGeometry(const QString& window) const
{
    return geometryFromXdotool(
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}));
}

std::optional<QRect> XServer::geometryFromXdotool(const TestUtil::ProcessResult& shell)
{
    if (shell.exitCode != 0)
        return std::nullopt;
    QHash<QByteArray, int> values;
    for (const QByteArray& line : shell.out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Skips lines without '=' or without a key. "X=10", "Y=20", "WIDTH=300" and "HEIGHT=200"
        // give QRect(10, 20, 300, 200); a missing key counts as 0.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

QImage XServer::screenshot(int timeoutMs) const
{
    const TestUtil::ProcessResult grab =
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")}, timeoutMs);
    // Data that is not a readable PNG also gives a null image.
    return grab.exitCode == 0 ? QImage::fromData(grab.out, "PNG") : QImage();
}
