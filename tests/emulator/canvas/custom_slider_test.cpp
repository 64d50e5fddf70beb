// The slider's drawing checked on the pixels of a QImage: track and split
// parts at several values, both directions, border and rounding, textures
// revealed by the value, a glyph in the track and the knob; and the readers
// behind it (colours, knob rectangle, state keys, value and ratio), the
// background texture loading, and hostile values that must stay drawable.

#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "support/json_test_util.h"
#include "support/test_util.h"

#include "emulator/canvas/custom_slider.h"
#include "emulator/engine/image_cache.h"
#include "emulator/scene/style_colors.h"

using JsonTestUtil::parse;

namespace {

// The backdrop is at least 127 away from both fills in each channel, far beyond the tolerance of
// close(), so a bare pixel cannot pass for track or split.
const QColor kBackdrop(128, 128, 128);
const QColor kTrack(0, 0, 255);
const QColor kSplit(255, 0, 0);
// The slider is painted this far inside the image, so ink outside its box
// shows.
constexpr int kMargin = 40;

// The fill is opaque, so an untouched pixel reads back as exactly kBackdrop; inkBounds() relies on
// that equality.
QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackdrop);
    return image;
}

// A slider element with the given track and split styles (state keys "0"
// and "1") and value.
Json sliderElement(const Json& track, const Json& split, const Json& value)
{
    Json attributes = Json::object();
    // A null value leaves the attribute out altogether, which is how the "absent value" row
    // reaches the model as a missing member and not as a JSON null.
    if (!value.is_null())
        DocValues::setMember(attributes, "Value", value);
    return {{"type", "slider"}, {"states", {{"0", track}, {"1", split}}}, {"attributes", attributes}};
}

// Paints a slider state's track and knob at (kMargin, kMargin) into an image
// with room for `room` around the margins.
QImage paintState(const EmulatorCustomSliderState& state, QSizeF box, QSize room)
{
    // The image is sized from `room` and not from `box`, because the hostile rows pass NaN and
    // infinite boxes, which have no valid conversion to int.
    QImage image = canvas(room.width() + 2 * kMargin, room.height() + 2 * kMargin);
    QPainter painter(&image);
    painter.translate(kMargin, kMargin);
    state.paint(painter, box);
    painter.end();
    return image;
}

// Paints the track without a knob, so pixel checks near the value are not covered by it. The box
// must be finite, as its size is converted to int for the image.
QImage paintTrack(const SliderTrackPainter& track, QSizeF box)
{
    QImage image = canvas(int(box.width()) + 2 * kMargin, int(box.height()) + 2 * kMargin);
    QPainter painter(&image);
    painter.translate(kMargin, kMargin);
    track.paint(painter, box);
    painter.end();
    return image;
}

// The colour at (x, y) in the slider's own coordinates.
QColor at(const QImage& image, int x, int y)
{
    // Negative coordinates down to -kMargin are valid and read the margin, which is how the tests
    // look at ink outside the box.
    return image.pixelColor(x + kMargin, y + kMargin);
}

// Allows a difference of up to 7 a channel for the rounding of blending and scaling. Alpha is left
// out of the comparison.
bool close(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8
        && std::abs(a.blue() - b.blue()) < 8;
}

// The bounding box, in slider coordinates, of every pixel that is not the
// backdrop; empty when there is none.
QRect inkBounds(const QImage& image)
{
    // Starts as a null rectangle, which the union ignores, so the first inked pixel sets the
    // bounds. The comparison is exact: a faintly blended edge pixel counts as ink too.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != kBackdrop)
                bounds |= QRect(x - kMargin, y - kMargin, 1, 1);
    return bounds;
}

// Makes a new object on each call, even for equal content. shouldRepaint() depends on this, since
// the painters there are told apart by object and not by content.
std::shared_ptr<const Json> styles(const Json& value)
{
    return std::make_shared<const Json>(value);
}

QImage solid(int width, int height, QColor colour)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

} // namespace

// Qt Test runs the private slots as tests; a slot with a partner ending in _data runs once for
// each row the partner adds. The rows are split between the pure readers and the painting, so a
// wrong pixel can be traced to a wrong number first.
class CustomSliderTest : public QObject {
    Q_OBJECT

private slots:
    void colourReader_data();
    void colourReader();
    void knobRect_data();
    void knobRect();
    void stateKeys_data();
    void stateKeys();
    void valueAndRatio_data();
    void valueAndRatio();
    void splitFollowsValue_data();
    void splitFollowsValue();
    void borderAndRadius();
    void knobLook_data();
    void knobLook();
    void texturesRevealedByValue();
    void glyphInTrack();
    void shouldRepaint();
    void preloadFillsTextureMap();
    void preloadStopsAtBrokenPicture();
    void preloadAfterViewIsGone();
    void hostileValues_data();
    void hostileValues();
};

