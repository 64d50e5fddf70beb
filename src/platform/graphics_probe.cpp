#include "platform/graphics_probe.h"

#include <cstdio>
#include <cstdlib>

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

void GraphicsProbe::runProbeCommand(int argc, char** argv)
{
    // The helper ends as soon as it has answered, without tearing down the
    // driver and the display connection: that is work for nothing in a
    // process that is over (and Mesa's rasteriser leaves blocks behind as
    // it is unloaded).
    const auto* application = new QGuiApplication(argc, argv);
    Q_UNUSED(application);
    const std::optional<QString> renderer = openGlRenderer();
    if (renderer)
        std::printf("%s\n", renderer->toUtf8().constData());
    std::fflush(stdout);
    std::_Exit(renderer ? 0 : 3);
}

GraphicsProbe::Helper::Helper() = default;

GraphicsProbe::Helper::~Helper()
{
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(1000);
    }
}

void GraphicsProbe::Helper::start(const QString& program, const QStringList& toolkitArguments)
{
    _process = std::make_unique<QProcess>();
    // Whatever a driver prints besides goes to the helper's standard error,
    // which is the player's.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(program, QStringList{QLatin1String(kProbeOption)} + toolkitArguments);
}

std::optional<QString> GraphicsProbe::Helper::answer(int timeoutMs)
{
    // A renderer's name is one short line.
    constexpr qint64 kMaxAnswer = 1024;
    if (!_process)
        return std::nullopt;
    const std::unique_ptr<QProcess> helper = std::move(_process);
    if (!helper->waitForStarted(timeoutMs))
        return std::nullopt;
    if (!helper->waitForFinished(timeoutMs)) {
        helper->kill();
        helper->waitForFinished(1000);
        return std::nullopt;
    }
    if (helper->exitStatus() != QProcess::NormalExit || helper->exitCode() != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(helper->read(kMaxAnswer)).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> GraphicsProbe::openGlRendererInHelper(const QString& program, const QStringList& toolkitArguments,
                                                             int timeoutMs)
{
    Helper helper;
    helper.start(program, toolkitArguments);
    return helper.answer(timeoutMs);
}

bool GraphicsProbe::isSoftwareRasterizer(const QString& renderer)
{
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic", "software renderer"}) {
        if (renderer.contains(QLatin1String(software), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
