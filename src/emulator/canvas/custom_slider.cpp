#include "emulator/canvas/custom_slider.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include <QCoroTask>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include "common/detached_task.h"
#include "common/log.h"
#include "emulator/canvas/element_painter.h"
#include "emulator/engine/image_cache.h"
#include "emulator/document/state_helpers.h"
#include "emulator/scene/draw_bounds.h"
#include "emulator/scene/style_colors.h"
#include "emulator/scene/texture_layout.h"

using DocValues::member;

namespace {

using DrawBounds::bounded;
using DrawBounds::boundedSize;
using DrawBounds::hasArea;
using DrawBounds::kMaxCoord;

// Ratios from the element always lie in 0..1; anything else that reaches the
// drawing is pulled into range rather than drawn far outside the track.
double boundedRatio(double ratio)
{
    if (std::isnan(ratio))
        return 0;
    return std::clamp(ratio, 0.0, 1.0);
}

// Slider colours have a grammar of their own ("rgb(...)", "#RGB").
std::optional<QColor> sliderColor(const Json* value)
{
    return StyleColors::fromValue(value, StyleColors::Grammar::Slider);
}

double styleNumber(const Json& style, std::string_view key, double fallback)
{
    return SliderHelpers::parseSliderNum(member(style, key), fallback);
}

std::optional<std::string> folderText(const std::optional<QString>& folder)
{
    if (!folder)
        return std::nullopt;
    return folder->toStdString();
}

std::optional<QString> toQString(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

// The part of the track between its origin and the value: left of the value
// when horizontal, above it (the high-value side) when vertical.
QRectF splitRegion(bool horizontal, QSizeF box, double ratio)
{
    if (horizontal)
        return {0, 0, box.width() * ratio, box.height()};
    return {0, 0, box.width(), box.height() - ratio * box.height()};
}

QRectF remainingRegion(bool horizontal, QSizeF box, double ratio)
{
    if (horizontal) {
        const double split = box.width() * ratio;
        return {split, 0, box.width() - split, box.height()};
    }
    const double split = box.height() - ratio * box.height();
    return {0, split, box.width(), box.height() - split};
}

} // namespace

bool sliderTypeIsHorizontal(std::string_view sliderType)
{
    return sliderType == "Horizontal";
}

QRectF sliderKnobRectInTrack(std::string_view sliderType, QSizeF trackSize, const Json& trackStyles, double ratio)
{
    const double knob = styleNumber(trackStyles, "slider-touch-size", 20);
    if (!(knob > 0))
        return {};
    const double s = std::min(knob, kMaxCoord);
    const QSizeF box = boundedSize(trackSize);
    const double r = boundedRatio(ratio);
    const double w = box.width();
    const double h = box.height();
    if (sliderTypeIsHorizontal(sliderType)) {
        // Centred on the value, at least as tall as the track.
        const double kh = std::max(h, s);
        return {w * r - s / 2, (h - kh) / 2, s, kh};
    }
    // The value grows upwards: r = 0 centres the knob on the bottom edge.
    const double kw = std::max(w, s);
    return {(w - kw) / 2, h - r * h - s / 2, kw, s};
}

// --- SliderTrackPainter ---

SliderTrackPainter::SliderTrackPainter(std::shared_ptr<const Json> trackStyles, std::shared_ptr<const Json> splitStyles,
                                       std::string sliderType, double ratio, std::optional<QString> projectFolder,
                                       std::shared_ptr<const SliderTextureMap> textures,
                                       IconSymbol::FamilyResolver resolveFamily)
    : _trackStyles(trackStyles ? std::move(trackStyles) : std::make_shared<const Json>(Json::object()))
    , _splitStyles(splitStyles ? std::move(splitStyles) : std::make_shared<const Json>(Json::object()))
    , _sliderType(std::move(sliderType))
    , _ratio(ratio)
    , _projectFolder(std::move(projectFolder))
    , _textures(textures ? std::move(textures) : std::make_shared<const SliderTextureMap>())
    , _resolveFamily(std::move(resolveFamily))
{
    _trackTextures = _resolve(*_trackStyles, _projectFolder);
    _splitTextures = _resolve(*_splitStyles, _projectFolder);
}

SliderTrackPainter SliderTrackPainter::withTextures(std::shared_ptr<const SliderTextureMap> textures) const
{
    SliderTrackPainter copy = *this;
    copy._textures = textures ? std::move(textures) : std::make_shared<const SliderTextureMap>();
    return copy;
}

SliderTrackPainter::Textures SliderTrackPainter::_resolve(const Json& style, const std::optional<QString>& folder)
{
    const std::optional<std::string> base = folderText(folder);
    Textures textures;
    textures.imagePath = toQString(TextureLayout::resolvePath(member(style, "image"), base));
    textures.iconPath = toQString(IconSymbol::imagePath(style, base));
    if (!textures.iconPath)
        textures.glyph = IconSymbol::glyph(style, base);
    return textures;
}

bool SliderTrackPainter::shouldRepaint(const SliderTrackPainter& previous) const
{
    // NaN never equals itself; two NaN ratios draw the same (ratio 0).
    const bool sameRatio = _ratio == previous._ratio || (std::isnan(_ratio) && std::isnan(previous._ratio));
    return !sameRatio || _trackStyles != previous._trackStyles || _splitStyles != previous._splitStyles
        || _textures != previous._textures;
}

void SliderTrackPainter::paint(QPainter& painter, QSizeF size) const
{
    const QSizeF box = boundedSize(size);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const bool horizontal = sliderTypeIsHorizontal(_sliderType);
    const double r = boundedRatio(_ratio);

    _drawState(painter, *_trackStyles, box);

    const QRectF split = splitRegion(horizontal, box, r);
    if (hasArea(split)) {
        painter.save();
        painter.setClipRect(split, Qt::IntersectClip);
        _drawState(painter, *_splitStyles, box);
        painter.restore();
    }

    _paintTextures(painter, *_trackStyles, _trackTextures, remainingRegion(horizontal, box, r), box);
    _paintTextures(painter, *_splitStyles, _splitTextures, split, box);
}

namespace {

// The corner radius and border line of one state's drawing in `box`.
struct StateOutline {
    double radius;
    double width;
};

StateOutline stateOutline(const Json& style, QSizeF box)
{
    const double minSide = std::min(box.width(), box.height());
    // A radius beyond half the shorter side rounds the box as far as it goes.
    const double radius = std::clamp(bounded(styleNumber(style, "border-radius", 0)), 0.0, minSide / 2);
    // A line wider than the box already covers all of it on the inside; the
    // cap keeps a hostile width from spilling far outside a rounded box.
    const double width = std::min(bounded(styleNumber(style, "border-width", 0)), minSide);
    return {radius, width};
}

} // namespace

double SliderTrackPainter::overhang(QSizeF size) const
{
    const QSizeF box = boundedSize(size);
    if (box.width() <= 0 || box.height() <= 0)
        return 0;
    // Only the track state is drawn unclipped; the split state and the
    // textures are clipped to their parts of the box.
    const StateOutline outline = stateOutline(*_trackStyles, box);
    if (outline.radius <= 0 || outline.width <= 0 || !sliderColor(member(*_trackStyles, "border-color")))
        return 0;
    return outline.width / 2;
}

void SliderTrackPainter::_drawState(QPainter& painter, const Json& style, QSizeF box) const
{
    const std::optional<QColor> fill = sliderColor(member(style, "background-color"));
    const std::optional<QColor> borderColour = sliderColor(member(style, "border-color"));
    const double minSide = std::min(box.width(), box.height());
    const auto [radius, width] = stateOutline(style, box);
    const QRectF whole(QPointF(0, 0), box);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill) {
        if (radius > 0) {
            QPainterPath path;
            path.addRoundedRect(whole, radius, radius);
            painter.fillPath(path, *fill);
        } else {
            painter.fillRect(whole, *fill);
        }
    }
    if (width > 0 && borderColour) {
        QPen pen(*borderColour, width);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (radius > 0) {
            // Along the rounded outline itself: half the line lies outside.
            painter.drawRoundedRect(whole, radius, radius);
        } else if (width < minSide) {
            // Along the box shrunk by half the line: the line lies inside.
            painter.drawRect(whole.adjusted(width / 2, width / 2, -width / 2, -width / 2));
        } else {
            // A line as wide as the box covers it entirely.
            painter.fillRect(whole, *borderColour);
        }
    }
    painter.restore();
}

