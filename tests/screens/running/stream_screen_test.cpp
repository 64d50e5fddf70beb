// A stream element on the running screen: the canvas gives each stream
// element a player view that survives rebuilds, shows the camera's frames,
// and lets the player go when the element leaves.

#include <cmath>

#include <QImage>
#include <QProcess>
#include <QQuickWindow>
#include <QTest>

#include "common/doc_values.h"
#include "emulator/canvas/emulator_canvas_item.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/json_test_util.h"
#include "support/rtsp_camera.h"

class StreamScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cameraPlaysInTheElementAndStopsWhenThePageGoes();
};

#ifndef Q_MOC_RUN
#include "emulator/canvas/stream_widget.h"

namespace {

constexpr int kWait = 20000;

using Camera = RtspCamera;

// Page "cam" (blue): the stream element at 100,100 of 640 x 480, and a
// button that shows page "other" (grey).
QByteArray project(const QString& url)
{
    return R"J({"websocket_url": "ws://127.0.0.1:9", "global_width": "1920", "global_height": "1200",
      "pages": [
        {"id": "cam", "name": "Cam", "background_color": "#0000FF", "elements": [
          {"id": "door", "type": "stream",
           "states": {"0": {"left": "100", "top": "100", "width": "640", "height": "480",
                            "background-color": "#00FF00", "stream-url": ")J"
           + url.toUtf8() + R"J("}}},
          {"id": "away", "type": "button",
           "states": {"0": {"left": "1000", "top": "100", "width": "200", "height": "100", "background-color": "#FF0000"}},
           "action0": [{"type": "PROPERTY", "property": "SHOW", "value": "other"}]}
        ]},
        {"id": "other", "name": "Other", "background_color": "#808080", "elements": []}
      ]})J";
}

} // namespace

void StreamScreenTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void StreamScreenTest::cameraPlaysInTheElementAndStopsWhenThePageGoes()
{
    Camera camera;
    QVERIFY(camera.start());
    QQuickWindow window;
    window.resize(1920, 1200);
    auto* screen = new EmulatorScreen(JsonTestUtil::parse(project(camera.url)), QStringLiteral("test"));
    screen->setParentItem(window.contentItem());
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(screen->canvas() && screen->canvas()->viewForKey("emu-cam-0"), kWait);
    window.resize(1920, 1200);
    QTRY_VERIFY(std::abs(screen->canvasScale() - 1.0) < 1e-9);

    EmulatorElementView* view = screen->canvas()->viewForKey("emu-cam-0");
    QVERIFY(view && view->streamView());
    EmulatorStreamView* stream = view->streamView();
    QTRY_VERIFY_WITH_TIMEOUT(stream->framesShown() > 10, kWait);
    // The camera's colour bars are drawn in the element's box, not its
    // green fill.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage frame = window.grabWindow();
            int coloured = 0;
            for (int x = 120; x < 720; x += 20) {
                const QColor pixel = frame.pixelColor(x, 340);
                if (pixel != QColor(0, 255, 0) && pixel != QColor(0, 0, 255))
                    ++coloured;
            }
            return coloured > 20;
        }(),
        kWait);

    // Rebuilds keep the player.
    const int generation = stream->generation();
    for (int i = 0; i < 5; ++i) {
        screen->canvas()->rebuildNow();
        QTest::qWait(20);
    }
    QCOMPARE(screen->canvas()->viewForKey("emu-cam-0")->streamView(), stream);
    QCOMPARE(stream->generation(), generation);

    // Leaving the page removes the view and hands its player to the
    // disposal chain.
    const int requested = EmulatorStreamView::disposalsRequested();
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(1100, 150));
    QTRY_VERIFY_WITH_TIMEOUT(screen->state().canvas()->currentPageId == std::optional<std::string>("other"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->canvas()->viewForKey("emu-cam-0"), kWait);
    QVERIFY(EmulatorStreamView::disposalsRequested() > requested);
    QTRY_VERIFY_WITH_TIMEOUT(EmulatorStreamView::disposalsDone() == EmulatorStreamView::disposalsRequested(), kWait);

    delete screen;
    // The controller link finishes closing on the event loop.
    QTest::qWait(250);
}

QTEST_MAIN(StreamScreenTest)
#include "stream_screen_test.moc"
#endif
