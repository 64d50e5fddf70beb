// The application icon in the player's resources, as the splash loads it:
// a square picture, a rounded dark tile on a transparent ground, the accent
// blue on its play mark.

#include <QImage>
#include <QTest>

#include "support/test_util.h"

class AppIconTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The resources live in the shell's library, which this test would
        // otherwise never load: it calls nothing else of it.
        Q_INIT_RESOURCE(kro_assets);
    }

    void pictureInTheResources_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour");
        // Drawn on a 256-pixel grid: tile from 10 to 246, corners rounded.
        QTest::newRow("outside the rounded corner") << QPoint(14, 14) << QColor(0, 0, 0, 0);
        QTest::newRow("tile above the screen") << QPoint(128, 30) << QColor(0x1A, 0x1D, 0x24);
        QTest::newRow("play mark") << QPoint(124, 110) << QColor(0x3D, 0x8B, 0xFF);
        QTest::newRow("lit button") << QPoint(128, 199) << QColor(0x3D, 0x8B, 0xFF);
    }

    void pictureInTheResources()
    {
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        const QImage icon(QStringLiteral(":/assets/icons/app_icon_standard.png"));
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.size(), QSize(256, 256));
        const QColor actual = icon.pixelColor(at);
        QCOMPARE(actual.alpha(), colour.alpha());
        if (colour.alpha() != 0)
            QVERIFY2(TestUtil::coloursNear(actual, colour, 2), qPrintable(actual.name(QColor::HexArgb)));
    }
};

QTEST_GUILESS_MAIN(AppIconTest)
#include "app_icon_test.moc"
