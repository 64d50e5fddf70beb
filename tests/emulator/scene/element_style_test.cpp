// The style reader of elements: the colour grammar, the getters and their
// defaults, the text style, the box decoration and the text box placement.

#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/json_test_util.h"

#include "emulator/scene/element_widgets.h"

using JsonTestUtil::parse;

// QTest::addColumn and QFETCH find a column's type through Qt's metatype system. The optional
// types that serve as columns below are therefore declared here, ahead of their first use in a
// data function.
Q_DECLARE_METATYPE(std::optional<QFont::Weight>)
Q_DECLARE_METATYPE(std::optional<QFont::Style>)
Q_DECLARE_METATYPE(std::optional<double>)

class ElementStyleTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot named X_data is not a
    // test itself: it fills the table, and X then runs once per row with QFETCH reading that row.
    // The names must match exactly, or X runs without its data.
    void colorGrammar_data();
    void colorGrammar();
    void colorOfMissingValues();
    void defaults();
    void numbers_data();
    void numbers();
    void texts();
    void fontSize_data();
    void fontSize();
    void fontWeight_data();
    void fontWeight();
    void fontSlant_data();
    void fontSlant();
    void textDecoration_data();
    void textDecoration();
    void lineHeight_data();
    void lineHeight();
    void border_data();
    void border();
    void backgroundUnderImage_data();
    void backgroundUnderImage();
    void picturePaths();
    void textBox();
    void placeParagraph_data();
    void placeParagraph();

private:
    // Lives as long as the test object and is deleted with it. Tests and rows share the folder and
    // it isn't emptied between them, so names that stand for missing files, such as
    // images/gone.png and icons/missing.png, must not be created by any test.
    QTemporaryDir _project;
};

#ifndef Q_MOC_RUN

namespace {

// A style map with one key; `valueJson` is the value's JSON text.
ElementStyle styleWith(const char* key, const QByteArray& valueJson)
{
    // The value is parsed from JSON text rather than passed as a C++ value, so a caller can tell a
    // number, a null and a string apart: 250, null and "250" take different paths through the
    // reader.
    Json style = Json::object();
    style[key] = parse(valueJson);
    return ElementStyle(std::move(style));
}

QByteArray quoted(const char* text)
{
    return QByteArray("\"") + text + "\"";
}

} // namespace

// ---------------------------------------------------------------------------
// Colours

