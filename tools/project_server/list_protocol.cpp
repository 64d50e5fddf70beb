/*
 * Turns a project list into one line of wire text and judges the lines that come back. Encoding
 * appends straight to a byte array, which fixes the order of the members and escapes the names on
 * the way. Parsing sorts a line into three outcomes: an update request, a blank one that carries
 * no reason, or a refusal that says why.
 */
#include "list_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace ListProtocol {

namespace {

// A JSON string of UTF-8 text: quotes, backslashes and control characters
// escaped, everything else as it is (the wire is UTF-8, not ASCII).
void appendJsonString(QByteArray& out, const QString& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass the test for control characters below. As unsigned values they are 0x80 or more and
        // go out unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

bool isProjectFileName(const QString& name)
{
    for (const char* extension : {".vede", ".ekro", ".tpxproj"}) {
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QByteArray encode(const Projects& projects)
{
    QByteArray out = R"({"type":"projects","projects":[)";
    bool first = true;
    for (const Project& project : projects) {
        if (!first)
            out += ',';
        first = false;
        out += R"({"project":)";
        appendJsonString(out, project.name);
        out += R"(,"md5":")";
        out += project.md5Hex;
        out += R"("})";
    }
    out += "]}\n";
    return out;
}

Request parseLine(QByteArrayView line)
{
    const QByteArray text = line.toByteArray().trimmed();
    if (text.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return {false, QStringLiteral("no JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset)};
    if (!document.isObject())
        return {false, QStringLiteral("JSON, but no object")};
    const QJsonValue type = document.object().value(QLatin1String("type"));
    // Other members are not looked at, so {"type":"update","x":1} counts as a request too.
    if (type.isString() && type.toString() == QLatin1String("update"))
        return {true, {}};
    return {false, QStringLiteral("an object of no known type")};
}

QString excerpt(QByteArrayView line, qsizetype maxBytes)
{
    QString out;
    const qsizetype shown = std::min(line.size(), maxBytes);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x20 && byte < 0x7F)
            out += QLatin1Char(char(byte));
        else
            out += QStringLiteral("\\x%1").arg(uint(byte), 2, 16, QLatin1Char('0'));
    }
    // The figure is the length of the whole line, not of the rest: 200 bytes with a limit of 80
    // show 80 and then "… (200 bytes)".
    if (line.size() > shown)
        out += QStringLiteral("… (%1 bytes)").arg(line.size());
    return out;
}

} // namespace ListProtocol
