// The demo's icon glyphs on the window, drawn with the icon fonts that ship
// with the player: each glyph's ink must have the outline the font file
// itself gives that character (QRawFont straight from the same file), not
// an empty box or a fallback font's shape.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>

#include "emulator/engine/emulator_canvas.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "services/project/project_loader.h"
#include "services/shell/project_fonts.h"
#include "support/task_util.h"

namespace {

// Compares by shape alone. Each data row names a page, an element box, a font and a character; the
// test brings up the page by touch, grabs the window and turns the box into a black and white ink
// mask. The mask is cropped to its ink and set against the font's outline stretched to the same
// size, so position and scale do not affect the score. One window and one screen, made in
// initTestCase, serve all rows, and a row starts on the page the previous one left. Boxes and
// touch points are in design pixels, so they fit the grab only at a canvas scale of 1.
constexpr QSize kDesign(1920, 1200);

// Squared distance in RGB, without the root, so every limit it is compared with must be squared
// too. The largest value is 3 * 255 * 255 = 195075.
int distance(QColor a, QColor b)
{
    const int dr = a.red() - b.red(), dg = a.green() - b.green(), db = a.blue() - b.blue();
    return dr * dr + dg * dg + db * db;
}

// The colour most pixels of the area have, among those far from the ink.
QColor background(const QImage& grab, const QRect& area, QColor ink)
{
    // Pixels within 80 of the ink are left out, so a large glyph cannot win the count over the
    // fill behind it.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (distance(grab.pixelColor(x, y), ink) > 80 * 80)
                ++counts[grab.pixel(x, y)];
        }
    }
    // If no pixel is far enough from the ink, nothing is counted and the result is black.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// A pixel is ink when it is nearer the glyph's colour than half the way
// from the element's background.
QImage inkMask(const QImage& grab, const QRect& area, QColor ink)
{
    QImage mask(area.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    // For amber (255, 202, 40) on black the squared distance is 107429, so a pixel counts as ink
    // below 26857. Halving a distance quarters its square.
    const int limit = distance(ink, background(grab, area, ink)) / 4; // half the distance, squared
    for (int y = 0; y < area.height(); ++y) {
        uchar* line = mask.scanLine(y);
        for (int x = 0; x < area.width(); ++x) {
            // The mask has its own origin at the area's top left corner, so the area's offset is
            // added only when reading the grab.
            if (distance(grab.pixelColor(area.x() + x, area.y() + y), ink) < limit)
                line[x] = 255;
        }
    }
    return mask;
}

QRect inkBounds(const QImage& mask)
{
    // A null rectangle adds nothing to a union, so the first ink pixel sets the bounds. A mask
    // without ink returns the null rectangle, whose width and height are 0.
    QRect bounds;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            if (line[x])
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// The character's outline from the font file, scaled to `size` and filled.
QImage expectedMask(const QRawFont& font, char32_t character, QSize size)
{
    // The code point goes through a string, so one above U+FFFF becomes a surrogate pair and still
    // gives one glyph.
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&character, 1));
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    // Glyph 0 is the font's "missing character" box. The mask then stays black and shares nothing
    // with drawn ink.
    if (glyphs.isEmpty() || glyphs.first() == 0)
        return mask;
    const QPainterPath path = font.pathForGlyph(glyphs.first());
    const QRectF box = path.boundingRect();
    if (box.isEmpty())
        return mask;
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter applies the last transform first: the outline's top left corner moves to the
    // origin, then the outline is stretched. Width and height scale separately, so a difference in
    // proportions is not seen.
    painter.scale(size.width() / box.width(), size.height() / box.height());
    painter.translate(-box.topLeft());
    painter.fillPath(path, Qt::white);
    return mask;
}

// Share of the pixels set in either mask that are set in both (two
// grey masks of one size).
double overlap(const QImage& a, const QImage& b)
{
    int both = 0, either = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* lineA = a.constScanLine(y);
        const uchar* lineB = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            // Antialiased edges of the expected mask are grey; from 128 up they count as set. The
            // loops use the size of the first mask for both.
            const bool inA = lineA[x] >= 128;
            const bool inB = lineB[x] >= 128;
            both += inA && inB;
            either += inA || inB;
        }
    }
    // 900 pixels set in both and 1000 set in either give 0.9. Two empty masks give 0 instead of a
    // division by zero, so they never count as a match.
    return either ? double(both) / either : 0;
}

} // namespace

class DemoGlyphsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void glyphsDrawWithTheirIconFont_data();
    void glyphsDrawWithTheirIconFont();

private:
    void showPage(const QString& page);

    QTemporaryDir _folder;
    QQuickWindow _window;
    EmulatorScreen* _screen = nullptr;
};

void DemoGlyphsTest::initTestCase()
{
    // As the player starts and opens a project.
    ProjectFonts::ensureBundled();
    ProjectFonts::finishLoading();
    // The bundle is copied because the loader unpacks next to the file it opens; the temporary
    // folder takes the result away with it.
    const QString copy = _folder.filePath(QStringLiteral("demo.vede"));
    QVERIFY(QFile::copy(QStringLiteral(KRO_DEMO_BUNDLE), copy));
    ProjectFonts::prepareForProjectLoad();
    // The document comes before its fonts, since the workspace folder is read from the loaded
    // document's "_project_path".
    const Json document = TaskUtil::await(ProjectLoader::loadForEmulator(copy));
    TaskUtil::await(ProjectFonts::loadWorkspace(QString::fromStdString(DocValues::textOr(document, "_project_path", ""))));
    TaskUtil::await(ProjectFonts::loadProjectFonts(document));
    ProjectFonts::finishLoading();

    // The window has exactly the design's size, so the canvas can settle at scale 1, which the
    // wait below insists on before any row uses fixed coordinates.
    _window.resize(kDesign);
    _screen = new EmulatorScreen(document, QStringLiteral("demo"));
    _screen->setParentItem(_window.contentItem());
    _window.show();
    QVERIFY(QTest::qWaitFor([&] {
        auto* canvas = _screen->state().canvas();
        return canvas && canvas->currentPageId && std::abs(_screen->canvasScale() - 1.0) < 1e-9;
    }, 30000));
}

void DemoGlyphsTest::cleanupTestCase()
{
    // Setting the parent item gives no ownership, so the screen is deleted here, while the window
    // it is shown in still exists.
    delete _screen;
    // The controller link finishes closing on the event loop.
    QTest::qWait(250);
}

void DemoGlyphsTest::showPage(const QString& page)
{
    // Rows for the page already showing send no touch.
    if (_screen->state().canvas()->currentPageId == std::optional<std::string>(page.toStdString()))
        return;
    // The side bar's button of the page, at the same place on every page.
    static QPointingDevice* device = QTest::createTouchDevice();
    const QPoint button = page == QLatin1String("typography") ? QPoint(140, 714) : QPoint(140, 194);
    // A touch sequence sends its events when the temporary is destroyed at the end of the
    // statement, so press and release arrive as two separate events.
    QTest::touchEvent(&_window, device).press(0, button, &_window);
    QTest::touchEvent(&_window, device).release(0, button, &_window);
    QVERIFY(QTest::qWaitFor(
        [&] { return _screen->state().canvas()->currentPageId == std::optional<std::string>(page.toStdString()); },
        10000));
    QTest::qWait(100);
}

