// An element that only shows a picture is drawn by the scene graph from the
// decoded picture itself, and must look exactly as the painted path drew
// it: each case is shown twice on a real window, once as it is (texture)
// and once with a text of one blank added (which draws no ink but takes the
// element to the painted path), and the two window grabs are compared pixel
// by pixel. The same at a device pixel ratio of 2 and on the OpenGL renderer
// (on a private Xvfb), in child processes. Page backgrounds of one colour are a rectangle of the scene graph.

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/canvas/painted_surface.h"
#include "emulator/canvas/picture_texture.h"
#include "emulator/canvas/scrolling_element.h"
#include "emulator/engine/screensaver_controller.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/child_run.h"
#include "support/json_test_util.h"
#include "support/x_server.h"

class PictureTextureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void looksAsPainted_data();
    void looksAsPainted();
    void textOverAPictureIsPainted_data();
    void textOverAPictureIsPainted();
    void flatBackgroundIsARectangle();
    void hiddenAndFarViewsKeepNoDrawing();
    void atDevicePixelRatioTwo();
    void onOpenGl();
};

#ifndef Q_MOC_RUN
namespace {

constexpr const char* kOpenGlRun = "KRO_PICTURE_TEST_OPENGL";
// Set in the child run at a device pixel ratio of 2.
constexpr const char* kRatioRun = "KRO_PICTURE_TEST_RATIO";

// A picture with smooth gradients and sharp 4-pixel blocks, so that any
// difference in placement or sampling shows.
QImage pattern(QSize size, bool alpha)
{
    QImage picture(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int red = x * 255 / std::max(1, size.width() - 1);
            const int green = y * 255 / std::max(1, size.height() - 1);
            const int blue = ((x / 4 + y / 4) % 2) ? 255 : 0;
            const int opacity = alpha ? (x < size.width() / 2 ? 255 : 96) : 255;
            picture.setPixelColor(x, y, QColor(red, green, blue, opacity));
        }
    return picture;
}

// Design 200 x 100 shown in 400 x 200 (scale 2), or 700 x 350 in 1200 x 600
// (12/7 = 1.714...). The element "pic" with the style fields `fields` on a
// white page; `scrolled`: inside a vertical viewport at 20,10 160x70 (in
// design pixels of the 200 x 100 design, times 3.5 for the larger one)
// showing a page 600 high, scrolled down by 13 design pixels, so the
// element is cut at the viewport's top edge.
QByteArray project(const QString& folder, bool fine, bool scrolled, const QByteArray& fields)
{
    const QByteArray design = fine ? R"("global_width": 700, "global_height": 350)"
                                   : R"("global_width": 200, "global_height": 100)";
    const QByteArray picture = R"({"id": "pic", "states": {"0": {)" + fields + "}}}";
    const double unit = fine ? 3.5 : 1;
    const auto n = [unit](double value) { return QByteArray::number(value * unit); };
    const QByteArray pages = scrolled
        ? R"({"id": "main", "name": "Main", "background_color": "#FFFFFF", "elements": [
             {"id": "box", "type": "scrolling",
              "attributes": {"SubPage Show": "list", "Type Scrolling": "Vertical", "Scrollbar Visible": "0"},
              "states": {"0": {"left": ")" + n(20) + R"(", "top": ")" + n(10) + R"(", "width": ")" + n(160)
              + R"(", "height": ")" + n(70) + R"("}}}]},
           {"id": "list", "name": "List", "width": )" + n(160) + R"(, "height": )" + n(600)
              + R"(, "background_color": "#FFFFFF", "elements": [)" + picture + "]}"
        : R"({"id": "main", "name": "Main", "background_color": "#FFFFFF", "elements": [)" + picture + "]}";
    return R"({"_project_path": ")" + folder.toUtf8() + R"(", "websocket_url": "ws://127.0.0.1:9",
      "screensaver_time": "600", "screensaver_link_id": "90", )" + design + R"(, "pages": [)" + pages + "]}";
}

struct Shown {
    QTemporaryDir folder;
    QQuickWindow window;
    EmulatorScreen* screen = nullptr;
    QSize windowSize;
    double scale = 1;

    Shown(const QImage& picture, bool fine, bool scrolled, const QByteArray& fields)
    {
        picture.save(folder.filePath("picture.png"));
        screen = new EmulatorScreen(JsonTestUtil::parse(project(folder.path(), fine, scrolled, fields)),
                                    QStringLiteral("picture-test"));
        screen->setParentItem(window.contentItem());
        windowSize = fine ? QSize(1200, 600) : QSize(400, 200);
        scale = fine ? 12.0 / 7 : 2;
        window.resize(windowSize);
        window.show();
    }
    ~Shown() { delete screen; }