void ElementStyleTest::colorGrammar_data()
{
    // The columns are streamed by position, so their order here must match the order of the values
    // in the two lambdas below.
    QTest::addColumn<QByteArray>("value"); // JSON text
    QTest::addColumn<bool>("hasColor");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<double>("alpha");

    // The zeros only fill the remaining columns. For these rows colorGrammar() returns before it
    // fetches a channel.
    auto none = [](const char* name, const QByteArray& value) {
        QTest::newRow(name) << value << false << 0 << 0 << 0 << 0.0;
    };
    auto color = [](const char* name, const QByteArray& value, int r, int g, int b, double a) {
        QTest::newRow(name) << value << true << r << g << b << a;
    };

    // Transparent, empty and blank values give no colour at all, not a colour with alpha 0.
    // Callers can thus fall back to a default, as the text colour does.
    none("transparent", quoted("transparent"));
    none("transparent with blanks", quoted("  transparent "));
    none("empty", quoted(""));
    none("blanks", quoted("   "));
    none("null", "null");

    color("rgba half red", quoted("rgba(255, 0, 0, 0.5)"), 255, 0, 0, 0.5);
    color("rgba three parts is opaque", quoted("rgba(1,2,3)"), 1, 2, 3, 1.0);
    color("rgba blanks inside", quoted(" rgba( 10 , 20 , 30 , 0.25 ) "), 10, 20, 30, 0.25);
    // Channels wrap instead of saturating: 300 - 256 = 44. In the next row 511 is 0x1FF, whose low
    // byte is 255, and 256 leaves 0.
    color("rgba above 255 keeps low 8 bits", quoted("rgba(300, 0, 0)"), 44, 0, 0, 1.0);
    color("rgba 511 and 256", quoted("rgba(511, 256, 0)"), 255, 0, 0, 1.0);
    // The low byte of the negative number is kept: -1 is ...FF and gives 255, -256 is ...00 and
    // gives 0, -255 is ...01 and gives 1.
    color("rgba negative is two's complement", quoted("rgba(-1, -256, -255)"), 255, 0, 1, 1.0);
    // A bad channel doesn't spoil the colour. 12.5 and x become 0 while the 7 and the opacity
    // beside them are still read.
    color("rgba non-integer parts read 0", quoted("rgba(12.5, 7, x, 0.75)"), 0, 7, 0, 0.75);
    color("rgba unreadable opacity is opaque", quoted("rgba(10,20,30,abc)"), 10, 20, 30, 1.0);
    color("rgba NaN opacity is opaque", quoted("rgba(10,20,30,NaN)"), 10, 20, 30, 1.0);
    // The grammar does not clamp; a QColor stores the nearest opacity it holds.
    color("rgba opacity 1.5 stored opaque", quoted("rgba(10,20,30,1.5)"), 10, 20, 30, 1.0);
    color("rgba opacity -0.2 stored transparent", quoted("rgba(10,20,30,-0.2)"), 10, 20, 30, 0.0);
    color("rgba fifth part ignored", quoted("rgba(1,2,3,0.5,0.9)"), 1, 2, 3, 0.5);
    // Three comma-separated parts are enough for a colour even without parentheses. The first part
    // doesn't read as an integer, so red is 0, while 2 and 3 are kept.
    color("rgba without parentheses", quoted("rgba 1, 2, 3"), 0, 2, 3, 1.0);
    // With fewer than three parts the whole value is rejected, unlike an unreadable part, which
    // reads as 0. The two rows after it show that the prefix must be rgba, in lower case.
    none("rgba with two parts", quoted("rgba(10, 20)"));
    none("rgb without a", quoted("rgb(255,0,0)"));
    none("rgba upper case", quoted("RGBA(1,2,3)"));

    // Eight digits put the alpha first, as in QRgb, not last as in CSS: 0x80 = 128 is the alpha
    // and FF0000 the red.
    color("#AARRGGBB", quoted("#80FF0000"), 255, 0, 0, 128 / 255.0);
    color("#RRGGBB opaque", quoted("#FF0000"), 255, 0, 0, 1.0);
    color("lower-case hex", quoted("#00ff7f"), 0, 255, 127, 1.0);
    color("hex with blanks around", quoted("  #0000FF "), 0, 0, 255, 1.0);
    // Short forms aren't expanded as in CSS. The digits form one number, 0x00000FFF, whose bytes
    // are alpha 0, red 0, green 0x0F = 15 and blue 255. Only the six-digit form is made opaque, so
    // five digits end up with alpha 0 as well.
    color("#FFF is a transparent number", quoted("#FFF"), 0, 15, 255, 0.0);
    color("#12345 is a transparent number", quoted("#12345"), 1, 0x23, 0x45, 0.0);
    // Seven digits fill the lowest digit of the alpha byte: 0x01FFFFFF has alpha 1 of 255.
    color("seven digits", quoted("#1FFFFFF"), 255, 255, 255, 1 / 255.0);
    // The leading 1 falls off the top of the 32-bit value and leaves FF102030, which is opaque.
    color("nine digits keep the last eight", quoted("#1FF102030"), 0x10, 0x20, 0x30, 1.0);
    none("# alone", quoted("#"));
    // From here on the value is rejected as a whole. Hex digits must follow the # directly,
    // without a sign or blank, and neither colour names nor JSON numbers are read.
    none("not hexadecimal", quoted("#GG0000"));
    none("blank inside hex", quoted("# FF0000"));
    none("signed hex", quoted("#-1"));
    none("colour name", quoted("red"));
    none("number", "255");
}

// Checks the static parser first and then the two getters built on it, so that a row proves the
// same result on both ways in.
void ElementStyleTest::colorGrammar()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, hasColor);

    // Kept in a local because _color() takes a pointer; the value must outlive the call.
    const Json json = parse(value);
    const std::optional<QColor> color = ElementStyle::_color(&json);
    // Must come before the channel checks, which dereference the optional. QCOMPARE leaves the
    // function on failure, so an empty colour is not reached through the arrow below.
    QCOMPARE(color.has_value(), hasColor);
    if (!hasColor)
        return;

    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(double, alpha);
    QVERIFY(color->isValid());
    QCOMPARE(color->red(), red);
    QCOMPARE(color->green(), green);
    QCOMPARE(color->blue(), blue);
    // The tolerance is just above half an 8-bit step, 1/510 = 0.00196. An opacity of 0.5 falls
    // between 127/255 and 128/255, and either one passes.
    QVERIFY2(std::abs(color->alphaF() - alpha) < 0.002,
             qPrintable(QStringLiteral("alpha %1, expected %2").arg(color->alphaF()).arg(alpha)));
    // The same grammar serves backgrounds and borders.
    QCOMPARE(styleWith("background-color", value).backgroundColor(), color);
    QCOMPARE(styleWith("border-color", value).borderColor(), color);
}

void ElementStyleTest::colorOfMissingValues()
{
    // A null pointer stands for an absent key. It is a separate case from the JSON null in the
    // table above, which arrives as a valid pointer to a null value.
    QCOMPARE(ElementStyle::_color(nullptr), std::nullopt);
    QCOMPARE(ElementStyle(Json::object()).backgroundColor(), std::nullopt);
}

// ---------------------------------------------------------------------------
// Getters

