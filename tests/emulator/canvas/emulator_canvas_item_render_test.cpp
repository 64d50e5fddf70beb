// What the canvas's views look like on a real window when the canvas is
// scaled up: a 200 x 100 design in a 400 x 200 window (scale 2). Edges stay
// sharp at the window's pixels, an element's own text and pictures are not
// cut off at its box, and a translucent element is drawn with its children
// as one group over all it draws. A second page, 700 x 350 in a 1200 x 600
// window, is drawn at the fractional scale 12/7 (1.714...), where edges that
// fall on whole device pixels must stay sharp. Every case runs again in
// child processes: at a device pixel ratio of 2 (QT_SCALE_FACTOR=2), where
// one design pixel is four pixels, and on the OpenGL renderer (on a private
// Xvfb) at ratios 1 and 2.

#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/canvas/group_layer.h"
#include "emulator/canvas/painted_surface.h"
#include "emulator/engine/screensaver_controller.h"
#include "emulator/scene/draw_bounds.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/child_run.h"
#include "support/json_test_util.h"
#include "support/test_util.h"
#include "support/x_server.h"

class EmulatorCanvasItemRenderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void edgesStaySharp_data();
    void edgesStaySharp();
    void textAndPicturesReachPastTheBox();
    void translucentElementIsOneGroup();
    void translucentGroupCoversWhatItDraws_data();
    void translucentGroupCoversWhatItDraws();
    void translucentTextPastTheBoxIsInTheGroup();
    void edgesStayOnDevicePixels_data();
    void edgesStayOnDevicePixels();
    void surfaceTilesLargeDrawings_data();
    void surfaceTilesLargeDrawings();
    void groupTextureStaysBounded();
    void atDevicePixelRatioTwo();
    void onOpenGl_data();
    void onOpenGl();
};

#ifndef Q_MOC_RUN
namespace {

// Set in a child run to the device pixel ratio it must draw at.
constexpr const char* kChildRun = "KRO_RENDER_TEST_CHILD";
// Set in a child run that draws on the OpenGL renderer.
constexpr const char* kOpenGlRun = "KRO_RENDER_TEST_OPENGL";

// The cases every child run repeats.
const QStringList kChildCases{"edgesStaySharp",
                              "textAndPicturesReachPastTheBox",
                              "translucentElementIsOneGroup",
                              "translucentGroupCoversWhatItDraws",
                              "translucentTextPastTheBoxIsInTheGroup",
                              "edgesStayOnDevicePixels"};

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
//   that reaches 15 pixels past its right edge;
// - "half" at 5,3 30x12, red at opacity 0.5, with a blue child at 20,3 20x6
//   that reaches 10 pixels past its right edge;
// - "words" at 60,3 20x12 at opacity 0.5, with a small green child, and
//   black text "HH" whose text box starts 22 pixels right of its left edge,
//   wholly past the box.
// The project of page "fine" (white), design 700 x 350, shown at 12/7 in
// 1200 x 600, where
// a design coordinate that is a multiple of 7 is a whole device pixel:
// - "box" at 168,35 70x70, red (its left edge at device pixel 288);
// - "framed" at 350,35 70x70, red with a blue border one design pixel wide;
// - "veil" at 525,35 70x70, red at opacity 0.5, with a blue child at 35,35
//   70x70 that reaches past its corner;
// - "nest" at 35,175 70x70, red at opacity 0.5, with a blue child at 35,35
//   70x70 at opacity 0.5 (a group in the group) that holds a small green
//   child; the blue reaches to 140,280, past its parent's box.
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
                                                       "background-color": "#0000FF"}}}]},
        {"id": "half", "states": {"0": {"left": "5", "top": "3", "width": "30", "height": "12",
                                        "background-color": "#FF0000", "opacity": "0.5"}},
         "children": [{"id": "past", "states": {"0": {"left": "20", "top": "3", "width": "20", "height": "6",
                                                        "background-color": "#0000FF"}}}]},
        {"id": "words", "states": {"0": {"left": "60", "top": "3", "width": "20", "height": "12", "opacity": "0.5",
                                         "text": "HH", "text-color": "#000000", "font-size": "10",
                                         "text-position": "left top", "text-x": "22"}},
         "children": [{"id": "dot", "states": {"0": {"left": "2", "top": "2", "width": "3", "height": "3",
                                                       "background-color": "#00FF00"}}}]}
      ]}]})J";
}

