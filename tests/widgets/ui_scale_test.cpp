// The interface scale: from the screen's physical size a finger's 9 mm and
// an eye's 2.5 mm, never below the 96-dpi design nor beyond what the
// screen's short side holds; the window system's record of the screen when
// the output's size is nonsense or made up from 96 dpi, then the logical
// dpi, then 1; the preference over all of it, when it is a number in range.

#include <QTest>

#include "widgets/ui_scale.h"

class UiScaleTest : public QObject {
    Q_OBJECT

private slots:
    void fromTheScreen_data();
    void fromTheScreen();
    void theScaledSizesMeetTheTargets_data();
    void theScaledSizesMeetTheTargets();
};

void UiScaleTest::fromTheScreen_data()
{
    QTest::addColumn<QSizeF>("pixels");
    QTest::addColumn<QSizeF>("millimetres");
    QTest::addColumn<qreal>("logicalDpi");
    QTest::addColumn<QString>("preference");
    QTest::addColumn<QSizeF>("windowSystem");
    QTest::addColumn<qreal>("low");
    QTest::addColumn<qreal>("high");

    // 10.1" 1920x1080: 8.7 px/mm, 9 mm is 78 px.
    QTest::newRow("10in full HD") << QSizeF(1920, 1080) << QSizeF(223, 125) << 96.0 << "" << QSizeF() << 1.62 << 1.72;
    // 7" 800x480: 5.2 px/mm, the 96-dpi design is enough.
    QTest::newRow("7in 800x480") << QSizeF(800, 480) << QSizeF(154, 92) << 96.0 << "" << QSizeF() << 1.0 << 1.01;
    // 5" 800x480: would need 1.4, the short side holds 1.2.
    QTest::newRow("5in 800x480 short side") << QSizeF(800, 480) << QSizeF(108, 65) << 96.0 << "" << QSizeF() << 1.2 << 1.2;
    // A desktop monitor at 96 dpi: never smaller than the design.
    QTest::newRow("24in monitor") << QSizeF(1920, 1080) << QSizeF(531, 299) << 96.0 << "" << QSizeF() << 1.0 << 1.0;
    // Portrait 1080x1920 on 10.1".
    QTest::newRow("portrait") << QSizeF(1080, 1920) << QSizeF(125, 223) << 96.0 << "" << QSizeF() << 1.62 << 1.72;
    // No physical size (a virtual screen) or a nonsense one: the logical dpi.
    QTest::newRow("no size, 192 dpi") << QSizeF(1920, 1080) << QSizeF(0, 0) << 192.0 << "" << QSizeF() << 1.45 << 1.46;
    QTest::newRow("1 mm wide, 96 dpi") << QSizeF(1920, 1080) << QSizeF(1, 1) << 96.0 << "" << QSizeF() << 1.0 << 1.0;
    QTest::newRow("axes disagree") << QSizeF(1920, 1080) << QSizeF(223, 20) << 96.0 << "" << QSizeF() << 1.0 << 1.0;
    // Nothing sane at all.
    // The output's size made up from 96 dpi (Xvfb): the X screen's own.
    QTest::newRow("96-dpi output, X screen 10in") << QSizeF(1920, 1080) << QSizeF(508, 286) << 96.0 << "" << QSizeF(224, 126)
                                                  << 1.62 << 1.72;
    QTest::newRow("96-dpi output and X screen") << QSizeF(1920, 1080) << QSizeF(508, 286) << 96.0 << "" << QSizeF(508, 286)
                                                << 1.0 << 1.0;
    QTest::newRow("96-dpi output, Xft.dpi 192") << QSizeF(1920, 1080) << QSizeF(508, 286) << 192.0 << "" << QSizeF() << 1.45
                                                << 1.46;
    QTest::newRow("nothing known") << QSizeF(0, 0) << QSizeF(0, 0) << 0.0 << "" << QSizeF() << 1.0 << 1.0;
    // The preference wins when it is a number in range, else is ignored.
    QTest::newRow("preference") << QSizeF(1920, 1080) << QSizeF(223, 125) << 96.0 << " 2.5 " << QSizeF() << 2.5 << 2.5;
    QTest::newRow("preference small") << QSizeF(1920, 1080) << QSizeF(223, 125) << 96.0 << "0.75" << QSizeF() << 0.75 << 0.75;
    QTest::newRow("preference too big") << QSizeF(800, 480) << QSizeF(154, 92) << 96.0 << "40" << QSizeF() << 1.0 << 1.01;
    QTest::newRow("preference not a number") << QSizeF(800, 480) << QSizeF(154, 92) << 96.0 << "big" << QSizeF() << 1.0 << 1.01;
    QTest::newRow("preference nan") << QSizeF(800, 480) << QSizeF(154, 92) << 96.0 << "nan" << QSizeF() << 1.0 << 1.01;
}

void UiScaleTest::fromTheScreen()
{
    QFETCH(QSizeF, pixels);
    QFETCH(QSizeF, millimetres);
    QFETCH(qreal, logicalDpi);
    QFETCH(QString, preference);
    QFETCH(QSizeF, windowSystem);
    QFETCH(qreal, low);
    QFETCH(qreal, high);
    const qreal scale = UiScale::compute({pixels, millimetres, logicalDpi, windowSystem}, preference);
    QVERIFY2(scale >= low - 1e-6 && scale <= high + 1e-6, qPrintable(QString::number(scale)));
}

void UiScaleTest::theScaledSizesMeetTheTargets_data()
{
    QTest::addColumn<QSizeF>("pixels");
    QTest::addColumn<QSizeF>("millimetres");
    QTest::newRow("10in full HD") << QSizeF(1920, 1080) << QSizeF(223, 125);
    QTest::newRow("7in 800x480") << QSizeF(800, 480) << QSizeF(154, 92);
    QTest::newRow("8in 1280x800") << QSizeF(1280, 800) << QSizeF(172, 107);
    QTest::newRow("10in 1024x600") << QSizeF(1024, 600) << QSizeF(222, 130);
}

void UiScaleTest::theScaledSizesMeetTheTargets()
{
    QFETCH(QSizeF, pixels);
    QFETCH(QSizeF, millimetres);
    const UiScale scale(UiScale::compute({pixels, millimetres, 96, {}}, {}));
    const qreal perMm = pixels.width() / millimetres.width();
    QVERIFY2(scale.touch() / perMm >= UiScale::kTouchMm - 0.1, qPrintable(QString::number(scale.touch() / perMm)));
    QVERIFY2(scale.fontSmall() / perMm >= UiScale::kTextMm - 0.05, qPrintable(QString::number(scale.fontSmall() / perMm)));
}

QTEST_GUILESS_MAIN(UiScaleTest)

#include "ui_scale_test.moc"
