// The two colour grammars side by side: where slider colours read otherwise
// than element, page and icon colours, and where they agree. Each grammar's
// full table lives with its readers (element_style_test, icon_symbol_test,
// custom_slider_test).

#include <QTest>

#include "emulator/scene/style_colors.h"

namespace {

// The colour as 0xAARRGGBB, or "none".
QString described(const std::optional<QColor>& color)
{
    if (!color)
        return QStringLiteral("none");
    return QStringLiteral("%1").arg(color->rgba(), 8, 16, QLatin1Char('0'));
}

} // namespace

class StyleColorsTest : public QObject {
    Q_OBJECT

private slots:
    void grammars_data();
    void grammars();
};

void StyleColorsTest::grammars_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("slider");

    // Where they differ.
    QTest::newRow("#RGB") << QByteArray("#f08") << "00000f08" << "ffff0088";
    QTest::newRow("four digits") << QByteArray("#ffff") << "0000ffff" << "none";
    QTest::newRow("seven digits") << QByteArray("#1FFFFFF") << "01ffffff" << "none";
    QTest::newRow("nine digits") << QByteArray("#1FF102030") << "ff102030" << "none";
    QTest::newRow("rgb without a") << QByteArray("rgb(1, 2, 3)") << "none" << "ff010203";
    QTest::newRow("rgb without a, with opacity") << QByteArray("rgb(1, 2, 3, 0)") << "none" << "00010203";
    // Where they agree.
    QTest::newRow("#RRGGBB") << QByteArray("#00ff7f") << "ff00ff7f" << "ff00ff7f";
    QTest::newRow("#AARRGGBB") << QByteArray(" #80112233 ") << "80112233" << "80112233";
    QTest::newRow("rgba") << QByteArray("rgba(300, -1, x, 0.5)") << "802cff00" << "802cff00";
    QTest::newRow("rgba, two parts") << QByteArray("rgba(1, 2)") << "none" << "none";
    QTest::newRow("# alone") << QByteArray("#") << "none" << "none";
    QTest::newRow("not hex") << QByteArray("#GG0000") << "none" << "none";
    QTest::newRow("transparent") << QByteArray("transparent") << "none" << "none";
    QTest::newRow("name") << QByteArray("red") << "none" << "none";
    QTest::newRow("upper-case prefix") << QByteArray("RGBA(1, 2, 3)") << "none" << "none";
}

void StyleColorsTest::grammars()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, element);
    QFETCH(QString, slider);
    QCOMPARE(described(StyleColors::fromText(text.toStdString(), StyleColors::Grammar::Element)), element);
    QCOMPARE(described(StyleColors::fromText(text.toStdString(), StyleColors::Grammar::Slider)), slider);
    // A document value reads by its text form.
    const Json value = text.toStdString();
    QCOMPARE(described(StyleColors::fromValue(&value)), element);
    QCOMPARE(described(StyleColors::fromValue(nullptr)), QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(StyleColorsTest)
#include "style_colors_test.moc"
