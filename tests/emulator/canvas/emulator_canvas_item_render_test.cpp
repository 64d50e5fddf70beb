// What the canvas's views look like on a real window when the canvas is
// scaled up: a 200 x 100 design in a 400 x 200 window (scale 2). Edges stay
// sharp at the window's pixels, an element's own text and pictures are not
// cut off at its box, and a translucent element is drawn with its children
// as one group. Every case runs again in a child process at a device pixel
// ratio of 2 (QT_SCALE_FACTOR=2), where one design pixel is four pixels.

#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/canvas/painted_surface.h"
#include "emulator/engine/screensaver_controller.h"
#include "emulator/scene/draw_bounds.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/json_test_util.h"
#include "support/test_util.h"

class EmulatorCanvasItemRenderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void edgesStaySharp_data();
    void edgesStaySharp();
    void textAndPicturesReachPastTheBox();
    void translucentElementIsOneGroup();
    void surfaceTilesLargeDrawings_data();
    void surfaceTilesLargeDrawings();
    void atDevicePixelRatioTwo();
};

#ifndef Q_MOC_RUN
namespace {

constexpr const char* kChildRun = "KRO_RENDER_TEST_CHILD";

// Page "one" (white), design 200 x 100:
// - "edge" at 20,20 60x30: red with a blue border half a design pixel wide;
// - "tall" at 120,-5950 40x6000: its bottom 50 pixels are on the page; red
//   with the same thin blue border (a drawing far above any texture cap);
// - "label" at 100,70 30x20: black text "HHHH" from 20 pixels right of its
//   left edge, so most of it lies right of the box;
// - "pic" at 40,70 20x20: a 10 x 10 green picture placed left of its box;
// - "parent" at 150,60 40x30, disabled, so drawn at opacity 0.2: red, with a
//   blue child at 10,5 20x20;
// - "spill" at 60,55 20x10, disabled, red, with a blue child at 15,0 20x10
//   that reaches 15 pixels past its right edge.
QByteArray project(const QString& folder)
{
    return R"J({"_project_path": ")J" + folder.toUtf8() + R"J(", "websocket_url": "ws://127.0.0.1:9",
      "screensaver_time": "600", "screensaver_link_id": "90", "global_width": 200, "global_height": 100,
      "pages": [{"id": "one", "name": "One", "background_color": "#FFFFFF", "elements": [
        {"id": "edge", "states": {"0": {"left": "20", "top": "20", "width": "60", "height": "30",
                                        "background-color": "#FF0000", "border-width": "0.5",
                                        "border-color": "#0000FF"}}},
        {"id": "tall", "states": {"0": {"left": "120", "top": "-5950", "width": "40", "height": "6000",
                                        "background-color": "#FF0000", "border-width": "0.5",
                                        "border-color": "#0000FF"}}},
        {"id": "label", "states": {"0": {"left": "100", "top": "70", "width": "30", "height": "20",
                                         "text": "HHHH", "text-color": "#000000", "font-size": "14",
                                         "text-position": "left top", "text-x": "20"}}},
        {"id": "pic", "states": {"0": {"left": "40", "top": "70", "width": "20", "height": "20",
                                       "image": "green.png", "image-size": "10px", "image-position": "left top",
                                       "image-x": "-15"}}},
        {"id": "parent", "attributes": {"Enable": "0"},
         "states": {"0": {"left": "150", "top": "60", "width": "40", "height": "30", "background-color": "#FF0000"}},
         "children": [{"id": "child", "states": {"0": {"left": "10", "top": "5", "width": "20", "height": "20",
                                                         "background-color": "#0000FF"}}}]},
        {"id": "spill", "attributes": {"Enable": "0"},
         "states": {"0": {"left": "60", "top": "55", "width": "20", "height": "10", "background-color": "#FF0000"}},
         "children": [{"id": "out", "states": {"0": {"left": "15", "top": "0", "width": "20", "height": "10",
                                                       "background-color": "#0000FF"}}}]}
      ]}]})J";
}

bool near(QColor actual, QColor expected, int tolerance = 12)
{
    return TestUtil::coloursNear(actual, expected, tolerance);
}

struct Fixture {
    QTemporaryDir folder;
    QQuickWindow window;
    EmulatorScreen* screen = nullptr;

