// The stream element against real libmpv players: a local clip made by
// ffmpeg, and a live RTSP camera served on 127.0.0.1.

#include <QFile>
#include <QFontMetricsF>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QQuickWindow>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "emulator/scene/element_widgets.h"
#include "emulator/video/mpv_playback.h"
#include "emulator/canvas/stream_widget.h"
#include "support/rtsp_camera.h"

namespace {

// Upper limit in milliseconds for each polled check. A check that holds ends its wait at once, so
// a large value only slows down failures.
constexpr int kWait = 20000;
// Magenta differs from the element's green fill, so a grabbed pixel tells whether it belongs to
// the window or to the element.
const QColor kBackground(255, 0, 255);

// Binding to port 0 lets the system choose an unused port. The local server closes when the
// function returns, so the number comes back with this listener gone.
int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

using Camera = RtspCamera;

// Radius 0 keeps the corners square, which lets a test expect the green fill close to a corner, as
// at (25, 25) in a box that starts at (20, 20).
ElementStyle styleFor(const QString& url, const char* textColor = "#ff0000", double borderRadius = 0)
{
    Json style = Json::object();
    DocValues::setMember(style, "stream-url", url.toStdString());
    DocValues::setMember(style, "text-color", std::string(textColor));
    DocValues::setMember(style, "background-color", std::string("#00ff00"));
    DocValues::setMember(style, "border-radius", borderRadius);
    return ElementStyle(style);
}

// A window with one element box holding the stream view.
struct Scene {
    // The window owns the element through its content item, so the raw pointers below must not be
    // used once the window is gone.
    QQuickWindow window;
    QQuickItem* element = nullptr;
    EmulatorStreamView* view = nullptr;

    // The default box covers x 20 to 219 and y 20 to 169, so its centre is (120, 95). The pixel
    // checks in the tests rely on these numbers and must change together with them.
    explicit Scene(QSizeF box = QSizeF(200, 150))
    {
        window.setColor(kBackground);
        window.resize(300, 240);
        element = new QQuickItem(window.contentItem());
        element->setPosition(QPointF(20, 20));
        element->setSize(box);
        view = new EmulatorStreamView(element);
        window.show();
    }
    void show(const QString& url, bool enabled = true) { view->update(url, styleFor(url), enabled); }
    QImage grab() { return window.grabWindow(); }
};

// Drops the first two words of each "set" line, because the second one varies between players:
// "set 7 cache=no" becomes "cache=no". The order of the lines is kept.
QStringList onlySetLines(const QStringList& trace)
{
    QStringList sets;
    for (const QString& line : trace)
        if (line.startsWith(QLatin1String("set ")))
            sets << line.section(QLatin1Char(' '), 2);
    return sets;
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row. The clips are made
// once and shared, while the trace starts empty for each row, so a test can compare the trace with
// an exact list.
class StreamWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cameraFramesAreShownWithTheLowLatencyOptions();
    void pureColoursStayPure();
    void optionsDependOnTheScheme_data();
    void optionsDependOnTheScheme();
    void emptyAddressShowsOnlyTheDecoration();
    void changingTheAddressReleasesTheOldPlayerFirst();
    void disablingReleasesAndEnablingOpensAnew();
    void removedViewsDisposeOneAfterAnother();
    void failedOpenShowsTheErrorText_data();
    void failedOpenShowsTheErrorText();

private:
    void waitForDisposals();

    // The directory is deleted together with this object, so the files in it last for the whole
    // run.
    QTemporaryDir _dir;
    QString _clip;
    QString _bars;
    QStringList _trace;
};

void StreamWidgetTest::initTestCase()
{
    QVERIFY(_dir.isValid());
    _clip = _dir.filePath(QStringLiteral("clip.mkv"));
    QVERIFY(makeTestClip(_clip, 30));
    _bars = _dir.filePath(QStringLiteral("bars.mkv"));
    QVERIFY(makeColourBarsClip(_bars, 30));
    // The file is flushed and closed when this object goes out of scope, so its text is on disk
    // before the first test reads it.
    QFile text(_dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("This is not a video.\nJust words.\n");
}

void StreamWidgetTest::init()
{
    _trace.clear();
    // The callback writes into this object, so cleanup takes it away again after each test.
    MpvPlayer::setTrace([this](const QString& line) { _trace << line; });
}

void StreamWidgetTest::cleanup()
{
    // The wait comes before the trace is removed: a player still being released would otherwise
    // write its lines into the next test's trace.
    waitForDisposals();
    MpvPlayer::setTrace({});
}

void StreamWidgetTest::waitForDisposals()
{
    // Both counters are static and cover the views of all scenes. They are equal once each
    // requested disposal has finished.
    QTRY_VERIFY_WITH_TIMEOUT(EmulatorStreamView::disposalsDone() == EmulatorStreamView::disposalsRequested(), kWait);
}

void StreamWidgetTest::cameraFramesAreShownWithTheLowLatencyOptions()
{
    // Declared before the scene and therefore destroyed after it, so the camera is still there
    // while the view goes away.
    Camera camera;
    QVERIFY(camera.start());
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.show(camera.url);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->hasVideoOutput(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > 10, kWait);
    QVERIFY(!scene.view->errorText());

    // The test pattern's colour bars fill the element: neither the window
    // background nor the element's green fill shows through in the middle.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Each poll grabs a new picture and samples 30 points, x = 30, 36 up to 204, along the
            // middle row of the box. One point in a background colour rejects the grab, and the
            // next poll tries again.
            const QImage frame = scene.grab();
            QSet<QRgb> colours;
            for (int x = 30; x < 210; x += 6) {
                const QColor pixel = frame.pixelColor(x, 95);
                if (pixel == kBackground || pixel == QColor(0, 255, 0))
                    return false;
                // The mask keeps the upper four bits of each channel, so small coding noise does
                // not count as a new colour: 0xc1 and 0xc8 both become 0xc0.
                colours.insert(pixel.rgb() & 0xf0f0f0);
            }
            return colours.size() >= 4;
        }(),
        kWait);

