#include "emulator/slider_helpers.h"

#include <array>
#include <string_view>
#include <vector>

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
        // map's members, and `chosen` may be one of them.
        const Json settled = *chosen;
        for (Json* style : styles)
            DocValues::setMember(*style, range.key, settled);
    }
}
