/*
 * Defines the category objects through which code logs, each under its own dotted name.
 */
#include "common/log.h"

// Qt filter rules match these strings: "kro-e.slider*=false" silences both slider categories.
Q_LOGGING_CATEGORY(lcShell, "kro-e.shell")
Q_LOGGING_CATEGORY(lcVideo, "kro-e.video")
Q_LOGGING_CATEGORY(lcBrightness, "kro-e.brightness")
Q_LOGGING_CATEGORY(lcWs, "kro-e.ws")
Q_LOGGING_CATEGORY(lcCanvas, "kro-e.canvas")
Q_LOGGING_CATEGORY(lcScreensaver, "kro-e.screensaver")
Q_LOGGING_CATEGORY(lcSlider, "kro-e.slider")
Q_LOGGING_CATEGORY(lcSliderTouch, "kro-e.slider-touch")
Q_LOGGING_CATEGORY(lcStream, "kro-e.stream")
Q_LOGGING_CATEGORY(lcMpv, "kro-e.mpv")
Q_LOGGING_CATEGORY(lcMpvGl, "kro-e.mpv-gl")
Q_LOGGING_CATEGORY(lcScreen, "kro-e.screen")
