/*
 * Picks the state keys that decide an element's look, reads style values through them, and
 * rewrites states in place or by renumbering. zIndex and sliderDelayFbMs share one path: statesOf
 * yields a map, a key picker names a state, and the style found there is read as text and then
 * parsed. A picker may name a key the map lacks, so its result still needs a lookup that can fail.
 * The reset pass walks project, page and element, and skips elements without a state "0"; a
 * 1-based element is therefore reset only if migrateLegacyStates has renumbered it first.
 */
#include "emulator/document/state_helpers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "common/text_helpers.h"

using DocValues::member;
using TextHelpers::withoutPx;

namespace {

const Json& emptyMap()
{
    // Static because callers keep a reference to it; a local object would be gone on return.
    static const Json kEmpty = Json::object();
    return kEmpty;
}

// The element's "states" when it is a map, else an empty map.
const Json& statesOf(const Json& element)
{
    const Json* states = member(element, "states");
    return states && states->is_object() ? *states : emptyMap();
}

} // namespace

std::string StateHelpers::firstStyleStateKey(const Json& states)
{
    // "0" wins outright, even over a smaller key such as "-1".
    if (!states.is_object() || states.empty() || states.contains("0"))
        return "0";
    // Keys are compared by the integer they read as; among keys that read as
    // the same integer ("1" and "01") the first in map order wins.
    auto best = states.end();
    std::int64_t bestValue = 0;
    for (auto it = states.begin(); it != states.end(); ++it) {
        const std::optional<std::int64_t> number = DocValues::readInt(it.key());
        // bestValue means nothing until best is set; without the end() test a lone key "5" would
        // lose to the initial 0. Keys "10" and "3" give "3", where text order would give "10".
        if (number && (best == states.end() || *number < bestValue)) {
            best = it;
            bestValue = *number;
        }
    }
    // With no numeric key this can return "All States". begin() is valid because an empty map has
    // already returned.
    return best != states.end() ? best.key() : states.begin().key();
}

double StateHelpers::parsePx(const Json* value, double fallback)
{
    if (!value)
        return fallback;
    return DocValues::readReal(withoutPx(DocValues::asText(*value))).value_or(fallback);
}

int StateHelpers::zIndex(const Json& element)
{
    const Json& states = statesOf(element);
    const Json* style = member(states, firstStyleStateKey(states));
    if (!style || !style->is_object())
        return 0;
    const std::optional<std::int64_t> value = DocValues::readInt(DocValues::textOr(*style, "z-index", "0"));
    // Checked in 64 bits before the cast: "3000000000" fits the parsed type but not an int, so it
    // gives 0 instead of a wrapped layer number.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(*value);
}

double StateHelpers::styleFontLogicalPx(const Json& style)
{
    constexpr double kDefault = 14;
    const std::optional<std::string> raw = DocValues::memberText(style, "font-size");
    if (!raw)
        return kDefault;
    std::string text = DocValues::trimmed(*raw);
    if (text.empty())
        return kDefault;
    // ASCII only: the unit and the digits are ASCII, and the locale must not
    // change how a document reads.
    for (char& c : text)
        c = TextHelpers::asciiLower(c);
    // Only a trailing unit goes, unlike in parsePx. " 18PX " becomes "18px", then "18". A readable
    // zero is kept: "0px" gives 0, not the default.
    if (text.ends_with("px"))
        text.resize(text.size() - 2);
    return DocValues::readReal(text).value_or(kDefault);
}

void StateHelpers::setTextInAllStates(Json& element, const std::string& text)
{
    Json* states = member(element, "states");
    if (!states || !states->is_object())
        return;
    // Adding "text" changes the inner state map only, so the walk over the outer map stays valid.
    for (auto& [key, state] : states->items())
        if (key != "All States" && state.is_object())
            DocValues::setMember(state, "text", text);
}

bool StateHelpers::wsValueLooksNumeric(std::string_view value)
{
    if (DocValues::trimmed(value).empty())
        return false;
    return DocValues::readReal(withoutPx(value)).has_value();
}

