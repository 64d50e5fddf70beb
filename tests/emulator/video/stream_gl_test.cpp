// The stream element on an OpenGL scene graph (Mesa's software rasteriser on
// a private Xvfb): libmpv draws the video with its OpenGL renderer into the
// window, cut to the element's rounded corners, and players still go one
// after another through the disposal chain. The same window, repainting all
// the time on a threaded render loop, shows that work waiting for a frame
// waits for one taken after it was asked for.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

#include "emulator/scene/element_widgets.h"
#include "emulator/video/mpv_gl_video.h"
#include "emulator/video/mpv_playback.h"
#include "emulator/canvas/stream_widget.h"
#include "services/shell/ui_dispatch.h"
#include "support/rtsp_camera.h"
#include "support/x_server.h"

namespace {

constexpr int kWait = 20000;
// Not a colour of the test pattern.
const QColor kBackground(20, 40, 60);
const QColor kFill(0x60, 0x40, 0x20);

// Set by main when the X server or an OpenGL context could not be had.
QString g_noOpenGl;

using Camera = RtspCamera;

ElementStyle styleFor(const QString& url, const std::string& radius = "0")
{
    Json style = Json::object();
    DocValues::setMember(style, "stream-url", url.toStdString());
    DocValues::setMember(style, "background-color", std::string("#604020"));
    DocValues::setMember(style, "border-radius", radius);
    return ElementStyle(style);
}

struct Scene {
    QQuickWindow window;
    QQuickItem* element = nullptr;
    EmulatorStreamView* view = nullptr;

    Scene()
    {
        window.setColor(kBackground);
        window.resize(300, 240);
        element = new QQuickItem(window.contentItem());
        element->setPosition(QPointF(20, 20));
        element->setSize(QSizeF(200, 150));
        view = new EmulatorStreamView(element);
        window.show();
    }
    void show(const QString& url, const std::string& radius = "0") { view->update(url, styleFor(url, radius), true); }
};

// An item whose polish stands for a rebuild: it counts the rebuilds asked
// for, takes the newest in its polish (as the canvas rebuilds in its own),
// and records on the render thread, while the GUI thread waits for the
// sync, which rebuild the frame being made holds.
class RebuildMarker : public QQuickItem {
public:
    explicit RebuildMarker(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

    // Asks for a rebuild; returns its number.
    int requestRebuild()
    {
        ++_requested;
        polish();
        return _requested;
    }
    int rebuiltInFrame() const { return _inFrame.load(); }

protected:
    void updatePolish() override
    {
        _rebuilt = _requested;
        update();
    }
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override
    {
        _inFrame.store(_rebuilt);
        return old;
    }

private:
    int _requested = 0;
    int _rebuilt = 0;
    std::atomic<int> _inFrame{0};
};

// The test pattern fills the element's box the right way up: neither the
// window background nor the element's green fill along a line through its
// middle, the colour bars above and the many colours of the pattern's
// gradient band near its bottom.
bool showsPattern(QQuickWindow& window)
{
    const QImage frame = window.grabWindow();
    const auto colours = [&](int y) {
        QSet<QRgb> seen;
        for (int x = 30; x < 210; x += 6) {
            const QColor pixel = frame.pixelColor(x, y);
            if (pixel == kBackground || pixel == kFill)
                return -1;
            seen.insert(pixel.rgb() & 0xf0f0f0);
        }
        return static_cast<int>(seen.size());
    };
    const int bars = colours(20 + 30);
    const int middle = colours(20 + 75);
    const int gradient = colours(20 + 120);
    return middle >= 4 && bars >= 4 && bars <= 12 && gradient > bars + 6;
}

} // namespace

class StreamGlTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clipIsDrawnByTheOpenGlRenderer();
    void pureColoursStayPure();
    void cameraPlaysAndAnAddressChangeReleasesTheOldPlayerFirst();
    void removedViewsDisposeOneAfterAnother();
    void closingTheWindowFreesTheOutput();
    void aWindowThatStopsRenderingDoesNotHoldUpTheChain();
    void roundedCornersCutTheVideo();
    void frameWorkWaitsForAFrameTakenAfterIt();

private:
    QTemporaryDir _dir;
    QString _clip;
    QString _bars;
    QStringList _trace;
};

void StreamGlTest::initTestCase()
{
    if (!g_noOpenGl.isEmpty())
        QSKIP(qPrintable(g_noOpenGl));
    QVERIFY(_dir.isValid());
    _clip = _dir.filePath(QStringLiteral("clip.mkv"));
    QVERIFY(makeTestClip(_clip, 30));
    _bars = _dir.filePath(QStringLiteral("bars.mkv"));
    QVERIFY(makeColourBarsClip(_bars, 30));
}

