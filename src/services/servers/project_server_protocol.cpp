/*
 * Reads the text a project server sends and builds the one request that goes back, with no state
 * between calls. The brace scan cuts text into candidate objects without checking that they are
 * valid JSON. Decoding one message is a separate step that also tells a project list from other
 * messages and drops the entries it cannot use.
 */
#include "services/servers/project_server_protocol.h"

#include "common/json.h"
#include "common/doc_values.h"

namespace ProjectServerProtocol {

// Finds an opening brace, walks to its match, then goes on behind it. For x{"a":"}"}{"b" the x is
// dropped, {"a":"}"} becomes an object because the quoted brace is not counted, and {"b" is the
// tail.
ObjectSplit parseJsonObjects(QStringView text)
{
    ObjectSplit split;
    qsizetype position = 0;
    while (true) {
        const qsizetype start = text.indexOf(u'{', position);
        if (start < 0)
            return split;
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        qsizetype end = -1;
        // The walk starts on the opening brace itself, so depth is 1 after the first step and a
        // closing brace met at depth 1 is the match.
        for (qsizetype i = start; i < text.size() && end < 0; ++i) {
            const QChar c = text[i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == u'\\')
                    escaped = true;
                else if (c == u'"')
                    inString = false;
            } else if (c == u'"') {
                inString = true;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                if (depth == 1)
                    end = i;
                else
                    --depth;
            }
        }
        if (end < 0) {
            split.tail = text.mid(start).toString();
            return split;
        }
        split.objects.append(text.mid(start, end - start + 1).toString());
        position = end + 1;
    }
}

std::optional<QList<ServerProjectInfo>> projectsFromMessage(const QString& text)
{
    // A list of a few thousand projects is far below these bounds.
    JsonDecode::Limits limits;
    limits.maxDepth = 64;
    limits.maxStringBytes = 64 * 1024;
    limits.holder = "a project server message";
    const Json message = JsonDecode::decode(text.toUtf8(), limits);
    if (!message.is_object())
        throw JsonDecode::Error("the message is not a JSON object");
    const Json* type = DocValues::member(message, "type");
    // A message of another type gives none instead of an exception, so callers can tell "not a
    // list" from "not a JSON object".
    if (!type || DocValues::asText(*type) != "projects")
        return std::nullopt;
    const Json* projects = DocValues::member(message, "projects");
    if (!projects || !projects->is_array())
        return std::nullopt;
    QList<ServerProjectInfo> list;
    for (const Json& entry : *projects) {
        if (!entry.is_object())
            continue;
        // null is read as absent, like a missing member: a server that has
        // no checksum for a file says so with null rather than "null".
        const Json* project = DocValues::member(entry, "project");
        if (!project || project->is_null())
            continue;
        ServerProjectInfo info;
        info.project = QString::fromStdString(DocValues::asText(*project));
        if (info.project.isEmpty())
            continue;
        if (const Json* md5 = DocValues::member(entry, "md5"); md5 && !md5->is_null())
            info.md5 = QString::fromStdString(DocValues::asText(*md5));
        list.append(info);
    }
    return list;
}

QByteArray updateRequest()
{
    return QByteArrayLiteral("{\"type\":\"update\"}\n");
}

bool sameMd5(const QString& a, const QString& b)
{
    // Two empty texts are equal here, so a caller that reads empty as "unknown" has to test for
    // that first.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace ProjectServerProtocol