    Fixture()
    {
        QImage green(10, 10, QImage::Format_RGB32);
        green.fill(QColor(0, 255, 0));
        green.save(folder.filePath("green.png"));
        screen = new EmulatorScreen(JsonTestUtil::parse(project(folder.path())), QStringLiteral("render-test"));
        screen->setParentItem(window.contentItem());
        window.resize(400, 200);
        window.show();
    }
    ~Fixture()
    {
        delete screen;
        QTest::qWait(250);
    }

    // The start page is shown and the window has its test size again (the
    // screen sizes it to the design size first).
    bool ready()
    {
        if (!QTest::qWaitFor([&] {
                auto* saver = screen->state().screensaver();
                return saver && saver->isWaiting() && screen->state().canvas()
                       && screen->state().canvas()->currentPageId == std::optional<std::string>("one");
            }))
            return false;
        window.resize(400, 200);
        return QTest::qWaitFor([&] { return std::abs(screen->canvasScale() - 2) < 1e-9; });
    }

    // The window's picture in physical pixels, and how many of them make
    // one design pixel.
    QImage grab() { return window.grabWindow(); }
    double pixelsPerDesignPixel(const QImage& frame) const { return frame.width() / 200.0; }
};

} // namespace

void EmulatorCanvasItemRenderTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The child run must really draw at the doubled ratio.
    if (qEnvironmentVariableIsSet(kChildRun))
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void EmulatorCanvasItemRenderTest::edgesStaySharp_data()
{
    QTest::addColumn<double>("designX");
    QTest::addColumn<double>("designY");
    QTest::newRow("a box's left border") << 20.0 << 35.0;
    QTest::newRow("the bottom of a box 6000 pixels tall") << 140.0 << 50.0;
}

// Across the left edge (or the bottom edge) of a red box with a blue border
// half a design pixel wide: only pure white, blue and red, with the border
// exactly half a design pixel of the window's pixels. Magnified from design
// resolution the border would be a blend of blue and red two pixels wide.
void EmulatorCanvasItemRenderTest::edgesStaySharp()
{
    QFETCH(double, designX);
    QFETCH(double, designY);
    Fixture f;
    QVERIFY(f.ready());
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-1"));
    const QImage frame = f.grab();
    const double unit = f.pixelsPerDesignPixel(frame);
    const bool vertical = designY > 45;
    int blue = 0;
    QString seen;
    for (int step = -int(3 * unit); step < int(3 * unit); ++step) {
        const QPoint at = vertical ? QPoint(int(designX * unit), int(designY * unit) + step)
                                   : QPoint(int(designX * unit) + step, int(designY * unit));
        const QColor colour = frame.pixelColor(at);
        seen += colour.name() + ' ';
        const bool pure = colour == QColor(Qt::white) || colour == QColor(Qt::blue) || colour == QColor(Qt::red);
        QVERIFY2(pure, qPrintable(seen));
        blue += colour == QColor(Qt::blue);
    }
    QCOMPARE(blue, int(std::lround(unit / 2)));
}

void EmulatorCanvasItemRenderTest::textAndPicturesReachPastTheBox()
{
    Fixture f;
    QVERIFY(f.ready());
    QImage frame;
    const auto inkRightOfBox = [&] {
        frame = f.grab();
        const double unit = f.pixelsPerDesignPixel(frame);
        int ink = 0;
        for (int y = int(70 * unit); y < int(90 * unit); ++y)
            for (int x = int(131 * unit); x < int(150 * unit); ++x)
                ink += frame.pixelColor(x, y).lightness() < 100;
        return ink;
    };
    // The text box starts 20 pixels in: the ink lies right of the box's
    // right edge (130).
    QTRY_VERIFY(inkRightOfBox() > 20);
    // The picture is placed at 25..35, left of its box (40..60).
    QTRY_VERIFY(near(f.grab().pixelColor(QPoint(int(30 * f.pixelsPerDesignPixel(frame)),
                                                int(75 * f.pixelsPerDesignPixel(frame)))),
                     QColor(0, 255, 0)));
}

