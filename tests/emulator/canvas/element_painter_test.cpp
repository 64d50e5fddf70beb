// The QPainter drawing of elements and page backgrounds, checked on the
// pixels of a QImage. Text is drawn with the test kit's font (DejaVu Sans,
// whatever family a style names); text checks look at regions of ink rather
// than exact glyph pixels.

#include <QTest>

#include <cmath>
#include <limits>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "support/json_test_util.h"
#include "support/test_util.h"

#include "emulator/canvas/element_painter.h"

using JsonTestUtil::parse;

namespace {

// Paints into small in-memory images through ElementPainter and checks the resulting pixels
// against positions and colours worked out by hand. The images start out filled with one backdrop
// colour, so whatever differs from it afterwards counts as ink. Tests then either sample single
// pixels or measure the bounding box of the ink and compare it with the expected rectangle. Slots
// paired with a _data function run once for each row of their table. The painted image is usually
// larger than the painted box, so that drawing outside the box shows up too.
const QColor kBackdrop(255, 255, 255);

// The default fill is opaque, so an untouched pixel reads back as exactly kBackdrop and the
// equality tests on it hold.
QImage canvas(int width, int height, QColor fill = kBackdrop)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QImage solidPicture(int width, int height, QColor colour)
{
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(colour);
    return picture;
}

// The comparison is exact, with no tolerance: a faintly blended edge pixel already counts as ink,
// while anything painted in pure white goes unnoticed. Coordinates must lie inside the image.
bool isInk(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y) != kBackdrop;
}

// The bounding box of every pixel that differs from the backdrop inside
// `area`; empty when there is none.
QRect inkBounds(const QImage& image, QRect area = {})
{
    // A null rectangle, the default, stands for the whole image, so passing one explicitly
    // measures everything rather than nothing.
    if (area.isNull())
        area = image.rect();
    // Clipping keeps the pixel reads in range when a caller's area hangs over the edge. If nothing
    // overlaps, the loops do not run and the result is empty.
    area &= image.rect();
    // Each bound starts at the far end of its range, so the first ink pixel replaces all four.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isInk(image, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The left bound still has its starting value only if no ink pixel was found; the null
    // rectangle returned then is what callers test with isNull().
    if (left == INT_MAX)
        return {};
    // Built from two corner points, the rectangle includes both: ink in columns 80 to 99 gives
    // left 80 and width 20, matching how the expected rectangles are written.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// For pixels whose colour may be slightly off through blending or rounding. Checks for untouched
// backdrop use exact equality instead.
bool near(const QColor& actual, const QColor& expected, int tolerance = 8)
{
    return TestUtil::coloursNear(actual, expected, tolerance);
}

// The image size and the box are separate so that a test can give the text a box smaller than the
// image and see where it is cut off. Only the text is painted: no decoration, image or icon.
QImage paintedText(const Json& style, QSize image, QSizeF box)
{
    QImage out = canvas(image.width(), image.height());
    QPainter painter(&out);
    ElementPainter::paintText(painter, ElementStyle(style), box);
    return out;
}

} // namespace

class ElementPainterTest : public QObject {
    Q_OBJECT

private slots:
    void decorationFillAndBorderBand();
    void roundedCorners_data();
    void roundedCorners();

    void texturePlacement_data();
    void texturePlacement();
    void backgroundUnderImage_data();
    void backgroundUnderImage();

    void glyphStaysInItsPlacement();

    void textOffsetAndClipAtTextBox();
    void textColour_data();
    void textColour();
    void centredTextIsCentred();
    void lineAlignmentAndLineHeight_data();
    void lineAlignmentAndLineHeight();
    void justifySpreadsWrappedLines();
    void textDecorationLines_data();
    void textDecorationLines();

    void pageBackground();
    void contentKindsDrawOnlyDecoration_data();
    void contentKindsDrawOnlyDecoration();

    void badInputDrawsSanely_data();
    void badInputDrawsSanely();
};

#ifndef Q_MOC_RUN

