// Icon values: picture or glyph, glyph notations, and the glyph's colour,
// size, family, measured size and fit into its placement.

#include <QTest>

#include <QDir>
#include <QTemporaryDir>

#include "support/json_test_util.h"
#include "support/test_util.h"

#include "emulator/scene/icon_symbol.h"

using JsonTestUtil::parse;

namespace {

// Goes through UCS-4 because a single QChar holds just 16 bits: cp(0x2605) is one unit, while
// cp(0x1F600) becomes a surrogate pair of two.
QString cp(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

// Turns text into spaced UTF-8 bytes, so that a failed comparison shows private-use or invisible
// characters in a readable form; U+2605 prints as "e2 98 85".
QByteArray hex(const QString& text)
{
    return text.toUtf8().toHex(' ');
}

} // namespace

// QTest pairs a slot with the _data slot of the same name and runs it once per row of that table;
// a slot without one, such as measureGlyph, runs once. The tested functions are called on
// IconSymbol without an object, and the rows build their own input, so rows can be added or
// reordered freely. The definitions below sit under Q_MOC_RUN, which leaves moc with the class
// declaration alone.
class IconSymbolTest : public QObject {
    Q_OBJECT

private slots:
    void parseGlyph_data();
    void parseGlyph();
    void pictureOrGlyph_data();
    void pictureOrGlyph();

    void parseColor_data();
    void parseColor();
    void colorPrefersIconColor_data();
    void colorPrefersIconColor();
    void fontSize_data();
    void fontSize();
    void fontFamily_data();
    void fontFamily();
    void textStyleCombinesTheThree();

    void measureGlyph();
    void naturalSize_data();
    void naturalSize();
    void fitGlyph_data();
    void fitGlyph();
};

#ifndef Q_MOC_RUN

// The rule behind the table: text that is a readable notation gives its code point, and other text
// comes back trimmed but otherwise as written. A notation that cannot be read is therefore still a
// glyph, and hasGlyph is false just for the empty and the blank row.
void IconSymbolTest::parseGlyph_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasGlyph");
    QTest::addColumn<QString>("expected");

    // Character references.
    QTest::newRow("hex reference") << "&#xE8B6;" << true << cp(0xE8B6);
    // The closing ; is optional, and both the x and the digits may be in either case.
    QTest::newRow("hex reference, lower case, no ;") << "&#xe8b6" << true << cp(0xE8B6);
    QTest::newRow("hex reference, capital X") << "&#XE8B6;" << true << cp(0xE8B6);
    // Without an x the digits are decimal: 9733 is 0x2605.
    QTest::newRow("decimal reference") << "&#9733;" << true << cp(0x2605);
    QTest::newRow("reference above the BMP") << "&#x1F600;" << true << cp(0x1F600);
    // Code point 0 is refused, and the whole text returns, & and ; included, rather than a string
    // holding a NUL.
    QTest::newRow("reference to 0 is drawn as written") << "&#0;" << true << "&#0;";
    QTest::newRow("reference without digits") << "&#x;" << true << "&#x;";
    QTest::newRow("reference with two ;") << "&#12;;" << true << "&#12;;";
    QTest::newRow("reference with blanks inside") << "&# 12;" << true << "&# 12;";
    // 0x10FFFF is the last Unicode code point, so this is the first value past the end.
    QTest::newRow("reference beyond Unicode") << "&#x110000;" << true << "&#x110000;";
    QTest::newRow("reference to a surrogate") << "&#xD800;" << true << "&#xD800;";
    // The number is too large for 64 bits. A reader that let it wrap round could land on some
    // valid code point and draw a wrong character.
    QTest::newRow("huge decimal reference") << "&#99999999999999999999999;" << true << "&#99999999999999999999999;";