std::pair<std::string, std::string> StateHelpers::sliderTrackSplitStateKeys(const Json& states)
{
    if (!states.is_object())
        return {"0", "1"};
    // The fixed pairs are tried before sorting, so they win over smaller keys: "-1", "1", "2"
    // gives ("1", "2"). Keys "0", "2", "5" match neither pair and fall to the sorted list, giving
    // ("0", "2").
    if (states.contains("0") && states.contains("1"))
        return {"0", "1"};
    if (states.contains("1") && states.contains("2"))
        return {"1", "2"};
    std::vector<std::pair<std::int64_t, std::string>> numeric;
    for (const auto& item : states.items())
        if (const auto number = DocValues::readInt(item.key()))
            numeric.emplace_back(*number, item.key());
    // Stable, so keys reading as the same integer keep their map order.
    std::stable_sort(numeric.begin(), numeric.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (numeric.size() >= 2)
        return {numeric[0].second, numeric[1].second};
    if (numeric.size() == 1)
        return {numeric[0].second, numeric[0].second};
    return {"0", "1"};
}

std::int64_t StateHelpers::sliderDelayFbMs(const Json& element)
{
    const Json& states = statesOf(element);
    const Json* style = member(states, sliderTrackSplitStateKeys(states).first);
    if (!style)
        return 0;
    const std::optional<std::string> delay = DocValues::memberText(*style, "delay_fb");
    if (!delay)
        return 0;
    return DocValues::readInt(DocValues::trimmed(*delay)).value_or(0);
}

std::pair<std::string, Json> StateHelpers::migrateLegacyStates(Json states, std::string current)
{
    // A "0" key marks a map as already zero-based, which makes a second run harmless: "1", "2"
    // becomes "0", "1" and then stays.
    if (!states.is_object() || states.empty() || states.contains("0"))
        return {std::move(current), std::move(states)};

    std::vector<std::int64_t> numbers;
    for (const auto& item : states.items())
        if (const auto number = DocValues::readInt(item.key()))
            numbers.push_back(*number);
    if (numbers.empty())
        return {std::move(current), std::move(states)};

    // Only a numbering that is exactly 1..k moves; two keys reading as the
    // same integer ("1" and "01") break the sequence and leave it alone.
    std::sort(numbers.begin(), numbers.end());
    // Keys 1, 2, 3 pass; 2, 3 fails at i = 0, and 1, 3 fails at i = 1 because 3 is not 2.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] != static_cast<std::int64_t>(i) + 1)
            return {std::move(current), std::move(states)};

    Json migrated = Json::object();
    for (auto& [key, value] : states.items()) {
        const auto number = DocValues::readInt(key);
        // Keys that are not integers, such as "All States", keep their name. Values are moved out,
        // which is fine as the old map is dropped afterwards.
        DocValues::setMember(migrated, number ? std::to_string(*number - 1) : key, std::move(value));
    }
    // The current state shifts with the map, so "2" becomes "1". Zero and negative numbers stop at
    // "0", and text that is no integer stays as it is.
    if (const auto state = DocValues::readInt(current))
        current = std::to_string(*state <= 0 ? 0 : *state - 1);
    return {std::move(current), std::move(migrated)};
}

void StateHelpers::resetLocalFeedbackStatesInProject(Json& project)
{
    Json* pages = member(project, "pages");
    if (!pages || !pages->is_array())
        return;
    for (Json& page : *pages)
        if (page.is_object())
            resetLocalFeedbackStatesOnPage(page);
}

void StateHelpers::resetLocalFeedbackStatesOnPage(Json& page)
{
    if (Json* elements = member(page, "elements"))
        DocValues::forEachElement(*elements, &StateHelpers::resetLocalFeedbackStartupState);
}

void StateHelpers::resetLocalFeedbackStartupState(Json& element)
{
    if (!element.is_object())
        return;
    static const Json kNoAttributes = Json::object();
    const Json* found = member(element, "attributes");
    const Json& attributes = found && found->is_object() ? *found : kNoAttributes;
    // A missing "Type Feedback" counts as "Local", so elements without attributes are reset too.
    if (DocValues::textOr(attributes, "Type Feedback", "Local") != "Local")
        return;
    const Json* states = member(element, "states");
    if (!states || !states->is_object() || !states->contains("0"))
        return;
    const bool slider = DocValues::textOr(element, "type", "motion") == "slider"
                        || DocValues::textOr(attributes, "Type", "") == "Slider";

    // Everything is read before writing: a new key in `element` moves its
    // members, and `attributes` with them.
    DocValues::setMember(element, "current_state", "0");
    // A slider keeps its "Value": SliderHelpers::sliderLiveValueForLinkId reads it as the position
    // on the range, not as a state number.
    if (slider)
        return;
    // Looked up again because `attributes` may no longer be valid after the write above, or may be
    // the shared empty map, which must not be written to.
    Json* target = member(element, "attributes");
    if (!target || !target->is_object()) {
        // Absent, null or mistyped attributes read as none; a fresh map
        // takes their place.
        target = &DocValues::setMember(element, "attributes", Json::object());
    }
    DocValues::setMember(*target, "Value", "0");
}
