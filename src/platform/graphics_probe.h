#pragma once
// What the machine's OpenGL is: the renderer string of a small context made
// for the question alone, before any window exists.
//
// The player asks a helper process (itself, started with kProbeOption):
// making a context loads the OpenGL driver, and Mesa's llvmpipe with LLVM
// stays mapped for the life of the process (about 55 MB), although the
// answer "drawn by the processor" means the player will not use it.

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

class QProcess;

namespace GraphicsProbe {

// The GL_RENDERER text ("Mesa Intel(R) UHD Graphics 620", "llvmpipe (LLVM
// 15.0.6, 256 bits)"), or nothing when no OpenGL context can be made.
// Needs the GUI application.
std::optional<QString> openGlRenderer();

// The helper's command line option.
inline constexpr const char* kProbeOption = "--probe-opengl";

// The helper's whole run, from main before anything else: makes the GUI
// application, prints the renderer text on a line of standard output and
// ends the process (exit code 0, or 3 when no OpenGL context can be made).
[[noreturn]] void runProbeCommand(int argc, char** argv);

// The helper, started early so that it runs while the player loads its
// fonts and translations.
class Helper {
public:
    Helper();
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Starts `program` with kProbeOption and `toolkitArguments` (to reach
    // the same display).
    void start(const QString& program, const QStringList& toolkitArguments);
    // The renderer text as the helper tells it, waiting at most `timeoutMs`
    // from now. Nothing when it was not started, could not start, failed, or
    // has not answered in time (a driver that hangs: the helper is killed).
    std::optional<QString> answer(int timeoutMs);

private:
    std::unique_ptr<QProcess> _process;
};

// Start and answer in one.
std::optional<QString> openGlRendererInHelper(const QString& program, const QStringList& toolkitArguments,
                                              int timeoutMs);

// Whether `renderer` names a rasteriser that draws on the processor
// (llvmpipe, softpipe, swrast, Microsoft's and Apple's software ones).
bool isSoftwareRasterizer(const QString& renderer);

} // namespace GraphicsProbe