void SliderTrackPainter::_paintTextures(QPainter& painter, const Json& style, const Textures& textures,
                                        const QRectF& region, QSizeF box) const
{
    if (!hasArea(region))
        return;
    const auto drawPicture = [&](const std::optional<QString>& path, std::string_view kind) {
        if (!path)
            return;
        const auto found = _textures->constFind(*path);
        if (found == _textures->constEnd() || found->isNull())
            return; // not loaded yet; the painter never loads
        painter.save();
        painter.setClipRect(region, Qt::IntersectClip);
        // Placed in the whole box, so the value reveals the texture rather
        // than squeezing it.
        ElementPainter::paintTexture(painter, *found, kind, style, box);
        painter.restore();
    };
    drawPicture(textures.imagePath, "image");
    if (textures.glyph)
        _paintIconGlyph(painter, style, *textures.glyph, region, box);
    else
        drawPicture(textures.iconPath, "icon");
}

void SliderTrackPainter::_paintIconGlyph(QPainter& painter, const Json& style, const QString& glyph,
                                         const QRectF& region, QSizeF box) const
{
    painter.save();
    painter.setClipRect(region, Qt::IntersectClip);
    // Placed like an icon picture of the glyph's measured size in the whole
    // box and scaled uniformly to fit, centred in its placement.
    ElementPainter::paintGlyph(painter, glyph, style, box, _resolveFamily);
    painter.restore();
}

