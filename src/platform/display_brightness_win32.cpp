#include "platform/display_brightness.h"

// A desktop has nothing to set: the request is only noted.
void DisplayBrightness::apply(const std::string& percent) { noteRequest(percent); }