    // The page is shown at its scale with the picture loaded, scrolled as
    // the case asks.
    bool ready(bool scrolled, double scrollBy)
    {
        if (!QTest::qWaitFor([&] {
                auto* saver = screen->state().screensaver();
                return saver && saver->isWaiting() && screen->state().canvas()
                       && screen->state().canvas()->currentPageId == std::optional<std::string>("main");
            }))
            return false;
        if (!atSize())
            return false;
        const std::string key = scrolled ? "emu-list-0.scroll-0" : "emu-main-0";
        if (!QTest::qWaitFor([&] {
                const EmulatorElementView* view = screen->canvas()->viewForKey(key);
                return view && (view->imagePicture() || view->iconPicture());
            }))
            return false;
        if (scrolled) {
            ScrollingViewport* viewport = screen->canvas()->viewForKey("emu-main-0")->viewport();
            if (!viewport)
                return false;
            viewport->setOffset(QPointF(0, scrollBy));
        }
        return true;
    }
    // The screen sizes the window to the design size after its first
    // frames, once or twice: the test's size is set again until it holds.
    bool atSize()
    {
        return QTest::qWaitFor([&] {
            if (window.size() != windowSize)
                window.resize(windowSize);
            return window.size() == windowSize && std::abs(screen->canvasScale() - scale) < 1e-9;
        });
    }
    EmulatorElementView* view(bool scrolled) const
    {
        return screen->canvas()->viewForKey(scrolled ? "emu-list-0.scroll-0" : "emu-main-0");
    }
};

// How two window grabs differ: inside the picture's placement (and
// outside it), and on its edges where these fall inside a device pixel.
struct Difference {
    int largestInside = 0;
    int edgePixels = 0;
    QPoint firstInside{-1, -1};
};

// `placed` is the picture's placement in device pixels of the window.
Difference compare(const QImage& one, const QImage& other, const QRectF& placed)
{
    Difference difference;
    constexpr double kOnBoundary = 1e-6;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QColor a = one.pixelColor(x, y);
            const QColor b = other.pixelColor(x, y);
            const int channel = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                          std::abs(a.blue() - b.blue())});
            if (channel == 0)
                continue;
            const QRectF pixel(x, y, 1, 1);
            const bool edge = pixel.intersects(placed.adjusted(kOnBoundary, kOnBoundary, -kOnBoundary, -kOnBoundary))
                              && !placed.adjusted(-kOnBoundary, -kOnBoundary, kOnBoundary, kOnBoundary).contains(pixel);
            if (edge) {
                ++difference.edgePixels;
                continue;
            }
            if (channel > difference.largestInside) {
                difference.largestInside = channel;
                difference.firstInside = QPoint(x, y);
            }
        }
    return difference;
}

// The picture's placement on the window, in device pixels.
QRectF placedOnWindow(const EmulatorElementView& view)
{
    for (QQuickItem* child : view.childItems())
        if (auto* texture = qobject_cast<PictureTexture*>(child)) {
            const QRectF logical = texture->mapRectToScene(texture->boundingRect());
            const double ratio = texture->window()->effectiveDevicePixelRatio();
            return QRectF(logical.topLeft() * ratio, logical.size() * ratio);
        }
    return {};
}

} // namespace

void PictureTextureTest::initTestCase()
{
    QVERIFY(ChildRun::useRenderer(qEnvironmentVariableIsSet(kOpenGlRun)));
}