// Rows marked invalid carry 0 as a filler that is not compared. The numbers are in the order
// alpha, red, green, blue, two hexadecimal digits each.
void CustomSliderTest::colourReader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("argb");

    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("transparent, trimmed") << " transparent " << false << 0u;
    // Each digit is repeated: f, 0, 8 become ff, 00, 88, with full opacity in front.
    QTest::newRow("three digits doubled") << "#f08" << true << 0xFFFF0088u;
    QTest::newRow("six digits opaque") << "#00ff00" << true << 0xFF00FF00u;
    QTest::newRow("eight digits, opacity first") << "#80112233" << true << 0x80112233u;
    QTest::newRow("four digits") << "#ffff" << false << 0u;
    QTest::newRow("five digits") << "#12345" << false << 0u;
    QTest::newRow("nine digits") << "#123456789" << false << 0u;
    QTest::newRow("not hex") << "#gg0000" << false << 0u;
    // Six characters follow the "#", so the length alone would let this through; a general number
    // parser could accept the plus sign.
    QTest::newRow("sign is no digit") << "#+12345" << false << 0u;
    QTest::newRow("rgb") << "rgb(1, 2, 3)" << true << 0xFF010203u;
    // 0.5 of 255 is 127.5, which rounds up to 128, or 0x80.
    QTest::newRow("rgba half") << "rgba(255,0,0,0.5)" << true << 0x80FF0000u;
    // The low 8 bits are kept rather than clamped: 256 becomes 0 and -1 becomes 255. The
    // unreadable x counts as 0, so the result is pure green.
    QTest::newRow("channels cut to 8 bits") << "rgba(256, -1, x, 1)" << true << 0xFF00FF00u;
    QTest::newRow("opacity clamped") << "rgba(1,2,3,7)" << true << 0xFF010203u;
    // Clamped to opacity 0 but still a colour with a value, unlike the word "transparent", which
    // gives none.
    QTest::newRow("negative opacity") << "rgba(1,2,3,-1)" << true << 0x00010203u;
    QTest::newRow("NaN opacity is opaque") << "rgba(1,2,3,NaN)" << true << 0xFF010203u;
    QTest::newRow("unreadable opacity") << "rgba(1,2,3,half)" << true << 0xFF010203u;
    QTest::newRow("two parts") << "rgba(1,2)" << false << 0u;
    QTest::newRow("name") << "red" << false << 0u;
    QTest::newRow("upper-case prefix") << "RGB(1,2,3)" << false << 0u;
}

void CustomSliderTest::colourReader()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, argb);
    const std::optional<QColor> colour = StyleColors::fromText(text.toStdString(), StyleColors::Grammar::Slider);
    QCOMPARE(colour.has_value(), valid);
    if (valid)
        QCOMPARE(colour->rgba(), argb);
}

// Along the track the knob has its own size and is centred on the value; across the track it takes
// the larger of its size and the track's thickness, centred. For the first row the centre is 200 *
// 0.25 = 50, and a default knob of 20 starts at 50 - 10 = 40.
void CustomSliderTest::knobRect_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSizeF>("track");
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QRectF>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("horizontal default size") << "Horizontal" << QSizeF(200, 20) << QByteArray("{}") << 0.25
                                             << QRectF(40, 0, 20, 20);
    // Across the track 40 beats 20, so the top is (20 - 40) / 2 = -10; along it the left edge is
    // 50 - 20 = 30.
    QTest::newRow("horizontal, knob taller than track")
        << "Horizontal" << QSizeF(200, 20) << QByteArray(R"({"slider-touch-size":"40"})") << 0.25
        << QRectF(30, -10, 40, 40);
    // Here the track's 60 beats the knob's 30 across, so the knob is stretched to 30 x 60. Its
    // centre sits at the end, 200, hence the left edge 185.
    QTest::newRow("horizontal, track taller than knob")
        << "Horizontal" << QSizeF(200, 60) << QByteArray(R"({"slider-touch-size":"30px"})") << 1.0
        << QRectF(185, 0, 30, 60);
    QTest::newRow("horizontal at start") << "Horizontal" << QSizeF(200, 20) << QByteArray("{}") << 0.0
                                         << QRectF(-10, 0, 20, 20);
    // The value is measured from the bottom: the centre is 200 - 50 = 150, and the knob starts 10
    // above it.
    QTest::newRow("vertical grows upwards") << "Vertical" << QSizeF(20, 200) << QByteArray("{}") << 0.25
                                            << QRectF(0, 140, 20, 20);
    QTest::newRow("vertical at start is the bottom") << "Vertical" << QSizeF(20, 200) << QByteArray("{}") << 0.0
                                                     << QRectF(0, 190, 20, 20);
    QTest::newRow("vertical at end is the top") << "Vertical" << QSizeF(20, 200) << QByteArray("{}") << 1.0
                                                << QRectF(0, -10, 20, 20);
    QTest::newRow("vertical, knob wider than track")
        << "Vertical" << QSizeF(20, 200) << QByteArray(R"({"slider-touch-size":40})") << 0.5
        << QRectF(-10, 80, 40, 40);
    // Just the exact word "Horizontal" selects that direction; other texts fall to vertical
    // without an error.
    QTest::newRow("lower-case type is vertical") << "horizontal" << QSizeF(20, 200) << QByteArray("{}") << 0.25
                                                 << QRectF(0, 140, 20, 20);
    // A size that reads as a number but cannot be drawn removes the knob, while a text that is no
    // number falls back to 20. The rows down to the unreadable one hold these two cases apart.
    QTest::newRow("size 0: no knob") << "Horizontal" << QSizeF(200, 20)
                                     << QByteArray(R"({"slider-touch-size":"0"})") << 0.5 << QRectF();
    QTest::newRow("negative size: no knob") << "Horizontal" << QSizeF(200, 20)
                                            << QByteArray(R"({"slider-touch-size":"-5"})") << 0.5 << QRectF();
    QTest::newRow("NaN size: no knob") << "Horizontal" << QSizeF(200, 20)
                                       << QByteArray(R"({"slider-touch-size":"NaN"})") << 0.5 << QRectF();
    QTest::newRow("unreadable size takes the default")
        << "Horizontal" << QSizeF(200, 20) << QByteArray(R"({"slider-touch-size":"big"})") << 0.5
        << QRectF(90, 0, 20, 20);
    QTest::newRow("NaN ratio counts as start") << "Horizontal" << QSizeF(200, 20) << QByteArray("{}") << nan
                                               << QRectF(-10, 0, 20, 20);
    QTest::newRow("ratio beyond 1 stays at the end") << "Horizontal" << QSizeF(200, 20) << QByteArray("{}") << 7.0
                                                     << QRectF(190, 0, 20, 20);
    // With no track to measure, the centre is the origin, so the knob of 20 reaches from -10 to 10
    // both ways.
    QTest::newRow("empty track") << "Horizontal" << QSizeF(0, 0) << QByteArray("{}") << 0.5
                                 << QRectF(-10, -10, 20, 20);
}