void StreamGlTest::init()
{
    _trace.clear();
    MpvPlayer::setTrace([this](const QString& line) { _trace << line; });
}

void StreamGlTest::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(EmulatorStreamView::disposalsDone() == EmulatorStreamView::disposalsRequested(), kWait);
    MpvPlayer::setTrace({});
}

void StreamGlTest::clipIsDrawnByTheOpenGlRenderer()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QVERIFY(scene.window.rendererInterface());
    QCOMPARE(scene.window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);

    scene.show(_clip);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->hasVideoOutput(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > 10, kWait);
    QVERIFY(!scene.view->errorText());
    // Nothing went through the software renderer's picture.
    QVERIFY(scene.view->player()->frame().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(showsPattern(scene.window), kWait);
    const quint64 before = scene.view->framesShown();
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > before + 10, kWait);
}

void StreamGlTest::pureColoursStayPure()
{
    // The same bars as on the software path: shown as they are.
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.show(_bars);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > 0, kWait);
    QString mismatch;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (mismatch = colourBarsMismatch(scene.window.grabWindow(), QRect(20, 20, 200, 150), 4)).isEmpty(),
        qPrintable(mismatch), kWait);
}

void StreamGlTest::cameraPlaysAndAnAddressChangeReleasesTheOldPlayerFirst()
{
    Camera camera;
    QVERIFY(camera.start());
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.show(camera.url);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > 10, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(showsPattern(scene.window), kWait);
    const int first = scene.view->player()->serial();

    scene.show(_clip);
    QVERIFY(!scene.view->hasVideoOutput());
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->hasVideoOutput(), kWait);
    const int second = scene.view->player()->serial();
    const int released = _trace.indexOf(QStringLiteral("released %1").arg(first));
    QVERIFY2(released >= 0, qPrintable(_trace.join(" | ")));
    QVERIFY(released < _trace.indexOf(QStringLiteral("create %1").arg(second)));
    const quint64 shown = scene.view->framesShown();
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > shown + 10, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(showsPattern(scene.window), kWait);
}

void StreamGlTest::removedViewsDisposeOneAfterAnother()
{
    Scene a;
    Scene b;
    a.show(_clip);
    b.show(_clip);
    QTRY_VERIFY_WITH_TIMEOUT(a.view->framesShown() > 0 && b.view->framesShown() > 0, kWait);
    const int first = a.view->player()->serial();
    const int second = b.view->player()->serial();
    const int done = EmulatorStreamView::disposalsDone();
    const int released = MpvPlayer::released();
    _trace.clear();

    delete a.view;
    delete b.view;
    QTRY_COMPARE_WITH_TIMEOUT(EmulatorStreamView::disposalsDone(), done + 2, kWait);
    const QStringList expected = {QStringLiteral("stop %1").arg(first), QStringLiteral("released %1").arg(first),
                                  QStringLiteral("stop %1").arg(second),
                                  QStringLiteral("released %1").arg(second)};
    QCOMPARE(_trace, expected);
    QCOMPARE(MpvPlayer::released(), released + 2);
    // The windows go on rendering without the views.
    QVERIFY(!a.window.grabWindow().isNull());
}

void StreamGlTest::closingTheWindowFreesTheOutput()
{
    // The whole window goes while the video plays: its scene graph, and with
    // it the render context, goes first; the player is released after.
    auto scene = std::make_unique<Scene>();
    scene->show(_clip);
    QTRY_VERIFY_WITH_TIMEOUT(scene->view->framesShown() > 0, kWait);
    const int serial = scene->view->player()->serial();
    const int released = MpvPlayer::released();
    scene.reset();
    QTRY_VERIFY_WITH_TIMEOUT(_trace.contains(QStringLiteral("released %1").arg(serial)), kWait);
    QCOMPARE(MpvPlayer::released(), released + 1);
}

void StreamGlTest::aWindowThatStopsRenderingDoesNotHoldUpTheChain()
{
    // A hidden window renders no more, so nothing frees the render context
    // of a view removed from it: the chain goes on after a bounded wait, and
    // the player is released once the window goes.
    auto hidden = std::make_unique<Scene>();
    Scene other;
    hidden->show(_clip);
    QTRY_VERIFY_WITH_TIMEOUT(hidden->view->framesShown() > 0, kWait);
    const int serial = hidden->view->player()->serial();
    hidden->window.hide();
    delete hidden->view;
    other.show(_clip);
    QTRY_VERIFY_WITH_TIMEOUT(other.view->framesShown() > 0, kWait);
    delete other.view;
    QTRY_VERIFY_WITH_TIMEOUT(EmulatorStreamView::disposalsDone() == EmulatorStreamView::disposalsRequested(), kWait);
    hidden.reset();
    QTRY_VERIFY_WITH_TIMEOUT(_trace.contains(QStringLiteral("released %1").arg(serial)), kWait);
}