QByteArray fineProject(const QString& folder)
{
    return R"J({"_project_path": ")J" + folder.toUtf8() + R"J(", "websocket_url": "ws://127.0.0.1:9",
      "screensaver_time": "600", "screensaver_link_id": "90", "global_width": 700, "global_height": 350,
      "pages": [{"id": "fine", "name": "Fine", "background_color": "#FFFFFF", "elements": [
        {"id": "box", "states": {"0": {"left": "168", "top": "35", "width": "70", "height": "70",
                                       "background-color": "#FF0000"}}},
        {"id": "framed", "states": {"0": {"left": "350", "top": "35", "width": "70", "height": "70",
                                          "background-color": "#FF0000", "border-width": "1",
                                          "border-color": "#0000FF"}}},
        {"id": "veil", "states": {"0": {"left": "525", "top": "35", "width": "70", "height": "70",
                                        "background-color": "#FF0000", "opacity": "0.5"}},
         "children": [{"id": "over", "states": {"0": {"left": "35", "top": "35", "width": "70", "height": "70",
                                                        "background-color": "#0000FF"}}}]},
        {"id": "nest", "states": {"0": {"left": "35", "top": "175", "width": "70", "height": "70",
                                        "background-color": "#FF0000", "opacity": "0.5"}},
         "children": [{"id": "inner", "states": {"0": {"left": "35", "top": "35", "width": "70", "height": "70",
                                                         "background-color": "#0000FF", "opacity": "0.5"}},
                       "children": [{"id": "core", "states": {"0": {"left": "0", "top": "0", "width": "35",
                                                                      "height": "35", "background-color": "#00FF00"}}}]}]}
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
    QSize windowSize;
    QSizeF designSize;
    std::string page;

    // The page "one" project in 400 x 200 (scale 2), or the page "fine"
    // project in 1200 x 600 (scale 12/7).
    explicit Fixture(bool fine = false)
        : windowSize(fine ? QSize(1200, 600) : QSize(400, 200)),
          designSize(fine ? QSizeF(700, 350) : QSizeF(200, 100)),
          page(fine ? "fine" : "one")
    {
        QImage green(10, 10, QImage::Format_RGB32);
        green.fill(QColor(0, 255, 0));
        green.save(folder.filePath("green.png"));
        const QByteArray text = fine ? fineProject(folder.path()) : project(folder.path());
        screen = new EmulatorScreen(JsonTestUtil::parse(text), QStringLiteral("render-test"));
        screen->setParentItem(window.contentItem());
        window.resize(windowSize);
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
                       && screen->state().canvas()->currentPageId == std::optional<std::string>(page);
            }))
            return false;
        window.resize(windowSize);
        const double scale = windowSize.width() / designSize.width();
        return QTest::qWaitFor([&] { return std::abs(screen->canvasScale() - scale) < 1e-9; });
    }

    // The window's picture in physical pixels, and how many of them make
    // one design pixel.
    QImage grab() { return window.grabWindow(); }
    double pixelsPerDesignPixel(const QImage& frame) const { return frame.width() / designSize.width(); }
    // The physical pixel a design point lies in.
    QPoint pixelAt(const QImage& frame, QPointF design) const
    {
        const double unit = pixelsPerDesignPixel(frame);
        return QPoint(int(std::floor(design.x() * unit + 1e-6)), int(std::floor(design.y() * unit + 1e-6)));
    }
};

// `colour` composited at `opacity` over `below`.
QColor over(QColor colour, double opacity, QColor below)
{
    const auto mix = [opacity](int top, int bottom) { return int(std::lround(top * opacity + bottom * (1 - opacity))); };
    return QColor(mix(colour.red(), below.red()), mix(colour.green(), below.green()), mix(colour.blue(), below.blue()));
}

} // namespace

