#pragma once
// Where the controller lives: host and port of the controller WebSocket,
// taken from the top level of the project document.

#include <QString>

#include "common/doc_values.h"

class ProjectWebSocketConfig {
public:
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int kDefaultPort = 8765;
    static constexpr int kPanelPortBase = 9000;

    // "websocket_ip" when it is not blank, else the host of a ws:// address in
    // "websocket_url", else 127.0.0.1.
    static QString hostFromProject(const Json& document);

    // "websocket_port" when it is a positive integer, else 9000 + panel number
    // when the document has "panel_id" (even null), else the port of
    // "websocket_url", else 8765. No upper bound: a port the socket cannot use
    // simply fails to connect and is retried like any other failure.
    static int portFromProject(const Json& document);

    // 9000 + the panel number; a missing or unusable number counts as panel 1.
    static int portForPanelId(const Json* value);

private:
    // The value's text, trimmed, as an integer above 0 that fits an int.
    static int _parsePort(const Json* value);
    static int _parsePanelId(const Json* value);
};
