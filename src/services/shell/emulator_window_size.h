#pragma once
// Sizes the host window to the project's design resolution: on Windows the
// client area of the main window, measured in physical pixels at the
// window's dpi and centred on the primary screen; elsewhere the top-level
// window in device-independent pixels, centred on its screen.

#include <utility>

#include <QCoroTask>
#include <QSizeF>

#include "common/doc_values.h"

class EmulatorWindowSize {
public:
    // "global_width" and "global_height" when they are numbers, else 1920
    // by 1200.
    static QSizeF canvasSize(const Json& document);

    // Both sides of canvasSize rounded to the nearest integer, halves away
    // from zero (1280.5 -> 1281), kept within the int range.
    static std::pair<int, int> roundedCanvasSize(const Json& document);

    // Sizes the window for the project; completes when the resize has been
    // attempted. Never fails.
    static QCoro::Task<> applyForProject(const Json& document);

    // The platform step (WindowSizing::resizeMainWindow); a failure is
    // logged with "[EmulatorWindowSize]".
    static void _resize(int width, int height);
};
