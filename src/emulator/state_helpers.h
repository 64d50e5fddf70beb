#pragma once
// Small readers of element states and style values, and the load-time passes
// that settle an element's states before anything draws it.

#include <string>
#include <utility>

#include "emulator/doc_values.h"

class StateHelpers {
public:
    // "0" when the map is empty or holds "0"; else the numeric key with the
    // smallest integer value; else the first key in map order. A value that is
    // not a map counts as an empty map.
    static std::string firstStyleStateKey(const Json& states);

    // An absent value (nullptr) gives `fallback`; otherwise the value's text
    // with every "px" removed and trimmed, read as a real, else `fallback`.
    static double parsePx(const Json* value, double fallback = 0);

    // Moves legacy state numbering 1..k down to 0..k-1; returns
    // (current state key, states map). `states` must be a map.
    static std::pair<std::string, Json> migrateLegacyStates(Json states, std::string current);

    // Puts local-feedback elements into their released state.
    static void resetLocalFeedbackStatesInProject(Json& project);
    static void resetLocalFeedbackStatesOnPage(Json& page);
    static void resetLocalFeedbackStartupState(Json& element);
};