// --- EmulatorCustomSlider ---

SliderViewModel EmulatorCustomSlider::model(const Json& element, std::optional<QString> projectFolder)
{
    SliderViewModel model;
    static const Json kNoStates = Json::object();
    const Json* statesValue = member(element, "states");
    const Json& states = statesValue ? *statesValue : kNoStates;
    std::tie(model.trackKey, model.splitKey) = StateHelpers::sliderTrackSplitStateKeys(states);
    const auto styleOf = [&](const std::string& key) {
        const Json* style = member(states, key);
        return std::make_shared<const Json>(style && style->is_object() ? *style : Json::object());
    };
    model.trackStyles = styleOf(model.trackKey);
    model.splitStyles = styleOf(model.splitKey);
    model.sliderType = DocValues::textOr(*model.trackStyles, "slider-type", "Horizontal");
    model.horizontal = sliderTypeIsHorizontal(model.sliderType);
    model.limits = SliderHelpers::sliderLimitsFromElement(element);

    model.value = 0;
    if (const Json* attributes = member(element, "attributes")) {
        if (const std::optional<std::string> text = DocValues::memberText(*attributes, "Value")) {
            const std::optional<double> read = DocValues::readReal(*text);
            if (read && !std::isnan(*read))
                model.value = *read;
        }
    }
    model.ratio = SliderHelpers::sliderRatio(model.limits.down, model.limits.up, model.value);
    model.projectFolder = std::move(projectFolder);

    const std::optional<std::string> base = folderText(model.projectFolder);
    for (const Json* style : {model.trackStyles.get(), model.splitStyles.get()}) {
        if (auto image = TextureLayout::resolvePath(member(*style, "image"), base))
            model.texturePaths.push_back(QString::fromStdString(*image));
        if (auto icon = IconSymbol::imagePath(*style, base))
            model.texturePaths.push_back(QString::fromStdString(*icon));
    }
    return model;
}

void EmulatorCustomSlider::paintKnob(QPainter& painter, std::string_view sliderType, QSizeF trackSize,
                                     const Json& trackStyles, double ratio)
{
    const QRectF knob = sliderKnobRectInTrack(sliderType, trackSize, trackStyles, ratio);
    if (!hasArea(knob))
        return;
    const QColor colour =
        sliderColor(member(trackStyles, "slider-touch-color")).value_or(QColor(Qt::white));
    const bool circle = DocValues::textOr(trackStyles, "slider-touch-style", "Circle") == "Circle";
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (circle) {
        const double radius = std::min(knob.width(), knob.height()) / 2;
        QPainterPath path;
        path.addRoundedRect(knob, radius, radius);
        painter.fillPath(path, colour);
    } else {
        painter.fillRect(knob, colour);
    }
    painter.restore();
}

// --- EmulatorCustomSliderState ---

struct EmulatorCustomSliderState::Shared {
    RepaintRequest requestRepaint;
    EmulatorImageCache* cache = nullptr;
    SliderViewModel model;
    // Replaced (never changed in place) when it grows, so a painter made
    // before keeps its own map and the next painter counts as new.
    std::shared_ptr<const SliderTextureMap> textures = std::make_shared<const SliderTextureMap>();
    std::optional<SliderTrackPainter> painter;
    bool loading = false;
    // The record changed while a pass ran: run one more with its paths.
    bool passAgain = false;

    void store(const QString& path, const QImage& picture)
    {
        auto grown = std::make_shared<SliderTextureMap>(*textures);
        grown->insert(path, picture);
        textures = std::move(grown);
        if (painter)
            painter = painter->withTextures(textures);
    }