// The box is 40 x 30 and moved by 10, so it covers columns 10 to 49 and rows 10 to 39. With a
// border of 4 the band takes columns 10 to 13 and 46 to 49, and rows 10 to 13 and 36 to 39. The
// sample points sit on either side of these limits.
void ElementPainterTest::decorationFillAndBorderBand()
{
    QImage image = canvas(60, 50);
    {
        // The inner block ends the painter before the image is read; the other tests with such a
        // block do the same.
        QPainter painter(&image);
        painter.translate(10, 10);
        ElementPainter::paintDecoration(painter, BoxDecoration{Qt::red, BoxBorder{4, Qt::blue}, 0}, QSizeF(40, 30));
    }
    // The border is a band of its width inside the box, over the fill.
    for (const QPoint p : {QPoint(11, 25), QPoint(13, 25), QPoint(48, 25), QPoint(30, 11), QPoint(30, 38)})
        QVERIFY2(near(image.pixelColor(p), Qt::blue), qPrintable(QStringLiteral("border at %1,%2").arg(p.x()).arg(p.y())));
    // Columns 14 to 45 belong to the fill, so x = 45 is its last column and a border one pixel too
    // wide would turn it blue.
    for (const QPoint p : {QPoint(15, 25), QPoint(30, 25), QPoint(45, 15)})
        QVERIFY2(near(image.pixelColor(p), Qt::red), qPrintable(QStringLiteral("fill at %1,%2").arg(p.x()).arg(p.y())));
    // Nothing outside the box.
    for (const QPoint p : {QPoint(9, 25), QPoint(50, 25), QPoint(30, 9), QPoint(30, 40)})
        QCOMPARE(image.pixelColor(p), kBackdrop);
}

void ElementPainterTest::roundedCorners_data()
{
    QTest::addColumn<double>("radius");
    // True when rounding should leave the outermost corner pixel unpainted; a square box paints
    // it.
    QTest::addColumn<bool>("cornerUntouched");
    QTest::newRow("square") << 0.0 << false;
    QTest::newRow("radius 10") << 10.0 << true;
    // The box is 60 x 40, so a pill has end radii of 20 and its top edge stays straight from x =
    // 20 to 40. That is why the border can still be checked at (30, 0) for this row.
    QTest::newRow("absurd radius rounds to a pill") << 1e9 << true;
    QTest::newRow("negative radius is square") << -5.0 << false;
    QTest::newRow("NaN radius is square") << std::numeric_limits<double>::quiet_NaN() << false;
}

void ElementPainterTest::roundedCorners()
{
    QFETCH(double, radius);
    QFETCH(bool, cornerUntouched);
    // The image is exactly as large as the box, which makes pixels (0, 0) and (59, 39) the box's
    // own corners.
    QImage image = canvas(60, 40);
    {
        QPainter painter(&image);
        ElementPainter::paintDecoration(painter, BoxDecoration{Qt::red, BoxBorder{2, Qt::blue}, radius}, QSizeF(60, 40));
    }
    // Comparing the two booleans covers both directions: a rounded corner must be exactly the
    // backdrop, and a square one must not be.
    QCOMPARE(image.pixelColor(0, 0) == kBackdrop, cornerUntouched);
    QCOMPARE(image.pixelColor(59, 39) == kBackdrop, cornerUntouched);
    QVERIFY(near(image.pixelColor(30, 20), Qt::red));
    // The border follows the rounding along the straight edges.
    QVERIFY(near(image.pixelColor(30, 0), Qt::blue));
}

