#pragma once
// A headless X server of the test's own (Xvfb), on a display number it picks
// itself: tests that need real X input (xdotool) or a real X connection
// start one instead of using whatever display the machine has.

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "support/test_util.h"

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Stops the server: politely first, then for good.
    ~XServer();

    // Starts Xvfb with one screen of `size` (24-bit) and waits until it
    // accepts clients (-displayfd reports the number then). False when it
    // did not start within `timeoutMs`; errors() says why. `dpi`, when
    // given, is the density the screen reports, which makes its physical
    // size (a 10" panel of 1920x1080 is 218 dpi).
    bool start(QSize size, int timeoutMs = 20000, int dpi = 0);

    // ":N", once started.
    const QString& display() const { return _display; }
    QByteArray errors() { return _process.readAllStandardError(); }

    // Runs an X client against this server to its end (at most `timeoutMs`);
    // exit code -1 when it did not start, did not end or crashed.
    TestUtil::ProcessResult run(const QString& program, const QStringList& arguments, int timeoutMs = 20000) const;

    // The environment for a Qt program shown on this server: this display,
    // the X platform, and sanitizer options the X libraries can live with.
    QProcessEnvironment clientEnvironment() const;

    // The whole screen as it is now (ImageMagick's import); null when the
    // grab failed.
    QImage screenshot(int timeoutMs = 20000) const;

    // Where the X window `window` (its id) is and how large, as the server
    // has it (xdotool); nothing when xdotool could not tell.
    std::optional<QRect> windowGeometry(const QString& window) const;
    // The same read from the output of `xdotool getwindowgeometry --shell`.
    static std::optional<QRect> geometryFromXdotool(const TestUtil::ProcessResult& shell);

private:
    QProcess _process;
    QString _display;
};