    // The first texture path of the model that the map does not hold and
    // that this pass has not looked up yet.
    std::optional<QString> nextMissing(const QSet<QString>& tried) const
    {
        for (const QString& path : model.texturePaths)
            if (!textures->contains(path) && !tried.contains(path))
                return path;
        return std::nullopt;
    }
};

namespace {

// Loads the missing textures one after another. Holds only a weak share of
// the slider's state across each wait: a slider that is gone is not kept
// alive, and nothing is touched after it went.
QCoro::Task<> preloadTextures(std::weak_ptr<EmulatorCustomSliderState::Shared> weak)
{
    bool stored = false;
    for (;;) {
        QSet<QString> tried;
        for (;;) {
            EmulatorImageCache* cache = nullptr;
            QString path;
            {
                const auto shared = weak.lock();
                if (!shared)
                    co_return;
                const std::optional<QString> next = shared->nextMissing(tried);
                if (!next)
                    break;
                path = *next;
                cache = shared->cache;
            }
            tried.insert(path);
            std::optional<QImage> picture;
            bool failed = false;
            try {
                auto lookup = cache->imageForPath(path);
                picture = co_await std::move(lookup);
            } catch (const EmulatorImageError& error) {
                // The rest of this pass waits for the next rebuild.
                qCDebug(lcSlider).noquote() << "[slider]" << error.what();
                failed = true;
            }
            const auto shared = weak.lock();
            if (!shared)
                co_return;
            if (picture && !picture->isNull() && !shared->textures->contains(path)) {
                shared->store(path, *picture);
                stored = true;
            }
            if (failed)
                break;
        }
        const auto shared = weak.lock();
        if (!shared)
            co_return;
        if (shared->passAgain) {
            shared->passAgain = false;
            continue;
        }
        shared->loading = false;
        if (stored && shared->requestRepaint) {
            // The callback may destroy the slider; `shared` keeps this
            // frame's data valid until it returns.
            const EmulatorCustomSliderState::RepaintRequest request = shared->requestRepaint;
            request();
        }
        co_return;
    }
}

} // namespace

EmulatorCustomSliderState::EmulatorCustomSliderState(RepaintRequest requestRepaint, EmulatorImageCache* cache)
    : _shared(std::make_shared<Shared>())
{
    _shared->requestRepaint = std::move(requestRepaint);
    _shared->cache = cache ? cache : &EmulatorImageCache::instance();
}

EmulatorCustomSliderState::~EmulatorCustomSliderState() = default;

void EmulatorCustomSliderState::update(const Json& element, std::optional<QString> projectFolder)
{
    Shared& shared = *_shared;
    shared.model = EmulatorCustomSlider::model(element, std::move(projectFolder));

    // Pictures the cache already holds show in the first frame.
    for (const QString& path : shared.model.texturePaths) {
        if (shared.textures->contains(path))
            continue;
        if (std::optional<QImage> cached = shared.cache->imageForPathSync(path); cached && !cached->isNull())
            shared.store(path, *cached);
    }
    shared.painter.emplace(shared.model.trackStyles, shared.model.splitStyles, shared.model.sliderType,
                           shared.model.ratio, shared.model.projectFolder, shared.textures);

    if (!shared.nextMissing({}))
        return;
    if (shared.loading) {
        shared.passAgain = true;
        return;
    }
    shared.loading = true;
    DetachedTask::run(preloadTextures(_shared), {lcSlider, "[slider]"});
}

const SliderViewModel& EmulatorCustomSliderState::model() const
{
    return _shared->model;
}

std::shared_ptr<const SliderTextureMap> EmulatorCustomSliderState::textures() const
{
    return _shared->textures;
}

const SliderTrackPainter& EmulatorCustomSliderState::trackPainter() const
{
    if (!_shared->painter)
        _shared->painter.emplace(_shared->model.trackStyles, _shared->model.splitStyles, _shared->model.sliderType,
                                 _shared->model.ratio, _shared->model.projectFolder, _shared->textures);
    return *_shared->painter;
}

bool EmulatorCustomSliderState::loading() const
{
    return _shared->loading;
}

void EmulatorCustomSliderState::paint(QPainter& painter, QSizeF size) const
{
    trackPainter().paint(painter, size);
    const SliderViewModel& current = _shared->model;
    EmulatorCustomSlider::paintKnob(painter, current.sliderType, size, *current.trackStyles, current.ratio);
}