void ElementPainterTest::texturePlacement_data()
{
    QTest::addColumn<QByteArray>("style");
    // The kind selects which family of style keys is read, image-* or icon-*.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected"); // in a 100 x 50 box; null = nothing

    QTest::newRow("stretch by default") << QByteArray("{}") << "image" << QSize(20, 10) << QRect(0, 0, 100, 50);
    // A single pixel size gives a square whatever the picture's shape: 20 x 10 becomes 20 x 20.
    // Right bottom then puts it at x = 100 - 20 = 80 and y = 50 - 20 = 30.
    QTest::newRow("20px right bottom")
        << QByteArray(R"({"image-size":"20px","image-position":"right bottom"})") << "image" << QSize(20, 10)
        << QRect(80, 30, 20, 20);
    // The largest scale that fits is the smaller of 100 / 20 = 5 and 50 / 20 = 2.5, which gives 50
    // x 50. Centred, that starts at x = (100 - 50) / 2 = 25.
    QTest::newRow("proportional") << QByteArray(R"({"image-size":"proportional"})") << "image" << QSize(20, 20)
                                  << QRect(25, 0, 50, 50);
    // Without a position key the picture is centred at x = (100 - 20) / 2 = 40 and y = (50 - 10) /
    // 2 = 20; image-x then adds 5 to x.
    QTest::newRow("natural size moved by image-x")
        << QByteArray(R"({"image-size":"original","image-x":"5"})") << "image" << QSize(20, 10) << QRect(45, 20, 20, 10);
    // The image-size of 10px is there to be ignored: for an icon the custom width and height must
    // win and give 30 x 20.
    QTest::newRow("icon keys for an icon")
        << QByteArray(R"({"image-size":"10px","icon-size":"custom px","icon-custom-w":"30","icon-custom-h":"20",
                          "icon-position":"left top"})")
        << "icon" << QSize(4, 4) << QRect(0, 0, 30, 20);
    // A size that is not a number must neither fall back to stretching nor to the natural size.
    QTest::newRow("abc px draws nothing") << QByteArray(R"({"image-size":"abc px"})") << "image" << QSize(20, 10)
                                          << QRect();
}

void ElementPainterTest::texturePlacement()
{
    QFETCH(QByteArray, style);
    QFETCH(QString, kind);
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);

    QImage image = canvas(100, 50);
    {
        QPainter painter(&image);
        ElementPainter::paintTexture(painter, solidPicture(picture.width(), picture.height(), Qt::green),
                                     kind.toStdString(), parse(style), QSizeF(100, 50));
    }
    if (expected.isNull()) {
        QVERIFY(inkBounds(image).isNull());
        return;
    }
    // An exact match means the edges fall on whole pixels, with no blended fringe outside the
    // expected rectangle.
    QCOMPARE(inkBounds(image), expected);
    // The bounding box alone would also fit a picture with holes or faded edges, so the centre and
    // two opposite corners must have the full colour.
    QVERIFY(near(image.pixelColor(expected.center()), Qt::green));
    QVERIFY(near(image.pixelColor(expected.topLeft()), Qt::green));
    QVERIFY(near(image.pixelColor(expected.bottomRight()), Qt::green));
}

void ElementPainterTest::backgroundUnderImage_data()
{
    QTest::addColumn<QString>("imageSize");
    QTest::addColumn<bool>("backgroundShows");
    // A null string marks the row in which the key is left out of the style altogether, which is
    // different from a key with an empty value.
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("stretch") << "stretch" << false;
    // The spaces around the word are deliberate: the value must be recognised despite them.
    QTest::newRow("proportional") << " proportional " << false;
    QTest::newRow("custom px") << "custom px" << true;
    QTest::newRow("20px") << "20px" << true;
}

