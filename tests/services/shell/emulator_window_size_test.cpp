// Window sizing: the design size and its rounding.

#include <QTest>

#include "support/json_test_util.h"

#include "services/shell/emulator_window_size.h"

using JsonTestUtil::parse;

// Feeds small JSON documents to EmulatorWindowSize::roundedCanvasSize and compares the width and
// height it returns, one data row for each rounding or fallback case.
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
        // Halves go away from zero: -2.5 gives -3, where rounding up would give -2. A negative
        // size is passed on, not replaced by the default.
        QTest::newRow("negative half rounds away") << QByteArray(R"({"global_width": -2.5, "global_height": 1.49})") << -3 << 1;
        QTest::newRow("texts are not numbers") << QByteArray(R"({"global_width": "800", "global_height": null})") << 1920
                                               << 1200;
        // A value beyond the int range is held at 2147483647, the largest 32-bit int, and the
        // height beside it is unaffected.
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
};

QTEST_GUILESS_MAIN(EmulatorWindowSizeTest)
#include "emulator_window_size_test.moc"