void PictureTextureTest::looksAsPainted_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("fine");
    QTest::addColumn<bool>("scrolled");
    const QByteArray box = R"("left": "30", "top": "20", "width": "60", "height": "40", "image": "picture.png")";
    const QByteArray fineBox =
        R"("left": "105", "top": "70", "width": "210", "height": "140", "image": "picture.png")";
    QTest::newRow("stretched, scale 2") << box << QSize(40, 30) << false << false << false;
    QTest::newRow("stretched, scale 1.714") << fineBox << QSize(40, 30) << false << true << false;
    QTest::newRow("proportional, scale 1.714")
        << fineBox + R"(, "image-size": "proportional")" << QSize(40, 30) << false << true << false;
    QTest::newRow("natural size, off centre, scale 1.714")
        << fineBox + R"(, "image-size": "natural", "image-position": "right bottom", "image-x": "3.5")"
        << QSize(37, 23) << false << true << false;
    QTest::newRow("custom size past the box, scale 2")
        << box + R"(, "image-size": "custom px", "image-custom-w": "90", "image-custom-h": "25",
                    "image-position": "left top", "image-x": "-12")"
        << QSize(40, 30) << false << false << false;
    QTest::newRow("a picture larger than the element, scale 2")
        << box + R"(, "image-size": "natural")" << QSize(300, 200) << false << false << false;
    QTest::newRow("translucent picture, scale 1.714") << fineBox << QSize(40, 30) << true << true << false;
    QTest::newRow("at opacity 0.5, scale 2") << box + R"(, "opacity": "0.5")" << QSize(40, 30) << false << false
                                             << false;
    QTest::newRow("an icon picture, scale 1.714")
        << QByteArray(R"("left": "105", "top": "70", "width": "210", "height": "140", "icon": "picture.png",
                         "icon-size": "proportional")")
        << QSize(40, 30) << false << true << false;
    QTest::newRow("cut by a scrolling viewport, scale 2")
        << QByteArray(R"("left": "10", "top": "0", "width": "120", "height": "50", "image": "picture.png")")
        << QSize(40, 30) << false << false << true;
    QTest::newRow("cut by a scrolling viewport, scale 1.714")
        << QByteArray(R"("left": "35", "top": "0", "width": "420", "height": "175", "image": "picture.png")")
        << QSize(40, 30) << false << true << true;
}

// Old and new side by side: the texture path's window is the painted
// path's, pixel for pixel.
void PictureTextureTest::looksAsPainted()
{
    QFETCH(QByteArray, fields);
    QFETCH(QSize, pictureSize);
    QFETCH(bool, alpha);
    QFETCH(bool, fine);
    QFETCH(bool, scrolled);
    const QImage picture = pattern(pictureSize, alpha);
    const double scrollBy = fine ? 13 * 3.5 : 13;

    Shown texture(picture, fine, scrolled, fields);
    QVERIFY(texture.ready(scrolled, scrollBy));
    EmulatorElementView* textured = texture.view(scrolled);
    QTRY_COMPARE(textured->pictureTextureCount(), 1);
    QVERIFY(!textured->surface());

    Shown painted(picture, fine, scrolled, fields + R"(, "text": " ")");
    QVERIFY(painted.ready(scrolled, scrollBy));
    QTRY_VERIFY(painted.view(scrolled)->surface());
    QCOMPARE(painted.view(scrolled)->pictureTextureCount(), 0);

    // Inside the picture's placement (and around it) the two frames are
    // the same up to `kInside` in a channel: the software renderer samples
    // the picture as QPainter does (from another origin: at most two
    // roundings apart), the GPU's
    // bilinear filter weighs the picture's pixels a little differently. A
    // device pixel that a placement's edge falls inside may differ (the
    // painted path blends it by coverage, the scene graph draws it or not),
    // and there are at most as many such pixels as the outline is long.
    QRectF placed;
    const int kInside = qEnvironmentVariableIsSet(kOpenGlRun) ? 6 : 2;
    Difference difference;
    QImage one;
    QImage other;
    const bool alike = QTest::qWaitFor([&] {
        if (!texture.atSize() || !painted.atSize())
            return false;
        placed = placedOnWindow(*textured);
        one = texture.window.grabWindow();
        other = painted.window.grabWindow();
        difference = compare(one, other, placed);
        return difference.largestInside <= kInside;
    });
    QVERIFY2(alike, qPrintable(QStringLiteral("differs by %1 at %2,%3; %4 edge pixels differ")
                                   .arg(difference.largestInside)
                                   .arg(difference.firstInside.x())
                                   .arg(difference.firstInside.y())
                                   .arg(difference.edgePixels)));
    QVERIFY2(difference.edgePixels <= 2 * (placed.width() + placed.height()) + 4,
             qPrintable(QString::number(difference.edgePixels)));
    qInfo("%d edge pixels differ, by at most %d inside", difference.edgePixels, difference.largestInside);
    // The picture is there at all.
    int inked = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            inked += one.pixelColor(x, y) != QColor(Qt::white);
    QVERIFY2(inked > 400, qPrintable(QString::number(inked)));
}