    // Backslash notations.
    QTest::newRow("backslash u") << "\\u2605" << true << cp(0x2605);
    QTest::newRow("backslash u, ; removed") << "\\u26;05;" << true << cp(0x2605);
    // \x is not limited to four digits: all five of 1F600 are taken.
    QTest::newRow("backslash x") << "\\x1F600" << true << cp(0x1F600);
    QTest::newRow("backslash u alone") << "\\u" << true << "\\u";
    QTest::newRow("backslash u, not hex") << "\\uZZ" << true << "\\uZZ";
    QTest::newRow("backslash u, braces") << "\\u{2605}" << true << "\\u{2605}";
    QTest::newRow("backslash u surrogate") << "\\uDFFF" << true << "\\uDFFF";
    // The hex counterpart of the huge decimal: more than 16 digits do not fit 64 bits and must not
    // wrap.
    QTest::newRow("backslash x beyond Unicode") << "\\xFFFFFFFFFFFFFFFFFFFF" << true << "\\xFFFFFFFFFFFFFFFFFFFF";
    // The letter after the backslash is case-sensitive, unlike the X in &#X and 0X.
    QTest::newRow("capital U is no notation") << "\\U2605" << true << "\\U2605";

    // Bare hex digits.
    QTest::newRow("0x prefix") << "0x2605" << true << cp(0x2605);
    QTest::newRow("0X prefix") << "0X2605" << true << cp(0x2605);
    // Bare digits are read as hex even when they look decimal: "2605" is U+2605, not the code
    // point with decimal number 2605, which would be U+0A2D.
    QTest::newRow("four digits") << "2605" << true << cp(0x2605);
    QTest::newRow("private use, lower case") << "e8b6" << true << cp(0xE8B6);
    // Two hex digits are enough, so a short label made of the letters A to F turns into one
    // character: "AB" becomes U+00AB.
    QTest::newRow("two letters are a code point") << "AB" << true << cp(0xAB);
    // Six digits is the longest bare form that is read, and 10FFFF is also the highest value
    // allowed.
    QTest::newRow("six digits") << "10FFFF" << true << cp(0x10FFFF);
    QTest::newRow("six digits beyond Unicode") << "FFFFFF" << true << "FFFFFF";
    QTest::newRow("0x beyond Unicode") << "0x110000" << true << "0x110000";
    // Long enough to be a notation, but its value is 0, which is refused here as in &#0;.
    QTest::newRow("two zeros") << "00" << true << "00";
    // Bare digits count as a code point from two to six digits; this row and the next lie just
    // outside that range.
    QTest::newRow("seven digits") << "1234567" << true << "1234567";
    QTest::newRow("one digit") << "7" << true << "7";
    // The 0x prefix does not lift the minimum of two digits.
    QTest::newRow("0x with one digit") << "0x7" << true << "0x7";

    // Plain text.
    QTest::newRow("word") << "Play" << true << "Play";
    // Blanks and tabs at both ends go before the text is looked at.
    QTest::newRow("trimmed word") << "  Play \t" << true << "Play";
    // The bytes are U+1F600 in UTF-8. The character itself needs no notation and passes through as
    // plain text.
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x98\x80") << true << cp(0x1F600);
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("blank") << " \t " << false << "";
}

// The text is handed over as a UTF-8 std::string and comes back as a QString, so characters
// outside ASCII are tested through both conversions.
void IconSymbolTest::parseGlyph()
{
    QFETCH(QString, text);
    QFETCH(bool, hasGlyph);
    QFETCH(QString, expected);
    const std::optional<QString> glyph = IconSymbol::parseGlyph(text.toStdString());
    QCOMPARE(bool(glyph), hasGlyph);
    // The guard keeps the empty optional from being dereferenced in rows that expect no glyph.
    if (glyph)
        QCOMPARE(hex(*glyph), hex(expected));
}