void CustomSliderTest::knobRect()
{
    QFETCH(QString, type);
    QFETCH(QSizeF, track);
    QFETCH(QByteArray, style);
    QFETCH(double, ratio);
    QFETCH(QRectF, expected);
    const QRectF knob = sliderKnobRectInTrack(type.toStdString(), track, parse(style), ratio);
    QCOMPARE(knob, expected);
}

// The two smallest numeric keys name the track and the split state, whatever their order in the
// document.
void CustomSliderTest::stateKeys_data()
{
    QTest::addColumn<QByteArray>("states");
    QTest::addColumn<QString>("trackKey");
    QTest::addColumn<QString>("splitKey");

    QTest::newRow("0 and 1") << QByteArray(R"({"1":{},"0":{},"2":{}})") << "0" << "1";
    QTest::newRow("1 and 2") << QByteArray(R"({"2":{},"1":{}})") << "1" << "2";
    // Compared as numbers: sorted as text, "12" would come before "5" and become the track key.
    // The key "x" is passed over.
    QTest::newRow("two smallest numbers") << QByteArray(R"({"9":{},"x":{},"5":{},"12":{}})") << "5" << "9";
    QTest::newRow("single state twice") << QByteArray(R"({"7":{}})") << "7" << "7";
    // Without a numeric key the names fall back to "0" and "1". Neither exists in these states, so
    // the test expects both styles to come out without a mark.
    QTest::newRow("no numeric state") << QByteArray(R"({"a":{},"b":{}})") << "0" << "1";
    QTest::newRow("states not a map") << QByteArray(R"([1,2])") << "0" << "1";
}

void CustomSliderTest::stateKeys()
{
    QFETCH(QByteArray, states);
    QFETCH(QString, trackKey);
    QFETCH(QString, splitKey);
    Json parsed = parse(states);
    // Each state marks itself, so the styles show where they came from.
    if (parsed.is_object())
        for (auto& item : parsed.items())
            DocValues::setMember(item.value(), "mark", item.key());
    const Json element = {{"type", "slider"}, {"states", parsed}};
    const SliderViewModel model = EmulatorCustomSlider::model(element, std::nullopt);
    QCOMPARE(QString::fromStdString(model.trackKey), trackKey);
    QCOMPARE(QString::fromStdString(model.splitKey), splitKey);
    // Reads the mark planted above; "none" means the model supplied a style that did not come from
    // the document.
    const auto mark = [](const Json& style) {
        return QString::fromStdString(DocValues::textOr(style, "mark", "none"));
    };
    // Looking up the track key is enough: in these rows the split key is present exactly when the
    // track key is.
    const bool present = parsed.is_object() && parsed.contains(trackKey.toStdString());
    QCOMPARE(mark(*model.trackStyles), present ? trackKey : QStringLiteral("none"));
    QCOMPARE(mark(*model.splitStyles), present ? splitKey : QStringLiteral("none"));
}

