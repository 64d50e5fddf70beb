#include "emulator/document/slider_helpers.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "emulator/document/state_helpers.h"

using DocValues::member;

namespace {

struct RangeKey {
    std::string_view key;
    std::string_view defaultText;
};

// Each key is settled on its own; the text is what the slider reads when the
// key is absent.
constexpr std::array<RangeKey, 3> kRangeKeys = {{
    {"slider-up-limit", "100"},
    {"slider-down-limit", "0"},
    {"slider-step", "1"},
}};

// The style map of the slider's track state; nullptr when there is none (the
// readers below then fall back to their defaults).
const Json* trackStyle(const Json& element)
{
    const Json* states = member(element, "states");
    if (!states)
        return nullptr;
    return member(*states, StateHelpers::sliderTrackSplitStateKeys(*states).first);
}

const Json* trackSetting(const Json& element, std::string_view key)
{
    const Json* style = trackStyle(element);
    return style ? member(*style, key) : nullptr;
}

} // namespace

void SliderHelpers::normalizeSlidersInProject(Json& project)
{
    Json* pages = member(project, "pages");
    if (!pages || !pages->is_array())
        return;
    for (Json& page : *pages) {
        if (Json* elements = member(page, "elements"))
            DocValues::forEachElement(*elements, &SliderHelpers::normalizeSliderRangeInElementData);
    }
}

void SliderHelpers::normalizeSliderRangeInElementData(Json& element)
{
    if (DocValues::textOr(element, "type", "motion") != "slider")
        return;
    Json* states = member(element, "states");
    if (!states || !states->is_object())
        return;

    // The style maps of every real state. Writing into a style map leaves the
    // states map itself alone, so these pointers stay valid below. A state
    // that is not a map has no style to write into and is passed over.
    std::vector<Json*> styles;
    for (auto it = states->begin(); it != states->end(); ++it)
        if (it.key() != "All States" && it->is_object())
            styles.push_back(&*it);

    for (const RangeKey& range : kRangeKeys) {
        const Json* chosen = nullptr;
        for (const Json* style : styles) {
            const Json* value = member(*style, range.key);
            if (!value)
                continue;
            if (!chosen)
                chosen = value;
            if (DocValues::asText(*value) != range.defaultText) {
                chosen = value;
                break;
            }
        }
        if (!chosen)
            continue;
        // A copy: writing the key into a style map that lacks it moves that
        // map's members, and `chosen` may be one of them. Copied without
        // recursion, since a value may nest as deep as the loader allows.
        const Json settled = DocValues::jsonCopy(*chosen);
        for (Json* style : styles)
            DocValues::setMember(*style, range.key, DocValues::jsonCopy(settled));
    }
}

double SliderHelpers::parseSliderNum(const Json* value, double fallback)
{
    // Same reading as a pixel length: "2.5px" and " 10 " are numbers too.
    return StateHelpers::parsePx(value, fallback);
}

SliderLimits SliderHelpers::sliderLimitsFromElement(const Json& element)
{
    return {parseSliderNum(trackSetting(element, "slider-up-limit"), 100),
            parseSliderNum(trackSetting(element, "slider-down-limit"), 0)};
}

double SliderHelpers::sliderStepFromElement(const Json& element)
{
    const double step = parseSliderNum(trackSetting(element, "slider-step"), 1);
    return step > 0 ? step : 1; // false for NaN too
}

double SliderHelpers::clampSlider(double a, double b, double value)
{
    // Not std::clamp: limits read from the document may be NaN, which breaks
    // its precondition. Plain comparisons just let such values through.
    const double low = std::fmin(a, b);
    const double high = std::fmax(a, b);
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

double SliderHelpers::sliderRatio(double down, double up, double value)
{
    if (up == down)
        return 0;
    const double ratio = (value - down) / (up - down);
    if (std::isnan(ratio))
        return 0; // drawing code relies on a position inside the track
    return clampSlider(0, 1, ratio);
}

double SliderHelpers::valueFromRatio(double down, double up, double ratio)
{
    return clampSlider(up, down, down + ratio * (up - down));
}

double SliderHelpers::snapSliderToStep(double value, double down, double up, double step)
{
    const double s = step > 0 ? step : 1;
    const double v = clampSlider(up, down, value);
    // std::round rounds halves away from zero, so the grid is symmetric
    // around the down limit whichever way the range runs.
    const double n = std::round((v - down) / s);
    return clampSlider(up, down, down + n * s);
}

std::string SliderHelpers::formatSliderValue(double value)
{
    const double whole = std::round(value);
    // NaN and the infinities fail this test and print as "NaN"/"Infinity".
    // The ECMAScript form also covers whole values beyond 64-bit integers
    // ("1e+21") and prints -0 as "0".
    if (std::fabs(value - whole) < 1e-9)
        return DocValues::ecmaNumberText(whole);
    return DocValues::ecmaNumberText(value);
}

std::string SliderHelpers::sliderLiveValueForLinkId(const Json& element)
{
    if (const Json* sending = member(element, "_slider_linkid_value_override"))
        return DocValues::asText(*sending);
    const SliderLimits limits = sliderLimitsFromElement(element);
    const double step = sliderStepFromElement(element);
    const Json* attributes = member(element, "attributes");
    const double value =
        parseSliderNum(attributes ? member(*attributes, "Value") : nullptr, limits.down);
    return formatSliderValue(snapSliderToStep(value, limits.down, limits.up, step));
}
