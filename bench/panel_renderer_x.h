#pragma once
// The X server seen from the benchmark: the pointer through XTest (loaded at
// run time: only its library is installed, not its headers) and one pixel
// read straight from the screen. Apart from the Qt code, whose names Xlib's
// macros would clash with.

#include <cstdint>

class XSide {
public:
    XSide() = default;
    XSide(const XSide&) = delete;
    XSide& operator=(const XSide&) = delete;
    ~XSide();

    // False when the display or XTest is not there.
    bool open(const char* display);
    void moveTo(int x, int y);
    void press(bool down);
    // 0xRRGGBB, or -1 when the screen could not be read.
    std::int64_t pixel(int x, int y);

private:
    void* _display = nullptr;
    void* _motion = nullptr;
    void* _button = nullptr;
};