void EmulatorCanvasItemRenderTest::initTestCase()
{
    // A child run must really draw at its ratio, on its renderer.
    if (qEnvironmentVariableIsSet(kChildRun))
        QCOMPARE(qApp->devicePixelRatio(), qEnvironmentVariable(kChildRun).toDouble());
    QVERIFY(ChildRun::useRenderer(qEnvironmentVariableIsSet(kOpenGlRun)));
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
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-4.0") && f.screen->canvas()->viewForKey("emu-one-5.0"));
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-4")->drawnAsGroup());
    // The child reaching past the box is in the group too.
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-5")->drawnAsGroup());
    const QImage frame = f.grab();
    const double unit = f.pixelsPerDesignPixel(frame);
    // The parent at 0.2: red over white.
    QVERIFY(near(frame.pixelColor(int(152 * unit), int(62 * unit)), QColor(255, 204, 204)));
    // The child covers the parent inside the group, so only blue at 0.2
    // over white shows there; the parent's red does not shine through.
    QVERIFY2(near(frame.pixelColor(int(170 * unit), int(75 * unit)), QColor(204, 204, 255)),
             qPrintable(frame.pixelColor(int(170 * unit), int(75 * unit)).name()));
    QVERIFY2(near(frame.pixelColor(int(77 * unit), int(60 * unit)), QColor(204, 204, 255)),
             qPrintable(frame.pixelColor(int(77 * unit), int(60 * unit)).name()));
    QVERIFY(near(frame.pixelColor(int(90 * unit), int(60 * unit)), QColor(204, 204, 255)));
}

void EmulatorCanvasItemRenderTest::translucentGroupCoversWhatItDraws_data()
{
    QTest::addColumn<QPointF>("design");
    QTest::addColumn<QColor>("expected");
    const QColor white(Qt::white);
    // "half": red at 0.5, its blue child from 25,6 to 45,12.
    QTest::newRow("the parent alone") << QPointF(10, 8) << over(Qt::red, 0.5, white);
    QTest::newRow("above the child") << QPointF(30, 4) << over(Qt::red, 0.5, white);
    QTest::newRow("the child over the parent") << QPointF(30, 9) << over(Qt::blue, 0.5, white);
    QTest::newRow("the child past the parent's box") << QPointF(40, 9) << over(Qt::blue, 0.5, white);
    QTest::newRow("beside the group") << QPointF(42, 4) << white;
}

// The group is composited at its opacity over the page: where the child
// covers the parent only the child shows, inside the parent's box and past
// it alike (each view at its own opacity would blend red under the blue).
void EmulatorCanvasItemRenderTest::translucentGroupCoversWhatItDraws()
{
    QFETCH(QPointF, design);
    QFETCH(QColor, expected);
    Fixture f;
    QVERIFY(f.ready());
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-6.0"));
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-6")->drawnAsGroup());
    QColor seen;
    QTRY_VERIFY2(near(seen = f.grab().pixelColor(f.pixelAt(f.grab(), design)), expected),
                 qPrintable(seen.name() + " for " + expected.name()));
}

// A translucent element with a child whose text lies wholly past its box:
// the group reaches over the text, which is drawn once, at the element's
// opacity (black at 0.5 over white is mid grey at its darkest).
void EmulatorCanvasItemRenderTest::translucentTextPastTheBoxIsInTheGroup()
{
    Fixture f;
    QVERIFY(f.ready());
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-7.0"));
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-one-7")->drawnAsGroup());
    int darkest = 255;
    int ink = 0;
    const auto look = [&] {
        const QImage frame = f.grab();
        const QPoint from = f.pixelAt(frame, QPointF(80, 3));
        const QPoint to = f.pixelAt(frame, QPointF(115, 15));
        darkest = 255;
        ink = 0;
        for (int y = from.y(); y < to.y(); ++y)
            for (int x = from.x(); x < to.x(); ++x) {
                const int grey = frame.pixelColor(x, y).red();
                darkest = std::min(darkest, grey);
                ink += grey < 200;
            }
        return ink > 10;
    };
    QTRY_VERIFY(look());
    QVERIFY2(std::abs(darkest - 128) <= 12, qPrintable(QString::number(darkest)));
}