void PictureTextureTest::textOverAPictureIsPainted_data()
{
    QTest::addColumn<QByteArray>("over");
    QTest::addColumn<bool>("texture");
    QTest::newRow("the picture alone") << QByteArray() << true;
    QTest::newRow("a transparent fill") << QByteArray(R"(, "background-color": "transparent")") << true;
    QTest::newRow("text over it") << QByteArray(R"(, "text": "Hi", "text-color": "#000000")") << false;
    // A stretched picture hides the element's own colour: none is drawn.
    QTest::newRow("a fill hidden by a stretched picture")
        << QByteArray(R"(, "background-color": "#00FF00")") << true;
    QTest::newRow("a fill around a picture of its own size")
        << QByteArray(R"(, "background-color": "#00FF00", "image-size": "natural")") << false;
    QTest::newRow("a border") << QByteArray(R"(, "border-width": "2", "border-color": "#0000FF")") << false;
    QTest::newRow("an icon glyph") << QByteArray(R"(, "icon": "fa-home")") << false;
}

// Only an element that draws nothing but its picture goes to the scene
// graph as a texture; everything else keeps its painted surface.
void PictureTextureTest::textOverAPictureIsPainted()
{
    QFETCH(QByteArray, over);
    QFETCH(bool, texture);
    Shown shown(pattern(QSize(40, 30), false), false, false,
                R"("left": "30", "top": "20", "width": "60", "height": "40", "image": "picture.png")" + over);
    QVERIFY(shown.ready(false, 0));
    EmulatorElementView* view = shown.view(false);
    QTRY_COMPARE(view->pictureTextureCount(), texture ? 1 : 0);
    QCOMPARE(view->surface() == nullptr, texture);
}

// A page of one colour and no picture is a rectangle of the scene graph:
// no painted surface of the page's size.
void PictureTextureTest::flatBackgroundIsARectangle()
{
    Shown shown(pattern(QSize(40, 30), false), false, false,
                R"("left": "30", "top": "20", "width": "60", "height": "40", "image": "picture.png")");
    QVERIFY(shown.ready(false, 0));
    const auto* layer = qobject_cast<const EmulatorLayerView*>(shown.view(false)->parentItem());
    QVERIFY(layer);
    QVERIFY(!layer->surface());
    QVERIFY(!layer->showsPictureTexture());
    const QImage frame = shown.window.grabWindow();
    QCOMPARE(frame.pixelColor(4, 4), QColor(Qt::white));
    QCOMPARE(frame.pixelColor(frame.width() - 4, frame.height() - 4), QColor(Qt::white));
}

namespace {

// Page "main" (200 x 100 at scale 2): a viewport at 20,10 160x70 onto page
// "rows" (160 x 1000): ten rows 100 high, each red with its number as text,
// but row 3, which only shows the picture; and "lamp", a green box.
QByteArray rowsProject(const QString& folder)
{
    QByteArray rows;
    for (int row = 0; row < 10; ++row) {
        const QByteArray top = QByteArray::number(row * 100);
        const QByteArray look = row == 3 ? QByteArray(R"("image": "picture.png")")
                                         : R"("background-color": "#FF0000", "text": ")" + QByteArray::number(row)
                                               + R"(", "text-color": "#FFFFFF")";
        rows += QByteArray(row ? "," : "") + R"({"id": "row)" + QByteArray::number(row) + R"(", "states": {"0": {"left": "0",
                  "top": ")" + top + R"(", "width": "160", "height": "100", )" + look + "}}}";
    }
    return R"({"_project_path": ")" + folder.toUtf8() + R"(", "websocket_url": "ws://127.0.0.1:9",
      "screensaver_time": "600", "screensaver_link_id": "90", "global_width": 200, "global_height": 100,
      "pages": [{"id": "main", "name": "Main", "background_color": "#FFFFFF", "elements": [
          {"id": "box", "type": "scrolling",
           "attributes": {"SubPage Show": "rows", "Type Scrolling": "Vertical", "Scrollbar Visible": "0"},
           "states": {"0": {"left": "20", "top": "10", "width": "160", "height": "70"}}},
          {"id": "lamp", "states": {"0": {"left": "0", "top": "90", "width": "10", "height": "10",
                                          "background-color": "#00FF00"}}}]},
        {"id": "rows", "name": "Rows", "width": 160, "height": 1000, "background_color": "#FFFFFF",
         "elements": [)" + rows + "]}]}";
}

// Whether the view of `key` keeps a drawing (a surface or a texture).
bool drawn(const EmulatorCanvas& canvas, const std::string& key)
{
    const EmulatorElementView* view = canvas.viewForKey(key);
    return view && (view->surface() || view->pictureTextureCount() > 0);
}

} // namespace

