#pragma once
// The display-brightness hook. Panels with a controllable backlight plug in
// here; a desktop has nothing to set, so the hook only notes the request.

#include <string>

namespace DisplayBrightness {

// `percent` is the decimal text of a whole number 0..100.
void apply(const std::string& percent);

} // namespace DisplayBrightness
