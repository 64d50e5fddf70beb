#pragma once
// What kroe_deploy does, apart from its command line: asking the network
// for players, and pushing a project file to one (FTP upload, then the
// notice line that makes the player open it).

#include <functional>
#include <optional>

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace Deploy {

struct Answer {
    QString announced; // the address the player gave
    QHostAddress from; // where its answer came from
};

// Sends the discovery question to `targets` on `port` and collects the
// answers for `timeoutMs`. The targets are broadcast addresses (or single
// hosts).
std::vector<Answer> discover(const std::vector<QHostAddress>& targets, quint16 port, int timeoutMs);

// The broadcast addresses of the machine's IPv4 interfaces that are up,
// or of the one named `interfaceName`. None when it has none.
std::vector<QHostAddress> broadcastAddresses(const QString& interfaceName = {});

struct PushOptions {
    QString host;
    QString user = QStringLiteral("root");
    QString password;
    quint16 ftpPort = 2121;
    quint16 noticePort = 7889;
    int timeoutMs = 15000;
};

// How a push ended.
enum class Outcome { Done, NoServer, LoginRefused, TransferFailed, NoticeFailed, FileUnreadable };

struct PushResult {
    Outcome outcome = Outcome::Done;
    QString message; // for the user; never holds the password
};

// Uploads `file` into the player's upload folder and sends the notice.
// `progress` gets (bytes sent, bytes in all) while the upload runs.
PushResult push(const QString& file, const PushOptions& options,
                const std::function<void(qint64 sent, qint64 total)>& progress = {});

// "[#####.....]  45%  1.2/2.6 MB" for a progress line.
QString progressBar(qint64 sent, qint64 total, int width = 30);

} // namespace Deploy
