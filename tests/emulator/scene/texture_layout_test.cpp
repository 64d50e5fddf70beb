// Texture placement inside a box, texture file paths and text alignment.

#include <QTest>

#include <QDir>
#include <QTemporaryDir>

#include "support/json_test_util.h"
#include "support/test_util.h"

#include "emulator/scene/texture_layout.h"

using JsonTestUtil::parse;

// Lets a QVariant hold the type, which addColumn and QFETCH need for the alignment tables. The
// macro specializes a Qt template, so it has to stay at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(BoxAlignment)
Q_DECLARE_METATYPE(LineAlign)

namespace {

// Gives the project folder in the form resolvePath takes. Returning an optional lets callers
// choose between this and std::nullopt in one conditional expression.
std::optional<std::string> folderOf(const QTemporaryDir& dir)
{
    return QDir(dir.path()).absolutePath().toStdString();
}

} // namespace

// Tests go from arithmetic to text to disk: placement works on numbers and a style alone, pathText
// on strings alone, and just the resolvePath tests create files. A slot with a _data partner runs
// once per row of that table. There are no members, so the one state rows could share is the
// process's working directory, which resolvePath changes and puts back.
class TextureLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void placementUsesTheKindPrefix();
    void hostileNumbersGiveBoundedRectangles_data();
    void hostileNumbersGiveBoundedRectangles();

    void pathText_data();
    void pathText();
    void resolvePath_data();
    void resolvePath();
    void resolvePathReadsNonStringValues();

    void geometryToAlignment_data();
    void geometryToAlignment();
    void textAlignFromStyles_data();
    void textAlignFromStyles();
};

#ifndef Q_MOC_RUN

