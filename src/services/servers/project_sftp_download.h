#pragma once
// Fetches one project file from a project server by SFTP into the upload
// folder and, when the server's list gave an MD5, proves the copy against it.
//
// The file is written under a temporary name in the upload folder and takes
// the project's name only once it is complete and proven: a failed or
// mismatching download never touches the copy the panel may be running.
//
// The first connection to a server records its host key (known_hosts in the
// player's configuration folder); a later connection that meets another key
// fails. The SSH work blocks in the SSH library, so it runs on a worker
// of the downloads' own pool (never Qt's global pool, which decodes
// pictures and reads fonts); the caller waits for it without holding up the
// event loop. A server that stops answering once logged in, or a link that
// drops silently, ends the download after the stall time: the socket is cut
// under the SSH library, whose calls then fail at once.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroTask>
#include <QString>

class QThreadPool;

// A failed download, with the text shown to the user or logged.
class ProjectSftpException : public std::runtime_error {
public:
    explicit ProjectSftpException(QString message)
        : std::runtime_error(message.toStdString()), _message(std::move(message))
    {
    }
    const QString& message() const { return _message; }

private:
    QString _message;
};

class ProjectSftpDownload {
public:
    static constexpr quint16 port = 22;
    static constexpr long timeoutSeconds = 15;
    static constexpr const char* remoteFolder = "/com/visuals";
    // Once connected, a download that receives nothing for this long
    // (a stopped server, a link gone silent) fails.
    static constexpr std::chrono::milliseconds kStallTimeout{30000};
    // Downloads at once; more wait their turn.
    static constexpr int kMaxParallel = 2;

    // Set to true by the caller to end a download in progress (it fails
    // with "<host>: download cancelled"). Looked at between reads; once
    // connected, the connection is cut within a quarter of a second of it
    // (connecting itself ends within `timeoutSeconds` first).
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    // Downloads `projectFileName` (its last path component) from the server
    // `host` with the login and password, checks it against `expectedMd5`
    // when one is given (letter case ignored) and returns the local path.
    // Throws ProjectSftpException.
    static QCoro::Task<QString> downloadProject(QString host, QString login, QString password, QString projectFileName,
                                                std::optional<QString> expectedMd5, CancelFlag cancel = {});

    // Where host keys are recorded.
    static QString knownHostsPath();

    // The stall time in use: kStallTimeout unless a test set a shorter one.
    static std::chrono::milliseconds stallTimeout();
    static void setStallTimeout(std::chrono::milliseconds timeout);

    // The workers the downloads run on.
    static QThreadPool& pool();
};
