#pragma once
// The groups of checks that checkDocument runs, one file each.

#include <vector>

#include "services/checker/project_check.h"

namespace ProjectCheck {

// Action targets, viewports, the start page and pages no one can reach.
void checkNavigation(const Json& document, std::vector<Finding>& findings);
// Element ids, sliders, streams, feedback types and link ids.
void checkElements(const Json& document, std::vector<Finding>& findings);
// Controller address, design size against the screen, screensaver.
void checkSettings(const Json& document, const Options& options, std::vector<Finding>& findings);
// Pictures the document names that do not exist.
void checkPictureNames(const Json& document, std::vector<Finding>& findings);

} // namespace ProjectCheck
