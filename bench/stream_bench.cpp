// Stream element benchmarks, run by hand (see bench/README.md):
//  soak     create, open and remove a stream view over and over against a
//           local clip, and print the resident memory on the way;
//  latency  play a live RTSP camera whose frames carry the wall-clock time
//           as 16 black/white stripes and print how old each shown frame is.
// Needs ffmpeg and python3 (scripts/packages.txt); the camera is
// tests/support/rtsp_camera.py.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "emulator/scene/element_widgets.h"
#include "emulator/video/mpv_playback.h"
#include "emulator/canvas/stream_widget.h"

namespace {

// The camera's picture: 30 frames a second of 320 x 64 whose 16 stripes of
// 20 pixels are the bits of the wall-clock milliseconds modulo 65536, lowest
// bit on the left (the frame's time stamp is the wall clock when ffmpeg made
// it).
const char* const kClockSource = "color=c=black:s=320x64:r=30,realtime,settb=1/1000000,setpts=RTCTIME,format=gray,"
                                 "geq=lum='255*mod(floor(mod(T*1000\\,65536)/pow(2\\,floor(X/20)))\\,2)'";

// The second field of statm is the number of resident pages, counted here as 4096 bytes each:
// 25600 pages print as 100.0 MB. A file that can't be opened or has too few fields gives 0.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

ElementStyle styleFor(const QString& url)
{
    Json style = Json::object();
    DocValues::setMember(style, "stream-url", url.toStdString());
    return ElementStyle(style);
}

// Runs the event loop in slices of up to 20 ms, so events handled on this thread can make the
// condition true. A condition that already holds returns at once, with no event processed.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last slice counts even though the time is up.
    return done();
}

// Waits until as many stream views are disposed of as were requested, so a memory reading taken
// next leaves out views still on their way out. After 60 seconds the caller goes on regardless.
void drain()
{
    waitFor([] { return EmulatorStreamView::disposalsDone() == EmulatorStreamView::disposalsRequested(); }, 60000);
}

int soak(QQuickItem* element, const QString& clip, int cycles)
{
    std::printf("soak: %d create/open/remove cycles against %s\n", cycles, qPrintable(clip));
    drain();
    std::printf("  RSS before:        %7.1f MB\n", residentMb());
    QElapsedTimer clock;
    clock.start();
    int failed = 0;
    // Counts from 1, so that i is the number of finished cycles the elapsed time is divided by.
    for (int i = 1; i <= cycles; ++i) {
        auto* view = new EmulatorStreamView(element);
        view->update(clip, styleFor(clip), true);
        // An error ends the wait early, so a failed open needn't cost the full 10 seconds. Both a
        // timeout and an error count as failed.
        if (!waitFor([view] { return view->hasVideoOutput() || view->errorText(); }, 10000) || view->errorText())
            ++failed;
        delete view;
        // With 1000 cycles this prints at 100 and 1000, which separates the first cycles' growth
        // from what later ones add. The time per cycle includes the drain.
        if (i == 100 || i == cycles) {
            drain();
            std::printf("  RSS after %5d:    %7.1f MB  (%.1f ms per cycle)\n", i, residentMb(),
                        static_cast<double>(clock.elapsed()) / i);
        }
    }
    std::printf("  opens that failed: %d\n", failed);
    return failed == 0 ? 0 : 1;
}

