#pragma once
// What the machine's OpenGL is: the renderer string of a small context made
// for the question alone, before any window exists. Needs the GUI
// application.

#include <optional>

#include <QString>

namespace GraphicsProbe {

// The GL_RENDERER text ("Mesa Intel(R) UHD Graphics 620", "llvmpipe (LLVM
// 15.0.6, 256 bits)"), or nothing when no OpenGL context can be made.
std::optional<QString> openGlRenderer();

// Whether `renderer` names a rasteriser that draws on the processor
// (llvmpipe, softpipe, swrast, Microsoft's and Apple's software ones).
bool isSoftwareRasterizer(const QString& renderer);

} // namespace GraphicsProbe