// Each row states three answers for one style: the raw value, the picture path and the glyph.
// Picture and glyph exclude each other: a value that names an existing file is a picture, any
// other value that is not blank is a glyph.
void IconSymbolTest::pictureOrGlyph_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<bool>("useFolder");
    QTest::addColumn<QString>("raw");      // null: none
    QTest::addColumn<QString>("picture");  // null: none; "$" is the project folder
    QTest::addColumn<QString>("glyph");    // null: none

    // The blanks around the path are gone in the raw value already, which is why the file is
    // found.
    QTest::newRow("existing picture") << QByteArray(R"({"icon": " icons/home.png "})") << true << "icons/home.png"
                                      << "$/icons/home.png" << QString();
    // The path is no glyph notation either, so its own text becomes the glyph.
    QTest::newRow("missing picture is a glyph") << QByteArray(R"({"icon": "icons/away.png"})") << true
                                                << "icons/away.png" << QString() << "icons/away.png";
    // The test writes this file to disk in every row, but a relative path has no base without a
    // project folder, so the value ends up as a glyph.
    QTest::newRow("no project folder") << QByteArray(R"({"icon": "icons/home.png"})") << false << "icons/home.png"
                                       << QString() << "icons/home.png";
    QTest::newRow("glyph notation") << QByteArray(R"({"icon": "&#x2605;"})") << true << "&#x2605;" << QString()
                                    << cp(0x2605);
    // A JSON number is read by its text: 2605 becomes "2605", and those four bare hex digits give
    // U+2605.
    QTest::newRow("number value") << QByteArray(R"({"icon": 2605})") << true << "2605" << QString() << cp(0x2605);
    // A blank value counts as no icon at all, just like an absent or null one, so all three
    // answers are empty.
    QTest::newRow("blank") << QByteArray(R"({"icon": "   "})") << true << QString() << QString() << QString();
    QTest::newRow("absent") << QByteArray("{}") << true << QString() << QString() << QString();
    QTest::newRow("null") << QByteArray(R"({"icon": null})") << true << QString() << QString() << QString();
}

// Builds a project folder of its own for each row, then asks rawValue, imagePath and glyph about
// the same style, so that their answers can be checked against each other.
void IconSymbolTest::pictureOrGlyph()
{
    QFETCH(QByteArray, style);
    QFETCH(bool, useFolder);
    QFETCH(QString, raw);
    QFETCH(QString, picture);
    QFETCH(QString, glyph);

    // The folder is deleted when this object goes out of scope, also when a failed check returns
    // early.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).absolutePath();
    QVERIFY(QDir(root).mkpath("icons"));
    // The content is three letters and no real image, so the picture row passes without the file
    // being decodable.
    TestUtil::writeFile(root + "/icons/home.png", "png");
    const std::optional<std::string> folder = useFolder ? std::optional(root.toStdString()) : std::nullopt;
    const Json s = parse(style);

    const std::optional<std::string> gotRaw = IconSymbol::rawValue(s);
    // QString compares a null and an empty string as equal, so this check alone cannot tell "none"
    // from an empty value.
    QCOMPARE(gotRaw ? QString::fromStdString(*gotRaw) : QString(), raw);
    const std::optional<std::string> gotPicture = IconSymbol::imagePath(s, folder);
    // The folder name differs from run to run, so "$" in the expected path is replaced here and
    // not in the table.
    QCOMPARE(gotPicture ? QString::fromStdString(*gotPicture) : QString(), picture.replace("$", root));
    const std::optional<QString> gotGlyph = IconSymbol::glyph(s, folder);
    QCOMPARE(gotGlyph.value_or(QString()), glyph);
    // Checks presence on its own, because the comparison above would also accept an empty glyph
    // where none is expected.
    QCOMPARE(bool(gotGlyph), !glyph.isNull());
}