void EmulatorCanvasItemRenderTest::translucentElementIsOneGroup()
{
    Fixture f;
    QVERIFY(f.ready());
    const QQuickWindow& window = f.window;
    if (window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software
        && window.effectiveDevicePixelRatio() != 1)
        QSKIP("Qt's software renderer draws item layers wrongly at a device pixel ratio other than 1; the "
              "canvas keeps each view's own opacity there");
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-4.0") && f.screen->canvas()->viewForKey("emu-one-5.0"));
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-4")->drawnAsGroup());
    // A group would be cut off at the element's box: the child that reaches
    // past it keeps its own opacity and is drawn whole.
    QVERIFY(!f.screen->canvas()->viewForKey("emu-one-5")->drawnAsGroup());
    const QImage frame = f.grab();
    const double unit = f.pixelsPerDesignPixel(frame);
    // The parent at 0.2: red over white.
    QVERIFY(near(frame.pixelColor(int(152 * unit), int(62 * unit)), QColor(255, 204, 204)));
    // The child covers the parent inside the group, so only blue at 0.2
    // over white shows there; the parent's red does not shine through.
    QVERIFY2(near(frame.pixelColor(int(170 * unit), int(75 * unit)), QColor(204, 204, 255)),
             qPrintable(frame.pixelColor(int(170 * unit), int(75 * unit)).name()));
    QVERIFY(near(frame.pixelColor(int(90 * unit), int(60 * unit)), QColor(204, 204, 255)));
}

void EmulatorCanvasItemRenderTest::surfaceTilesLargeDrawings_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("fullResolution");
    QTest::newRow("a button at scale 2") << QRectF(0, 0, 200, 60) << 2.0 << true;
    QTest::newRow("a long picture at scale 1") << QRectF(0, 0, 1080, 6000) << 1.0 << true;
    QTest::newRow("a long picture at scale 2") << QRectF(0, 0, 1080, 6000) << 2.0 << true;
    QTest::newRow("an absurd box") << QRectF(-1e6, -1e6, 2e6, 2e6) << 2.0 << false;
    QTest::newRow("an absurd strip") << QRectF(0, 0, 2e6, 2) << 1.0 << false;
}

// The tiles cover the area at the asked resolution, none larger than a
// small GPU holds; only absurd sizes are drawn coarser, with few tiles.
void EmulatorCanvasItemRenderTest::surfaceTilesLargeDrawings()
{
    QFETCH(QRectF, area);
    QFETCH(double, scale);
    QFETCH(bool, fullResolution);
    QQuickWindow window;
    int paints = 0;
    auto* surface = new PaintedSurface(window.contentItem(), [&paints](QPainter&) { ++paints; });
    surface->setArea(area, scale);
    QCOMPARE(surface->effectiveScale() == scale, fullResolution);
    QVERIFY(surface->tileCount() <= 16);
    QList<QQuickItem*> tiles = surface->childItems();
    tiles.prepend(surface);
    QCOMPARE(std::size_t(tiles.size()), surface->tileCount());
    double covered = 0;
    for (QQuickItem* tile : tiles) {
        auto* painted = static_cast<QQuickPaintedItem*>(tile);
        QVERIFY(painted->textureSize().width() <= PaintedSurface::kTileSide);
        QVERIFY(painted->textureSize().height() <= PaintedSurface::kTileSide);
        covered += tile->width() * tile->height();
    }
    QCOMPARE(covered, surface->area().width() * surface->area().height());
    QVERIFY(surface->area().contains(DrawBounds::boundedItemRect(area)));
    window.resize(200, 200);
    window.show();
    QTRY_VERIFY(paints > 0);
    delete surface;
}

// The same cases at a device pixel ratio of 2, in a child process (the ratio
// is fixed when the application starts).
void EmulatorCanvasItemRenderTest::atDevicePixelRatioTwo()
{
    if (qEnvironmentVariableIsSet(kChildRun))
        QSKIP("this is the child run");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildRun, "1");
    environment.insert("QT_SCALE_FACTOR", "2");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"edgesStaySharp", "textAndPicturesReachPastTheBox", "translucentElementIsOneGroup"});
    QVERIFY(child.waitForFinished(240000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The child really drew at the doubled ratio.
    QVERIFY2(output.contains("PASS   : EmulatorCanvasItemRenderTest::edgesStaySharp"), output.constData());
}

#endif

QTEST_MAIN(EmulatorCanvasItemRenderTest)
#include "emulator_canvas_item_render_test.moc"