    // The options are in effect in the player, not only requested.
    MpvPlayer* player = scene.view->player();
    QVERIFY(player);
    QCOMPARE(player->propertyText("cache"), QStringLiteral("no"));
    // Compared as a number, so the way the player formats it does not matter. A missing property
    // reads as 0 and fails.
    QCOMPARE(player->propertyText("demuxer-readahead-secs").value_or(QString()).toDouble(), 0.5);
    QCOMPARE(player->propertyText("rtsp-transport"), QStringLiteral("tcp"));
    QVERIFY(player->propertyText("demuxer-lavf-o").value_or(QString()).contains("rtsp_transport=tcp"));
    // What the low-latency profile sets.
    QCOMPARE(player->propertyText("video-latency-hacks"), QStringLiteral("yes"));
    QCOMPARE(player->propertyText("hwdec"), QStringLiteral("auto-safe"));

    // Counting from a new baseline shows that playback goes on, not just that it once started.
    const quint64 before = scene.view->framesShown();
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > before + 10, kWait);

    // The same camera written with an upper-case scheme is another address:
    // the playing player is released before the new one opens, and the
    // camera plays again (a scheme's case does not matter).
    const int first = player->serial();
    // replace() edits camera.url itself, so from here on the camera object holds the upper-case
    // address too.
    const QString upper = camera.url.replace(0, 4, QStringLiteral("RTSP"));
    scene.show(upper);
    QTRY_VERIFY_WITH_TIMEOUT(_trace.contains(QStringLiteral("released %1").arg(first)), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->hasVideoOutput(), kWait);
    // The player is fetched again from the view, because the earlier pointer belongs to the
    // released one.
    QVERIFY(scene.view->player()->serial() > first);
    const quint64 again = scene.view->framesShown();
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > again + 10, kWait);
    QVERIFY(!scene.view->errorText());
}

void StreamWidgetTest::pureColoursStayPure()
{
    // The software renderer shows a BT.601 picture's colours as they are,
    // like the OpenGL renderer: pure red, green and blue bars stay pure
    // (within what the YUV round trip takes), they are not mapped onto
    // another colour space. It scales with the fast scaler.
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.show(_bars);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > 0, kWait);
    QString mismatch;
    // The condition stores its result in mismatch, so the failure message describes the last grab.
    // An empty text means that the bars match. The rectangle is the scene's default box.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (mismatch = colourBarsMismatch(scene.grab(), QRect(20, 20, 200, 150), 4)).isEmpty(), qPrintable(mismatch),
        kWait);
    MpvPlayer* player = scene.view->player();
    QVERIFY(player);
    QCOMPARE(player->propertyText("sws-scaler"), QStringLiteral("bilinear"));
    QCOMPARE(player->propertyText("sws-fast"), QStringLiteral("yes"));
}

void StreamWidgetTest::optionsDependOnTheScheme_data()
{
    // The %1 in each address is replaced with a free port when the row runs. For the local file it
    // only becomes part of a name that should not exist.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("rtsp");
    QTest::newRow("rtsp") << QStringLiteral("rtsp://127.0.0.1:%1/x") << true;
    QTest::newRow("upper-case scheme") << QStringLiteral("RTSP://127.0.0.1:%1/x") << true;
    QTest::newRow("rtsps is another scheme") << QStringLiteral("rtsps://127.0.0.1:%1/x") << false;
    QTest::newRow("http") << QStringLiteral("http://127.0.0.1:%1/x") << false;
    QTest::newRow("local file") << QStringLiteral("/nonexistent/%1.mkv") << false;
}