// The columns are the texture's natural size, the style, the box size and the expected rectangle.
// The style first fixes the drawn size; the position then places it, centred when absent, so left
// is (box width - width) / 2, and the offsets are added last.
void TextureLayoutTest::placement_data()
{
    QTest::addColumn<int>("nw");
    QTest::addColumn<int>("nh");
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<double>("bw");
    QTest::addColumn<double>("bh");
    QTest::addColumn<QRectF>("expected");

    // Size modes.
    QTest::newRow("stretch by default") << 50 << 20 << QByteArray("{}") << 100.0 << 60.0 << QRectF(0, 0, 100, 60);
    QTest::newRow("stretch") << 50 << 20 << QByteArray(R"({"image-size": "stretch"})") << 100.0 << 60.0
                             << QRectF(0, 0, 100, 60);
    // The leading blank keeps the word from being recognised, so the texture has its natural 50 x
    // 20 and sits at (100 - 50) / 2 = 25 and (60 - 20) / 2 = 20.
    QTest::newRow("mode not trimmed") << 50 << 20 << QByteArray(R"({"image-size": " stretch"})") << 100.0 << 60.0
                                      << QRectF(25, 20, 50, 20);
    // The smaller ratio is used: 100/200 = 0.5 against 100/100 = 1. That gives 100 x 50 with 25
    // left above.
    QTest::newRow("proportional wide") << 200 << 100 << QByteArray(R"({"image-size": "proportional"})") << 100.0
                                       << 100.0 << QRectF(0, 25, 100, 50);
    // Enlarging is allowed: the ratios are 10 and 5, so 5 is used and the size is 50 x 100.
    QTest::newRow("proportional tall upscaled") << 10 << 20 << QByteArray(R"({"image-size": "proportional"})")
                                                << 100.0 << 100.0 << QRectF(25, 0, 50, 100);
    // No ratio can be formed with a natural width of 0, so the natural size stays and no division
    // by zero takes place.
    QTest::newRow("proportional zero natural width")
        << 0 << 40 << QByteArray(R"({"image-size": "proportional"})") << 100.0 << 100.0 << QRectF(50, 30, 0, 40);
    // A box without width also leaves the natural size. Centring then gives a negative left edge:
    // (0 - 30) / 2 = -15.
    QTest::newRow("proportional zero box") << 30 << 40 << QByteArray(R"({"image-size": "proportional"})") << 0.0
                                           << 100.0 << QRectF(-15, 30, 30, 40);
    QTest::newRow("custom px, width only") << 10 << 10
                                           << QByteArray(R"({"image-size": "custom px", "image-custom-w": "40"})")
                                           << 100.0 << 100.0 << QRectF(30, 0, 40, 100);
    // The unreadable height becomes 100, which is neither the box height of 200 nor the natural
    // 10; the top is then (200 - 100) / 2 = 50.
    QTest::newRow("custom px, px values and junk")
        << 10 << 10
        << QByteArray(R"({"image-size": "custom px", "image-custom-w": "30px", "image-custom-h": "tall"})")
        << 100.0 << 200.0 << QRectF(35, 50, 30, 100);
    // JSON numbers work like text, and fractions are kept: (100 - 10.5) / 2 = 44.75.
    QTest::newRow("custom px, numbers") << 10 << 10
                                        << QByteArray(R"({"image-size": "custom px", "image-custom-w": 20,
                                                          "image-custom-h": 10.5})")
                                        << 100.0 << 100.0 << QRectF(40, 44.75, 20, 10.5);
    // A single part is used for both width and height.
    QTest::newRow("one px part") << 10 << 10 << QByteArray(R"({"image-size": "32px"})") << 100.0 << 100.0
                                 << QRectF(34, 34, 32, 32);
    QTest::newRow("two px parts") << 10 << 10 << QByteArray(R"({"image-size": "32px 16px"})") << 100.0 << 100.0
                                  << QRectF(34, 42, 32, 16);
    // Blanks and tabs may surround the numbers and the px. The first two numbers are the size, and
    // the 8 after them has no effect.
    QTest::newRow("px parts split at blank runs") << 10 << 10 << QByteArray(R"({"image-size": " 32px \t  16 px 8"})")
                                                  << 100.0 << 100.0 << QRectF(34, 42, 32, 16);
    // A single unreadable part gives size 0, so the rectangle is a point in the middle of the box.
    // With two parts, as below, a bad one takes the natural side instead.
    QTest::newRow("one part not a number") << 10 << 10 << QByteArray(R"({"image-size": "abc px"})") << 100.0
                                           << 100.0 << QRectF(50, 50, 0, 0);
    QTest::newRow("px alone") << 10 << 10 << QByteArray(R"({"image-size": "px"})") << 100.0 << 100.0
                              << QRectF(50, 50, 0, 0);
    // "wide" takes the natural width of 12 while 20px is kept: left (100 - 12) / 2 = 44, top (100
    // - 20) / 2 = 40.
    QTest::newRow("two parts, bad ones fall back to natural")
        << 12 << 8 << QByteArray(R"({"image-size": "wide 20px"})") << 100.0 << 100.0 << QRectF(44, 40, 12, 20);
    QTest::newRow("two parts, bad height") << 12 << 8 << QByteArray(R"({"image-size": "20px tall"})") << 100.0
                                           << 100.0 << QRectF(40, 46, 20, 8);
    // A word without px keeps the natural size, unlike "abc px" above, which gives 0.
    QTest::newRow("natural size") << 12 << 8 << QByteArray(R"({"image-size": "original"})") << 100.0 << 100.0
                                  << QRectF(44, 46, 12, 8);
    // Null is an absent value: the default "stretch", not the word "null".
    QTest::newRow("null size stretches") << 12 << 8 << QByteArray(R"({"image-size": null})") << 100.0 << 100.0
                                         << QRectF(0, 0, 100, 100);

    // Position keywords with a 20 x 20 texture in a 100 x 50 box.
    const auto at = [](const char* position) {
        // The position is pasted into the JSON text unescaped, so it must not contain quotes or
        // backslashes. The size of 20px overrides the natural 1 x 1 of these rows.
        return QByteArray(R"({"image-size": "20px", "image-position": ")") + position + "\"}";
    };
    // Right and bottom line up the far edges: 100 - 20 = 80 and 50 - 20 = 30.
    QTest::newRow("right bottom") << 1 << 1 << at("right bottom") << 100.0 << 50.0 << QRectF(80, 30, 20, 20);
    // An axis without a keyword goes to 0 and is not centred, so "top" alone ends up in the left
    // corner.
    QTest::newRow("top alone") << 1 << 1 << at("top") << 100.0 << 50.0 << QRectF(0, 0, 20, 20);
    QTest::newRow("center alone") << 1 << 1 << at("center") << 100.0 << 50.0 << QRectF(40, 15, 20, 20);
    QTest::newRow("left center") << 1 << 1 << at("left center") << 100.0 << 50.0 << QRectF(0, 15, 20, 20);
    // Left wins over right whatever their order in the text.
    QTest::newRow("left right is left") << 1 << 1 << at("right left") << 100.0 << 50.0 << QRectF(0, 0, 20, 20);
    // Keywords are found inside longer words. Top settles the vertical axis, and center is left to
    // act on the horizontal one: (100 - 20) / 2 = 40.
    QTest::newRow("topcenter is top, centred across") << 1 << 1 << at("topcenter") << 100.0 << 50.0
                                                      << QRectF(40, 0, 20, 20);
    QTest::newRow("bottom alone") << 1 << 1 << at("bottom") << 100.0 << 50.0 << QRectF(0, 30, 20, 20);
    // In capitals no keyword is recognised, which gives the top left corner. geometryToAlignment,
    // tested below, does ignore case.
    QTest::newRow("case-sensitive") << 1 << 1 << at("RIGHT BOTTOM") << 100.0 << 50.0 << QRectF(0, 0, 20, 20);
    QTest::newRow("no keyword") << 1 << 1 << at("middle") << 100.0 << 50.0 << QRectF(0, 0, 20, 20);
    // An empty position is a value without keywords and goes to the corner, whereas a null one
    // counts as absent and is centred, as in the next row.
    QTest::newRow("empty position") << 1 << 1 << at("") << 100.0 << 50.0 << QRectF(0, 0, 20, 20);
    QTest::newRow("null position is centred") << 1 << 1
                                              << QByteArray(R"({"image-size": "20px", "image-position": null})")
                                              << 100.0 << 50.0 << QRectF(40, 15, 20, 20);
    // The texture is neither shrunk nor clipped to the box: (100 - 200) / 2 = -50 and (50 - 100) /
    // 2 = -25.
    QTest::newRow("bigger than the box overhangs") << 1 << 1
                                                   << QByteArray(R"({"image-size": "200px 100px"})") << 100.0
                                                   << 50.0 << QRectF(-50, -25, 200, 100);

    // Offsets.
    QTest::newRow("x offset moves a centred texture")
        << 1 << 1 << QByteArray(R"({"image-size": "20px", "image-x": "5"})") << 100.0 << 50.0
        << QRectF(45, 15, 20, 20);
    // Offsets start from the aligned position, here 0 and 0. They may be negative, carry px or be
    // JSON numbers, and they may push the texture out of the box.
    QTest::newRow("offsets with px and negatives")
        << 1 << 1 << QByteArray(R"({"image-size": "20px", "image-position": "left top", "image-x": "-3px",
                                    "image-y": 7})")
        << 100.0 << 50.0 << QRectF(-3, 7, 20, 20);
    // The unreadable offset leaves the texture at its centred place and does not discard the
    // position.
    QTest::newRow("unreadable offset is 0") << 1 << 1 << QByteArray(R"({"image-size": "20px", "image-y": "down"})")
                                            << 100.0 << 50.0 << QRectF(40, 15, 20, 20);
}

