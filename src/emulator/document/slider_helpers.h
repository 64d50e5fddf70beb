#pragma once
// Slider range settings shared by every state of a slider, and the value
// arithmetic that the slider's drawing, its touch overlay and the action
// engine agree on.

#include <string>

#include "common/doc_values.h"

// A slider's range as stored: `up` may be smaller than `down`.
struct SliderLimits {
    double up = 100;
    double down = 0;
};

class SliderHelpers {
public:
    // Visits every element of every page (children included) and settles the
    // range of each slider.
    static void normalizeSlidersInProject(Json& project);
    // Makes "slider-up-limit", "slider-down-limit" and "slider-step" equal in
    // every state of a slider element; other elements are left alone.
    static void normalizeSliderRangeInElementData(Json& element);

    // An absent value (nullptr) gives `fallback`; otherwise the value's text
    // with "px" removed (TextHelpers::withoutPx, one pass) and trimmed, read
    // as a real, else `fallback`.
    static double parseSliderNum(const Json* value, double fallback);

    // "slider-up-limit" (100) and "slider-down-limit" (0) of the track state's
    // style; a missing state or style counts as empty.
    static SliderLimits sliderLimitsFromElement(const Json& element);
    // "slider-step" of the track state's style; 1 when absent, unreadable, not
    // greater than 0 or NaN.
    static double sliderStepFromElement(const Json& element);

    // `value` limited to the range between the smaller and the larger of a, b.
    static double clampSlider(double a, double b, double value);
    // Where `value` sits between down (0) and up (1), limited to 0..1; 0 when
    // the limits are equal or the ratio is not a number.
    static double sliderRatio(double down, double up, double value);
    // The value at `ratio` between down and up, kept within the range.
    static double valueFromRatio(double down, double up, double ratio);
    // The grid point nearest to `value` (halves away from zero) on the grid of
    // `step` starting at `down`, kept within the range. A step not greater
    // than 0 counts as 1.
    static double snapSliderToStep(double value, double down, double up, double step);
    // Whole numbers (within 1e-9) without a fraction ("50", never "-0");
    // anything else in its shortest round-trip form ("12.5", "1.5e-7").
    static std::string formatSliderValue(double value);

    // The value a slider's "Value" actions send: the override set while the
    // drag's actions run, else the attribute "Value" (the down limit when it
    // is absent or no number) snapped to the element's step.
    static std::string sliderLiveValueForLinkId(const Json& element);
};