void StreamWidgetTest::optionsDependOnTheScheme()
{
    QFETCH(QString, address);
    QFETCH(bool, rtsp);
    Scene scene;
    // Nothing listens there, so each open ends quickly in an error.
    scene.show(address.arg(freePort()));
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->errorText().has_value(), kWait);
    // These three options are expected for each address, in this order. Only the rtsp scheme, in
    // either case, adds the two transport options.
    QStringList expected = {"profile=low-latency", "cache=no", "demuxer-readahead-secs=0.5"};
    if (rtsp)
        expected << "rtsp-transport=tcp" << "demuxer-lavf-o=rtsp_transport=tcp";
    // The whole list is compared, so an extra option, another order or a second configured player
    // would fail as well.
    QCOMPARE(onlySetLines(_trace), expected);
    // The options come before the address is opened.
    QVERIFY(_trace.indexOf(QRegularExpression("^open .*")) > _trace.indexOf(QRegularExpression("^set .*")));
}

void StreamWidgetTest::emptyAddressShowsOnlyTheDecoration()
{
    // The counter covers the whole process and earlier tests have made players, so only its change
    // means anything.
    const int created = MpvPlayer::created();
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.show(QStringLiteral("   "));
    scene.show(QString());
    // Gives a player opened by mistake, or a late error, time to appear before the checks.
    QTest::qWait(100);
    QCOMPARE(MpvPlayer::created(), created);
    QVERIFY(!scene.view->hasPlayer());
    QVERIFY(!scene.view->errorText());
    // The green fill everywhere, no indicator in the middle.
    const QImage frame = scene.grab();
    for (const QPoint at : {QPoint(120, 95), QPoint(120 + 10, 95), QPoint(120, 95 - 11), QPoint(25, 25)})
        QCOMPARE(frame.pixelColor(at), QColor(0, 255, 0));
}

void StreamWidgetTest::changingTheAddressReleasesTheOldPlayerFirst()
{
    Scene scene;
    scene.show(_clip);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->hasVideoOutput(), kWait);
    const int first = scene.view->player()->serial();
    const int generation = scene.view->generation();

    // The same clip under another spelling of its address.
    scene.show(QStringLiteral("file://") + _clip);
    // No events are processed since the address changed, so the old picture has to be gone by the
    // time update() returns.
    QVERIFY(!scene.view->hasVideoOutput());
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->hasVideoOutput(), kWait);
    const int second = scene.view->player()->serial();
    QVERIFY(second > first);
    QVERIFY(scene.view->generation() > generation);

    // The positions in the trace prove the order: stop of the old player, its release, then
    // creation of the new one.
    const int released = _trace.indexOf(QStringLiteral("released %1").arg(first));
    QVERIFY2(released >= 0, qPrintable(_trace.join(" | ")));
    QVERIFY(_trace.indexOf(QStringLiteral("stop %1").arg(first)) < released);
    // A missing "create" line gives index -1 and fails, since released is at least 0 here.
    QVERIFY(released < _trace.indexOf(QStringLiteral("create %1").arg(second)));

    // The same address again (only spaces differ) keeps the player.
    scene.show(QStringLiteral("  file://") + _clip + QStringLiteral("  "));
    QTest::qWait(200);
    // The -1 stands for no player, so losing it shows up as a failed comparison and not as a null
    // access.
    QCOMPARE(scene.view->player() ? scene.view->player()->serial() : -1, second);
}

void StreamWidgetTest::disablingReleasesAndEnablingOpensAnew()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.show(_clip);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->framesShown() > 0, kWait);
    const int first = scene.view->player()->serial();

    const int generation = scene.view->generation();
    scene.show(_clip, false);
    // The view gives up its player within the call, but the release itself finishes later. That is
    // why the trace line below is waited for.
    QVERIFY(!scene.view->hasPlayer());
    QVERIFY(!scene.view->hasVideoOutput());
    QVERIFY(scene.view->generation() > generation);
    QTRY_VERIFY_WITH_TIMEOUT(_trace.contains(QStringLiteral("released %1").arg(first)), kWait);
    // The waiting indicator: the blue arc somewhere on its circle.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Searches the 25 by 25 pixels around the centre (120, 95). The green fill has no blue
            // and cannot match. Magenta would match, so the square has to stay inside the box.
            const QImage frame = scene.grab();
            for (int y = 95 - 12; y <= 95 + 12; ++y)
                for (int x = 120 - 12; x <= 120 + 12; ++x)
                    if (frame.pixelColor(x, y).blue() > 200 && frame.pixelColor(x, y).green() < 200)
                        return true;
            return false;
        }(),
        kWait);
    // A disabled element stays without a player across rebuilds.
    scene.show(_clip, false);
    QTest::qWait(200);
    QVERIFY(!scene.view->hasPlayer());

    // The address is the same as before, so the change of the enabled flag alone must be enough to
    // open a new player.
    scene.show(_clip, true);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->hasVideoOutput(), kWait);
    QVERIFY(scene.view->player()->serial() > first);
}