void ElementStyleTest::defaults()
{
    // A state that is missing or not a map reads like an empty one.
    for (const Json& map : {Json::object(), parse("[1, 2]"), Json()}) {
        // A project folder is given on purpose: the picture getters must still return nothing,
        // because no key names a file, not because there is no folder to search.
        const ElementStyle style(map, QDir::tempPath());
        QCOMPARE(style.left(), 0.0);
        QCOMPARE(style.top(), 0.0);
        QCOMPARE(style.width(), 100.0);
        QCOMPARE(style.height(), 100.0);
        QCOMPARE(style.opacity(), 1.0);
        QCOMPARE(style.backgroundColor(), std::nullopt);
        QCOMPARE(style.borderWidth(), 0.0);
        QCOMPARE(style.borderColor(), std::nullopt);
        QCOMPARE(style.borderRadius(), 0.0);
        QCOMPARE(style.borderStyle(), QStringLiteral("solid"));
        // Absent text is an empty optional, which texts() distinguishes from a text that is
        // present but empty. The stream URL below has no such distinction and is simply an empty
        // string.
        QCOMPARE(style.text(), std::nullopt);
        QCOMPARE(style.textColor(), QColor(Qt::black));
        QCOMPARE(style.fontFamily(), QStringLiteral("Arial"));
        QCOMPARE(style.fontSize(), 14.0);
        QCOMPARE(style.textOffsetX(), 0.0);
        QCOMPARE(style.textOffsetY(), 0.0);
        QCOMPARE(style.imagePath(), std::nullopt);
        QVERIFY(!style.omitElementBackground());
        QCOMPARE(style.iconValue(), std::nullopt);
        QCOMPARE(style.iconPath(), std::nullopt);
        QCOMPARE(style.streamUrl(), QString());

        // The combined structures are checked next to the getters, so a default that changes in
        // one place but not in the other shows up here.
        const BoxDecoration decoration = style.toDecoration();
        QCOMPARE(decoration.fill, std::nullopt);
        QVERIFY(!decoration.border);
        QCOMPARE(decoration.radius, 0.0);

        const TextStyle text = style.toTextStyle();
        QCOMPARE(text.color, QColor(Qt::black));
        QCOMPARE(text.family, QStringLiteral("Arial"));
        QCOMPARE(text.size, 14.0);
        // An empty optional means the style sets nothing, which differs from an explicit normal
        // weight or upright slant.
        QCOMPARE(text.weight, std::nullopt);
        QCOMPARE(text.slant, std::nullopt);
        QVERIFY(!text.underline);
        QVERIFY(!text.lineThrough);
        QCOMPARE(text.lineHeight, std::nullopt);
    }
}

void ElementStyleTest::numbers_data()
{
    // The key picks both the map entry to write and the getter to call, so a row with a new key
    // also needs an entry in the getter map of numbers().
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value"); // JSON text
    QTest::addColumn<double>("expected");

    QTest::newRow("left px") << QByteArray("left") << quoted("12px") << 12.0;
    // Blanks are accepted around the value and also between the number and its unit.
    QTest::newRow("top blanks and px") << QByteArray("top") << quoted(" 7.5 px ") << 7.5;
    QTest::newRow("negative left") << QByteArray("left") << quoted("-20") << -20.0;
    QTest::newRow("width number") << QByteArray("width") << QByteArray("250") << 250.0;
    QTest::newRow("width real") << QByteArray("width") << QByteArray("33.25") << 33.25;
    // An unreadable length falls back to the default of its own getter: 100 for width and height,
    // 0 for left. It is not simply read as 0.
    QTest::newRow("height unreadable") << QByteArray("height") << quoted("abc") << 100.0;
    QTest::newRow("height empty") << QByteArray("height") << quoted("") << 100.0;
    QTest::newRow("width null") << QByteArray("width") << QByteArray("null") << 100.0;
    QTest::newRow("left unreadable") << QByteArray("left") << quoted("auto") << 0.0;
    QTest::newRow("border-width") << QByteArray("border-width") << quoted("2px") << 2.0;
    QTest::newRow("border-radius") << QByteArray("border-radius") << quoted("8") << 8.0;
    QTest::newRow("text-x") << QByteArray("text-x") << quoted("10") << 10.0;
    QTest::newRow("text-y") << QByteArray("text-y") << quoted("-4px") << -4.0;

    QTest::newRow("opacity half") << QByteArray("opacity") << quoted("0.5") << 0.5;
    QTest::newRow("opacity number") << QByteArray("opacity") << QByteArray("0.25") << 0.25;
    QTest::newRow("opacity zero") << QByteArray("opacity") << QByteArray("0") << 0.0;
    // Opacity is limited to the range 0 to 1 after parsing. Only a value that can't be read as a
    // number takes the default of 1.
    QTest::newRow("opacity above 1 clamped") << QByteArray("opacity") << quoted("1.5") << 1.0;
    QTest::newRow("opacity below 0 clamped") << QByteArray("opacity") << quoted("-0.2") << 0.0;
    QTest::newRow("opacity unreadable") << QByteArray("opacity") << quoted("abc") << 1.0;
    QTest::newRow("opacity percent") << QByteArray("opacity") << quoted("50%") << 1.0;
    // "px" is removed from lengths only.
    QTest::newRow("opacity with px") << QByteArray("opacity") << quoted("0.5px") << 1.0;
    // NaN counts as unreadable and gives the default. An infinity is a number that can be ordered,
    // so the next row is clamped to 0 instead.
    QTest::newRow("opacity NaN") << QByteArray("opacity") << quoted("NaN") << 1.0;
    QTest::newRow("opacity -Infinity") << QByteArray("opacity") << quoted("-Infinity") << 0.0;
    QTest::newRow("opacity bool") << QByteArray("opacity") << QByteArray("true") << 1.0;
}