// The ratio is (value - down) / (up - down), held between 0 and 1, with limits of 0 and 100 when
// the style sets none.
void CustomSliderTest::valueAndRatio_data()
{
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<bool>("horizontal");

    QTest::newRow("quarter") << QByteArray("{}") << QByteArray(R"("25")") << 0.25 << true;
    QTest::newRow("number value") << QByteArray("{}") << QByteArray("75") << 0.75 << true;
    QTest::newRow("absent value") << QByteArray("{}") << QByteArray("null") << 0.0 << true;
    QTest::newRow("unreadable value") << QByteArray("{}") << QByteArray(R"("abc")") << 0.0 << true;
    QTest::newRow("NaN value") << QByteArray("{}") << QByteArray(R"("NaN")") << 0.0 << true;
    QTest::newRow("huge value") << QByteArray("{}") << QByteArray(R"("1e308")") << 1.0 << true;
    // Up minus down is 0 here, and 0 / 0 would be NaN; the expected ratio is 0.
    QTest::newRow("equal limits")
        << QByteArray(R"({"slider-up-limit":"50","slider-down-limit":"50"})") << QByteArray(R"("50")") << 0.0
        << true;
    // (25 - 100) / (0 - 100) = 0.75: reversed limits turn the scale round instead of being swapped
    // or refused.
    QTest::newRow("reversed limits") << QByteArray(R"({"slider-up-limit":0,"slider-down-limit":100})")
                                     << QByteArray(R"("25")") << 0.75 << true;
    // The span of 2e308 is beyond the largest double and becomes infinity, and 1e308 over infinity
    // is 0. The middle of the range therefore reads as the start.
    QTest::newRow("huge limits") << QByteArray(R"({"slider-up-limit":"1e308","slider-down-limit":"-1e308"})")
                                 << QByteArray(R"("0")") << 0.0 << true;
    QTest::newRow("vertical type") << QByteArray(R"({"slider-type":"Vertical"})") << QByteArray(R"("50")") << 0.5
                                   << false;
    // The type is not trimmed, so a leading blank makes the slider vertical.
    QTest::newRow("type is exact") << QByteArray(R"({"slider-type":" Horizontal"})") << QByteArray(R"("50")")
                                   << 0.5 << false;
}

void CustomSliderTest::valueAndRatio()
{
    QFETCH(QByteArray, track);
    QFETCH(QByteArray, value);
    QFETCH(double, ratio);
    QFETCH(bool, horizontal);
    const SliderViewModel model =
        EmulatorCustomSlider::model(sliderElement(parse(track), Json::object(), parse(value)), std::nullopt);
    // Checked apart from the expected number, because a ratio that is not finite would spread into
    // the coordinates used for drawing.
    QVERIFY(std::isfinite(model.ratio));
    QCOMPARE(model.ratio, ratio);
    QCOMPARE(model.horizontal, horizontal);
}

void CustomSliderTest::splitFollowsValue_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("ratio");
    QTest::newRow("horizontal 0") << "Horizontal" << 0.0;
    QTest::newRow("horizontal 0.25") << "Horizontal" << 0.25;
    QTest::newRow("horizontal 0.5") << "Horizontal" << 0.5;
    QTest::newRow("horizontal 1") << "Horizontal" << 1.0;
    QTest::newRow("vertical 0") << "Vertical" << 0.0;
    QTest::newRow("vertical 0.25") << "Vertical" << 0.25;
    QTest::newRow("vertical 1") << "Vertical" << 1.0;
}

// Paints two plain fills and samples along the middle line of the track. At 0.25 a horizontal edge
// lies at 50, so the samples are 0, 48, 51 and 199.
void CustomSliderTest::splitFollowsValue()
{
    QFETCH(QString, type);
    QFETCH(double, ratio);
    const bool horizontal = type == "Horizontal";
    const QSizeF box = horizontal ? QSizeF(200, 20) : QSizeF(20, 200);
    const SliderTrackPainter track(styles({{"background-color", "#0000ff"}}),
                                   styles({{"background-color", "#ff0000"}}), type.toStdString(), ratio,
                                   std::nullopt, std::make_shared<const SliderTextureMap>());
    const QImage image = paintTrack(track, box);

    // The split part lies before the value (left, or above when vertical).
    const int edge = horizontal ? int(200 * ratio) : int(200 - 200 * ratio);
    // The samples keep clear of the pixel at the edge itself, which may be blended. At the ends
    // some fall outside the track and are skipped: with the edge at 200, 201 is dropped and 198
    // still counts.
    for (int along : {0, edge - 2, edge + 1, 199}) {
        if (along < 0 || along > 199)
            continue;
        // When vertical the split is the stretch above the value: at 0.25 the edge is 200 - 50 =
        // 150 and rows 0 to 149 are split. Ratio 0 is thus wholly split when vertical but wholly
        // track when horizontal.
        const bool inSplit = along < edge;
        const QColor colour = horizontal ? at(image, along, 10) : at(image, 10, along);
        QVERIFY2(close(colour, inSplit ? kSplit : kTrack), qPrintable(QString::number(along)));
    }
    // The track painting stays inside its box.
    QCOMPARE(inkBounds(image), QRect(QPoint(0, 0), box.toSize()));
}