void EmulatorCanvasItemRenderTest::edgesStayOnDevicePixels_data()
{
    // The edge's design point, and from which side it is read: from the
    // left (or the top, `vertical`), or from the right (or the bottom).
    QTest::addColumn<QPointF>("design");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<QColor>("inside");
    // Only the inside colour's mixes with others of the drawing (not with
    // the page) lie past the edge: a box or a border of whole pixels.
    QTest::addColumn<bool>("solid");
    const QColor red(Qt::red);
    const QColor blue(Qt::blue);
    const QColor white(Qt::white);
    QTest::newRow("a box's left edge") << QPointF(168, 70) << false << false << red << true;
    QTest::newRow("a box's top edge") << QPointF(200, 35) << true << false << red << true;
    QTest::newRow("a border's left edge") << QPointF(350, 70) << false << false << blue << true;
    QTest::newRow("a border's top edge") << QPointF(385, 35) << true << false << blue << true;
    QTest::newRow("a translucent group's left edge")
        << QPointF(525, 50) << false << false << over(red, 0.5, white) << false;
    QTest::newRow("a translucent group's child's right edge")
        << QPointF(630, 90) << false << true << over(blue, 0.5, white) << false;
    QTest::newRow("a group in a group, its bottom edge")
        << QPointF(120, 280) << true << true << over(blue, 0.25, white) << false;
}

// At 12/7 a design coordinate that is a multiple of 7 falls on a whole
// device pixel: the pixel before the edge is the page's white, the pixel at
// it is the inside colour, whole. A one-pixel border covers 1.714 device
// pixels, so the pixel after its first one may mix blue and red (there the
// geometry ends mid-pixel), never white. Laid out on the design-unit grid
// every such edge was spread over two pixels.
void EmulatorCanvasItemRenderTest::edgesStayOnDevicePixels()
{
    QFETCH(QPointF, design);
    QFETCH(bool, vertical);
    QFETCH(bool, fromEnd);
    QFETCH(QColor, inside);
    QFETCH(bool, solid);
    Fixture f(true);
    QVERIFY(f.ready());
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-fine-2.0") && f.screen->canvas()->viewForKey("emu-fine-3.0.0"));
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-fine-2")->drawnAsGroup());
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-fine-3")->drawnAsGroup());
    QTRY_VERIFY(f.screen->canvas()->viewForKey("emu-fine-3.0")->drawnAsGroup());
    QImage frame = f.grab();
    const double unit = f.pixelsPerDesignPixel(frame);
    QVERIFY(std::abs(unit * 7 - 12 * f.window.effectiveDevicePixelRatio()) < 1e-9);
    const QPoint edge = f.pixelAt(frame, design);
    const auto at = [&](int step) {
        const int along = fromEnd ? -step - 1 : step;
        return frame.pixelColor(vertical ? QPoint(edge.x(), edge.y() + along) : QPoint(edge.x() + along, edge.y()));
    };
    QString seen;
    for (int step = -3; step < 3; ++step)
        seen += at(step).name() + ' ';
    for (int step = -3; step < 0; ++step)
        QVERIFY2(near(at(step), Qt::white, 2), qPrintable(seen));
    QVERIFY2(near(at(0), inside, 3), qPrintable(seen));
    if (solid)
        for (int step = 1; step < 3; ++step)
            QVERIFY2(at(step).green() <= 2, qPrintable(seen));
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
    QCOMPARE(std::size_t(surface->childItems().size()), surface->tileCount());
    double covered = 0;
    for (std::size_t tile = 0; tile < surface->tileCount(); ++tile) {
        QVERIFY(surface->tileTextureSize(tile).width() <= PaintedSurface::kTileSide);
        QVERIFY(surface->tileTextureSize(tile).height() <= PaintedSurface::kTileSide);
        QVERIFY(surface->area().contains(surface->tileArea(tile)));
        covered += surface->tileArea(tile).width() * surface->tileArea(tile).height();
    }
    QVERIFY(std::abs(covered - surface->area().width() * surface->area().height())
            <= 1e-9 * surface->area().width() * surface->area().height());
    QVERIFY(surface->area().contains(DrawBounds::boundedItemRect(area)));
    window.resize(200, 200);
    window.show();
    QTRY_VERIFY(paints > 0);
    delete surface;
}