// A picture that fills or fits the box suppresses the background colour, while one with a pixel
// size leaves it showing. The suppression comes from the element's decoration, so the test paints
// the whole element with element.toDecoration().
void ElementPainterTest::backgroundUnderImage()
{
    QFETCH(QString, imageSize);
    QFETCH(bool, backgroundShows);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The picture is see-through, so the background shows wherever it is
    // drawn.
    const QImage picture = solidPicture(20, 10, Qt::transparent);
    // The picture is stored under the name the style uses, in the folder handed to ElementStyle,
    // and is also passed to paintElement as a loaded image. Style and drawing thus agree on it.
    QVERIFY(picture.save(folder.filePath(QStringLiteral("pic.png"))));

    Json style = parse(R"({"image":"pic.png","background-color":"#FF0000","width":"100","height":"50"})");
    if (!imageSize.isNull())
        DocValues::setMember(style, "image-size", imageSize.toStdString());
    const ElementStyle element(style, folder.path());

    QImage image = canvas(100, 50);
    {
        QPainter painter(&image);
        // With no icon picture and no glyph, and with a fully transparent image, the background is
        // the only thing that can leave a colour behind.
        ElementPainter::paintElement(painter, element, "button", QSizeF(100, 50), element.toDecoration(), &picture,
                                     nullptr, std::nullopt);
    }
    // The two checks together leave no middle ground: the pixel must be close to red or exactly
    // the backdrop, so a half-blended background fails in either kind of row.
    QCOMPARE(near(image.pixelColor(2, 2), Qt::red), backgroundShows);
    QCOMPARE(image.pixelColor(2, 2) == kBackdrop, !backgroundShows);
}

void ElementPainterTest::glyphStaysInItsPlacement()
{
    // The placement is a 30 x 30 square at the left top, moved right by icon-x, hence QRect(10, 0,
    // 30, 30). The font size of 40 is larger than that square, so the glyph has to be shrunk.
    const Json style = parse(R"({"icon-font-size":"40","icon-color":"#FF0000",
                                 "icon-size":"30px","icon-position":"left top","icon-x":"10"})");
    QImage image = canvas(80, 80);
    {
        QPainter painter(&image);
        ElementPainter::paintGlyph(painter, QStringLiteral("M"), style, QSizeF(80, 80));
    }
    const QRect ink = inkBounds(image);
    QVERIFY(!ink.isNull());
    QVERIFY2(QRect(10, 0, 30, 30).contains(ink), qPrintable(QStringLiteral("ink %1,%2 %3x%4")
                                                                 .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
    // Scaled to fit, the glyph fills a good part of its placement.
    QVERIFY(ink.width() >= 10 && ink.height() >= 10);
    // Edge pixels are mixed with the backdrop, so the test looks for any one pixel near the icon
    // colour instead of sampling a fixed spot that could miss the strokes.
    bool red = false;
    for (int y = ink.top(); y <= ink.bottom() && !red; ++y)
        for (int x = ink.left(); x <= ink.right() && !red; ++x)
            red = near(image.pixelColor(x, y), Qt::red, 30);
    QVERIFY(red);
}

void ElementPainterTest::textOffsetAndClipAtTextBox()
{
    // The tests draw with DejaVu Sans (the test kit's font): at 20 px an "M"
    // is 17.3 px wide and a line 23.3 px high. One long word wraps anywhere
    // at the text box width, five M's to a line in a box 100 wide, and its
    // second line runs over the box's height of 40.
    const Json style = parse(R"({"text":"MMMMMMMMMMMMMMMMMMMMMMMMM","font-size":"20","text-position":"left top"})");
    // Five M's take 5 x 17.3 = 86.5 px, and a sixth would need 103.8, more than the 100 available.
    // The second line runs from about 23.3 to 46.6, so the cut at 40 goes through it and the last
    // ink row is 39. The image reaches beyond the box on both axes, so spilled text would be seen.
    const QImage image = paintedText(style, QSize(160, 80), QSizeF(100, 40));
    const QRect ink = inkBounds(image);
    QVERIFY(!ink.isNull());
    // The line fills the box up to less than one more M, and is not cut.
    QVERIFY2(ink.left() >= 0 && ink.left() < 4, qPrintable(QString::number(ink.left())));
    QVERIFY2(ink.right() > 100 - 17 && ink.right() < 100, qPrintable(QString::number(ink.right())));
    // The second line is cut off at the bottom edge.
    QCOMPARE(ink.bottom(), 39);

    // The text box is the element's size moved by text-x and text-y, and the
    // text is cut off at its edges, not at the element's: the same pixels,
    // moved, now below the element's bottom edge.
    Json moved = style;
    // The moved text box covers columns 10 to 109 and rows 5 to 44, while the element still ends
    // at row 39.
    DocValues::setMember(moved, "text-x", std::string("10"));
    DocValues::setMember(moved, "text-y", std::string("5"));
    const QImage movedImage = paintedText(moved, QSize(160, 80), QSizeF(100, 40));
    const QRect movedInk = inkBounds(movedImage);
    QCOMPARE(movedInk, ink.translated(10, 5));
    // Equal bounds could hide a different cut or line break, so the pixels inside them are
    // compared as well.
    QCOMPARE(movedImage.copy(movedInk), image.copy(ink));

    // A glyph wider than its box is cut off at the right edge of the text
    // box, which text-x moved past the element's right edge (30).
    const Json wide = parse(R"({"text":"M","font-size":"60","text-x":"10","text-position":"left top"})");
    const QRect wideInk = inkBounds(paintedText(wide, QSize(160, 80), QSizeF(30, 80)));
    QVERIFY2(wideInk.left() >= 10, qPrintable(QString::number(wideInk.left())));
    // The box is 30 wide and starts at 10, so its last column is 39. At 60 px an M is about 3 x
    // 17.3 = 52 px wide, so it would reach well past that column if it were not cut, as the wider
    // box below shows.
    QCOMPARE(wideInk.right(), 39);
    // In a box wide enough the same glyph reaches further.
    QVERIFY(inkBounds(paintedText(wide, QSize(160, 80), QSizeF(80, 80))).right() > 45);
}

void ElementPainterTest::textColour_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("blue") << "#0000FF" << QColor(Qt::blue);
    QTest::newRow("rgba green") << "rgba(0, 128, 0)" << QColor(0, 128, 0);
    // A transparent text colour must not make the text vanish; it is drawn in black instead.
    QTest::newRow("transparent draws black") << "transparent" << QColor(Qt::black);
}

void ElementPainterTest::textColour()
{
    QFETCH(QString, colour);
    QFETCH(QColor, expected);
    Json style = parse(R"({"text":"H","font-size":"40"})");
    DocValues::setMember(style, "text-color", colour.toStdString());
    const QImage image = paintedText(style, QSize(60, 60), QSizeF(60, 60));
    bool found = false;
    // Any matching pixel is enough. At 40 px the strokes of the H are thick enough to have fully
    // covered pixels, so the small tolerance of 4 can be met.
    for (int y = 0; y < image.height() && !found; ++y)
        for (int x = 0; x < image.width() && !found; ++x)
            found = near(image.pixelColor(x, y), expected, 4);
    QVERIFY(found);
}

void ElementPainterTest::centredTextIsCentred()
{
    // The style names no position, so this checks the default: text centred on both axes, around
    // (100, 30).
    const QImage image = paintedText(parse(R"({"text":"HHHH","font-size":"20"})"), QSize(200, 60), QSizeF(200, 60));
    const QRect ink = inkBounds(image);
    QVERIFY(!ink.isNull());
    QVERIFY2(std::abs(ink.center().x() - 100) <= 3, qPrintable(QString::number(ink.center().x())));
    // Capitals sit above the line's centre by part of the descent.
    QVERIFY2(std::abs(ink.center().y() - 30) <= 6, qPrintable(QString::number(ink.center().y())));
}

void ElementPainterTest::lineAlignmentAndLineHeight_data()
{
    QTest::addColumn<QString>("textAlign");
    QTest::addColumn<int>("side"); // where the short line sits in the block: -1 left, 0 centre, +1 right
    QTest::newRow("left") << "left" << -1;
    // The upper-case value must work like the lower-case one.
    QTest::newRow("right") << "RIGHT" << 1;
    QTest::newRow("center") << "center" << 0;
    QTest::newRow("end") << "end" << 1;
    QTest::newRow("justify leaves a last line at the start") << "justify" << -1;
}

// Alignment acts inside the block of text, which is as wide as its longest line, and not across
// the 300 px box. The short second line is therefore measured against the first line's edges.
void ElementPainterTest::lineAlignmentAndLineHeight()
{
    QFETCH(QString, textAlign);
    QFETCH(int, side);
    // Block placed at the left; each line in its own 60 px slot, centred in
    // it.
    Json style = parse(R"({"text":"HHHHHHHH\nI","font-size":"20","line-height":"60px",
                           "text-position":"left top"})");
    DocValues::setMember(style, "text-align", textAlign.toStdString());
    const QImage image = paintedText(style, QSize(300, 140), QSizeF(300, 140));
    // The slots are rows 0 to 59 and 60 to 119. Measuring them apart gives one rectangle for each
    // line.
    const QRect first = inkBounds(image, QRect(0, 0, 300, 60));
    const QRect second = inkBounds(image, QRect(0, 60, 300, 60));
    QVERIFY(!first.isNull());
    QVERIFY(!second.isNull());
    // Both lines are capitals: their tops are one slot apart.
    QVERIFY2(std::abs(second.top() - first.top() - 60) <= 2, qPrintable(QString::number(second.top() - first.top())));
    QVERIFY2(std::abs(first.center().y() - 30) <= 8, qPrintable(QString::number(first.center().y())));
    // Two lines of 60 px end at row 120, so ink below that would mean an extra line or a wrong
    // line height.
    QVERIFY(inkBounds(image, QRect(0, 120, 300, 20)).isNull());
    // The first line is the widest and starts the block at the left edge.
    QVERIFY2(first.left() <= 4, qPrintable(QString::number(first.left())));
    // Leaves room for the small blank margins beside the letters, which differ between H and I.
    const int tolerance = 4;
    switch (side) {
    case -1:
        QVERIFY(std::abs(second.left() - first.left()) <= tolerance);
        break;
    case 1:
        QVERIFY(std::abs(second.right() - first.right()) <= tolerance);
        break;
    default:
        QVERIFY(std::abs(second.center().x() - first.center().x()) <= tolerance);
        break;
    }
}

