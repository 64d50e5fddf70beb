#include "platform/graphics_probe.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

std::optional<QString> GraphicsProbe::openGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<QString> renderer;
    if (text)
        renderer = QString::fromLatin1(text);
    context.doneCurrent();
    return renderer;
}

bool GraphicsProbe::isSoftwareRasterizer(const QString& renderer)
{
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic", "software renderer"}) {
        if (renderer.contains(QLatin1String(software), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