void TextureLayoutTest::placement()
{
    QFETCH(int, nw);
    QFETCH(int, nh);
    QFETCH(QByteArray, style);
    QFETCH(double, bw);
    QFETCH(double, bh);
    QFETCH(QRectF, expected);
    // The third argument is the prefix of the style keys, so these rows read image-size,
    // image-position, image-x and so on.
    QCOMPARE(TextureLayout::computePlacement(nw, nh, "image", parse(style), bw, bh), expected);
}

// Puts the keys of both kinds into one style with different values, so that a key read under the
// wrong prefix would change one of the rectangles.
void TextureLayoutTest::placementUsesTheKindPrefix()
{
    const Json style = parse(R"({"image-size": "10px", "image-position": "left top",
                                 "icon-size": "custom px", "icon-custom-w": "30", "icon-custom-h": "20",
                                 "icon-position": "right bottom", "icon-x": 1, "icon-y": "2px"})");
    // Right and bottom plus the offsets: 100 - 30 + 1 = 71 and 100 - 20 + 2 = 82.
    QCOMPARE(TextureLayout::computePlacement(5, 5, "icon", style, 100, 100), QRectF(71, 82, 30, 20));
    // The offsets of the icon must not move the image, which has none of its own and stays at 0,
    // 0.
    QCOMPARE(TextureLayout::computePlacement(5, 5, "image", style, 100, 100), QRectF(0, 0, 10, 10));
    // A style that is no map reads as empty: stretch, centred.
    QCOMPARE(TextureLayout::computePlacement(5, 5, "icon", Json("x"), 40, 30), QRectF(0, 0, 40, 30));
}

