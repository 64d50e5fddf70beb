#pragma once
// kroe_deploy's questions to the players' status service (HTTP on 7890):
// the state of every panel found by discovery (or of one host), a
// screenshot, the last log lines. Each failure has its own exit code beside
// those of push: 3 no status service answers there, 4 the password was
// refused, 8 the panel answered with an error or something that is not its
// answer, 9 the output file could not be written.

#include <QByteArray>
#include <QString>

#include "common/json.h"

class QCommandLineParser;

namespace PanelOps {

enum Exit { Ok = 0, Failed = 1, Usage = 2, NoService = 3, LoginRefused = 4, BadAnswer = 8, CannotWrite = 9 };

struct Answer {
    Exit exit = Ok;
    int code = 0;         // the HTTP status, 0 without one
    QByteArray body;
    QString message;      // for the user when exit is not Ok; never holds the password
};

// GET `path` from the status service at host:port with the password, in at
// most `timeoutMs`; an answer larger than `maxBytes` is a BadAnswer.
Answer get(const QString& host, quint16 port, const QString& path, const QString& password, int timeoutMs,
           qint64 maxBytes = 64LL * 1024 * 1024);

// One line about a panel: address, project and MD5, page, controller link,
// last sync, uptime, version.
QString statusLine(const QString& address, const Json& status);

// The subcommands, given main's parsed command line (options "host",
// "interface", "timeout", "password", "status-port", "json", "output",
// "lines"). They print and return the exit code.
int status(const QCommandLineParser& options);
int screenshot(const QCommandLineParser& options, const QString& host);
int log(const QCommandLineParser& options, const QString& host);

} // namespace PanelOps
