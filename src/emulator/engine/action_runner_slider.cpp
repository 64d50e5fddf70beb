// The slider side of the action engine: the values a drag sends to the
// controller, and controller feedback that waits until a burst is over.

#include <cmath>
#include <limits>

#include "emulator/engine/action_runner.h"
#include "emulator/document/slider_helpers.h"
#include "emulator/document/state_helpers.h"
#include "emulator/document/widget_registry.h"

using DocValues::member;
using DocValues::memberText;
using DocValues::setMember;

namespace {

Json& ensureAttributes(Json& element)
{
    Json* attributes = member(element, "attributes");
    if (attributes && attributes->is_object())
        return *attributes;
    return setMember(element, "attributes", Json::object());
}

const Json* attributeValue(const Json& element)
{
    const Json* attributes = member(element, "attributes");
    return attributes ? member(*attributes, "Value") : nullptr;
}

// The override is removed also when the run fails or the engine goes away.
struct OverrideGuard {
    Json* element;
    std::shared_ptr<bool> alive;
    ~OverrideGuard()
    {
        if (*alive)
            element->erase("_slider_linkid_value_override");
    }
};

} // namespace

// Snaps the current value to the slider's step and runs "action1" with the result offered as an
// override. Drag positions that snap to the same step fire once, unless force is set.
QCoro::Task<> ActionRunner::fireSliderLinkIdActions(Json* element, bool force)
{
    if (!element || !element->is_object() || !*_alive)
        co_return;
    const auto limits = SliderHelpers::sliderLimitsFromElement(*element);
    const double step = SliderHelpers::sliderStepFromElement(*element);
    const double value = SliderHelpers::parseSliderNum(attributeValue(*element), limits.down);
    const double snapped = SliderHelpers::snapSliderToStep(value, limits.down, limits.up, step);

    if (!force) {
        // The last value may be stored as a number or as text. Anything else counts as no previous
        // value, so the actions run.
        if (const Json* last = member(*element, "_slider_last_linkid_value")) {
            std::optional<double> previous;
            if (last->is_number())
                previous = last->get<double>();
            else if (last->is_string())
                previous = DocValues::readReal(last->get_ref<const std::string&>());
            // Compared with a tolerance because steps are fractions in binary: 0.1 + 0.2 and 0.3
            // count as the same position.
            if (previous && std::abs(snapped - *previous) < 1e-9)
                co_return;
        }
    }
    // Recorded before the run, so another call with the same position returns early even while
    // these actions are still waiting.
    setMember(*element, "_slider_last_linkid_value", snapped);
    setMember(*element, "_slider_linkid_value_override", SliderHelpers::formatSliderValue(snapped));

    const OverrideGuard guard{element, _alive};
    Json* list = member(*element, "action1");
    if (!list || !list->is_array())
        co_return;
    clearActionFlags(*list);
    auto run = runActions(*list, element, false);
    co_await std::move(run);
}

// Erasing the entry destroys its timer, so the waiting value is dropped and not committed.
void ActionRunner::cancelSliderFbDelay(const Json& element)
{
    if (const auto id = memberText(element, "id"))
        sliderFeedbackTimers.erase(*id);
}

// Each new value replaces the waiting one and starts the full delay again. With 200 ms and values
// at 0, 100 and 150 ms, only the third is stored, at about 350 ms. False tells the caller to write
// the value itself, as there is no delay or no id to file it under.
bool ActionRunner::_scheduleSliderFbValue(Json& element, const std::string& value)
{
    const std::int64_t ms = StateHelpers::sliderDelayFbMs(element);
    if (ms <= 0)
        return false;
    const auto id = memberText(element, "id");
    if (!id)
        return false;
    _SliderFbDebounce& entry = sliderFeedbackTimers[*id];
    entry.pendingValue = value;
    // Replacing the pointer destroys the previous timer, and its timeout with it.
    entry.timer = std::make_unique<QTimer>();
    entry.timer->setSingleShot(true);
    entry.timer->setTimerType(Qt::PreciseTimer);
    // The element record stays where it is while the running screen lives;
    // the entry, and with it the timer, goes with the engine.
    Json* record = &element;
    const std::string key = *id;
    // The timer is also the context object, so the connection ends when the timer does. The entry
    // is looked up by key instead of being captured, because it may have been erased.
    QObject::connect(entry.timer.get(), &QTimer::timeout, entry.timer.get(), [this, record, key] {
        auto found = sliderFeedbackTimers.find(key);
        if (found == sliderFeedbackTimers.end())
            return;
        // Taken out before the entry is erased; the commit comes last, when the map no longer
        // holds anything of this burst.
        std::optional<std::string> pending = std::move(found->second.pendingValue);
        // Destroying the timer inside its own signal is not safe; hand it to
        // the event loop.
        found->second.timer.release()->deleteLater();
        sliderFeedbackTimers.erase(found);
        if (pending)
            _commitSliderFbValue(*record, *pending);
    });
    // The timer takes an int, so a longer delay is cut to the largest one instead of wrapping
    // round.
    entry.timer->start(static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
    return true;
}

// The value is written first, then the registered element is refreshed from it, then the screen is
// rebuilt. Without an id the refresh is left out, but the rebuild still happens.
void ActionRunner::_commitSliderFbValue(Json& element, const std::string& value)
{
    const auto limits = SliderHelpers::sliderLimitsFromElement(element);
    const Json text = value;
    const double number = SliderHelpers::parseSliderNum(&text, limits.down);
    setMember(ensureAttributes(element), "Value",
              SliderHelpers::formatSliderValue(SliderHelpers::clampSlider(limits.up, limits.down, number)));
    if (const auto id = memberText(element, "id")) {
        const std::string owner = ownerPageId(element);
        const OrderedIdSet visible = visiblePageIdsForLinkId();
        // An empty owner is passed as no page at all. The view refers to the local string, which
        // lasts until the call is over.
        _registry.refreshElement(*id, owner.empty() ? std::nullopt : std::optional<std::string_view>(owner), &visible);
    }
    _rebuildScreen();
}