int latency(QQuickItem* element, int seconds)
{
    QProcess camera;
    camera.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    camera.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KRO_SOURCE_DIR "/tests/support/rtsp_camera.py"), QStringLiteral("--port"),
                  QStringLiteral("0"), QStringLiteral("--path"), QStringLiteral("/cam"), QStringLiteral("--source"),
                  QString::fromLatin1(kClockSource), QStringLiteral("--fps"), QStringLiteral("30"),
                  QStringLiteral("--live")});
    // "listening PORT" once the camera takes players.
    QByteArray line;
    // At most 400 waits of 25 ms, about 10 seconds. The line may arrive in pieces, so they are
    // gathered until the newline; a camera that exits ends the wait early.
    for (int i = 0; i < 400 && !line.endsWith('\n') && camera.state() != QProcess::NotRunning; ++i) {
        camera.waitForReadyRead(25);
        line += camera.readAll();
    }
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 2 || words[0] != "listening") {
        std::printf("latency: the camera did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(QString::fromLatin1(words[1]));

    element->setSize(QSizeF(320, 64));
    auto* view = new EmulatorStreamView(element);
    view->update(url, styleFor(url), true);
    std::vector<double> ages;
    const bool opened = waitFor([view] { return view->hasVideoOutput() || view->errorText(); }, 15000);
    if (!opened || view->errorText()) {
        std::printf("latency: camera did not open: %s\n", qPrintable(view->errorText().value_or("timeout")));
        delete view;
        camera.kill();
        camera.waitForFinished();
        return 1;
    }
    // The view is the connection's context, so deleting it ends the calls that write to the local
    // list.
    QObject::connect(view->player(), &MpvPlayer::frameReady, view, [view, &ages] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch() % 65536;
        const QImage& frame = view->player()->frame();
        // The stripes are read up to x = 310 at row 32, which a smaller frame would not hold.
        if (frame.width() < 320 || frame.height() < 64)
            return;
        qint64 encoded = 0;
        // Each stripe is read at its middle, bit 3 at x = 70, away from edges that video coding
        // may blur. White stripes 0, 1 and 3 give 1 + 2 + 8 = 11.
        for (int bit = 0; bit < 16; ++bit)
            if (qGray(frame.pixel(bit * 20 + 10, 32)) > 128)
                encoded |= qint64(1) << bit;
        // Adding 65536 before the modulo handles a clock that wrapped in between: now 100 and
        // encoded 65500 give 136 ms.
        ages.push_back(static_cast<double>((now - encoded + 65536) % 65536));
    });
    // Skip the start-up burst, then measure.
    QTest::qWait(2000);
    ages.clear();
    QTest::qWait(seconds * 1000);
    // Deleted before the list is sorted and read, so no later frame can add to it.
    delete view;
    drain();
    camera.kill();
    camera.waitForFinished();
    if (ages.empty()) {
        std::printf("latency: no frames\n");
        return 1;
    }
    std::sort(ages.begin(), ages.end());
    // Needs the sorted, non-empty list ensured above. With 10 ages, 0.95 picks index 9; the
    // minimum keeps a share of 1 inside the list.
    const auto at = [&ages](double q) { return ages[std::min(ages.size() - 1, static_cast<size_t>(q * ages.size()))]; };
    std::printf("latency: %zu frames over %d s: median %.0f ms, p95 %.0f ms, min %.0f ms, max %.0f ms\n",
                ages.size(), seconds, at(0.5), at(0.95), ages.front(), ages.back());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the graphics API chosen before the first window is made.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    int cycles = 1000;
    int seconds = 10;
    if (const qsizetype at = args.indexOf("--cycles"); at > 0 && at + 1 < args.size())
        cycles = args[at + 1].toInt();
    if (const qsizetype at = args.indexOf("--seconds"); at > 0 && at + 1 < args.size())
        seconds = args[at + 1].toInt();
    const bool onlySoak = args.contains("--soak");
    const bool onlyLatency = args.contains("--latency");

    // The directory and its clip are removed when main returns, so the clip outlasts both
    // benchmarks.
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mkv"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg4", clip});
    // Also false when ffmpeg can't be started or runs past 30 seconds.
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        std::printf("ffmpeg could not make the clip\n");
        return 1;
    }

    QQuickWindow window;
    window.resize(400, 300);
    auto* element = new QQuickItem(window.contentItem());
    element->setSize(QSizeF(320, 240));
    window.show();

    // Each benchmark returns 0 or 1, and the OR keeps a failed soak visible in the exit code after
    // a good latency run.
    int status = 0;
    if (!onlyLatency)
        status |= soak(element, clip, cycles);
    if (!onlySoak)
        status |= latency(element, seconds);
    return status;
}
