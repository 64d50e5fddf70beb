#include "emulator/canvas/slider_touch_overlay.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <QCoroTask>
#include <QDateTime>
#include <QRectF>
#include <QString>

#include "common/detached_task.h"
#include "common/log.h"
#include "emulator/engine/action_runner.h"
#include "emulator/canvas/custom_slider.h"
#include "emulator/document/slider_helpers.h"

namespace {

// How far around the knob a drag-and-drop press still catches it.
constexpr double kKnobCatch = 15;

// Tasks nobody waits for; whatever escapes them is logged, so a failed send
// or action run never reaches the event loop.
constexpr DetachedTask::Log kDetached{lcSliderTouch, "[slider-touch]"};

// `value` limited to 0..limit; NaN gives 0, and so does a limit that is not
// a positive size.
double clampToTrack(double value, double limit)
{
    if (std::isnan(value))
        return 0;
    const double high = limit > 0 ? limit : 0;
    return std::clamp(value, 0.0, high);
}

void removeMember(Json& map, const char* key)
{
    if (map.is_object())
        map.erase(key);
}

// The element's attributes map, made when missing or no map.
Json& attributesOf(Json& element)
{
    Json* attributes = DocValues::member(element, "attributes");
    if (attributes && attributes->is_object())
        return *attributes;
    return DocValues::setMember(element, "attributes", Json::object());
}

} // namespace

SliderTouchMode sliderTouchModeFromProject(const Json& trackStyles)
{
    const std::string text = DocValues::trimmed(DocValues::textOr(trackStyles, "slider-type-touch", "Drag-and-Drop"));
    if (QString::fromStdString(text).compare(QLatin1String("Drag-and-Drop"), Qt::CaseInsensitive) == 0)
        return SliderTouchMode::dragAndDrop;
    return SliderTouchMode::touchSlider;
}

bool sliderAcceptsPressAt(std::string_view sliderType, QPointF local, QSizeF trackSize, const Json& trackStyles,
                          double ratio)
{
    if (sliderTouchModeFromProject(trackStyles) == SliderTouchMode::touchSlider)
        return true;
    const QRectF knob = sliderKnobRectInTrack(sliderType, trackSize, trackStyles, ratio);
    if (!(knob.width() > 0) || !(knob.height() > 0))
        return false;
    // Not QRectF::contains: the right and bottom edges belong to the outside.
    const double x = local.x();
    const double y = local.y();
    return x >= knob.left() - kKnobCatch && x < knob.right() + kKnobCatch && y >= knob.top() - kKnobCatch &&
           y < knob.bottom() + kKnobCatch;
}

EmulatorSliderTouchOverlay::EmulatorSliderTouchOverlay(Config config)
    : _config(std::move(config))
{
}

EmulatorSliderTouchOverlay::~EmulatorSliderTouchOverlay()
{
    *_alive = false;
    _releaseScrollHolds();
}

void EmulatorSliderTouchOverlay::update(Config config)
{
    _config = std::move(config);
}

QPointF EmulatorSliderTouchOverlay::trackLocal(QPointF position) const
{
    const double margin = std::isfinite(_config.margin) ? _config.margin : 0;
    return {clampToTrack(position.x() - margin, _config.trackSize.width()),
            clampToTrack(position.y() - margin, _config.trackSize.height())};
}

bool EmulatorSliderTouchOverlay::pointerDown(int pointerId, QPointF position, bool primary)
{
    if (!primary || !_config.element)
        return false;
    const QPointF local = trackLocal(position);
    // The knob is where the drawing puts it, from the same element record.
    const SliderViewModel model = EmulatorCustomSlider::model(*_config.element, std::nullopt);
    if (!sliderAcceptsPressAt(model.sliderType, local, _config.trackSize, *model.trackStyles, model.ratio))
        return false;
    _activePointer = pointerId;
    _beginDrag(local);
    return true;
}

void EmulatorSliderTouchOverlay::pointerMove(int pointerId, QPointF position)
{
    if (_activePointer != pointerId)
        return;
    _updateDrag(trackLocal(position));
}

void EmulatorSliderTouchOverlay::pointerUp(int pointerId)
{
    if (_activePointer != pointerId)
        return;
    // A disabled slider's pointer never started a drag; it is let go here
    // all the same, so a later press starts afresh.
    _activePointer.reset();
    _endDrag();
}

