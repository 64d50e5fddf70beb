#pragma once
// Sizes the host window to the project's design resolution: on Windows the
// client area of the main window, measured in physical pixels at the
// window's dpi and centred on the primary screen; elsewhere the top-level
// window in device-independent pixels, centred on its screen.

#include <cstdint>

#include <QCoroTask>
#include <QSizeF>

#include "emulator/document/doc_values.h"

class EmulatorWindowSize {
public:
    // "global_width" and "global_height" when they are numbers, else 1920
    // by 1200.
    static QSizeF canvasSize(const Json& document);

    // Both sides of canvasSize rounded to the nearest integer, halves away
    // from zero (1280.5 -> 1281), kept within the int range.
    static std::pair<int, int> roundedCanvasSize(const Json& document);

    // The arithmetic of the Windows resize, shared so it can be tested
    // everywhere. Rectangles are left, top, right, bottom.
    struct Rect {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };
    // The client rectangle for a design size at a dpi (0 counts as 96):
    // right = width × dpi ÷ 96, multiplication first, division truncating.
    static Rect clientRect(int width, int height, unsigned dpi);
    // Where the adjusted outer rectangle goes on a screen: centred, integer
    // division truncating toward zero, negative when larger than the
    // screen. Returns (x, y, outer width, outer height).
    struct Placement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    static Placement centred(const Rect& adjusted, int screenWidth, int screenHeight);

    // Sizes the window for the project; completes when the resize has been
    // attempted. Never fails.
    static QCoro::Task<> applyForProject(const Json& document);

    // The platform step: Windows uses the Win32 window calls; elsewhere the
    // first visible top-level window is resized and centred (not when it is
    // full screen).
    static void _resize(int width, int height);
};
