#include "platform/graphics_probe.h"

#include <cstdio>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>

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

int GraphicsProbe::runProbeCommand(int argc, char** argv)
{
    const QGuiApplication application(argc, argv);
    const std::optional<QString> renderer = openGlRenderer();
    if (!renderer)
        return 3;
    std::printf("%s\n", renderer->toUtf8().constData());
    return 0;
}

std::optional<QString> GraphicsProbe::openGlRendererInHelper(const QString& program, const QStringList& toolkitArguments,
                                                             int timeoutMs)
{
    // A renderer's name is one short line; whatever else a driver prints
    // goes to the helper's standard error, which is the player's.
    constexpr qint64 kMaxAnswer = 1024;
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(program, QStringList{QLatin1String(kProbeOption)} + toolkitArguments);
    if (!helper.waitForStarted(timeoutMs))
        return std::nullopt;
    if (!helper.waitForFinished(timeoutMs)) {
        helper.kill();
        helper.waitForFinished(1000);
        return std::nullopt;
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return std::nullopt;
    const QString answer = QString::fromUtf8(helper.read(kMaxAnswer)).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (answer.isEmpty())
        return std::nullopt;
    return answer;
}

bool GraphicsProbe::isSoftwareRasterizer(const QString& renderer)
{
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic", "software renderer"}) {
        if (renderer.contains(QLatin1String(software), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
