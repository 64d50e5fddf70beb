#pragma once
// Slider range settings shared by every state of a slider.

#include "emulator/doc_values.h"

class SliderHelpers {
public:
    // Visits every element of every page (children included) and settles the
    // range of each slider.
    static void normalizeSlidersInProject(Json& project);
    // Makes "slider-up-limit", "slider-down-limit" and "slider-step" equal in
    // every state of a slider element; other elements are left alone.
    static void normalizeSliderRangeInElementData(Json& element);
};
