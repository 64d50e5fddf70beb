#include "services/shell/renderer_choice.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSettings>
#include <QSGRendererInterface>

#include "common/log.h"
#include "common/peer_log.h"
#include "platform/graphics_probe.h"

RendererChoice::Decision RendererChoice::decide(const QString& preference, const QString& userBackend,
                                                const std::function<std::optional<QString>()>& probe)
{
    if (!userBackend.isEmpty()) {
        const bool software = userBackend.trimmed().compare(QLatin1String("software"), Qt::CaseInsensitive) == 0;
        return {software ? Renderer::Software : Renderer::OpenGL,
                QStringLiteral("the environment asks for %1").arg(PeerLog::printable(userBackend, 40)), true};
    }
    const QString chosen = preference.trimmed().toLower();
    if (chosen == QLatin1String("opengl"))
        return {Renderer::OpenGL, QStringLiteral("the renderer preference"), false};
    if (chosen == QLatin1String("software"))
        return {Renderer::Software, QStringLiteral("the renderer preference"), false};
    const QString note = chosen.isEmpty() || chosen == QLatin1String("auto")
                             ? QString()
                             : QStringLiteral(" (unknown renderer preference \"%1\" read as auto)")
                                   .arg(PeerLog::printable(preference, 40));
    const std::optional<QString> renderer = probe ? probe() : std::nullopt;
    if (!renderer)
        return {Renderer::Software, QStringLiteral("no OpenGL on this machine") + note, false};
    const QString name = PeerLog::printable(*renderer, 120);
    if (GraphicsProbe::isSoftwareRasterizer(*renderer))
        return {Renderer::Software, QStringLiteral("OpenGL is %1, drawn by the processor").arg(name) + note, false};
    return {Renderer::OpenGL, QStringLiteral("OpenGL on %1").arg(name) + note, false};
}

RendererChoice::Decision RendererChoice::applyAtStartUp(const QSettings& settings, const QStringList& toolkitArguments)
{
    // A window that asked for an update is drawn at once: a touch's pressed
    // state shows in the next frame, not after the platform's idle wait.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");

    QString userBackend = qEnvironmentVariable("QT_QUICK_BACKEND");
    if (userBackend.isEmpty())
        userBackend = qEnvironmentVariable("QSG_RHI_BACKEND");
    const Decision decision = decide(settings.value(QLatin1String(kPreferenceKey)).toString(), userBackend, [&] {
        return GraphicsProbe::openGlRendererInHelper(QCoreApplication::applicationFilePath(), toolkitArguments,
                                                     kProbeTimeoutMs);
    });
    if (!decision.fromEnvironment)
        QQuickWindow::setGraphicsApi(decision.renderer == Renderer::Software ? QSGRendererInterface::Software
                                                                              : QSGRendererInterface::OpenGL);
    qCInfo(lcShell).noquote() << QStringLiteral("[kro-e] renderer: %1 (%2)")
                                     .arg(decision.renderer == Renderer::Software ? QStringLiteral("software")
                                                                                  : QStringLiteral("OpenGL"),
                                          decision.reason);
    return decision;
}