// A group around a drawing a million design pixels across (hostile
// geometry) covers all of it in a texture no side of which exceeds 4096.
void EmulatorCanvasItemRenderTest::groupTextureStaysBounded()
{
    QQuickWindow window;
    window.resize(200, 200);
    auto* host = new QQuickItem(window.contentItem());
    host->setTransformOrigin(QQuickItem::TopLeft);
    host->setScale(2);
    auto* view = new QQuickItem(host);
    view->setSize(QSizeF(20, 20));
    auto* surface = new PaintedSurface(view, [](QPainter&) {});
    surface->setArea(QRectF(-1e6, 0, 2e6, 10), 2);
    window.show();
    QTRY_VERIFY(window.isExposed());
    GroupLayer group(host);
    view->setParentItem(&group);
    QVERIFY(group.layOut(*view, QPointF(0, 0), GroupLayer::drawnArea(*view), 0.5));
    QVERIFY(group.layerEnabled());
    QVERIFY(group.width() * 2 >= 4e6 && group.height() >= 20);
    const QObject* layer = qvariant_cast<QObject*>(group.property("layer"));
    const QSize texture = layer->property("textureSize").toSize();
    QVERIFY2(texture.width() <= 4096 && texture.height() <= 4096 && !texture.isEmpty(),
             qPrintable(QStringLiteral("%1 x %2").arg(texture.width()).arg(texture.height())));
    view->setParentItem(nullptr);
    delete view;
}

namespace {

// Runs the child cases in a child process with `environment` added; its
// output when it failed.
QByteArray failedChildRun(QProcessEnvironment environment, const QString& ratio)
{
    environment.insert(kChildRun, ratio);
    environment.insert("QT_SCALE_FACTOR", ratio);
    return ChildRun::failures(environment, kChildCases, "PASS   : EmulatorCanvasItemRenderTest::edgesStaySharp");
}

} // namespace

// The same cases at a device pixel ratio of 2, in a child process (the ratio
// is fixed when the application starts).
void EmulatorCanvasItemRenderTest::atDevicePixelRatioTwo()
{
    if (qEnvironmentVariableIsSet(kChildRun))
        QSKIP("this is a child run");
    const QByteArray failure = failedChildRun(QProcessEnvironment::systemEnvironment(), "2");
    QVERIFY2(failure.isEmpty(), failure.constData());
}

void EmulatorCanvasItemRenderTest::onOpenGl_data()
{
    QTest::addColumn<QString>("ratio");
    QTest::newRow("device pixel ratio 1") << QStringLiteral("1");
    QTest::newRow("device pixel ratio 2") << QStringLiteral("2");
}

// The same cases on the OpenGL renderer (Mesa's, on an X server of the
// test's own), which must draw the same picture.
void EmulatorCanvasItemRenderTest::onOpenGl()
{
    QFETCH(QString, ratio);
    if (qEnvironmentVariableIsSet(kChildRun))
        QSKIP("this is a child run");
    XServer server;
    QVERIFY2(server.start(QSize(2600, 1400)), server.errors().constData());
    QProcessEnvironment environment = server.clientEnvironment();
    // The test environment asks for the software renderer.
    environment.remove("QT_QUICK_BACKEND");
    environment.insert(kOpenGlRun, "1");
    const QByteArray failure = failedChildRun(environment, ratio);
    QVERIFY2(failure.isEmpty(), failure.constData());
}

#endif

QTEST_MAIN(EmulatorCanvasItemRenderTest)
#include "emulator_canvas_item_render_test.moc"
