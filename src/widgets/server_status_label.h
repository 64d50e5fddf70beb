#pragma once
// How a project server's connection reads on the panel: the status in words,
// and after " — " the reason when there is one. The server tiles of the
// projects dialog and the preview of the server connect dialog show it.

#include <optional>

#include <QString>

#include "services/servers/project_server_tcp_client.h"

namespace ServerStatusLabel {

QString text(ServerConnectionStatus status, const std::optional<QString>& detail);

} // namespace ServerStatusLabel