void ElementStyleTest::numbers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(double, expected);

    using Getter = double (ElementStyle::*)() const;
    // Pointers to members let one test body cover getters that share a signature. A key missing
    // here makes at() throw rather than skip the row.
    const std::map<QByteArray, Getter> getters = {
        {"left", &ElementStyle::left},
        {"top", &ElementStyle::top},
        {"width", &ElementStyle::width},
        {"height", &ElementStyle::height},
        {"opacity", &ElementStyle::opacity},
        {"border-width", &ElementStyle::borderWidth},
        {"border-radius", &ElementStyle::borderRadius},
        {"text-x", &ElementStyle::textOffsetX},
        {"text-y", &ElementStyle::textOffsetY},
    };
    const ElementStyle style = styleWith(key.constData(), value);
    // The inner parentheses are needed because a call binds tighter than the .* operator. QCOMPARE
    // allows doubles a relative error, which shrinks to nothing at zero, so rows that expect 0.0
    // need an exact zero.
    QCOMPARE((style.*getters.at(key))(), expected);
}

void ElementStyleTest::texts()
{
    QCOMPARE(styleWith("text", quoted("Hello")).text(), QStringLiteral("Hello"));
    // Text keeps its blanks since they are part of what is shown. Font family and stream URL,
    // further down, are trimmed.
    QCOMPARE(styleWith("text", quoted("  two words ")).text(), QStringLiteral("  two words "));
    // A JSON number is accepted as text and written out in decimal.
    QCOMPARE(styleWith("text", QByteArray("42")).text(), QStringLiteral("42"));
    QCOMPARE(styleWith("text", quoted("")).text(), QString());
    QCOMPARE(styleWith("text", QByteArray("null")).text(), std::nullopt);
    // The doubled backslash passes the escape on to the JSON parser, so this covers decoding
    // there. The expected string is built from UTF-8 bytes instead.
    QCOMPARE(styleWith("text", quoted("\\u00e9t\\u00e9")).text(), QString::fromUtf8("\u00e9t\u00e9"));

    QCOMPARE(styleWith("text-color", quoted("#FF0000")).textColor(), QColor(Qt::red));
    // A value without a colour falls back to black, whether it is a recognised word like
    // transparent or a name the grammar doesn't know.
    QCOMPARE(styleWith("text-color", quoted("transparent")).textColor(), QColor(Qt::black));
    QCOMPARE(styleWith("text-color", quoted("white")).textColor(), QColor(Qt::black));
    // A colour the grammar reads is kept, even when it is invisible.
    QCOMPARE(styleWith("text-color", quoted("#FFF")).textColor(), QColor::fromRgba(0x00000FFFu));

    QCOMPARE(styleWith("font-family", quoted("  Roboto Slab ")).fontFamily(), QStringLiteral("Roboto Slab"));
    // Trimming comes before the test for emptiness, so a blank family name gives the default
    // instead of an empty name.
    QCOMPARE(styleWith("font-family", quoted("   ")).fontFamily(), QStringLiteral("Arial"));
    QCOMPARE(styleWith("font-family", QByteArray("null")).fontFamily(), QStringLiteral("Arial"));
    // A null position is an absent one: centred.
    QCOMPARE(styleWith("text-position", QByteArray("null")).textBoxAlignment().x, 0);
    QCOMPARE(styleWith("text-position", QByteArray("null")).textBoxAlignment().y, 0);

    QCOMPARE(styleWith("stream-url", quoted("  rtsp://10.0.0.5/live ")).streamUrl(),
             QStringLiteral("rtsp://10.0.0.5/live"));
    // The getter reports the style as written, even though border_data() expects a dashed border
    // to be drawn solid.
    QCOMPARE(styleWith("border-style", quoted("dashed")).borderStyle(), QStringLiteral("dashed"));
}

// ---------------------------------------------------------------------------
// Text style

void ElementStyleTest::fontSize_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("expected");

    // The unit is optional and its case doesn't matter. Values without a readable number take the
    // default size of 14.
    QTest::newRow("px") << quoted("18px") << 18.0;
    QTest::newRow("plain") << quoted("18") << 18.0;
    QTest::newRow("upper-case unit and blanks") << quoted("  18PX ") << 18.0;
    QTest::newRow("number") << QByteArray("22.5") << 22.5;
    QTest::newRow("word") << quoted("large") << 14.0;
    QTest::newRow("empty") << quoted("") << 14.0;
}