void StreamWidgetTest::removedViewsDisposeOneAfterAnother()
{
    auto a = std::make_unique<Scene>();
    auto b = std::make_unique<Scene>();
    a->show(_clip);
    b->show(_clip);
    QTRY_VERIFY_WITH_TIMEOUT(a->view->hasVideoOutput() && b->view->hasVideoOutput(), kWait);
    const int first = a->view->player()->serial();
    const int second = b->view->player()->serial();
    const int done = EmulatorStreamView::disposalsDone();
    // Drops the lines written while the clips were opened, so that the trace can be compared
    // exactly below.
    _trace.clear();

    // Leaving the page: both views go at once, nothing waits for libmpv.
    delete a->view;
    // Both view pointers dangle from here on. The scenes themselves live until the end of the
    // test.
    delete b->view;
    QTRY_COMPARE_WITH_TIMEOUT(EmulatorStreamView::disposalsDone(), done + 2, kWait);
    // The second player is stopped only after the first is released. Two stops in a row would
    // fail, even if both players were released in the end.
    const QStringList expected = {QStringLiteral("stop %1").arg(first), QStringLiteral("released %1").arg(first),
                                  QStringLiteral("stop %1").arg(second),
                                  QStringLiteral("released %1").arg(second)};
    QCOMPARE(_trace, expected);
}

void StreamWidgetTest::failedOpenShowsTheErrorText_data()
{
    QTest::addColumn<QString>("address");
    // The port is filled in while the table is built, unlike in the scheme test, so this row
    // already holds a complete address.
    QTest::newRow("unreachable camera") << QStringLiteral("rtsp://127.0.0.1:%1/x").arg(freePort());
    QTest::newRow("text file") << QStringLiteral("notes.txt");
    QTest::newRow("garbage") << QStringLiteral("::::");
}

void StreamWidgetTest::failedOpenShowsTheErrorText()
{
    QFETCH(QString, address);
    // The row can only name the file, since its directory is known to the test object. The path is
    // completed here.
    if (address == QLatin1String("notes.txt"))
        address = _dir.filePath(address);
    // A narrow box makes the text wrap into more lines than are shown.
    Scene scene(QSizeF(36, 200));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.show(address);
    QTRY_VERIFY_WITH_TIMEOUT(scene.view->errorText().has_value(), kWait);
    QVERIFY(!scene.view->errorText()->isEmpty());
    QVERIFY(!scene.view->hasPlayer());
    QVERIFY(!scene.view->hasVideoOutput());

    // Red text (the style's text colour), at most four lines of it.
    QFont font;
    // The height limit comes from a default font at 11 pixels. With a line height of 13, for
    // example, the text may span at most 4 * 13 + 1 = 53 rows.
    font.setPixelSize(11);
    const double lineHeight = QFontMetricsF(font).height();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The loops cover exactly the 36 by 200 box. They must not leave it, because the
            // magenta window colour also has much red and little green and would count as text.
            const QImage frame = scene.grab();
            int top = -1;
            int bottom = -1;
            for (int y = 20; y < 220; ++y)
                for (int x = 20; x < 56; ++x) {
                    const QColor pixel = frame.pixelColor(x, y);
                    if (pixel.red() > 150 && pixel.green() < 150) {
                        // top keeps the first row with a match and bottom ends as the last one. If
                        // top stays -1, no text is drawn yet and the check is tried again.
                        top = top < 0 ? y : top;
                        bottom = y;
                    }
                }
            return top >= 0 && bottom - top + 1 <= 4 * lineHeight + 1;
        }(),
        kWait);

    // The error stays across rebuilds with the same values.
    const QString text = *scene.view->errorText();
    scene.show(address);
    QTest::qWait(100);
    // Comparing the optional itself also catches an error that was cleared, not just one with
    // another text.
    QCOMPARE(scene.view->errorText(), std::optional<QString>(text));
}

int main(int argc, char** argv)
{
    // Qt requires the graphics API to be chosen before the first QQuickWindow is constructed.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    StreamWidgetTest test;
    // qExec returns 0 only when no test failed, and that becomes the exit code of the program.
    return QTest::qExec(&test, argc, argv);
}

#include "stream_widget_test.moc"
