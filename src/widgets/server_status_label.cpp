/*
 * Builds the label from a translated status word and an optional reason.
 */
#include "widgets/server_status_label.h"

#include "services/shell/i18n.h"

QString ServerStatusLabel::text(ServerConnectionStatus status, const std::optional<QString>& detail)
{
    // Also the fallback for a value outside the listed cases.
    const char* key = "player.server_status.disconnected";
    switch (status) {
    case ServerConnectionStatus::disconnected:
        break;
    case ServerConnectionStatus::connecting:
        key = "player.server_status.connecting";
        break;
    case ServerConnectionStatus::connected:
        key = "player.server_status.connected";
        break;
    case ServerConnectionStatus::error:
        key = "player.server_status.error";
        break;
    }
    QString label = I18n::tr(QLatin1String(key));
    // An empty detail counts as none, so no dash is left hanging.
    if (detail && !detail->isEmpty())
        label += QStringLiteral(" — ") + *detail;
    return label;
}