void DemoGlyphsTest::glyphsDrawWithTheirIconFont_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QRect>("element");
    QTest::addColumn<QString>("fontAsset");
    // Kept as uint, and cast to char32_t where it is used; the type must match the one fetched in
    // the test.
    QTest::addColumn<uint>("character");
    QTest::addColumn<QColor>("ink");

    const QString fa = QStringLiteral(":/assets/fonts/fontawesome.ttf");
    const QString themify = QStringLiteral(":/assets/fonts/themify.ttf");
    const QString dripicons = QStringLiteral(":/assets/fonts/dripicons-v2.ttf");
    const QColor amber(0xFF, 0xCA, 0x28);
    QTest::newRow("home: themify lamp") << QStringLiteral("home") << QRect(330, 200, 390, 220) << themify << 0xe695u
                                        << amber;
    QTest::newRow("home: film strip") << QStringLiteral("home") << QRect(750, 200, 390, 220) << fa << 0xf008u
                                      << QColor(0x64, 0xB5, 0xF6);
    QTest::newRow("home: thermometer through \"Font Awesome\"")
        << QStringLiteral("home") << QRect(330, 530, 390, 220) << fa << 0xf2c9u << QColor(0xEF, 0x53, 0x50)
       ;
    QTest::newRow("home: power through \"fa\"") << QStringLiteral("home") << QRect(1240, 560, 110, 110) << fa
                                                << 0xf011u << QColor(0xEF, 0x53, 0x50);
    // The Typography page's grid: one glyph in every notation.
    const QList<QPoint> cells{{1440, 200}, {1660, 200}, {1440, 380}, {1660, 380}, {1440, 560}, {1660, 560}};
    // Cell 3, for instance, is the box at 1660,380 of 200 x 120. All six cells expect the same
    // character, font and colour.
    for (int i = 0; i < cells.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("typography: glyph_%1").arg(i)))
            << QStringLiteral("typography") << QRect(cells[i], QSize(200, 120)) << fa << 0xf015u << amber;
    QTest::newRow("typography: glyph_6 themify") << QStringLiteral("typography") << QRect(1440, 740, 200, 120)
                                                 << themify << 0xe695u << amber;
    // This icon sits on the plain letter "a", so a fallback font would draw a readable letter
    // there; only the comparison of outlines tells the two apart.
    QTest::newRow("typography: glyph_7 dripicons") << QStringLiteral("typography") << QRect(1660, 740, 200, 120)
                                                   << dripicons << uint('a') << amber;
    QTest::newRow("typography: glyph_8 \"Dripicons\"") << QStringLiteral("typography")
                                                       << QRect(1440, 920, 200, 120) << dripicons << uint('a')
                                                       << amber;
}

void DemoGlyphsTest::glyphsDrawWithTheirIconFont()
{
    QFETCH(QString, page);
    QFETCH(QRect, element);
    QFETCH(QString, fontAsset);
    QFETCH(uint, character);
    QFETCH(QColor, ink);

    showPage(page);
    const QImage grab = _window.grabWindow();
    // The boxes index the grab directly, so it must have one pixel per design pixel.
    QCOMPARE(grab.size(), kDesign);
    const QImage drawn = inkMask(grab, element, ink);
    const QRect bounds = inkBounds(drawn);
    // Less than 16 pixels of ink either way counts as nothing drawn. This also keeps a null
    // rectangle from reaching the comparison.
    if (bounds.width() < 16 || bounds.height() < 16) {
        const QString name = QDir::temp().filePath(QStringLiteral("demo_glyph_%1.png").arg(QTest::currentDataTag()));
        grab.copy(element).save(name);
        QFAIL(qPrintable(QStringLiteral("no glyph drawn (saved %1)").arg(name)));
    }

    QFile file(fontAsset);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The size of 200 pixels only sets the detail of the outline, which is stretched to the ink's
    // bounds afterwards.
    const QRawFont font(file.readAll(), 200);
    QVERIFY(font.isValid());
    QVERIFY(font.supportsCharacter(char32_t(character)));
    const QImage expected = expectedMask(font, char32_t(character), bounds.size());
    const double shared = overlap(drawn.copy(bounds), expected);
    // The limit of 0.8 leaves room for antialiasing and for bounds rounded to whole pixels. On
    // failure the element, the expected mask and the drawn mask are saved side by side.
    if (shared < 0.8) {
        const QString name = QDir::temp().filePath(QStringLiteral("demo_glyph_%1.png").arg(QTest::currentDataTag()));
        grab.copy(element).save(name);
        expected.save(name + QStringLiteral(".expected.png"));
        drawn.copy(bounds).save(name + QStringLiteral(".drawn.png"));
        QFAIL(qPrintable(QStringLiteral("the ink shares %1 of its pixels with the font's outline (saved %2)")
                             .arg(shared)
                             .arg(name)));
    }
}

QTEST_MAIN(DemoGlyphsTest)
#include "demo_glyphs_test.moc"
