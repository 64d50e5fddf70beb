/*
 * Turns a project document into a window size: the scene supplies the design size, each side
 * becomes an int, and the platform call gets the pair.
 */
#include "services/shell/emulator_window_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDebug>

#include "emulator/scene/canvas_scene.h"
#include "platform/window_sizing.h"

namespace {

// NaN and infinities give 0, and clamping happens while the value is still a double, because
// casting a double outside the int range is undefined: 3e9 becomes 2147483647.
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

QCoro::Task<> EmulatorWindowSize::applyForProject(const Json& document)
{
    const auto [width, height] = roundedCanvasSize(document);
    _resize(width, height);
    co_return;
}

void EmulatorWindowSize::_resize(int width, int height)
{
    // An empty string means success; other text is logged and goes no further.
    const std::string failure = WindowSizing::resizeMainWindow(width, height, qVersion());
    if (!failure.empty())
        qWarning().noquote() << "[EmulatorWindowSize]" << QString::fromStdString(failure);
}