// Infinity and NaN count as 0 here, for sizes and offsets alike, so no such value gets into the
// rectangle that is drawn.
void TextureLayoutTest::hostileNumbersGiveBoundedRectangles_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("infinite size") << QByteArray(R"({"image-size": "Infinity px"})") << QRectF(50, 50, 0, 0);
    // Just the NaN part becomes 0; the other keeps its 10, which puts the top at (100 - 10) / 2 =
    // 45.
    QTest::newRow("NaN size") << QByteArray(R"({"image-size": "NaNpx 10px"})") << QRectF(50, 45, 0, 10);
    // The infinite width becomes 0, while the height that is not given comes out as 100.
    QTest::newRow("infinite custom") << QByteArray(R"({"image-size": "custom px", "image-custom-w": "-Infinity"})")
                                     << QRectF(50, 0, 0, 100);
    // With both offsets at 0 the default stretch fills the box as if they were absent.
    QTest::newRow("infinite offset") << QByteArray(R"({"image-x": "Infinity", "image-y": "NaN"})")
                                     << QRectF(0, 0, 100, 100);
}

void TextureLayoutTest::hostileNumbersGiveBoundedRectangles()
{
    QFETCH(QByteArray, style);
    QFETCH(QRectF, expected);
    QCOMPARE(TextureLayout::computePlacement(10, 10, "image", parse(style), 100, 100), expected);
}

// These rows are about text alone, so Windows paths can be tested on any platform and none of the
// files has to exist. The joined form uses backslashes; text that is absolute, or has no folder to
// be joined to, comes back unchanged.
void TextureLayoutTest::pathText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasFolder");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<QString>("joined");

    // Joining also turns the slashes of a relative path into backslashes.
    QTest::newRow("relative") << "icons/home.png" << true << false << R"(C:\proj\icons\home.png)";
    QTest::newRow("relative with backslashes") << R"(a\b.png)" << true << false << R"(C:\proj\a\b.png)";
    QTest::newRow("drive letter") << R"(D:\pics\x.png)" << true << true << R"(D:\pics\x.png)";
    // A colon at any place marks the text as absolute, not just one after a drive letter.
    QTest::newRow("colon anywhere") << "pics/a:b.png" << true << true << "pics/a:b.png";
    QTest::newRow("slash rooted") << "/srv/x.png" << true << true << "/srv/x.png";
    QTest::newRow("network share") << R"(\\server\share\x.png)" << true << true << R"(\\server\share\x.png)";
    // It takes two leading backslashes to be absolute. One is kept as part of the relative text,
    // which is why the joined path has two in a row.
    QTest::newRow("single backslash is relative") << R"(\x.png)" << true << false << R"(C:\proj\\x.png)";
    QTest::newRow("no folder") << "icons/home.png" << false << false << "icons/home.png";
}

void TextureLayoutTest::pathText()
{
    QFETCH(QString, text);
    QFETCH(bool, hasFolder);
    QFETCH(bool, absolute);
    QFETCH(QString, joined);
    const std::string t = text.toStdString();
    // The folder is written without a closing separator; _joinedPath adds it.
    const std::optional<std::string> folder = hasFolder ? std::optional<std::string>(R"(C:\proj)") : std::nullopt;
    QCOMPARE(TextureLayout::_isAbsoluteText(t), absolute);
    QCOMPARE(QString::fromStdString(TextureLayout::_joinedPath(t, folder)), joined);
}

