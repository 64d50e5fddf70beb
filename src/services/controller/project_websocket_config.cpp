/*
 * Works out the controller's host and port from the project document. Each has its own chain of
 * sources, and a value that cannot be used passes the choice on to the next one, down to a fixed
 * default. A panel_id ends the port's chain early. Numbers are read from a value's trimmed text,
 * so the string " 8080 " counts as 8080.
 */
#include "services/controller/project_websocket_config.h"

#include <limits>
#include <optional>

#include <QRegularExpression>

namespace {

// The value's text form, trimmed, read as an integer; absent when the value is
// absent or is not a whole number.
std::optional<std::int64_t> integerOf(const Json* value)
{
    if (!value)
        return std::nullopt;
    return DocValues::readInt(DocValues::trimmed(DocValues::asText(*value)));
}

// A positive integer that still fits the port arithmetic below; a larger one
// counts as unusable rather than wrapping around.
int positiveOrZero(std::optional<std::int64_t> number, std::int64_t limit)
{
    // Checked before the cast: 4294967297 would otherwise narrow to 1 and pass as a port.
    if (!number || *number <= 0 || *number > limit)
        return 0;
    return static_cast<int>(*number);
}

QString urlText(const Json& document)
{
    const std::string text = DocValues::textOr(document, "websocket_url", "");
    return QString::fromStdString(text);
}

} // namespace

QString ProjectWebSocketConfig::hostFromProject(const Json& document)
{
    const std::string ip = DocValues::trimmed(DocValues::textOr(document, "websocket_ip", ""));
    if (!ip.empty())
        return QString::fromStdString(ip);

    static const QRegularExpression hostPattern(QStringLiteral("ws://([^:/]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = hostPattern.match(urlText(document));
    if (match.hasMatch()) {
        const QString host = match.captured(1).trimmed();
        if (!host.isEmpty())
            return host;
    }
    return QString::fromLatin1(kDefaultHost);
}

int ProjectWebSocketConfig::portFromProject(const Json& document)
{
    if (const int port = _parsePort(DocValues::member(document, "websocket_port")); port > 0)
        return port;

    // Presence alone decides: a null panel_id gives 9000 + 1 = 9001, and websocket_url is not
    // consulted.
    if (document.is_object() && document.contains("panel_id"))
        return portForPanelId(DocValues::member(document, "panel_id"));

    static const QRegularExpression portPattern(QStringLiteral(":(\\d+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = portPattern.match(urlText(document));
    if (match.hasMatch()) {
        const std::string digits = match.captured(1).toStdString();
        if (const int port = positiveOrZero(DocValues::readInt(digits), std::numeric_limits<int>::max()); port > 0)
            return port;
    }
    return kDefaultPort;
}

int ProjectWebSocketConfig::portForPanelId(const Json* value)
{
    return kPanelPortBase + _parsePanelId(value);
}

int ProjectWebSocketConfig::_parsePort(const Json* value)
{
    return positiveOrZero(integerOf(value), std::numeric_limits<int>::max());
}

int ProjectWebSocketConfig::_parsePanelId(const Json* value)
{
    // The limit leaves room for the base: 2147474647 is the highest panel number accepted and
    // gives port 2147483647, while one more counts as panel 1.
    const int panel = positiveOrZero(integerOf(value), std::numeric_limits<int>::max() - kPanelPortBase);
    return panel > 0 ? panel : 1;
}
