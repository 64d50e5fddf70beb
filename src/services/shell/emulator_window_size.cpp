#include "services/shell/emulator_window_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "emulator/scene/canvas_scene.h"

#ifdef Q_OS_WIN
#include "platform/window_sizing_win32.h"
#endif

namespace {

int roundedSide(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::round(value);
    return static_cast<int>(std::clamp(rounded, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace

QSizeF EmulatorWindowSize::canvasSize(const Json& document)
{
    return CanvasScene::designSize(document);
}

std::pair<int, int> EmulatorWindowSize::roundedCanvasSize(const Json& document)
{
    const QSizeF size = canvasSize(document);
    return {roundedSide(size.width()), roundedSide(size.height())};
}

EmulatorWindowSize::Rect EmulatorWindowSize::clientRect(int width, int height, unsigned dpi)
{
    const std::int64_t scale = dpi == 0 ? 96 : dpi;
    const auto side = [scale](int value) {
        const std::int64_t scaled = static_cast<std::int64_t>(value) * scale / 96;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    };
    return Rect{0, 0, side(width), side(height)};
}

EmulatorWindowSize::Placement EmulatorWindowSize::centred(const Rect& adjusted, int screenWidth, int screenHeight)
{
    const std::int64_t width = static_cast<std::int64_t>(adjusted.right) - adjusted.left;
    const std::int64_t height = static_cast<std::int64_t>(adjusted.bottom) - adjusted.top;
    const auto narrow = [](std::int64_t value) {
        return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    // C++ integer division truncates toward zero, as the placement wants.
    return Placement{narrow((screenWidth - width) / 2), narrow((screenHeight - height) / 2), narrow(width), narrow(height)};
}

QCoro::Task<> EmulatorWindowSize::applyForProject(const Json& document)
{
    const auto [width, height] = roundedCanvasSize(document);
    _resize(width, height);
    co_return;
}

void EmulatorWindowSize::_resize(int width, int height)
{
#ifdef Q_OS_WIN
    WindowSizingWin32::resizeWithWin32(width, height);
#else
    if (width <= 0 || height <= 0)
        return;
    QWindow* window = nullptr;
    for (QWindow* candidate : QGuiApplication::topLevelWindows())
        if (candidate->isVisible()) {
            window = candidate;
            break;
        }
    if (!window || window->visibility() == QWindow::FullScreen)
        return;
    window->resize(width, height);
    if (const QScreen* screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        window->setPosition(available.x() + (available.width() - width) / 2,
                            available.y() + (available.height() - height) / 2);
    }
#endif
}