void ElementPainterTest::justifySpreadsWrappedLines()
{
    // Wrapped lines reach both edges of the text box; the last line keeps
    // its natural width.
    const Json style = parse(R"({"text":"HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH I",
                                 "font-size":"20","text-align":"justify","text-position":"left top",
                                 "line-height":"30px"})");
    // The box is 230 wide in an image of 300, so a line stretched too far would show up right of
    // column 229.
    const QImage image = paintedText(style, QSize(300, 300), QSizeF(230, 300));
    const QRect first = inkBounds(image, QRect(0, 0, 300, 30));
    const QRect all = inkBounds(image);
    QVERIFY(!first.isNull());
    // The last column of the box is 229; the slack of a few pixels allows for the blank margin
    // beside the final H.
    QVERIFY2(first.right() >= 226 && first.right() < 230, qPrintable(QString::number(first.right())));
    // Takes the lowest 11 rows of ink. Lines are 30 px apart, so these rows hold the last line
    // only.
    const QRect last = inkBounds(image, QRect(0, all.bottom() - 10, 300, 11));
    QVERIFY2(last.right() < 215, qPrintable(QString::number(last.right())));
}

void ElementPainterTest::textDecorationLines_data()
{
    QTest::addColumn<QString>("decoration");
    QTest::addColumn<bool>("gapInked");
    QTest::newRow("none") << "none" << false;
    QTest::newRow("underline") << "underline" << true;
    QTest::newRow("line-through") << "line-through" << true;
    QTest::newRow("both") << "underline line-through" << true;
}