void TextureLayoutTest::resolvePath_data()
{
    // Paths are relative to the temporary project folder; "$" stands for it.
    QTest::addColumn<QString>("value");
    // False passes no folder at all, which leaves relative values without a base.
    QTest::addColumn<bool>("useFolder");
    QTest::addColumn<QString>("expected"); // empty: no path

    QTest::newRow("relative with slashes") << "icons/home.png" << true << "$/icons/home.png";
    // Backslashes in a value must work as separators on every platform, and the path comes back
    // with slashes.
    QTest::newRow("relative with backslashes") << R"(icons\home.png)" << true << "$/icons/home.png";
    QTest::newRow("top-level file") << "bg.png" << true << "$/bg.png";
    QTest::newRow("missing file") << "icons/away.png" << true << "";
    // The name exists on disk, but a directory does not count as a texture.
    QTest::newRow("folder is no file") << "icons" << true << "";
    QTest::newRow("empty") << "" << true << "";
    // Blank text must not resolve to the project folder itself.
    QTest::newRow("blank is no file") << "  " << true << "";
    QTest::newRow("absolute taken as it is") << "$/icons/home.png" << true << "$/icons/home.png";
    // An absolute path needs no base, so the missing folder does not matter.
    QTest::newRow("absolute without folder") << "$/bg.png" << false << "$/bg.png";
    QTest::newRow("relative without folder") << "icons/home.png" << false << "";
    // The colon makes the text absolute, so it is looked up as it stands and names no file.
    QTest::newRow("value with colon is not joined") << "x:bg.png" << true << "";
    // bg.png exists, and a C-style file call would stop at the NUL and find it. The value as a
    // whole names no file, so there must be no path.
    QTest::newRow("NUL byte") << QString("bg.png") + QChar(0) + "x" << true << "";
}

void TextureLayoutTest::resolvePath()
{
    QFETCH(QString, value);
    QFETCH(bool, useFolder);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).absolutePath();
    QVERIFY(QDir(root).mkpath("icons"));
    TestUtil::writeFile(root + "/icons/home.png", "png");
    TestUtil::writeFile(root + "/bg.png", "png");
    // Relative values are found from the project folder, never from the
    // working directory.
    const QString savedCwd = QDir::currentPath();
    // Moves the working directory to a subfolder, so that a lookup starting there would miss
    // icons/home.png and bg.png, which the project folder does contain.
    QDir::setCurrent(root + "/icons");

    // The value column may contain "$" too, for absolute paths that are known only once the
    // temporary folder exists.
    const Json json = value.replace("$", root).toStdString();
    const std::optional<std::string> path =
        TextureLayout::resolvePath(&json, useFolder ? folderOf(dir) : std::nullopt);
    // Must come before the checks: a failed QVERIFY returns from the function at once and would
    // leave later rows in a directory that is about to be deleted.
    QDir::setCurrent(savedCwd);

    if (expected.isEmpty()) {
        // If a path was found against expectation, it is printed as the failure message.
        QVERIFY2(!path, path ? path->c_str() : "");
    } else {
        // Stops the test here when there is no path, before the next line dereferences it.
        QVERIFY(path);
        QCOMPARE(QString::fromStdString(*path), expected.replace("$", root));
    }
}

void TextureLayoutTest::resolvePathReadsNonStringValues()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestUtil::writeFile(dir.path() + "/7", "x");
    // A number is read by its text, so 7 finds the file named "7" written above.
    const Json number = 7;
    QVERIFY(TextureLayout::resolvePath(&number, folderOf(dir)));
    // A null pointer means that the style has no such key, which gives no path.
    QVERIFY(!TextureLayout::resolvePath(nullptr, folderOf(dir)));
    // Null names no file, not one called "null".
    TestUtil::writeFile(dir.path() + "/null", "x");
    // A default-constructed Json is the null value. The file called "null" exists at this point,
    // so reading the value by its text would wrongly find it.
    const Json null;
    QVERIFY(!TextureLayout::resolvePath(&null, folderOf(dir)));
    // A list is not a file name either and gives no path.
    const Json list = Json::array();
    QVERIFY(!TextureLayout::resolvePath(&list, folderOf(dir)));
}