// Expected colours are written 0xAARRGGBB. Text after # is one hex number in that layout, and
// exactly six digits also get full opacity; other lengths are taken as the plain number. Rows that
// are not valid carry 0, which parseColor does not compare.
void IconSymbolTest::parseColor_data()
{
    QTest::addColumn<QByteArray>("value");  // JSON text
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("argb");

    QTest::newRow("eight digits, opacity first") << QByteArray(R"("#80FF0000")") << true << 0x80FF0000u;
    QTest::newRow("six digits opaque") << QByteArray(R"("#FF0000")") << true << 0xFFFF0000u;
    QTest::newRow("lower case, blanks") << QByteArray(R"("  #00ff00 ")") << true << 0xFF00FF00u;
    // There is no CSS-style shorthand here: #FFF is the number 0x00000FFF, whose opacity byte is
    // 0, and not opaque white.
    QTest::newRow("three digits are a transparent number") << QByteArray(R"("#FFF")") << true << 0x00000FFFu;
    QTest::newRow("five digits") << QByteArray(R"("#12345")") << true << 0x00012345u;
    // Nine digits are one too many for 32 bits; the leading 1 falls off and 0x23456789 remains.
    QTest::newRow("more than eight digits keep the low 32 bits") << QByteArray(R"("#123456789")") << true
                                                                 << 0x23456789u;
    // Half of 255 is 127.5, which may round to 127 or 128; parseColor allows for that. The j
    // delimiter of the raw string is needed because the value itself contains )", which would end
    // a plain R"( literal.
    QTest::newRow("rgba half") << QByteArray(R"j("rgba(255, 0, 0, 0.5)")j") << true << 0x80FF0000u;
    // 300 is 0x12C and its low byte is 0x2C, so channels wrap and are not capped at 255.
    QTest::newRow("rgba three parts opaque, low 8 bits") << QByteArray(R"j("rgba(300, 0, 0)")j") << true
                                                         << 0xFF2C0000u;
    // The same wrapping at both ends: -1 becomes 0xFF and 256 becomes 0.
    QTest::newRow("rgba negative channel") << QByteArray(R"j("rgba(-1, 256, 7)")j") << true << 0xFFFF0007u;
    // An unreadable channel becomes 0, but an unreadable opacity becomes opaque: y gives 0xFF
    // here.
    QTest::newRow("rgba non-integer channels are 0") << QByteArray(R"j("rgba(1.5, x, 3, y)")j") << true
                                                     << 0xFF000003u;
    QTest::newRow("rgba opacity above 1 drawn opaque") << QByteArray(R"j("rgba(1, 2, 3, 2)")j") << true
                                                       << 0xFF010203u;
    QTest::newRow("rgba opacity below 0 drawn transparent") << QByteArray(R"j("rgba(1, 2, 3, -1)")j") << true
                                                            << 0x00010203u;
    QTest::newRow("rgba NaN opacity drawn opaque") << QByteArray(R"j("rgba(1, 2, 3, NaN)")j") << true << 0xFF010203u;
    // The nested prefix and brackets do not spoil the channels: 9, 8 and 7 are read, and the
    // missing opacity means opaque.
    QTest::newRow("rgba with an inner rgb(") << QByteArray(R"j("rgba(rgb(9, 8, 7))")j") << true << 0xFF090807u;
    QTest::newRow("rgba too few parts") << QByteArray(R"j("rgba(1, 2)")j") << false << 0u;
    // The prefix must be rgba( in this grammar, even with three good channels.
    QTest::newRow("rgb without a") << QByteArray(R"j("rgb(255, 0, 0)")j") << false << 0u;
    QTest::newRow("not hex") << QByteArray(R"("#GG0000")") << false << 0u;
    QTest::newRow("hash alone") << QByteArray(R"("#")") << false << 0u;
    // A sign is refused before it can turn -1 into 0xFFFFFFFF, an opaque white.
    QTest::newRow("hex with sign") << QByteArray(R"("#-1")") << false << 0u;
    QTest::newRow("name") << QByteArray(R"("red")") << false << 0u;
    // Not a colour, rather than a colour with opacity 0. The choice between icon-color and
    // text-color relies on this.
    QTest::newRow("transparent") << QByteArray(R"("transparent")") << false << 0u;
    QTest::newRow("blank") << QByteArray(R"("  ")") << false << 0u;
    QTest::newRow("number") << QByteArray("5") << false << 0u;
}

void IconSymbolTest::parseColor()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QFETCH(uint, argb);
    const Json json = parse(value);
    const std::optional<QColor> color = IconSymbol::_parseColor(&json);
    QCOMPARE(bool(color), valid);
    // Rows without a colour end here; the channels below need a value to read.
    if (!color)
        return;
    // Channels are compared one by one because red, green and blue must match exactly while
    // opacity may be off by one.
    const QRgb got = color->rgba();
    QCOMPARE(qRed(got), qRed(argb));
    QCOMPARE(qGreen(got), qGreen(argb));
    QCOMPARE(qBlue(got), qBlue(argb));
    // Fractional opacities round either way to the nearest byte.
    QVERIFY2(qAbs(qAlpha(got) - qAlpha(argb)) <= 1, QByteArray::number(qAlpha(got)).constData());
}

// The order is icon-color, then text-color, then opaque black. A key is passed over when its value
// does not parse as a colour, not just when it is absent.
void IconSymbolTest::colorPrefersIconColor_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<uint>("argb");
    QTest::newRow("icon-color first") << QByteArray(R"({"icon-color": "#0000FF", "text-color": "#FF0000"})")
                                      << 0xFF0000FFu;
    QTest::newRow("unusable icon-color falls through") << QByteArray(R"({"icon-color": "blue",
                                                                       "text-color": "#FF0000"})")
                                                       << 0xFFFF0000u;
    // Because "transparent" does not parse, it cannot hide an icon: the green of text-color is
    // used.
    QTest::newRow("transparent icon-color falls through")
        << QByteArray(R"({"icon-color": "transparent", "text-color": "#00FF00"})") << 0xFF00FF00u;
    // Both keys are present but neither parses, since rgb( without the a is refused, so the result
    // is the same as for an empty style.
    QTest::newRow("neither gives black") << QByteArray(R"j({"icon-color": "#XYZ", "text-color": "rgb(1,2,3)"})j")
                                         << 0xFF000000u;
    QTest::newRow("nothing gives black") << QByteArray("{}") << 0xFF000000u;
}

void IconSymbolTest::colorPrefersIconColor()
{
    QFETCH(QByteArray, style);
    QFETCH(uint, argb);
    QCOMPARE(IconSymbol::color(parse(style)).rgba(), argb);
}

// The first usable size wins: icon-font-size if it is finite and above 0, then font-size, then 24.
void IconSymbolTest::fontSize_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<double>("expected");
    QTest::newRow("default") << QByteArray("{}") << 24.0;
    QTest::newRow("icon-font-size px") << QByteArray(R"({"icon-font-size": "30px", "font-size": "12"})") << 30.0;
    QTest::newRow("icon-font-size number") << QByteArray(R"({"icon-font-size": 17.5})") << 17.5;
    // 0 does not mean an invisible icon; it counts as not set and lets font-size decide.
    QTest::newRow("icon-font-size 0 uses font-size") << QByteArray(R"({"icon-font-size": "0", "font-size": "18px"})")
                                                     << 18.0;
    QTest::newRow("negative icon-font-size") << QByteArray(R"({"icon-font-size": "-5"})") << 24.0;
    QTest::newRow("infinite icon-font-size") << QByteArray(R"({"icon-font-size": "Infinity"})") << 24.0;
    // The px suffix is accepted in either case and with blanks around the value.
    QTest::newRow("unreadable icon-font-size") << QByteArray(R"({"icon-font-size": "big", "font-size": " 20PX "})")
                                               << 20.0;
    // A font-size that is present but unreadable gives 14, not 24. A blank or null one, as in the
    // next two rows, counts as absent and gives 24.
    QTest::newRow("unreadable font-size is the element default")
        << QByteArray(R"({"font-size": "large"})") << 14.0;
    QTest::newRow("blank font-size") << QByteArray(R"({"font-size": "  "})") << 24.0;
    QTest::newRow("null font-size") << QByteArray(R"({"icon-font-size": null, "font-size": null})") << 24.0;
}

void IconSymbolTest::fontSize()
{
    QFETCH(QByteArray, style);
    QFETCH(double, expected);
    QCOMPARE(IconSymbol::fontSize(parse(style)), expected);
}

// The keys are tried in the order icon-font-family, icon-family, font-family, and blank or null
// values are skipped. The two expected columns separate that choice from the registry lookup that
// may follow it.
void IconSymbolTest::fontFamily_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<QString>("plain");     // without a registry; null: none
    QTest::addColumn<QString>("resolved");  // through the test registry; null: none

    // The name must be trimmed before the lookup: the registry knows "Icons", not " Icons ".
    QTest::newRow("icon-font-family first")
        << QByteArray(R"({"icon-font-family": " Icons ", "icon-family": "B", "font-family": "C"})") << "Icons"
        << "Icons Regular";
    QTest::newRow("icon-family next") << QByteArray(R"({"icon-font-family": "  ", "icon-family": "B",
                                                       "font-family": "C"})")
                                      << "B" << "B";
    QTest::newRow("font-family last") << QByteArray(R"({"font-family": "C"})") << "C" << "C";
    // When the registry has no answer the result is none; the requested name is not handed back in
    // its place.
    QTest::newRow("registry knows no family") << QByteArray(R"({"font-family": "unknown"})") << "unknown"
                                              << QString();
    QTest::newRow("all blank") << QByteArray(R"({"icon-font-family": "", "font-family": " "})") << QString()
                               << QString();
    QTest::newRow("null skipped") << QByteArray(R"({"icon-font-family": null, "font-family": "C"})") << "C" << "C";
    QTest::newRow("none") << QByteArray("{}") << QString() << QString();
}

void IconSymbolTest::fontFamily()
{
    QFETCH(QByteArray, style);
    QFETCH(QString, plain);
    QFETCH(QString, resolved);
    // Covers the three outcomes a resolver can have: another name, no family, and the same name
    // back.
    const IconSymbol::FamilyResolver registry = [](const std::string& name) -> std::optional<QString> {
        if (name == "Icons")
            return QString("Icons Regular");
        if (name == "unknown")
            return std::nullopt;
        return QString::fromStdString(name);
    };
    const Json s = parse(style);
    const std::optional<QString> gotPlain = IconSymbol::fontFamily(s);
    QCOMPARE(gotPlain.value_or(QString()), plain);
    // Null and empty strings compare equal, so presence is checked separately here and after the
    // lookup below.
    QCOMPARE(bool(gotPlain), !plain.isNull());
    const std::optional<QString> gotResolved = IconSymbol::fontFamily(s, registry);
    QCOMPARE(gotResolved.value_or(QString()), resolved);
    QCOMPARE(bool(gotResolved), !resolved.isNull());
}

void IconSymbolTest::textStyleCombinesTheThree()
{
    const IconTextStyle style = IconSymbol::textStyle(
        parse(R"({"icon-color": "#112233", "icon-font-size": "40px", "icon-family": "DejaVu Sans"})"));
    QCOMPARE(style.color.rgba(), 0xFF112233u);
    QCOMPARE(style.fontSize, 40.0);
    QCOMPARE(style.family.value_or(QString()), QString("DejaVu Sans"));
    // The size arrives as pixels and not as points, so it does not depend on the screen's
    // resolution.
    const QFont font = style.font();
    QCOMPARE(font.pixelSize(), 40);
    QCOMPARE(font.families(), QStringList{"DejaVu Sans"});

    // Sizes Qt cannot take are kept within whole pixels 1..4096.
    QCOMPARE((IconTextStyle{QColor(), 0.2, std::nullopt}.font().pixelSize()), 1);
    // 1e12 does not fit an int, so the size has to be limited before it is converted. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE((IconTextStyle{QColor(), 1e12, std::nullopt}.font().pixelSize()), 4096);
    // NaN has no place in a range and cannot be limited to one, so it takes the default size of
    // 24.
    QCOMPARE((IconTextStyle{QColor(), qQNaN(), std::nullopt}.font().pixelSize()), 24);
}

// Glyph sizes depend on the fonts installed, so the checks use ratios between measurements and not
// fixed pixel values.
void IconSymbolTest::measureGlyph()
{
    const IconTextStyle small{QColor(Qt::black), 20, std::nullopt};
    const IconTextStyle large{QColor(Qt::black), 40, std::nullopt};

    const QSizeF m20 = IconSymbol::measureGlyph("M", small);
    const QSizeF m40 = IconSymbol::measureGlyph("M", large);
    // Has to come before the ratios, which divide by these two values.
    QVERIFY(m20.width() > 0 && m20.height() > 0);
    // Twice the size lays out about twice as large.
    QVERIFY2(qAbs(m40.width() / m20.width() - 2) < 0.25, qPrintable(QString::number(m40.width() / m20.width())));
    QVERIFY2(qAbs(m40.height() / m20.height() - 2) < 0.25, qPrintable(QString::number(m40.height())));
    // A word is one line: wider than one of its letters, same height.
    const QSizeF word = IconSymbol::measureGlyph("MMMM", small);
    // Four letters are asked to be wider than three, which leaves slack for the way a font spaces
    // them.
    QVERIFY(word.width() > 3 * m20.width());
    QCOMPARE(word.height(), m20.height());

    // Nothing to lay out: the width falls back to the font size.
    QCOMPARE(IconSymbol::measureGlyph(QString(), large).width(), 40.0);
    // With neither text nor a usable size, the width comes from the default of 24.
    const IconTextStyle broken{QColor(), qQNaN(), std::nullopt};
    QCOMPARE(IconSymbol::measureGlyph(QString(), broken).width(), 24.0);
}

// Each side is rounded up and then held within 1 to 4096, so the result is a usable pixel size
// whatever was measured.
void IconSymbolTest::naturalSize_data()
{
    QTest::addColumn<QSizeF>("measured");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("rounded up") << QSizeF(10.1, 19.0) << QSize(11, 19);
    QTest::newRow("at least 1") << QSizeF(0.2, -3) << QSize(1, 1);
    // 4095.5 reaches 4096 by rounding up, while 5000 is cut down to it.
    QTest::newRow("at most 4096") << QSizeF(5000, 4095.5) << QSize(4096, 4096);
    // NaN goes to the lower limit and infinity to the upper one; neither may reach the conversion
    // to int.
    QTest::newRow("NaN and infinity") << QSizeF(qQNaN(), qInf()) << QSize(1, 4096);
}

void IconSymbolTest::naturalSize()
{
    QFETCH(QSizeF, measured);
    QFETCH(QSize, expected);
    QCOMPARE(IconSymbol::naturalSize(measured), expected);
}

// The scale is the smaller of the two ratios of placement to natural size, and the scaled glyph is
// centred in the placement.
void IconSymbolTest::fitGlyph_data()
{
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QRectF>("placement");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRectF>("rect");
    // The ratios are 100/20 = 5 and 100/10 = 10, so 5 is used. The glyph becomes 100 x 50, and its
    // top is 10 + (100 - 50) / 2 = 35.
    QTest::newRow("wide glyph in a square") << QSize(20, 10) << QRectF(10, 10, 100, 100) << 5.0
                                            << QRectF(10, 35, 100, 50);
    // The ratios are 20/10 = 2 and 20/40 = 0.5, so the glyph becomes 5 x 20, and its left edge is
    // -5 + (20 - 5) / 2 = 2.5.
    QTest::newRow("tall glyph shrinks") << QSize(10, 40) << QRectF(-5, 0, 20, 20) << 0.5 << QRectF(2.5, 0, 5, 20);
    // A placement without area gives scale 0 and an empty rectangle, so a caller can tell that
    // there is nothing to draw.
    QTest::newRow("empty placement") << QSize(10, 10) << QRectF(0, 0, 0, 20) << 0.0 << QRectF();
    QTest::newRow("negative placement") << QSize(10, 10) << QRectF(0, 0, 20, -1) << 0.0 << QRectF();
    // Comparisons with NaN are false, so a plain test for width <= 0 would let this placement
    // through.
    QTest::newRow("NaN placement") << QSize(10, 10) << QRectF(0, 0, qQNaN(), 5) << 0.0 << QRectF();
}

void IconSymbolTest::fitGlyph()
{
    QFETCH(QSize, natural);
    QFETCH(QRectF, placement);
    QFETCH(double, scale);
    QFETCH(QRectF, rect);
    const GlyphFit fit = IconSymbol::fitGlyph(natural, placement);
    // QCOMPARE allows doubles a small relative difference, which leaves no room around 0: the
    // empty rows must return exactly 0.
    QCOMPARE(fit.scale, scale);
    QCOMPARE(fit.rect, rect);
}

#endif // Q_MOC_RUN

// Measuring text needs a GUI application object, which this macro creates. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(IconSymbolTest)
#include "icon_symbol_test.moc"
