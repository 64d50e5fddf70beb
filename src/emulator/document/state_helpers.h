#pragma once
// Small readers of element states and style values, and the load-time passes
// that settle an element's states before anything draws it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/doc_values.h"

class StateHelpers {
public:
    // "0" when the map is empty or holds "0"; else the numeric key with the
    // smallest integer value; else the first key in map order. A value that is
    // not a map counts as an empty map.
    static std::string firstStyleStateKey(const Json& states);

    // An absent value (nullptr) gives `fallback`; otherwise the value's text
    // with "px" removed (TextHelpers::withoutPx, one pass) and trimmed, read
    // as a real, else `fallback`.
    static double parsePx(const Json* value, double fallback = 0);

    // The "z-index" of the element's first style state (whichever state is
    // current), read as an integer; 0 when absent, not a whole number
    // ("7.5", "abc"), outside the int range, or when the style is no map.
    static int zIndex(const Json& element);

    // "font-size" in design pixels: trimmed, lower-cased, a trailing "px"
    // removed, read as a real; 14 when absent, empty or unreadable.
    static double styleFontLogicalPx(const Json& style);

    // Sets "text" in every state map of the element except "All States";
    // states that are not maps, and "states" that is no map, stay as they are.
    static void setTextInAllStates(Json& element, const std::string& text);

    // Whether a controller value reads as a number once "px" is removed
    // (TextHelpers::withoutPx, one pass); a value of blanks does not.
    static bool wsValueLooksNumeric(std::string_view value);

    // The states carrying a slider's look: (track key, split key). ("0","1")
    // or ("1","2") when both keys exist, else the two smallest numeric keys
    // ((k, k) for a single one), else ("0","1").
    static std::pair<std::string, std::string> sliderTrackSplitStateKeys(const Json& states);

    // The track state's "delay_fb" as whole milliseconds; 0 when absent or not
    // an integer. Negative values come back as they are.
    static std::int64_t sliderDelayFbMs(const Json& element);

    // Moves legacy state numbering 1..k down to 0..k-1; returns
    // (current state key, states map). `states` must be a map.
    static std::pair<std::string, Json> migrateLegacyStates(Json states, std::string current);

    // Puts local-feedback elements into their released state.
    static void resetLocalFeedbackStatesInProject(Json& project);
    static void resetLocalFeedbackStatesOnPage(Json& page);
    static void resetLocalFeedbackStartupState(Json& element);
};
