/*
 * Follows the application's own X11 connection to the first root screen in the server's setup data
 * and returns its millimetres. A missing application, connection, setup or screen, or a zero in
 * either dimension, gives nullopt instead of a half-filled size.
 */
#include "platform/screen_millimetres.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

std::optional<ScreenMillimetres::Size> ScreenMillimetres::windowSystem()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (!setup)
        return std::nullopt;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem <= 0 || !screens.data || screens.data->width_in_millimeters == 0
        || screens.data->height_in_millimeters == 0)
        return std::nullopt;
    return Size{screens.data->width_in_millimeters, screens.data->height_in_millimeters};
}