void StreamGlTest::roundedCornersCutTheVideo()
{
    // The element at 20,20 of 200 x 150 with corners of radius 40: outside
    // them the window's own colour shows, as on the software path; inside,
    // the video.
    Scene scene;
    scene.show(_clip, "40");
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > 0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(showsPattern(scene.window), kWait);
    const QImage frame = scene.window.grabWindow();
    for (const QPoint& corner : {QPoint(22, 22), QPoint(217, 22), QPoint(22, 167), QPoint(217, 167)})
        QVERIFY2(frame.pixelColor(corner) == kBackground,
                 qPrintable(QStringLiteral("%1,%2: %3").arg(corner.x()).arg(corner.y())
                                .arg(frame.pixelColor(corner).name())));
    // The video reaches the box's edges between the corners.
    for (const QPoint& edge : {QPoint(120, 21), QPoint(21, 95), QPoint(218, 95)}) {
        const QColor pixel = frame.pixelColor(edge);
        QVERIFY2(pixel != kBackground && pixel != kFill, qPrintable(pixel.name()));
    }
}

void StreamGlTest::frameWorkWaitsForAFrameTakenAfterIt()
{
    // With a threaded render loop a frame is taken from the items (the GUI
    // thread waits), then rendered and swapped while the GUI thread goes on.
    // Work asked for "after the next frame" right after a rebuild request,
    // while such a frame is still being rendered, must wait for a frame that
    // holds the rebuild. The window repaints all the time (as with a
    // playing stream), and each frame takes a while to render.
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    auto* marker = new RebuildMarker(scene.window.contentItem());
    marker->setSize(QSizeF(10, 10));
    std::atomic<int> syncs{0};
    std::atomic<int> swaps{0};
    FrameQueue queue(FrameQueue::WithoutFrames::Wait);
    queue.setWindow(&scene.window);
    // Connected after the queue's own: the queue hears of each frame first.
    connect(&scene.window, &QQuickWindow::afterSynchronizing, this, [&] { ++syncs; }, Qt::DirectConnection);
    connect(&scene.window, &QQuickWindow::beforeRendering, this, [] { QThread::msleep(30); },
            Qt::DirectConnection);
    connect(&scene.window, &QQuickWindow::frameSwapped, this, [&] { ++swaps; }, Qt::DirectConnection);
    QTimer repaint;
    repaint.setInterval(1);
    connect(&repaint, &QTimer::timeout, &scene.window, [&] { scene.window.update(); });
    repaint.start();

    int late = 0;
    for (int round = 0; round < 20; ++round) {
        // Let a frame be taken; it is now rendering, or already done.
        // One pass of the event loop at a time, so the loop cannot go on to
        // the frame's notice.
        const int syncsBefore = syncs.load();
        QDeadlineTimer taken(kWait);
        while (syncs.load() == syncsBefore && !taken.hasExpired())
            QCoreApplication::processEvents();
        const int swapsBefore = swaps.load();
        QDeadlineTimer rendered(kWait);
        while (swaps.load() == swapsBefore && !rendered.hasExpired()) {
            // The GUI thread stays busy here, as it does with other work.
        }
        // The frame is swapped and its notice is on its way to the queue.
        const int rebuild = marker->requestRebuild();
        bool ran = false;
        queue.add([&] {
            ran = true;
            if (marker->rebuiltInFrame() < rebuild)
                ++late;
        });
        QVERIFY(QTest::qWaitFor([&] { return ran; }, kWait));
    }
    QCOMPARE(late, 0);
}

namespace {

bool openGlWorks()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.create();
    if (!context.makeCurrent(&surface))
        return false;
    // Mesa unloads its driver before the leak check runs, and what the driver
    // still pointed to then looks leaked; kept loaded (with its GLX vendor
    // library) to the end, its process-long allocations stay reachable.
    for (const char* library : {"libGLX_mesa.so.0", "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    auto server = std::make_unique<XServer>();
    if (server->start(QSize(640, 480))) {
        qputenv("DISPLAY", server->display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        g_noOpenGl = QStringLiteral("no X server (Xvfb) could be started");
        // Qt still needs a platform to run the (skipped) tests on.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The test environment asks for the software scene graph; this test is
    // about the OpenGL one.
    qunsetenv("QT_QUICK_BACKEND");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        if (g_noOpenGl.isEmpty() && !openGlWorks())
            g_noOpenGl = QStringLiteral("no OpenGL context can be made on this machine");
        StreamGlTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    // The X server outlives every window the tests made.
    server.reset();
    return status;
}

#include "stream_gl_test.moc"