void ElementPainterTest::textDecorationLines()
{
    QFETCH(QString, decoration);
    QFETCH(bool, gapInked);
    // The lines run under the spaces between the two letters too.
    Json style = parse(R"({"text":"I          I","font-size":"30","text-position":"left top"})");
    DocValues::setMember(style, "text-decoration", decoration.toStdString());
    const QImage image = paintedText(style, QSize(300, 60), QSizeF(300, 60));
    const QRect ink = inkBounds(image);
    QVERIFY(!ink.isNull());
    // The middle third of the ink's width. Both letters lie at the outer ends and are much
    // narrower than a third, so neither reaches into it.
    const QRect gap(ink.left() + ink.width() / 3, 0, ink.width() / 3, 60);
    QCOMPARE(!inkBounds(image, gap).isNull(), gapInked);
}

void ElementPainterTest::pageBackground()
{
    // Red then see-through: the colour shows through the picture's right half.
    QImage picture(2, 1, QImage::Format_ARGB32_Premultiplied);
    // Both pixels are set because a new QImage has undefined contents.
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(1, 0, Qt::transparent);

    QImage image = canvas(60, 30);
    {
        QPainter painter(&image);
        // The layer is 40 x 20 in an image of 60 x 30, so each of the two picture pixels is
        // stretched to 20 x 20.
        ElementPainter::paintPageBackground(painter, QSizeF(40, 20), QColor(Qt::blue), &picture);
    }
    // Stretched: each picture pixel covers half the layer's width and all of
    // its height.
    QVERIFY(near(image.pixelColor(2, 18), Qt::red));
    QVERIFY(near(image.pixelColor(38, 1), Qt::blue));
    // One point right of the layer and one below it: the page fill must stop at the given size and
    // not cover the whole image.
    QCOMPARE(image.pixelColor(45, 10), kBackdrop);
    QCOMPARE(image.pixelColor(10, 25), kBackdrop);

    QImage plain = canvas(10, 10);
    {
        QPainter painter(&plain);
        ElementPainter::paintPageBackground(painter, QSizeF(10, 10), QColor(0, 255, 0), nullptr);
        // With neither colour nor picture the call must leave the earlier green as it is, not
        // clear it or paint a default.
        ElementPainter::paintPageBackground(painter, QSizeF(10, 10), std::nullopt, nullptr);
    }
    QCOMPARE(plain.pixelColor(5, 5), QColor(0, 255, 0));
}

