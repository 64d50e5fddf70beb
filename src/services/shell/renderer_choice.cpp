#include "services/shell/renderer_choice.h"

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
        return {Renderer::Software, QStringLiteral("no hardware OpenGL found on this machine") + note, false};
    const QString name = PeerLog::printable(*renderer, 120);
    if (GraphicsProbe::isSoftwareRasterizer(*renderer))
        return {Renderer::Software, QStringLiteral("OpenGL is %1, drawn by the processor").arg(name) + note, false};
    return {Renderer::OpenGL, QStringLiteral("OpenGL on %1").arg(name) + note, false};
}

namespace {

// QT_QUICK_BACKEND, else QSG_RHI_BACKEND; empty when the user set neither.
QString userBackend()
{
    const QString quick = qEnvironmentVariable("QT_QUICK_BACKEND");
    return quick.isEmpty() ? qEnvironmentVariable("QSG_RHI_BACKEND") : quick;
}

} // namespace

bool RendererChoice::asksOpenGl(const QSettings& settings)
{
    bool asked = false;
    decide(settings.value(QLatin1String(kPreferenceKey)).toString(), userBackend(), [&asked] {
        asked = true;
        return std::optional<QString>();
    });
    return asked;
}

RendererChoice::Decision RendererChoice::applyAtStartUp(const QSettings& settings,
                                                        const std::function<std::optional<QString>()>& probe)
{
    // A window that asked for an update is drawn at once: a touch's pressed
    // state shows in the next frame, not after the platform's idle wait.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");

    const Decision decision = decide(settings.value(QLatin1String(kPreferenceKey)).toString(), userBackend(), probe);
    if (!decision.fromEnvironment)
        QQuickWindow::setGraphicsApi(decision.renderer == Renderer::Software ? QSGRendererInterface::Software
                                                                              : QSGRendererInterface::OpenGL);
    qCInfo(lcShell).noquote() << QStringLiteral("[kro-e] renderer: %1 (%2)")
                                     .arg(decision.renderer == Renderer::Software ? QStringLiteral("software")
                                                                                  : QStringLiteral("OpenGL"),
                                          decision.reason);
    return decision;
}
