#pragma once
// The display-brightness hook (link identifier 30001 from the controller).
//
// On Linux it sets the panel's backlight: the device the preference
// "backlight_device" names, else the first (by name) under
// /sys/class/backlight (the environment variable KRO_BACKLIGHT_ROOT names
// another folder laid out the same way). The value is percent x
// max_brightness / 100, written to the device's "brightness" file when that
// is writable, else asked of logind (SetBrightness on the session, over the
// system D-Bus, which needs no root). When neither works, one log line says
// why; the same failure is not logged again. Elsewhere the hook only notes
// the request.

#include <string>

namespace DisplayBrightness {

static constexpr const char* deviceKey = "backlight_device";
static constexpr const char* rootVariable = "KRO_BACKLIGHT_ROOT";
static constexpr const char* defaultRoot = "/sys/class/backlight";

// `percent` is the decimal text of a whole number 0..100 (anything above 100
// counts as 100, below 0 or not a number as 0).
void apply(const std::string& percent);

// The value for the device: percent x max / 100, percent clamped to 0..100.
long long backlightValue(long long percent, long long max);

// Notes the request in the log, where there is no backlight to set.
void noteRequest(const std::string& percent);

} // namespace DisplayBrightness
