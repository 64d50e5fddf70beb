#pragma once
// What the machine's OpenGL is: the renderer string of a small context made
// for the question alone, before any window exists.
//
// The player asks a helper process (itself, started with kProbeOption):
// making a context loads the OpenGL driver, and Mesa's llvmpipe with LLVM
// stays mapped for the life of the process (about 55 MB), although the
// answer "drawn by the processor" means the player will not use it.

#include <optional>

#include <QString>
#include <QStringList>

namespace GraphicsProbe {

// The GL_RENDERER text ("Mesa Intel(R) UHD Graphics 620", "llvmpipe (LLVM
// 15.0.6, 256 bits)"), or nothing when no OpenGL context can be made.
// Needs the GUI application.
std::optional<QString> openGlRenderer();

// The helper's command line option.
inline constexpr const char* kProbeOption = "--probe-opengl";

// The helper's whole run, from main before anything else: makes the GUI
// application, prints the renderer text on a line of standard output and
// returns the exit code (0, or 3 when no OpenGL context can be made).
int runProbeCommand(int argc, char** argv);

// The renderer text as the helper tells it: `program` started with
// kProbeOption and `toolkitArguments` (to reach the same display). Nothing
// when it cannot be started, fails, or has not answered within `timeoutMs`
// (a driver that hangs: the helper is killed).
std::optional<QString> openGlRendererInHelper(const QString& program, const QStringList& toolkitArguments,
                                              int timeoutMs);

// Whether `renderer` names a rasteriser that draws on the processor
// (llvmpipe, softpipe, swrast, Microsoft's and Apple's software ones).
bool isSoftwareRasterizer(const QString& renderer);

} // namespace GraphicsProbe
