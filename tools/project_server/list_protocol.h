#pragma once
// The lines a project server and a player trade on TCP 7889: the server's
// project list, the player's request for it, and which files are projects.
// The player parses the list line exactly as written here (member order,
// compact, one line), so it is written by hand rather than by QJsonDocument,
// which would sort the members.

#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ListProtocol {

struct Project {
    QString name;      // file name inside the served folder
    QByteArray md5Hex; // 32 lower-case hex digits
    friend bool operator==(const Project&, const Project&) = default;
};
using Projects = std::vector<Project>;

// Whether a file of this name is listed: ".vede", ".ekro" or ".tpxproj",
// in any letter case.
bool isProjectFileName(const QString& name);

// The list as one compact JSON line, line feed included:
// {"type":"projects","projects":[{"project":"Demo.vede","md5":"…"},…]}
QByteArray encode(const Projects& projects);

// What a line from a player asks for. Anything but an update request is
// ignored; `why` says what it was, for the log (empty for a blank line,
// which is not worth a log line).
struct Request {
    bool update = false;
    QString why;
};
Request parseLine(QByteArrayView line);

// A line from a peer as it may appear in the log: printable ASCII kept,
// every other byte as \xNN, cut after `maxBytes`.
QString excerpt(QByteArrayView line, qsizetype maxBytes = 80);

} // namespace ListProtocol