// A hidden element has no view at all; a view of a scrolling page that lies
// farther than one viewport from what the viewport shows keeps no surface
// and no texture, and is drawn again when it is scrolled near.
void PictureTextureTest::hiddenAndFarViewsKeepNoDrawing()
{
    QTemporaryDir folder;
    pattern(QSize(40, 30), false).save(folder.filePath("picture.png"));
    QQuickWindow window;
    auto* screen = new EmulatorScreen(JsonTestUtil::parse(rowsProject(folder.path())), QStringLiteral("rows-test"));
    screen->setParentItem(window.contentItem());
    window.resize(400, 200);
    window.show();
    QTRY_VERIFY(screen->state().canvas()
                && screen->state().canvas()->currentPageId == std::optional<std::string>("main"));
    EmulatorCanvas& canvas = *screen->canvas();
    QTRY_VERIFY(canvas.viewForKey("emu-rows-0.scroll-9") && drawn(canvas, "emu-rows-0.scroll-0"));
    // Shown: rows 0 and 1 (0..70); near: up to 140.
    QVERIFY(drawn(canvas, "emu-rows-0.scroll-1"));
    for (const std::string key : {"emu-rows-0.scroll-3", "emu-rows-0.scroll-5", "emu-rows-0.scroll-9"}) {
        QVERIFY2(!drawn(canvas, key), key.c_str());
        QVERIFY(!canvas.viewForKey(key)->nearView());
    }

    ScrollingViewport* viewport = canvas.viewForKey("emu-main-0")->viewport();
    QVERIFY(viewport);
    viewport->setOffset(QPointF(0, 300));
    // Row 3 now fills the viewport, as a texture; row 0 is far.
    QTRY_COMPARE(canvas.viewForKey("emu-rows-0.scroll-3")->pictureTextureCount(), 1);
    QVERIFY(!drawn(canvas, "emu-rows-0.scroll-0"));
    viewport->setOffset(QPointF(0, 500));
    QTRY_VERIFY(drawn(canvas, "emu-rows-0.scroll-5"));
    QVERIFY(!drawn(canvas, "emu-rows-0.scroll-3") || canvas.viewForKey("emu-rows-0.scroll-3")->nearView());
    QVERIFY(!drawn(canvas, "emu-rows-0.scroll-9"));
    // Row 5 on the window: red where the viewport shows it.
    const auto seen = [&] {
        window.resize(400, 200);
        return window.grabWindow().pixelColor(100, 30);
    };
    QTRY_COMPARE(seen(), QColor(Qt::red));

    // The lamp hidden: no view is left of it.
    QVERIFY(canvas.viewForKey("emu-main-1"));
    for (const SceneNode& node : canvas.scene().layers.front().nodes)
        if (node.key == "emu-main-1")
            (*node.element)["attributes"]["Visible"] = "0";
    canvas.rebuildNow();
    QVERIFY(!canvas.viewForKey("emu-main-1"));
    delete screen;
}

// The comparisons at a device pixel ratio of 2 (fixed when the application
// starts), where one design pixel is four or 3.43 device pixels a side.
void PictureTextureTest::atDevicePixelRatioTwo()
{
    if (qEnvironmentVariableIsSet(kOpenGlRun) || qEnvironmentVariableIsSet(kRatioRun))
        QSKIP("this is a child run");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kRatioRun, "1");
    environment.insert("QT_SCALE_FACTOR", "2");
    const QByteArray failure =
        ChildRun::failures(environment, {"looksAsPainted"}, "PASS   : PictureTextureTest::looksAsPainted");
    QVERIFY2(failure.isEmpty(), failure.constData());
}

// The same comparisons on the OpenGL renderer.
void PictureTextureTest::onOpenGl()
{
    if (qEnvironmentVariableIsSet(kOpenGlRun) || qEnvironmentVariableIsSet(kRatioRun))
        QSKIP("this is a child run");
    XServer server;
    QVERIFY2(server.start(QSize(1400, 800)), server.errors().constData());
    QProcessEnvironment environment = server.clientEnvironment();
    environment.remove("QT_QUICK_BACKEND");
    environment.insert(kOpenGlRun, "1");
    const QByteArray failure =
        ChildRun::failures(environment, {"looksAsPainted", "textOverAPictureIsPainted", "flatBackgroundIsARectangle"},
                           "PASS   : PictureTextureTest::looksAsPainted");
    QVERIFY2(failure.isEmpty(), failure.constData());
}

#endif

QTEST_MAIN(PictureTextureTest)
#include "picture_texture_test.moc"
