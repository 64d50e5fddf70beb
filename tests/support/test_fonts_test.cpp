// The fonts the tests draw text with (support/test_fonts.h): only the kit's
// files are known, and every family a test or a project may ask for,
// generic, unknown or a font some machines have, ends in the kit's face. If
// the machine's fonts leaked in, or the kit's fontconfig failed to load
// (fontconfig then falls back to the system's without a word), this fails.

#include <QTest>

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

#include "support/test_fonts.h"

class TestFontsTest : public QObject {
    Q_OBJECT

private slots:
    void runsUnderTheKitsFontconfig();
    void onlyTheKitsFontsAreKnown();
    void everyFamilyIsTheKitsFace_data();
    void everyFamilyIsTheKitsFace();
    void styleHintsAreTheKitsFace_data();
    void styleHintsAreTheKitsFace();
    void boldComesFromItsOwnFile();
};

#ifndef Q_MOC_RUN

void TestFontsTest::runsUnderTheKitsFontconfig()
{
    QCOMPARE(qEnvironmentVariable("FONTCONFIG_FILE"), TestFonts::fontconfigFile());
    QVERIFY(QFileInfo(TestFonts::fontconfigFile()).isFile());
    const QStringList names = [] {
        QStringList out;
        for (const QString& file : TestFonts::files())
            out << QFileInfo(file).fileName();
        return out;
    }();
    QCOMPARE(names, (QStringList{"DejaVuSans-Bold.ttf", "DejaVuSans.ttf"}));
}

void TestFontsTest::onlyTheKitsFontsAreKnown()
{
    // Besides the kit's family, Qt always lists its own names of the generic
    // families (they resolve to the kit's face: see below). Joined, so that a
    // failure shows the names.
    QCOMPARE(QFontDatabase::families().join(QStringLiteral(", ")),
             TestFonts::family() + QStringLiteral(", Monospace, Sans Serif, Serif"));
    QStringList styles = QFontDatabase::styles(TestFonts::family());
    styles.sort();
    QCOMPARE(styles.join(QStringLiteral(", ")), QStringLiteral("Bold, Book"));
}

void TestFontsTest::everyFamilyIsTheKitsFace_data()
{
    QTest::addColumn<QString>("family");
    QTest::newRow("the default element family") << "Arial";
    QTest::newRow("Tahoma") << "Tahoma";
    QTest::newRow("a metric twin of Arial") << "Liberation Sans";
    QTest::newRow("Noto Sans") << "Noto Sans";
    QTest::newRow("another DejaVu") << "DejaVu Serif";
    QTest::newRow("a condensed variant") << "DejaVu Sans Condensed";
    QTest::newRow("Times New Roman") << "Times New Roman";
    QTest::newRow("Courier New") << "Courier New";
    QTest::newRow("unknown") << "No Such Family 12345";
    QTest::newRow("empty") << "";
    QTest::newRow("sans-serif") << "sans-serif";
    QTest::newRow("serif") << "serif";
    QTest::newRow("monospace") << "monospace";
    QTest::newRow("cursive") << "cursive";
    QTest::newRow("fantasy") << "fantasy";
    QTest::newRow("system-ui") << "system-ui";
    QTest::newRow("Qt's Sans Serif") << "Sans Serif";
    QTest::newRow("Qt's Serif") << "Serif";
    QTest::newRow("Qt's Monospace") << "Monospace";
}

void TestFontsTest::everyFamilyIsTheKitsFace()
{
    QFETCH(QString, family);
    QFont font(family);
    font.setPixelSize(20);
    QCOMPARE(QFontInfo(font).family(), TestFonts::family());
    QCOMPARE(QFontInfo(font).styleName(), QStringLiteral("Book"));
    // The same face: DejaVu Sans advances "M" by 1767/2048 of an em, which
    // at 20 px comes to 17.25 in Qt's 1/64 pixel steps.
    QCOMPARE(QFontMetricsF(font).horizontalAdvance(QLatin1Char('M')), 17.25);
}

void TestFontsTest::styleHintsAreTheKitsFace_data()
{
    QTest::addColumn<int>("hint");
    QTest::newRow("application default") << -1;
    QTest::newRow("SansSerif") << int(QFont::SansSerif);
    QTest::newRow("Serif") << int(QFont::Serif);
    QTest::newRow("Monospace") << int(QFont::Monospace);
    QTest::newRow("Cursive") << int(QFont::Cursive);
    QTest::newRow("Fantasy") << int(QFont::Fantasy);
    QTest::newRow("System") << int(QFont::System);
}

void TestFontsTest::styleHintsAreTheKitsFace()
{
    QFETCH(int, hint);
    QFont font = QGuiApplication::font();
    if (hint >= 0) {
        font.setFamilies({});
        font.setStyleHint(static_cast<QFont::StyleHint>(hint));
    }
    QCOMPARE(QFontInfo(font).family(), TestFonts::family());
}

void TestFontsTest::boldComesFromItsOwnFile()
{
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    QCOMPARE(QFontInfo(font).family(), TestFonts::family());
    QCOMPARE(QFontInfo(font).styleName(), QStringLiteral("Bold"));
}

#endif // Q_MOC_RUN

QTEST_MAIN(TestFontsTest)
#include "test_fonts_test.moc"