void ElementStyleTest::fontSize()
{
    QFETCH(QByteArray, value);
    QFETCH(double, expected);
    const ElementStyle style = styleWith("font-size", value);
    QCOMPARE(style.fontSize(), expected);
    // The text style must carry the same size as the getter, since toTextStyle() also divides the
    // line height by a font size.
    QCOMPARE(style.toTextStyle().size, expected);
}

void ElementStyleTest::fontWeight_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<QFont::Weight>>("expected");
    // Left empty to say that no weight is set and the text engine keeps its own.
    const std::optional<QFont::Weight> engineDefault;

    QTest::newRow("bold") << quoted("bold") << std::optional(QFont::Bold);
    QTest::newRow("Bold with blanks") << quoted(" Bold ") << std::optional(QFont::Bold);
    // Numbers are sorted into bands, not matched one by one: 800 is as bold as 700, 650 is
    // DemiBold and 550 is Medium.
    QTest::newRow("700") << quoted("700") << std::optional(QFont::Bold);
    QTest::newRow("700 as a number") << QByteArray("700") << std::optional(QFont::Bold);
    QTest::newRow("800") << quoted("800") << std::optional(QFont::Bold);
    QTest::newRow("semibold") << quoted("SemiBold") << std::optional(QFont::DemiBold);
    QTest::newRow("650") << quoted("650") << std::optional(QFont::DemiBold);
    QTest::newRow("medium") << quoted("medium") << std::optional(QFont::Medium);
    QTest::newRow("550") << quoted("550") << std::optional(QFont::Medium);
    QTest::newRow("light") << quoted("light") << std::optional(QFont::Light);
    QTest::newRow("200") << quoted("200") << std::optional(QFont::Light);
    // The upper end of the light band. 300 and everything tested below it, even -5, is Light,
    // while 301 to 499 set no weight.
    QTest::newRow("300") << quoted("300") << std::optional(QFont::Light);
    QTest::newRow("negative") << quoted("-5") << std::optional(QFont::Light);
    QTest::newRow("301") << quoted("301") << engineDefault;
    QTest::newRow("400") << quoted("400") << engineDefault;
    QTest::newRow("499") << quoted("499") << engineDefault;
    QTest::newRow("normal") << quoted("normal") << engineDefault;
    // Weight words must match as a whole, so bolder isn't taken for bold. Font style, by contrast,
    // looks for italic anywhere in the value. In the next row 700.0 fails because a weight must be
    // an integer.
    QTest::newRow("bolder") << quoted("bolder") << engineDefault;
    QTest::newRow("real") << quoted("700.0") << engineDefault;
    QTest::newRow("empty") << quoted("") << engineDefault;
}

void ElementStyleTest::fontWeight()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<QFont::Weight>, expected);
    QCOMPARE(styleWith("font-weight", value).toTextStyle().weight, expected);
}

void ElementStyleTest::fontSlant_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<QFont::Style>>("expected");

    QTest::newRow("italic") << quoted("italic") << std::optional(QFont::StyleItalic);
    QTest::newRow("upper-case with blanks") << quoted(" ITALIC ") << std::optional(QFont::StyleItalic);
    // The test is for containment, so even a value that reads like a negation turns italic on.
    QTest::newRow("contains italic") << quoted("not-italic") << std::optional(QFont::StyleItalic);
    // A value that isn't blank and lacks italic sets the upright style explicitly. Blanks, as in
    // the last row, leave the slant unset.
    QTest::newRow("oblique is upright") << quoted("oblique") << std::optional(QFont::StyleNormal);
    QTest::newRow("normal is upright") << quoted("normal") << std::optional(QFont::StyleNormal);
    QTest::newRow("empty is the default") << quoted(" ") << std::optional<QFont::Style>();
}

void ElementStyleTest::fontSlant()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<QFont::Style>, expected);
    QCOMPARE(styleWith("font-style", value).toTextStyle().slant, expected);
}

void ElementStyleTest::textDecoration_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("lineThrough");

    QTest::newRow("underline") << quoted("underline") << true << false;
    // The two flags are found independently in one value, so they can both be set and their order
    // is no condition.
    QTest::newRow("both") << quoted("underline line-through") << true << true;
    QTest::newRow("upper-case line-through") << quoted(" LINE-THROUGH ") << false << true;
    // A second spelling for line-through, which sets the same flag.
    QTest::newRow("strikethrough") << quoted("strikethrough") << false << true;
    QTest::newRow("none") << quoted("None") << false << false;
    QTest::newRow("overline adds nothing") << quoted("overline") << false << false;
    QTest::newRow("empty") << quoted("") << false << false;
}

void ElementStyleTest::textDecoration()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, underline);
    QFETCH(bool, lineThrough);
    const TextStyle text = styleWith("text-decoration", value).toTextStyle();
    QCOMPARE(text.underline, underline);
    QCOMPARE(text.lineThrough, lineThrough);
}

