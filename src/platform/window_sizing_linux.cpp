// The toolkit's window calls (every platform but Windows).

#include "platform/window_sizing.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

// Resizes the first visible top-level window and centres it in its screen's available area. A
// width or height of zero or less, a full-screen window or no visible window changes nothing, and
// the result is empty either way.
std::string WindowSizing::resizeMainWindow(int width, int height, std::string_view)
{
    if (width <= 0 || height <= 0)
        return {};
    QWindow* window = nullptr;
    for (QWindow* candidate : QGuiApplication::topLevelWindows())
        if (candidate->isVisible()) {
            window = candidate;
            break;
        }
    if (!window || window->visibility() == QWindow::FullScreen)
        return {};
    window->resize(width, height);
    if (const QScreen* screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        // The area's own origin is added because it need not be 0,0.
        window->setPosition(available.x() + (available.width() - width) / 2,
                            available.y() + (available.height() - height) / 2);
    }
    return {};
}