// Paints one box of 60 x 40 with four border styles. The line's position depends on the radius:
// inside the box with square corners, centred on the outline with rounded ones.
void CustomSliderTest::borderAndRadius()
{
    const QSizeF box(60, 40);
    const auto paintLook = [&](const Json& style) {
        // The last argument is a null texture map, not an empty one; the painter has to cope with
        // it, at least for styles that name no picture.
        const SliderTrackPainter track(styles(style), styles(Json::object()), "Horizontal", 0, std::nullopt, {});
        return paintTrack(track, box);
    };
    const QColor green(0, 255, 0);

    // Square corners: the line lies inside the box.
    QImage square =
        paintLook({{"background-color", "#0000ff"}, {"border-width", "4px"}, {"border-color", "#00ff00"}});
    // A width of 4 covers pixels 0 to 3, so 3 is still border and 5 is already fill.
    QVERIFY(close(at(square, 0, 0), green));
    QVERIFY(close(at(square, 3, 20), green));
    QVERIFY(close(at(square, 5, 20), kTrack));
    QCOMPARE(inkBounds(square), QRect(0, 0, 60, 40));

    // Rounded: the line follows the outline itself, half of it outside.
    QImage rounded = paintLook({{"background-color", "#0000ff"}, {"border-width", 4}, {"border-radius", "10px"},
                                 {"border-color", "#00ff00"}});
    // Half of the 4 lies on either side of the outline, from -2 to 2. That is why the ink grows by
    // 2 on each side, to 64 x 44.
    QVERIFY(close(at(rounded, -2, 20), green));
    QVERIFY(close(at(rounded, 1, 20), green));
    QVERIFY(close(at(rounded, 4, 20), kTrack));
    // The corner arc has its centre at (10, 10) and the line reaches 12 from there, while this
    // pixel is about 14.8 away.
    QCOMPARE(at(rounded, -1, -1), kBackdrop);  // the corner is cut
    QCOMPARE(inkBounds(rounded), QRect(-2, -2, 64, 44));

    // No border colour, no border; a radius without a border rounds the fill.
    QImage fillOnly = paintLook({{"background-color", "#0000ff"}, {"border-width", 4}, {"border-radius", 10}});
    QVERIFY(close(at(fillOnly, 1, 20), kTrack));
    QCOMPARE(at(fillOnly, 0, 0), kBackdrop);

    // A line far wider than the box covers the box and stays near it.
    QImage huge = paintLook({{"border-width", "1e9"}, {"border-radius", 5}, {"border-color", "#00ff00"}});
    QVERIFY(close(at(huge, 30, 20), green));
    // The image is 140 wide, so a line drawn at its stated width would ink the full image and
    // fail. The bound of 102 leaves 21 on either side of the box.
    QVERIFY(inkBounds(huge).width() <= 60 + 40 + 2);
}

