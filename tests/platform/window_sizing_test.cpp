// Window sizing on the platform: the arithmetic of the Windows resize
// (client rectangle at a dpi, centring on the screen), shared everywhere, and
// the toolkit's resize of the main window.

#include <QTest>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/window_sizing.h"

// Checks the sizing arithmetic against fixed numbers and then the toolkit resize against real
// windows. The arithmetic tests need no window, and clientRect runs once for each row of its data
// function. The window tests wait for exposure before resizing, because resizeMainWindow is given
// no window and has to find the shown one itself. Their windows are locals, so none is left over
// for the next test to find.
class WindowSizingTest : public QObject {
    Q_OBJECT

private slots:
    void clientRect_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // Row values must match the column type exactly, hence the u suffix on each dpi.
        QTest::addColumn<uint>("dpi");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("bottom");
        QTest::newRow("96 dpi") << 1920 << 1200 << 96u << 1920 << 1200;
        QTest::newRow("no dpi counts as 96") << 1920 << 1200 << 0u << 1920 << 1200;
        QTest::newRow("144 dpi") << 1920 << 1200 << 144u << 2880 << 1800;
        // 1001 * 120 / 96 is 1251.25 and 1 * 120 / 96 is 1.25; both drop the fraction.
        QTest::newRow("120 dpi truncates") << 1001 << 1 << 120u << 1251 << 1;
        // Doubling the width exceeds an int, so it stays at the maximum, while the height still
        // scales to 20.
        QTest::newRow("no overflow") << 2147483647 << 10 << 192u << 2147483647 << 20;
    }

    void clientRect()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(uint, dpi);
        QFETCH(int, right);
        QFETCH(int, bottom);
        const auto rect = WindowSizing::clientRect(width, height, dpi);
        QCOMPARE(rect.left, 0);
        QCOMPARE(rect.top, 0);
        QCOMPARE(rect.right, right);
        QCOMPARE(rect.bottom, bottom);
    }

    void centring()
    {
        // A frame of 8 pixels and a 31-pixel title bar around 1920 x 1200.
        const WindowSizing::Rect adjusted{-8, -31, 1928, 1208};
        const auto onLarge = WindowSizing::centred(adjusted, 2560, 1440);
        QCOMPARE(onLarge.width, 1936);
        QCOMPARE(onLarge.height, 1239);
        // (2560 - 1936) / 2 is 312; (1440 - 1239) / 2 is 100.5, cut to 100.
        QCOMPARE(onLarge.x, 312);
        QCOMPARE(onLarge.y, 100);
        // Larger than the screen: negative, truncated toward zero.
        const auto onSmall = WindowSizing::centred(adjusted, 1366, 768);
        QCOMPARE(onSmall.x, -285);
        // (768 - 1239) / 2 is -235.5; rounding down would give -236.
        QCOMPARE(onSmall.y, -235);
    }

    void resizesAndCentresTheShownWindow()
    {
        // Created first and never shown, so picking simply the first window would fail the test.
        QWindow hidden;
        hidden.resize(100, 100);
        QWindow shown;
        shown.resize(300, 200);
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        QCOMPARE(WindowSizing::resizeMainWindow(640, 480, qVersion()), std::string());
        // The window system may apply the size later, so this polls.
        QTRY_COMPARE(shown.size(), QSize(640, 480));
        QCOMPARE(hidden.size(), QSize(100, 100));
        const QRect available = shown.screen()->availableGeometry();
        QCOMPARE(shown.position(), QPoint(available.x() + (available.width() - 640) / 2,
                                          available.y() + (available.height() - 480) / 2));
    }

    void leavesFullScreenAndEmptySizesAlone()
    {
        QWindow window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // One side that is not positive is enough to skip the resize.
        QCOMPARE(WindowSizing::resizeMainWindow(0, 480, qVersion()), std::string());
        QCOMPARE(WindowSizing::resizeMainWindow(640, -1, qVersion()), std::string());
        QCOMPARE(window.size(), QSize(300, 200));
        window.showFullScreen();
        const QSize fullScreen = window.size();
        QCOMPARE(WindowSizing::resizeMainWindow(640, 480, qVersion()), std::string());
        QCOMPARE(window.size(), fullScreen);
    }
};

QTEST_MAIN(WindowSizingTest)
#include "window_sizing_test.moc"