void ElementPainterTest::contentKindsDrawOnlyDecoration_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("contentDrawn");
    QTest::newRow("slider") << "slider" << false;
    QTest::newRow("stream") << "stream" << false;
    QTest::newRow("scrolling") << "scrolling" << false;
    QTest::newRow("button") << "button" << true;
    QTest::newRow("motion") << "motion" << true;
    // A kind the painter has no special case for is drawn with its contents, like a button.
    QTest::newRow("unknown kind") << "gauge" << true;
}

// Paints the decoration alone as a reference and compares the whole element with it. Kinds that
// leave their contents out must match it pixel for pixel, although text, picture and glyph are all
// supplied.
void ElementPainterTest::contentKindsDrawOnlyDecoration()
{
    QFETCH(QString, kind);
    QFETCH(bool, contentDrawn);
    const ElementStyle style(parse(R"({"text":"Hello","font-size":"20","image-size":"10px",
                                       "image-position":"left top","icon-size":"10px","icon-position":"right top"})"));
    const BoxDecoration decoration{QColor(Qt::yellow), std::nullopt, 0};
    const QImage picture = solidPicture(4, 4, Qt::green);

    QImage expected = canvas(100, 50);
    {
        QPainter painter(&expected);
        ElementPainter::paintDecoration(painter, decoration, QSizeF(100, 50));
    }
    QImage image = canvas(100, 50);
    {
        QPainter painter(&image);
        // No icon picture is passed, so the glyph is what goes into the icon's place.
        ElementPainter::paintElement(painter, style, kind.toStdString(), QSizeF(100, 50), decoration, &picture,
                                     nullptr, QStringLiteral("X"));
    }
    QCOMPARE(image == expected, !contentDrawn);
    if (contentDrawn) {
        // At 10px and left top the image covers columns and rows 0 to 9, so (5, 5) is well inside
        // it.
        QVERIFY(near(image.pixelColor(5, 5), Qt::green));  // the image
        QVERIFY(!inkBounds(image, QRect(90, 0, 10, 10)).isNull()); // the glyph
    }
}