void ElementStyleTest::lineHeight_data()
{
    // Holds a whole style map, not a single value, because the result depends on two keys: the
    // line height in pixels divided by the font size.
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<std::optional<double>>("expected");

    // 24 / 16 = 1.5 times the font size. The next row names no size, so the default applies: 21 /
    // 14, again 1.5.
    QTest::newRow("pixels over the size")
        << QByteArray(R"({"line-height": "24px", "font-size": "16"})") << std::optional(1.5);
    QTest::newRow("default size")
        << QByteArray(R"({"line-height": "21"})") << std::optional(21.0 / 14.0);
    // A unitless value is pixels too, not a multiple.
    QTest::newRow("unitless is pixels")
        << QByteArray(R"({"line-height": "1.5", "font-size": "15"})") << std::optional(0.1);
    // A size of 0 can't be a divisor, so the 24 is passed on undivided.
    QTest::newRow("size zero takes the value as the multiple")
        << QByteArray(R"({"line-height": "24px", "font-size": "0"})") << std::optional(24.0);
    // A line height must be finite and above zero. Otherwise no multiple is set, which is the
    // result for unreadable words too.
    QTest::newRow("zero") << QByteArray(R"({"line-height": "0"})") << std::optional<double>();
    QTest::newRow("negative") << QByteArray(R"({"line-height": "-3px"})") << std::optional<double>();
    QTest::newRow("word") << QByteArray(R"({"line-height": "normal"})") << std::optional<double>();
    QTest::newRow("infinite") << QByteArray(R"({"line-height": "Infinity"})") << std::optional<double>();
}

void ElementStyleTest::lineHeight()
{
    QFETCH(QByteArray, style);
    QFETCH(std::optional<double>, expected);
    const std::optional<double> lineHeight = ElementStyle(parse(style)).toTextStyle().lineHeight;
    // Presence is compared first, so that the values below are dereferenced only when both exist.
    // The quotients are then compared with a tolerance because they are floating-point results.
    QCOMPARE(lineHeight.has_value(), expected.has_value());
    if (expected)
        QVERIFY(qFuzzyCompare(*lineHeight, *expected));
}

// ---------------------------------------------------------------------------
// Box decoration

