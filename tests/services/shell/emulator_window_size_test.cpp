// Window sizing: the design size, its rounding, and the arithmetic of the
// Windows resize (client rectangle at a dpi, centring on the screen).

#include <QtTest>

#include "support/json_test_util.h"

#include "services/shell/emulator_window_size.h"

using JsonTestUtil::parse;

class EmulatorWindowSizeTest : public QObject {
    Q_OBJECT

private slots:
    void canvasSize_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("absent") << QByteArray("{}") << 1920 << 1200;
        QTest::newRow("half rounds up") << QByteArray(R"({"global_width": 1280.5, "global_height": 800})") << 1281 << 800;
        QTest::newRow("negative half rounds away") << QByteArray(R"({"global_width": -2.5, "global_height": 1.49})") << -3 << 1;
        QTest::newRow("texts are not numbers") << QByteArray(R"({"global_width": "800", "global_height": null})") << 1920
                                               << 1200;
        QTest::newRow("huge") << QByteArray(R"({"global_width": 1e300, "global_height": 7})") << 2147483647 << 7;
    }

    void canvasSize()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, width);
        QFETCH(int, height);
        const auto [w, h] = EmulatorWindowSize::roundedCanvasSize(parse(document));
        QCOMPARE(w, width);
        QCOMPARE(h, height);
    }

    void clientRect_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<uint>("dpi");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("bottom");
        QTest::newRow("96 dpi") << 1920 << 1200 << 96u << 1920 << 1200;
        QTest::newRow("no dpi counts as 96") << 1920 << 1200 << 0u << 1920 << 1200;
        QTest::newRow("144 dpi") << 1920 << 1200 << 144u << 2880 << 1800;
        QTest::newRow("120 dpi truncates") << 1001 << 1 << 120u << 1251 << 1;
        QTest::newRow("no overflow") << 2147483647 << 10 << 192u << 2147483647 << 20;
    }

    void clientRect()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(uint, dpi);
        QFETCH(int, right);
        QFETCH(int, bottom);
        const auto rect = EmulatorWindowSize::clientRect(width, height, dpi);
        QCOMPARE(rect.left, 0);
        QCOMPARE(rect.top, 0);
        QCOMPARE(rect.right, right);
        QCOMPARE(rect.bottom, bottom);
    }

    void centring()
    {
        // A frame of 8 pixels and a 31-pixel title bar around 1920 x 1200.
        const EmulatorWindowSize::Rect adjusted{-8, -31, 1928, 1208};
        const auto onLarge = EmulatorWindowSize::centred(adjusted, 2560, 1440);
        QCOMPARE(onLarge.width, 1936);
        QCOMPARE(onLarge.height, 1239);
        QCOMPARE(onLarge.x, 312);
        QCOMPARE(onLarge.y, 100);
        // Larger than the screen: negative, truncated toward zero.
        const auto onSmall = EmulatorWindowSize::centred(adjusted, 1366, 768);
        QCOMPARE(onSmall.x, -285);
        QCOMPARE(onSmall.y, -235);
    }
};

QTEST_GUILESS_MAIN(EmulatorWindowSizeTest)
#include "emulator_window_size_test.moc"