void EmulatorSliderTouchOverlay::_beginDrag(QPointF local)
{
    if (!_config.enabled || !_config.element)
        return;
    _dragging = true;
    _holdParentScrolls();

    Json& element = *_config.element;
    DocValues::setMember(element, "_is_pressed", true);
    // A feedback value still waiting from before the press would pull the
    // knob back from under the finger.
    if (_config.runner)
        _config.runner->cancelSliderFbDelay(element);
    DocValues::setMember(element, "_press_time", _now());
    removeMember(element, "_slider_last_linkid_value");

    if (!_setValueFromLocal(local))
        return;
    // The refresh may have handed over another record of the same slider.
    if (_config.runner && _config.element)
        DetachedTask::run(_config.runner->fireSliderLinkIdActions(_config.element, true), kDetached);
}

void EmulatorSliderTouchOverlay::_updateDrag(QPointF local)
{
    if (!_dragging || !_config.element || !DocValues::isFlag(DocValues::member(*_config.element, "_is_pressed")))
        return;
    if (!_setValueFromLocal(local))
        return;
    // The engine skips values that snap to what it sent last.
    if (_config.runner && _config.element)
        DetachedTask::run(_config.runner->fireSliderLinkIdActions(_config.element, false), kDetached);
}

void EmulatorSliderTouchOverlay::_endDrag()
{
    if (!_dragging)
        return;
    _dragging = false;
    _activePointer.reset();
    _releaseScrollHolds();
    if (!_config.enabled || !_config.element)
        return;

    Json& element = *_config.element;
    DocValues::setMember(element, "_is_pressed", false);
    removeMember(element, "_slider_last_linkid_value");

    std::int64_t pressTime = 0;
    bool pressed = false;
    if (const std::optional<std::string> text = DocValues::memberText(element, "_press_time")) {
        if (const std::optional<std::int64_t> read = DocValues::readInt(*text)) {
            pressTime = *read;
            pressed = true;
        } else if (const std::optional<double> real = DocValues::readReal(*text);
                   real && std::isfinite(*real) && std::fabs(*real) < 9e15) {
            pressTime = static_cast<std::int64_t>(*real);
            pressed = true;
        }
    }
    // Overflow-safe: a press time from a hostile document may be anything.
    std::int64_t held = 0;
    if (pressed && __builtin_sub_overflow(_now(), pressTime, &held))
        held = 0;
    DocValues::setMember(attributesOf(element), "Time", std::to_string(held));

    // A release action may rebuild the screen at once and take the overlay
    // with it.
    const std::weak_ptr<bool> alive = _alive;
    if (_config.runner) {
        // A release list that is no list runs as an empty one.
        if (Json* actions = DocValues::member(element, "action0"); actions && actions->is_array()) {
            ActionRunner::clearActionFlags(*actions);
            DetachedTask::run(_config.runner->runActions(*actions, &element, true), kDetached);
        } else {
            DetachedTask::run(_config.runner->runActions(Json::array(), &element, true), kDetached);
        }
    }
    if (!alive.expired())
        _refresh();
}

bool EmulatorSliderTouchOverlay::_setValueFromLocal(QPointF local)
{
    Json& element = *_config.element;
    const double width = _config.trackSize.width();
    const double height = _config.trackSize.height();
    const bool horizontal =
        sliderTypeIsHorizontal(EmulatorCustomSlider::model(element, std::nullopt).sliderType);
    double ratio = 0;
    if (horizontal && width > 0)
        ratio = local.x() / width;
    else if (!horizontal && height > 0)
        ratio = (height - local.y()) / height;
    // An infinite track size gives NaN here.
    ratio = std::isnan(ratio) ? 0 : std::clamp(ratio, 0.0, 1.0);

    const SliderLimits limits = SliderHelpers::sliderLimitsFromElement(element);
    const double value = SliderHelpers::valueFromRatio(limits.down, limits.up, ratio);
    DocValues::setMember(attributesOf(element), "Value", SliderHelpers::formatSliderValue(value));
    return _refresh();
}

void EmulatorSliderTouchOverlay::_holdParentScrolls()
{
    _releaseScrollHolds();
    if (!_config.holdScroll)
        return;
    if (ScrollRelease release = _config.holdScroll())
        _holds.push_back(std::move(release));
}

void EmulatorSliderTouchOverlay::_releaseScrollHolds()
{
    // Taken out first: a release may reach back into the overlay.
    std::vector<ScrollRelease> holds = std::move(_holds);
    _holds.clear();
    for (ScrollRelease& release : holds)
        release();
}

bool EmulatorSliderTouchOverlay::_refresh()
{
    // A copy: the refresh may rebuild the canvas, which calls update() and
    // replaces the callback while it runs, or removes the overlay.
    const std::function<void()> refresh = _config.refresh;
    if (!refresh)
        return true;
    const std::weak_ptr<bool> alive = _alive;
    refresh();
    return !alive.expired();
}

std::int64_t EmulatorSliderTouchOverlay::_now() const
{
    return _config.now ? _config.now() : QDateTime::currentMSecsSinceEpoch();
}
