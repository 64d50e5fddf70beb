#pragma once
// The look of a slider element: a track drawn from one visual state, the
// split part drawn from a second state between the track's origin and the
// value, the textures of both states and a knob at the value.
//
// Drawing is plain QPainter work so the canvas's painted item can call it
// from its paint() and tests can paint into a QImage. Nothing that paints
// touches the file system or decodes a picture: the element record is read,
// and texture files are resolved, when the slider is rebuilt, and pictures
// come in through EmulatorImageCache in the background.
//
// Coordinates are the slider's own box in design pixels, (0, 0) at its
// top-left corner. A horizontal slider grows to the right; a vertical one
// grows upwards.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "common/doc_values.h"
#include "emulator/scene/icon_symbol.h"
#include "emulator/document/slider_helpers.h"

class QPainter;
class EmulatorImageCache;

// Whether a "slider-type" makes a horizontal slider: only "Horizontal",
// exactly as written; anything else is vertical.
bool sliderTypeIsHorizontal(std::string_view sliderType);

// The knob's rectangle in track coordinates for the track's size and the
// value's ratio (0..1). Its size along the track is "slider-touch-size"
// (default 20); across it the knob is at least as thick as the track and
// centred on it. An empty rectangle at the origin when the size is not
// greater than 0 (no knob). A ratio outside 0..1 or NaN is pulled into
// range, and absurd sizes are kept within what a painter can draw, so the
// touch overlay can rely on a finite rectangle.
QRectF sliderKnobRectInTrack(std::string_view sliderType, QSizeF trackSize, const Json& trackStyles, double ratio);

// Decoded pictures by file path; filled by the slider's texture preload.
using SliderTextureMap = QHash<QString, QImage>;

// The painting of the track: the track state over the whole box, the split
// state over the part between the origin and the value, and the textures of
// each state in its own part. Textures are placed in the whole box and only
// clipped by the value, so a stretched texture is revealed as the value
// moves rather than squeezed.
class SliderTrackPainter {
public:
    // Resolves the texture files of both states (a file-system check); do
    // this when the slider is rebuilt, never from paint().
    SliderTrackPainter(std::shared_ptr<const Json> trackStyles, std::shared_ptr<const Json> splitStyles,
                       std::string sliderType, double ratio, std::optional<QString> projectFolder,
                       std::shared_ptr<const SliderTextureMap> textures,
                       IconSymbol::FamilyResolver resolveFamily = {});

    void paint(QPainter& painter, QSizeF size) const;

    // How far the painting of a track of `size` reaches past the box on
    // every side: half the border line of a rounded track state, whose line
    // runs along the rounded outline itself; 0 otherwise.
    double overhang(QSizeF size) const;

    // True when the ratio changed or the styles or the texture map are other
    // objects than the previous painter's.
    bool shouldRepaint(const SliderTrackPainter& previous) const;

    // The same painting with another texture map (no file-system check), for
    // when the map grew while the model stayed the same.
    SliderTrackPainter withTextures(std::shared_ptr<const SliderTextureMap> textures) const;

    double ratio() const { return _ratio; }

private:
    // The texture sources of one state, worked out when the painter is made.
    struct Textures {
        std::optional<QString> imagePath;
        std::optional<QString> iconPath;
        std::optional<QString> glyph;
    };
    static Textures _resolve(const Json& style, const std::optional<QString>& folder);

    void _drawState(QPainter& painter, const Json& style, QSizeF box) const;
    void _paintTextures(QPainter& painter, const Json& style, const Textures& textures, const QRectF& region,
                        QSizeF box) const;
    void _paintIconGlyph(QPainter& painter, const Json& style, const QString& glyph, const QRectF& region,
                         QSizeF box) const;

    std::shared_ptr<const Json> _trackStyles;
    std::shared_ptr<const Json> _splitStyles;
    std::string _sliderType;
    double _ratio = 0;
    std::optional<QString> _projectFolder;
    std::shared_ptr<const SliderTextureMap> _textures;
    IconSymbol::FamilyResolver _resolveFamily;
    Textures _trackTextures;
    Textures _splitTextures;
};

// Everything a slider view draws from, derived anew from the element record
// at every rebuild.
struct SliderViewModel {
    std::string trackKey = "0";
    std::string splitKey = "1";
    // Copies of the two states' style maps (empty maps when missing).
    std::shared_ptr<const Json> trackStyles = std::make_shared<const Json>(Json::object());
    std::shared_ptr<const Json> splitStyles = std::make_shared<const Json>(Json::object());
    std::string sliderType = "Horizontal";
    bool horizontal = true;
    SliderLimits limits;
    double value = 0;
    double ratio = 0;
    std::optional<QString> projectFolder;
    // The existing picture files of the textures, in preload order: track
    // image, track icon, split image, split icon. Glyph icons are not files.
    std::vector<QString> texturePaths;
};

class EmulatorCustomSlider {
public:
    // Reads the element record: states, track and split keys, styles, type,
    // limits, value and ratio, and resolves the texture files.
    static SliderViewModel model(const Json& element, std::optional<QString> projectFolder);

    // The knob over the track: a filled rectangle in "slider-touch-color"
    // (white by default and when the text gives no colour), rounded to a pill
    // when "slider-touch-style" is "Circle" (the default). Not clipped to the
    // track.
    static void paintKnob(QPainter& painter, std::string_view sliderType, QSizeF trackSize,
                          const Json& trackStyles, double ratio);
};

// The live part of a slider view: the model of the latest rebuild and the
// texture map, which only grows while the view lives. Pictures load through
// the image cache one after another in the background; when a pass stored
// new pictures, `requestRepaint` is called (never after the state is gone).
// A decode that is already finished when the pass looks at it completes the
// pass at once, so the callback may also run inside update().
class EmulatorCustomSliderState {
public:
    using RepaintRequest = std::function<void()>;

    // `cache` defaults to EmulatorImageCache::instance(); it must outlive
    // the state's loads.
    explicit EmulatorCustomSliderState(RepaintRequest requestRepaint, EmulatorImageCache* cache = nullptr);
    ~EmulatorCustomSliderState();
    EmulatorCustomSliderState(const EmulatorCustomSliderState&) = delete;
    EmulatorCustomSliderState& operator=(const EmulatorCustomSliderState&) = delete;

    // Takes a new element record (at creation and at every rebuild) and
    // starts loading the textures the map does not hold yet.
    void update(const Json& element, std::optional<QString> projectFolder);

    const SliderViewModel& model() const;
    std::shared_ptr<const SliderTextureMap> textures() const;
    // The track painter for the current model and texture map, made when
    // either changed.
    const SliderTrackPainter& trackPainter() const;
    // Whether a preload pass is running.
    bool loading() const;

    // The track, then the knob.
    void paint(QPainter& painter, QSizeF size) const;

    // What the view and its background loads share; the loads hold only a
    // weak share, so a view that is gone is never touched.
    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};
