#pragma once
// Which scene graph draws the player's window. Full-window OpenGL on a panel
// without a GPU (Mesa's llvmpipe) costs most of a core for every frame,
// while Qt Quick's software renderer redraws only what changed: so the
// player asks the machine's OpenGL what it is and draws with the software
// renderer when it is a software rasteriser. The preference "renderer"
// (auto | opengl | software) overrides the question, and QT_QUICK_BACKEND
// (or QSG_RHI_BACKEND) set by the user overrides everything.

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

class QSettings;

namespace RendererChoice {

enum class Renderer { OpenGL, Software };

struct Decision {
    Renderer renderer = Renderer::OpenGL;
    // Why, for the log line.
    QString reason;
    // The user's environment chose: the player sets nothing itself.
    bool fromEnvironment = false;
};

inline constexpr const char* kPreferenceKey = "renderer";

// The choice from the preference's text, the user's QT_QUICK_BACKEND (or
// QSG_RHI_BACKEND; empty when unset) and, for "auto", the machine's OpenGL
// renderer: `probe` is asked only then, and answers nothing when there is
// no OpenGL.
Decision decide(const QString& preference, const QString& userBackend,
                const std::function<std::optional<QString>()>& probe);

// How long the helper process that asks OpenGL may take (a driver that
// hangs leaves the software renderer).
inline constexpr int kProbeTimeoutMs = 10000;

// Whether the choice at start-up asks the machine's OpenGL: the preference
// is "auto" (or unset) and the environment names no backend.
bool asksOpenGl(const QSettings& settings);

// Decides at start-up, before the first window, sets the scene graph's
// graphics interface accordingly and logs one line saying which and why.
// `probe` tells the machine's OpenGL renderer (asked for "auto" only; the
// player asks a helper process). Also lets a window draw as soon as it is
// asked to (no idle wait of the window system layer before an update),
// unless the user set that wait.
Decision applyAtStartUp(const QSettings& settings, const std::function<std::optional<QString>()>& probe);

} // namespace RendererChoice