void ElementStyleTest::border_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<bool>("hasBorder");
    QTest::addColumn<double>("width");
    QTest::addColumn<QColor>("color");

    // A border needs a width above zero and a readable colour together. Lacking either one there
    // is no border at all, so the width and colour columns are placeholders in those rows.
    QTest::newRow("width without colour")
        << QByteArray(R"({"border-width": "2"})") << false << 0.0 << QColor();
    QTest::newRow("dashed is drawn solid")
        << QByteArray(R"({"border-width": "2", "border-color": "#000000", "border-style": "dashed"})")
        << true << 2.0 << QColor(Qt::black);
    // The raw string has the delimiter j because the JSON contains a closing parenthesis followed
    // by a quote, which would end a plain R"( literal. The opacity 0.5 is 127.5 of 255 and rounds
    // to 128.
    QTest::newRow("px width")
        << QByteArray(R"j({"border-width": "1.5px", "border-color": "rgba(0, 0, 255, 0.5)"})j")
        << true << 1.5 << QColor(0, 0, 255, 128);
    QTest::newRow("zero width")
        << QByteArray(R"({"border-width": "0", "border-color": "#000000"})") << false << 0.0 << QColor();
    QTest::newRow("negative width")
        << QByteArray(R"({"border-width": "-1", "border-color": "#000000"})") << false << 0.0 << QColor();
    QTest::newRow("unreadable colour")
        << QByteArray(R"({"border-width": "3", "border-color": "black"})") << false << 0.0 << QColor();
}

void ElementStyleTest::border()
{
    QFETCH(QByteArray, style);
    QFETCH(bool, hasBorder);

    const BoxDecoration decoration = ElementStyle(parse(style)).toDecoration();
    QCOMPARE(decoration.border.has_value(), hasBorder);
    if (!hasBorder)
        return;
    QFETCH(double, width);
    QFETCH(QColor, color);
    QCOMPARE(decoration.border->width, width);
    // Compared as 8-bit values. QColor stores 16 bits per channel, so an opacity given as 0.5 and
    // an alpha given as 128 can differ under operator== although they are the same colour on
    // screen.
    QCOMPARE(decoration.border->color.rgba(), color.rgba());
}

void ElementStyleTest::backgroundUnderImage_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<bool>("omitted");

    // The background is left out when the image file exists and the size is absent, empty, stretch
    // or proportional. With custom px or original it stays, as it does when the file can't be
    // found.
    QTest::newRow("no image") << QByteArray(R"({})") << false;
    QTest::newRow("image without size") << QByteArray(R"({"image": "images/pic.png"})") << true;
    QTest::newRow("stretch") << QByteArray(R"({"image": "images/pic.png", "image-size": " stretch "})") << true;
    QTest::newRow("proportional")
        << QByteArray(R"({"image": "images/pic.png", "image-size": "proportional"})") << true;
    QTest::newRow("empty size") << QByteArray(R"({"image": "images/pic.png", "image-size": ""})") << true;
    QTest::newRow("custom px") << QByteArray(R"({"image": "images/pic.png", "image-size": "custom px"})")
                               << false;
    QTest::newRow("original") << QByteArray(R"({"image": "images/pic.png", "image-size": "original"})") << false;
    QTest::newRow("missing file") << QByteArray(R"({"image": "images/gone.png"})") << false;
}

void ElementStyleTest::backgroundUnderImage()
{
    QFETCH(QByteArray, style);
    QFETCH(bool, omitted);

    QVERIFY(_project.isValid());
    QVERIFY(QDir(_project.path()).mkpath(QStringLiteral("images")));
    // Runs once per row. Opening for writing truncates the file, so repeating it is harmless. The
    // file stays empty, which is enough here: the decision rests on the file's existence, not on
    // its picture data.
    QFile picture(_project.filePath(QStringLiteral("images/pic.png")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.close();

    Json map = parse(style);
    // Added to each row's map, so a missing fill in the result can only come from the image rule
    // and not from a missing colour. Eight digits with alpha FF make an opaque green.
    map["background-color"] = "#FF00FF00";
    map["border-radius"] = "8px";
    const ElementStyle element(std::move(map), _project.path());
    QCOMPARE(element.omitElementBackground(), omitted);
    const BoxDecoration decoration = element.toDecoration();
    QCOMPARE(decoration.fill, omitted ? std::nullopt : std::optional(QColor(Qt::green)));
    // Leaving out the fill must not drop the corner radius, which is expected in both cases.
    QCOMPARE(decoration.radius, 8.0);
}

void ElementStyleTest::picturePaths()
{
    QVERIFY(_project.isValid());
    const QDir folder(_project.path());
    QVERIFY(folder.mkpath(QStringLiteral("icons")));
    QFile icon(folder.filePath(QStringLiteral("icons/home.png")));
    QVERIFY(icon.open(QIODevice::WriteOnly));
    icon.close();
    const QString iconFile = folder.filePath(QStringLiteral("icons/home.png"));

    // The folder is optional because relative paths are resolved against it, while an absolute
    // path works without one.
    auto style = [&](const QByteArray& json, std::optional<QString> projectFolder) {
        return ElementStyle(parse(json), std::move(projectFolder));
    };

    // Either separator in a relative path; an absolute path is used as it is.
    const std::optional<QString> slash = style(R"({"image": "icons/home.png"})", folder.path()).imagePath();
    QVERIFY(slash);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link and separators may differ. An absent file would give an empty path, so the file is
    // created above first.
    QCOMPARE(QFileInfo(*slash).canonicalFilePath(), QFileInfo(iconFile).canonicalFilePath());
    // In the raw string the two backslashes are a JSON escape, so the style holds a single one.
    const std::optional<QString> backslash = style(R"({"image": "icons\\home.png"})", folder.path()).imagePath();
    QVERIFY(backslash);
    QCOMPARE(QFileInfo(*backslash).canonicalFilePath(), QFileInfo(iconFile).canonicalFilePath());
    // Built in code instead of parsed from text, so that the characters of the temporary path need
    // no JSON escaping.
    Json absolute = Json::object();
    absolute["image"] = iconFile.toStdString();
    QCOMPARE(ElementStyle(absolute, std::nullopt).imagePath(), iconFile);

    QCOMPARE(style(R"({"image": "icons/missing.png"})", folder.path()).imagePath(), std::nullopt);
    // The folder icons exists but is no file, so existence alone is not enough.
    QCOMPARE(style(R"({"image": "icons"})", folder.path()).imagePath(), std::nullopt);
    QCOMPARE(style(R"({"image": ""})", folder.path()).imagePath(), std::nullopt);

    // An icon is a picture when its file exists, otherwise a glyph notation.
    const ElementStyle picture = style(R"({"icon": "  icons/home.png "})", folder.path());
    // The value is trimmed before it is used as a path; with its blanks the file would not be
    // found.
    QCOMPARE(picture.iconValue(), QStringLiteral("icons/home.png"));
    QVERIFY(picture.iconPath());
    QCOMPARE(QFileInfo(*picture.iconPath()).canonicalFilePath(), QFileInfo(iconFile).canonicalFilePath());
    const ElementStyle glyph = style(R"({"icon": "&#xE8B6;"})", folder.path());
    QCOMPARE(glyph.iconValue(), QStringLiteral("&#xE8B6;"));
    QCOMPARE(glyph.iconPath(), std::nullopt);
    // The notation is decoded to the single character U+E8B6, while iconValue() above keeps it as
    // written. Path and glyph exclude each other: the picture below has a path and no glyph.
    QCOMPARE(glyph.iconGlyph(), QString(QChar(0xE8B6)));
    QCOMPARE(picture.iconGlyph(), std::nullopt);
    // A picture that is missing is drawn as the text of its value.
    QCOMPARE(style(R"({"icon": "icons/missing.png"})", folder.path()).iconGlyph(),
             QStringLiteral("icons/missing.png"));
    QCOMPARE(style(R"({"icon": "   "})", folder.path()).iconValue(), std::nullopt);
}

// ---------------------------------------------------------------------------
// Text box

void ElementStyleTest::textBox()
{
    const ElementStyle style(parse(R"({"width": "100px", "height": "40", "text-x": "10", "text-y": "-5px"})"));
    // The box keeps the element's size, so shifted text may run past the
    // element's right edge.
    QCOMPARE(style.textBox(), QRectF(10, -5, 100, 40));
    // The paragraph has the full width of 100, so it reaches from x = 10 to 110, past an element
    // that ends at 100. Its height remains its own 20, not the 40 of the box.
    QCOMPARE(ElementText::placeParagraph(style.textBox(), QSizeF(100, 20), BoxAlignment{-1, -1}),
             QRectF(10, -5, 100, 20));

    // The text block's place comes from "text-position", its lines from
    // "text-align" or else from the position; both centre by default.
    QCOMPARE(ElementStyle(Json::object()).textBoxAlignment(), (BoxAlignment{0, 0}));
    QCOMPARE(ElementStyle(Json::object()).textLineAlignment(), LineAlign::Center);
    const ElementStyle leftTop(parse(R"({"text-position": "left top", "text-x": "10"})"));
    QCOMPARE(leftTop.textBoxAlignment(), (BoxAlignment{-1, -1}));
    // Without a text-align key the lines follow the horizontal half of the position, so left top
    // gives left-aligned lines.
    QCOMPARE(leftTop.textLineAlignment(), LineAlign::Left);
    QCOMPARE(leftTop.textBox().left(), 10.0);
    const ElementStyle rightTop(parse(R"({"text-position": "right top"})"));
    QCOMPARE(rightTop.textBoxAlignment(), (BoxAlignment{1, -1}));
    QCOMPARE(rightTop.textLineAlignment(), LineAlign::Right);
    // The two keys pull apart here: the block stays at the left bottom while its lines are aligned
    // right. The case of the value doesn't matter.
    const ElementStyle alignKey(parse(R"({"text-position": "left bottom", "text-align": "RIGHT"})"));
    QCOMPARE(alignKey.textBoxAlignment(), (BoxAlignment{-1, 1}));
    QCOMPARE(alignKey.textLineAlignment(), LineAlign::Right);
}

void ElementStyleTest::placeParagraph_data()
{
    QTest::addColumn<QSizeF>("paragraph");
    QTest::addColumn<int>("alignX");
    QTest::addColumn<int>("alignY");
    QTest::addColumn<QPointF>("topLeft");
    // Alignment: -1 left/top, 0 centre, +1 right/bottom.

    // Box (10, 0, 100, 40).
    QTest::newRow("left top") << QSizeF(60, 20) << -1 << -1 << QPointF(10, 0);
    // Half of the free space goes before the paragraph. 100 - 60 = 40 free across gives 10 + 20 =
    // 30, and 40 - 20 = 20 free down gives 0 + 10 = 10.
    QTest::newRow("centred") << QSizeF(60, 20) << 0 << 0 << QPointF(30, 10);
    // The whole free space goes before the paragraph: 10 + 40 = 50 across and 0 + 20 = 20 down.
    QTest::newRow("right bottom") << QSizeF(60, 20) << 1 << 1 << QPointF(50, 20);
    QTest::newRow("left centre") << QSizeF(60, 20) << -1 << 0 << QPointF(10, 10);
    // Bottom alignment would put the top at 40 - 80 = -40 and hide the beginning of the text, so
    // the offset stops at the box edge. The other axis isn't affected and is still centred at 30.
    QTest::newRow("taller than the box starts at the top") << QSizeF(60, 80) << 0 << 1 << QPointF(30, 0);
    // Right alignment would start at 10 + 100 - 130 = -20; the paragraph is held at the box's left
    // edge, 10, and overflows to the right.
    QTest::newRow("wider than the box starts at the left") << QSizeF(130, 20) << 1 << 0 << QPointF(10, 10);
    QTest::newRow("exact fit") << QSizeF(100, 40) << 1 << 1 << QPointF(10, 0);
}

void ElementStyleTest::placeParagraph()
{
    QFETCH(QSizeF, paragraph);
    QFETCH(int, alignX);
    QFETCH(int, alignY);
    QFETCH(QPointF, topLeft);
    const QRectF placed = ElementText::placeParagraph(QRectF(10, 0, 100, 40), paragraph, BoxAlignment{alignX, alignY});
    // The paragraph keeps its size even when it is larger than the box. Placement moves it but
    // neither shrinks nor clips it.
    QCOMPARE(placed, QRectF(topLeft, paragraph));
}

#endif // Q_MOC_RUN

// Expands to a main() that runs the test object under a QCoreApplication, so no display is needed.
// Tests added here must therefore do without what needs a QGuiApplication, such as QPixmap. The
// include below supplies the moc code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(ElementStyleTest)
#include "element_style_test.moc"