// In the result, x is -1 for left and 1 for right, y is -1 for top and 1 for bottom, and 0 is the
// centre. An axis without a keyword stays at 0, whereas computePlacement moves it to the left or
// top edge.
void TextureLayoutTest::geometryToAlignment_data()
{
    QTest::addColumn<QString>("position"); // null QString: absent
    QTest::addColumn<BoxAlignment>("expected");

    QTest::newRow("absent") << QString() << BoxAlignment{0, 0};
    QTest::newRow("center") << "center" << BoxAlignment{0, 0};
    // Case and outer blanks do not matter here, while the placement keywords are case-sensitive.
    QTest::newRow("CENTER CENTER padded") << "  CENTER Center " << BoxAlignment{0, 0};
    QTest::newRow("left top") << "left top" << BoxAlignment{-1, -1};
    QTest::newRow("Right Bottom") << "Right Bottom" << BoxAlignment{1, 1};
    // Left wins although it comes second, and the vertical axis, which has no keyword, stays
    // centred.
    QTest::newRow("left wins over right") << "right left" << BoxAlignment{-1, 0};
    QTest::newRow("top wins over bottom") << "bottom top" << BoxAlignment{0, -1};
    QTest::newRow("center bottom") << "center bottom" << BoxAlignment{0, 1};
    QTest::newRow("right alone") << "right" << BoxAlignment{1, 0};
    // An unknown word is centred here; the same word as image-position gives the top left corner.
    QTest::newRow("unknown") << "middle" << BoxAlignment{0, 0};
    QTest::newRow("empty") << "" << BoxAlignment{0, 0};
}

void TextureLayoutTest::geometryToAlignment()
{
    QFETCH(QString, position);
    QFETCH(BoxAlignment, expected);
    // A null QString becomes an absent value and an empty one stays an empty string, so the first
    // and last rows reach the function as different inputs.
    const std::optional<std::string> p = position.isNull() ? std::nullopt : std::optional(position.toStdString());
    const BoxAlignment got = TextureLayout::geometryToAlignment(p);
    QCOMPARE(got.x, expected.x);
    QCOMPARE(got.y, expected.y);
}

// A text-align that is neither blank nor null decides alone, even if its word is unknown.
// Otherwise the horizontal keyword of text-position decides, and without one the text is centred.
void TextureLayoutTest::textAlignFromStyles_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<LineAlign>("expected");

    QTest::newRow("nothing") << QByteArray("{}") << LineAlign::Center;
    QTest::newRow("RIGHT") << QByteArray(R"({"text-align": " RIGHT "})") << LineAlign::Right;
    QTest::newRow("center") << QByteArray(R"({"text-align": "center"})") << LineAlign::Center;
    QTest::newRow("justify") << QByteArray(R"({"text-align": "Justify"})") << LineAlign::Justify;
    // End keeps a value of its own and is not turned into Right, while start in the next row does
    // become Left.
    QTest::newRow("end") << QByteArray(R"({"text-align": "end"})") << LineAlign::End;
    QTest::newRow("start is left") << QByteArray(R"({"text-align": "start"})") << LineAlign::Left;
    // The unknown word already settles the result as Left; the right in text-position is not
    // consulted.
    QTest::newRow("unknown is left") << QByteArray(R"({"text-align": "middle", "text-position": "right"})")
                                     << LineAlign::Left;
    QTest::newRow("text-align beats position") << QByteArray(R"({"text-align": "left", "text-position": "right"})")
                                               << LineAlign::Left;
    QTest::newRow("blank text-align uses position")
        << QByteArray(R"({"text-align": "  ", "text-position": "right top"})") << LineAlign::Right;
    QTest::newRow("position right top") << QByteArray(R"({"text-position": "right top"})") << LineAlign::Right;
    QTest::newRow("position LEFT") << QByteArray(R"({"text-position": "LEFT bottom"})") << LineAlign::Left;
    // Right wins here, the opposite of geometryToAlignment and the placement keywords, where left
    // wins. The two rules must not be merged.
    QTest::newRow("right wins over left") << QByteArray(R"({"text-position": "left right"})") << LineAlign::Right;
    // A vertical keyword says nothing about the lines of text, so they stay centred.
    QTest::newRow("position top") << QByteArray(R"({"text-position": "top"})") << LineAlign::Center;
    QTest::newRow("null text-align uses position")
        << QByteArray(R"({"text-align": null, "text-position": "right top"})") << LineAlign::Right;
    QTest::newRow("null position is centred") << QByteArray(R"({"text-align": null, "text-position": null})")
                                              << LineAlign::Center;
}

void TextureLayoutTest::textAlignFromStyles()
{
    QFETCH(QByteArray, style);
    QFETCH(LineAlign, expected);
    QCOMPARE(TextureLayout::textAlignFromStyles(parse(style)), expected);
}

#endif // Q_MOC_RUN

// Rectangles, paths and alignments need no GUI, so a core application is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TextureLayoutTest)
#include "texture_layout_test.moc"