void CustomSliderTest::knobLook_data()
{
    QTest::addColumn<QByteArray>("knobStyle");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("round");

    QTest::newRow("defaults: white circle") << QByteArray("{}") << QColor(Qt::white) << true;
    // No colour comes out of "transparent", so the knob falls back to its default white and does
    // not vanish.
    QTest::newRow("transparent reads as white")
        << QByteArray(R"({"slider-touch-color":"transparent"})") << QColor(Qt::white) << true;
    QTest::newRow("red") << QByteArray(R"({"slider-touch-color":"#f00"})") << QColor(Qt::red) << true;
    QTest::newRow("square") << QByteArray(R"({"slider-touch-color":"#f00","slider-touch-style":"Square"})")
                            << QColor(Qt::red) << false;
    // Here "circle" in lower case is not recognised, and the knob is drawn square; a style left
    // out gives the round one.
    QTest::newRow("style is exact") << QByteArray(R"({"slider-touch-style":"circle"})") << QColor(Qt::white)
                                    << false;
}

// Tells circle from square by the corners of the knob's rectangle. The pixel at (90, 0) is about
// 13.4 from the centre (100, 10), outside a circle of radius 10 but inside the square.
void CustomSliderTest::knobLook()
{
    QFETCH(QByteArray, knobStyle);
    QFETCH(QColor, colour);
    QFETCH(bool, round);
    Json track = parse(knobStyle);
    // Black is far from the knob colours in the rows, white and red, so a cut corner showing the
    // track cannot be taken for the knob.
    DocValues::setMember(track, "background-color", "#000000");
    DocValues::setMember(track, "slider-touch-size", 20);
    EmulatorImageCache cache(1 << 20);
    // 200 x 20 at the middle of 0..100: the knob is (90, 0, 20, 20).
    EmulatorCustomSliderState state({}, &cache);
    state.update(sliderElement(track, Json::object(), "50"), std::nullopt);
    const QImage image = paintState(state, QSizeF(200, 20), QSize(200, 20));
    QVERIFY(close(at(image, 100, 10), colour));
    QCOMPARE(close(at(image, 90, 0), colour), !round);
    QCOMPARE(close(at(image, 109, 19), colour), !round);
    // This pixel lies left of the value, in the split part. The split style is empty, so the
    // track's own fill shows through there.
    QVERIFY(close(at(image, 85, 10), QColor(Qt::black)));
}

void CustomSliderTest::texturesRevealedByValue()
{
    // A picture whose left half is green and right half yellow, stretched
    // over the track: at 0.5 the split part shows its left half at full size.
    QImage halves(100, 10, QImage::Format_ARGB32);
    halves.fill(Qt::green);
    // The painter is a temporary that ends with this statement, so the picture is complete and no
    // longer being painted on when it is saved and put into the map.
    QPainter(&halves).fillRect(50, 0, 50, 10, Qt::yellow);
    const QString splitPath = QStringLiteral("/split.png");
    const QString trackPath = QStringLiteral("/track.png");
    QTemporaryDir dir;
    QVERIFY(halves.save(dir.path() + splitPath));
    QVERIFY(solid(4, 4, Qt::magenta).save(dir.path() + trackPath));

    auto map = std::make_shared<SliderTextureMap>();
    // The key is the full path, folder plus file name. It must equal what the painter builds from
    // its folder and the style's "image", or the picture counts as not loaded.
    map->insert(dir.path() + splitPath, halves);
    map->insert(dir.path() + trackPath, solid(4, 4, Qt::magenta));
    const Json trackStyle = {{"background-color", "#0000ff"}, {"image", "track.png"}};
    const Json splitStyle = {{"background-color", "#ff0000"}, {"image", "split.png"}, {"image-size", "stretch"}};

    // Only the ratio and the map change between calls, so differences between the images come from
    // the reveal or from the loaded pictures.
    const auto paintAt = [&](double ratio, std::shared_ptr<const SliderTextureMap> textures) {
        const SliderTrackPainter track(styles(trackStyle), styles(splitStyle), "Horizontal", ratio, dir.path(),
                                       std::move(textures));
        return paintTrack(track, QSizeF(200, 20));
    };

    const QImage half = paintAt(0.5, map);
    QVERIFY(close(at(half, 10, 10), QColor(Qt::green)));
    // Tells revealing from squeezing: stretched over 200, the green half covers 0 to 100, so 95 is
    // green. A picture fitted into the revealed 100 would already be yellow from 50 on.
    QVERIFY(close(at(half, 95, 10), QColor(Qt::green)));
    // The track texture shows only past the value.
    QVERIFY(close(at(half, 105, 10), QColor(Qt::magenta)));
    QVERIFY(close(at(half, 195, 10), QColor(Qt::magenta)));

    const QImage full = paintAt(1.0, map);
    QVERIFY(close(at(full, 95, 10), QColor(Qt::green)));
    // The same picture at the same scale, now uncovered to the end: its yellow half begins at 100,
    // where the track texture was before.
    QVERIFY(close(at(full, 105, 10), QColor(Qt::yellow)));

    // Pictures not loaded yet are simply not drawn.
    const QImage bare = paintAt(0.5, std::make_shared<const SliderTextureMap>());
    // Without pictures the background colours remain, so a slider is usable while its textures are
    // still on their way.
    QVERIFY(close(at(bare, 10, 10), kSplit));
    QVERIFY(close(at(bare, 150, 10), kTrack));
}

void CustomSliderTest::glyphInTrack()
{
    // No background colour is set, so the glyph is the sole source of ink and inkBounds() measures
    // it directly.
    const Json trackStyle = {{"icon", "W"}, {"icon-color", "#000000"}, {"icon-font-size", 40}};
    const auto paintAt = [&](double ratio) {
        const SliderTrackPainter track(styles(trackStyle), styles(Json::object()), "Horizontal", ratio,
                                       std::nullopt, {});
        return paintTrack(track, QSizeF(200, 40));
    };
    // At the start the whole glyph shows, centred and spanning the middle.
    const QRect whole = inkBounds(paintAt(0));
    QVERIFY(!whole.isEmpty());
    // A precondition of the second half: the glyph must cross x = 100, or cutting at the middle
    // would remove nothing and prove nothing.
    QVERIFY2(whole.left() < 100 && whole.right() >= 100,
             qPrintable(QString("%1..%2").arg(whole.left()).arg(whole.right())));
    QVERIFY(QRect(0, 0, 200, 40).contains(whole));
    // At the middle only the part past the value shows.
    const QRect cut = inkBounds(paintAt(0.5));
    QVERIFY(!cut.isEmpty());
    QVERIFY(cut.left() >= 100);
    // An unchanged right edge shows that the glyph was clipped in place and neither moved nor
    // scaled to the space left.
    QCOMPARE(cut.right(), whole.right());
}

void CustomSliderTest::shouldRepaint()
{
    const auto track = styles({{"background-color", "#000"}});
    const auto split = styles(Json::object());
    const auto map = std::make_shared<const SliderTextureMap>();
    const SliderTrackPainter first(track, split, "Horizontal", 0.5, std::nullopt, map);
    // Called on the new painter with the old one as argument. Sharing the same style and map
    // objects, with equal type and ratio, is what makes a repaint unnecessary.
    QVERIFY(!SliderTrackPainter(track, split, "Horizontal", 0.5, std::nullopt, map).shouldRepaint(first));
    QVERIFY(SliderTrackPainter(track, split, "Horizontal", 0.6, std::nullopt, map).shouldRepaint(first));
    // Equal content in other objects: a rebuild always repaints.
    QVERIFY(SliderTrackPainter(styles(*track), split, "Horizontal", 0.5, std::nullopt, map).shouldRepaint(first));
    QVERIFY(SliderTrackPainter(track, styles(*split), "Horizontal", 0.5, std::nullopt, map).shouldRepaint(first));
    // Both maps are empty, yet the new object alone asks for a repaint. This is how finished loads
    // become visible, as they swap the map.
    QVERIFY(first.withTextures(std::make_shared<const SliderTextureMap>()).shouldRepaint(first));
}

void CustomSliderTest::preloadFillsTextureMap()
{
    QTemporaryDir dir;
    QVERIFY(solid(8, 8, Qt::green).save(dir.filePath("a.png")));
    QVERIFY(solid(8, 8, Qt::yellow).save(dir.filePath("b.png")));
    // One state names its picture as "image" and the other as "icon"; both have to be collected,
    // the track's before the split's.
    const Json element = sliderElement({{"image", "a.png"}}, {{"icon", "b.png"}}, "50");
    EmulatorImageCache cache(1 << 20);

    int repaints = 0;
    EmulatorCustomSliderState state([&] { ++repaints; }, &cache);
    // Held on to so that the map from before the loads can be compared with the one after them.
    const auto before = state.textures();
    state.update(element, dir.path());
    QCOMPARE(state.model().texturePaths,
             (std::vector<QString>{dir.filePath("a.png"), dir.filePath("b.png")}));
    // A rebuild while a pass runs joins it rather than loading twice.
    state.update(element, dir.path());
    QTRY_VERIFY(!state.loading());
    // A single repaint for the two pictures and the two updates: the callback reports the finished
    // pass, not each file.
    QCOMPARE(repaints, 1);
    QCOMPARE(state.textures()->size(), 2);
    // Styles, type, ratio and folder are the same as the state's own, so the map is the one thing
    // that can make this true.
    QVERIFY(state.trackPainter().shouldRepaint(SliderTrackPainter(state.model().trackStyles,
                                                                  state.model().splitStyles, "Horizontal", 0.5,
                                                                  dir.path(), before)));
    // A painter made before the loads keeps its own map.
    QVERIFY(before->isEmpty());

    // The split icon shows left of the value, the track image right of it.
    const QImage image = paintTrack(state.trackPainter(), QSizeF(200, 20));
    QVERIFY(close(at(image, 50, 10), QColor(Qt::yellow)));
    QVERIFY(close(at(image, 150, 10), QColor(Qt::green)));

    // A second view finds the pictures in the cache and shows them at once.
    int otherRepaints = 0;
    EmulatorCustomSliderState other([&] { ++otherRepaints; }, &cache);
    other.update(element, dir.path());
    // Checked straight after update(), with no event loop run in between, so the pictures must
    // have come from the cache synchronously.
    QVERIFY(!other.loading());
    QCOMPARE(other.textures()->size(), 2);
    QCOMPARE(otherRepaints, 0);
}

void CustomSliderTest::preloadStopsAtBrokenPicture()
{
    QTemporaryDir dir;
    // The length is given explicitly. The bytes start like a PNG signature but break off, so the
    // file exists and decoding it fails.
    TestUtil::writeFile(dir.filePath("broken.png"), QByteArray("\x89PNG not really", 15));
    QVERIFY(solid(8, 8, Qt::green).save(dir.filePath("good.png")));
    // The broken picture belongs to the track, whose path comes first; the sound one behind it
    // shows whether the pass went on.
    const Json element = sliderElement({{"image", "broken.png"}}, {{"image", "good.png"}}, "50");
    EmulatorImageCache cache(1 << 20);
    int repaints = 0;
    EmulatorCustomSliderState state([&] { ++repaints; }, &cache);
    state.update(element, dir.path());
    QTRY_VERIFY(!state.loading());
    // The failure ends the pass: the later picture waits for the next one.
    QVERIFY(state.textures()->isEmpty());
    // A pass that added no picture has nothing new to show and does not call back.
    QCOMPARE(repaints, 0);

    // Once the file is fixed, the next rebuild loads both.
    QVERIFY(solid(8, 8, Qt::blue).save(dir.filePath("broken.png"), "PNG"));
    // The element and folder are unchanged, so this also shows that a failure is not remembered:
    // the next update tries the same path again.
    state.update(element, dir.path());
    QTRY_VERIFY(!state.loading());
    QCOMPARE(state.textures()->size(), 2);
    QCOMPARE(repaints, 1);
}

void CustomSliderTest::preloadAfterViewIsGone()
{
    QTemporaryDir dir;
    QVERIFY(solid(64, 64, Qt::yellow).save(dir.filePath("b.png")));
    // Large enough that decoding it outlasts the view, so the load usually
    // completes after the view is gone.
    QVERIFY(solid(1500, 1500, Qt::green).save(dir.filePath("a.png")));
    // The large picture takes 1500 * 1500 * 4 = 9,000,000 bytes, more than the 1 MiB caches of the
    // other tests, and must fit for its path to be found later. Declared before the views, the
    // cache is also destroyed after them.
    EmulatorImageCache cache(64 << 20);
    int goneRepaints = 0;
    auto gone = std::make_unique<EmulatorCustomSliderState>([&] { ++goneRepaints; }, &cache);
    gone->update(sliderElement({{"image", "a.png"}}, Json::object(), "0"), dir.path());
    // Compared against this count and not against 0, so a call made while the view was still alive
    // does no harm.
    const int repaintsBeforeGone = goneRepaints;
    gone.reset();

    // A view that stays shows that loads go on; the gone one is never called.
    int repaints = 0;
    EmulatorCustomSliderState kept([&] { ++repaints; }, &cache);
    kept.update(sliderElement({{"image", "b.png"}}, Json::object(), "0"), dir.path());
    QTRY_COMPARE(repaints, 1);
    // The load started by the destroyed view still ends in the shared cache, so other views can
    // profit from it.
    QTRY_VERIFY(cache.storedPaths().contains(dir.filePath("a.png")));
    QCOMPARE(goneRepaints, repaintsBeforeGone);
}

void CustomSliderTest::hostileValues_data()
{
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QSizeF>("box");
    // Where ink may appear, in slider coordinates; empty: anywhere.
    QTest::addColumn<QRect>("inkLimit");

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A run of JSON members without braces; the rows put it in braces and add their own members
    // after it.
    const QByteArray look = R"("background-color":"#00f","border-color":"#0f0","border-width":2)";
    // The knob's centre can reach either end of the track, so 10 of it may stick out there: from
    // -10 to 210 across. The 40 in height leaves 10 spare above and below.
    const QRect near(-10, -10, 220, 40); // a 200 x 20 track and a knob of 20
    QTest::newRow("NaN limits") << ("{" + look + R"(,"slider-up-limit":"NaN","slider-down-limit":"NaN"})")
                                << QByteArray(R"("5")") << QSizeF(200, 20) << near;
    QTest::newRow("huge value") << ("{" + look + "}") << QByteArray(R"("1e308")") << QSizeF(200, 20) << near;
    QTest::newRow("infinite value") << ("{" + look + "}") << QByteArray(R"("Infinity")") << QSizeF(200, 20)
                                    << near;
    // The plain formula gives infinity over infinity, which is NaN, so clamping by comparison
    // alone would not be enough here.
    QTest::newRow("infinite limits")
        << ("{" + look + R"(,"slider-up-limit":"Infinity","slider-down-limit":"-Infinity"})")
        << QByteArray(R"("1")") << QSizeF(200, 20) << near;
    QTest::newRow("huge radius") << ("{" + look + R"(,"border-radius":"1e300"})") << QByteArray(R"("50")")
                                 << QSizeF(200, 20) << QRect(-10, -10, 220, 40);
    QTest::newRow("NaN radius and border") << QByteArray(R"({"background-color":"#00f","border-color":"#0f0",
                                                "border-width":"NaN","border-radius":"NaN"})")
                                           << QByteArray(R"("50")") << QSizeF(200, 20) << near;
    QTest::newRow("negative border") << QByteArray(R"({"border-color":"#0f0","border-width":-30})")
                                     << QByteArray(R"("50")") << QSizeF(200, 20) << near;
    // A knob this large may cover the whole image, so no limit is set; what counts is a finite
    // rectangle and a paint call that returns.
    QTest::newRow("huge knob") << ("{" + look + R"(,"slider-touch-size":"1e308"})") << QByteArray(R"("50")")
                               << QSizeF(200, 20) << QRect();
    QTest::newRow("infinite knob") << ("{" + look + R"(,"slider-touch-size":"Infinity"})")
                                   << QByteArray(R"("50")") << QSizeF(200, 20) << QRect();
    QTest::newRow("empty track") << ("{" + look + "}") << QByteArray(R"("50")") << QSizeF(0, 0)
                                 << QRect(-10, -10, 20, 20);
    // Shares the limit of the empty track: the knob has to land around the origin and not at
    // coordinates that are NaN.
    QTest::newRow("NaN track") << ("{" + look + "}") << QByteArray(R"("50")") << QSizeF(nan, nan)
                               << QRect(-10, -10, 20, 20);
    QTest::newRow("infinite track") << ("{" + look + "}") << QByteArray(R"("50")") << QSizeF(inf, 20) << QRect();
    QTest::newRow("huge placed texture glyph")
        << QByteArray(R"({"icon":"W","icon-size":"1e300px","icon-x":"-1e300"})") << QByteArray(R"("50")")
        << QSizeF(200, 20) << near;
}

// Sends each row through the whole path: the model's ratio, then the knob's rectangle, then the
// painted pixels. A failure in an earlier step names the cause before the picture does.
void CustomSliderTest::hostileValues()
{
    QFETCH(QByteArray, track);
    QFETCH(QByteArray, value);
    QFETCH(QSizeF, box);
    QFETCH(QRect, inkLimit);
    const Json element = sliderElement(parse(track), {{"background-color", "#f00"}}, parse(value));
    EmulatorImageCache cache(1 << 20);
    EmulatorCustomSliderState state({}, &cache);
    state.update(element, std::nullopt);
    // Also fails for NaN, as both comparisons are then false.
    QVERIFY(state.model().ratio >= 0 && state.model().ratio <= 1);

    // Worked out separately from painting, since a rectangle that is not finite might simply leave
    // no ink and go unnoticed below.
    const QRectF knob =
        sliderKnobRectInTrack(state.model().sliderType, box, *state.model().trackStyles, state.model().ratio);
    QVERIFY(std::isfinite(knob.left()) && std::isfinite(knob.top()) && std::isfinite(knob.width())
            && std::isfinite(knob.height()));

    const QImage image = paintState(state, box, QSize(200, 20));
    if (!inkLimit.isNull()) {
        const QRect ink = inkBounds(image);
        // No ink at all is accepted and has to be asked for first, because QRect::contains() is
        // false for a null rectangle.
        QVERIFY2(ink.isEmpty() || inkLimit.contains(ink),
                 qPrintable(QString("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
    }
}

// Drawing the glyphs needs fonts, and with them a GUI application object, so the main function
// without a GUI would not do here.
QTEST_MAIN(CustomSliderTest)
#include "custom_slider_test.moc"
