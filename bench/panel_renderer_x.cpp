/*
 * Drives the pointer of an X display and reads single pixels back. XSide::open connects and looks
 * up the two XTest functions. moveTo and press call through those pointers unchecked, so open must
 * have returned true first.
 */
#include "panel_renderer_x.h"

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Motion = int (*)(Display*, int, int, int, unsigned long);
using Button = int (*)(Display*, unsigned int, Bool, unsigned long);

} // namespace

XSide::~XSide()
{
    if (_display)
        XCloseDisplay(static_cast<Display*>(_display));
}

bool XSide::open(const char* display)
{
    _display = XOpenDisplay(display);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!_display || !xtst)
        return false;
    _motion = dlsym(xtst, "XTestFakeMotionEvent");
    _button = dlsym(xtst, "XTestFakeButtonEvent");
    return _motion && _button;
}

void XSide::moveTo(int x, int y)
{
    auto* display = static_cast<Display*>(_display);
    reinterpret_cast<Motion>(_motion)(display, -1, x, y, 0);
    // Xlib buffers requests; without the flush the move could wait there.
    XFlush(display);
}

void XSide::press(bool down)
{
    auto* display = static_cast<Display*>(_display);
    reinterpret_cast<Button>(_button)(display, 1, down ? True : False, 0);
    XFlush(display);
}

std::int64_t XSide::pixel(int x, int y)
{
    auto* display = static_cast<Display*>(_display);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Masking keeps the result non-negative, apart from the -1 of a failed read: 0xff2eb872
    // becomes 0x2eb872.
    return std::int64_t(value & 0xffffff);
}