void ElementPainterTest::badInputDrawsSanely_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<QImage>("picture");

    // Shared by the rows that vary the box, picture or glyph, so that text, fill and border all
    // have to cope with the odd value.
    const QByteArray rich = R"({"text":"Hello world","background-color":"#FF0000","border-width":"3",
                                "border-color":"#000000"})";
    const QImage picture = solidPicture(8, 8, Qt::green);
    QTest::newRow("NaN box") << rich << QSizeF(nan, nan) << "A" << picture;
    QTest::newRow("infinite box") << rich << QSizeF(inf, -inf) << "A" << picture;
    QTest::newRow("huge box") << rich << QSizeF(1e9, 1e9) << "A" << picture;
    QTest::newRow("negative box") << rich << QSizeF(-50, -20) << "A" << picture;
    QTest::newRow("radius and border 1e9")
        << QByteArray(R"({"border-radius":"1e9","border-width":"1e9","border-color":"#000000"})") << QSizeF(50, 20)
        << "A" << picture;
    QTest::newRow("font-size 1e9") << QByteArray(R"({"text":"Hello","font-size":"1e9"})") << QSizeF(50, 20) << "A"
                                   << picture;
    QTest::newRow("font-size -5") << QByteArray(R"({"text":"Hello","font-size":"-5"})") << QSizeF(50, 20) << "A"
                                  << picture;
    QTest::newRow("font-size 0") << QByteArray(R"({"text":"Hello","font-size":"0","line-height":"1e300"})")
                                 << QSizeF(50, 20) << "A" << picture;
    // Here the text "nan" goes through the style's own number parsing, unlike the rows above that
    // pass a real NaN in the box.
    QTest::newRow("font-size NaN") << QByteArray(R"({"text":"Hello","font-size":"nan","text-x":"1e300"})")
                                   << QSizeF(50, 20) << "A" << picture;
    QTest::newRow("image 1e9px") << QByteArray(R"({"image-size":"1e9px","image-x":"-1e9"})") << QSizeF(50, 20)
                                 << "A" << picture;
    QTest::newRow("icon 1e9px")
        << QByteArray(R"({"icon-size":"1e9px","icon-font-size":"1e9","icon-y":"1e300"})") << QSizeF(50, 20) << "A"
        << picture;
    // The picture is a null QImage, but its address is still passed, so the painter sees a
    // non-null pointer to an image without pixels.
    QTest::newRow("empty picture") << rich << QSizeF(50, 20) << "A" << QImage();
    // A single half of a UTF-16 surrogate pair, which is not a valid character by itself.
    QTest::newRow("lone surrogate glyph") << rich << QSizeF(50, 20) << QString(QChar(0xD800)) << picture;
    // Every letter is wider than the box, so wrapping must still move forward by at least one
    // letter on each line, 5000 times over, instead of looping.
    QTest::newRow("long word in a 1 px box")
        << QByteArray(R"({"text":")" + QByteArray(5000, 'W') + R"("})") << QSizeF(1, 200) << "A" << picture;
}

void ElementPainterTest::badInputDrawsSanely()
{
    QFETCH(QByteArray, style);
    QFETCH(QSizeF, box);
    QFETCH(QString, glyph);
    QFETCH(QImage, picture);

    const ElementStyle element(parse(style));
    QImage image = canvas(64, 32);
    QPainter painter(&image);
    // The same picture serves as image and icon here; the second call drops the icon picture and
    // leaves the glyph as the only icon content.
    ElementPainter::paintElement(painter, element, "button", box, element.toDecoration(), &picture, &picture, glyph);
    ElementPainter::paintElement(painter, element, "button", box, element.toDecoration(), &picture, nullptr, glyph);
    ElementPainter::paintPageBackground(painter, box, QColor(Qt::blue), &picture);
    painter.end();
    // Reaching this line is the real condition: all the calls came back without a crash or an
    // endless loop. What was drawn is left open.
    QVERIFY(!image.isNull());
}

#endif // Q_MOC_RUN

// Supplies main() with the application object that Qt needs for drawing text. The .moc file is
// included afterwards because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ElementPainterTest)
#include "element_painter_test.moc"
