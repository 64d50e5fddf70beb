#pragma once
// What a project server and a player say to each other on TCP port 7889, as
// pure functions over text. The server sends JSON objects, one per line, or
// separated by the token {0A}, or just one after the other; the one the
// player acts on is the project list:
//   {"type":"projects","projects":[{"project":"Demo.vede","md5":"…"},…]}
// The player only ever sends {"type":"update"}, asking for that list.

#include <optional>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

// One file in a server's list. The MD5 is hexadecimal text, compared without
// regard to letter case everywhere; it may be empty.
struct ServerProjectInfo {
    QString project;
    QString md5;

    bool operator==(const ServerProjectInfo&) const = default;
};
Q_DECLARE_METATYPE(ServerProjectInfo)

namespace ProjectServerProtocol {

// The complete objects of `text`, in order, and the text of an object that
// has begun but not ended yet (from its opening brace; empty when none).
// Text outside objects is dropped. Braces inside JSON strings, and escaped
// quotes in them, do not count.
struct ObjectSplit {
    QStringList objects;
    QString tail;
};
ObjectSplit parseJsonObjects(QStringView text);

// The list a message carries: none when the message is not a project list
// (another "type", or "projects" that is not an array). Entries that are not
// objects, or have no, a null or an empty "project", are left out; a missing
// or null "md5" reads as empty; other values that are not text are read by
// their text form.
// Throws JsonDecode::Error when the text is not a JSON object.
std::optional<QList<ServerProjectInfo>> projectsFromMessage(const QString& text);

// {"type":"update"} and a line feed.
QByteArray updateRequest();

// MD5 texts are equal ignoring letter case.
bool sameMd5(const QString& a, const QString& b);

} // namespace ProjectServerProtocol
