#include "services/servers/project_sftp_download.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "common/file_names.h"
#include "common/log.h"
#include "services/network/ftp_upload.h"
#include "services/network/ftp_upload_notify.h"
#include "services/project/project_loader.h"
#include "services/servers/project_file_md5.h"
#include "services/servers/project_server_protocol.h"

namespace {

// Reads kept in flight at once, each of a size every SFTP server serves.
constexpr uint32_t kReadSize = 32 * 1024;
constexpr std::size_t kReadsInFlight = 64;
// How often the event loop looks at a running download's progress and
// cancel flag.
constexpr std::chrono::milliseconds kWatchInterval{250};

std::atomic<qint64> gStallTimeoutMs{ProjectSftpDownload::kStallTimeout.count()};

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Shared by a download's worker and the event loop that waits for it. The
// SSH library blocks in its reads and writes without any bound once logged
// in; the watch holds a descriptor of its own for the same socket, so that
// the event loop can shut the socket down under the library (its blocked
// call then fails at once) without ever touching a descriptor number the
// worker may have closed and the system given to another file.
class TransferWatch {
public:
    TransferWatch(QString host, ProjectSftpDownload::CancelFlag cancel) : _host(std::move(host)), _cancel(std::move(cancel))
    {
        progress();
    }
    ~TransferWatch()
    {
        if (_socket >= 0)
            ::close(_socket);
    }
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    // Worker: the session is connected on `fd`; from now on it may be cut.
    void attach(int fd)
    {
        const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        const QMutexLocker locked(&_lock);
        _socket = own;
        progress();
        if (_reason && _socket >= 0)
            ::shutdown(_socket, SHUT_RDWR);
    }
    // Worker: the session is about to close. The watch's descriptor goes
    // first, so that closing the session's own ends the connection at once
    // (from this side: the server is not the one left waiting).
    void detach()
    {
        const QMutexLocker locked(&_lock);
        if (_socket >= 0)
            ::close(_socket);
        _socket = -1;
    }
    // Worker: bytes arrived, or a step of the session ended.
    void progress() { _lastProgressMs.store(nowMs(), std::memory_order_relaxed); }
    bool cancelled() const { return _cancel && _cancel->load(); }

    // Event loop: cuts the connection once it has been cancelled or has
    // brought nothing for `stall` since it was attached.
    void check(std::chrono::milliseconds stall)
    {
        const QMutexLocker locked(&_lock);
        if (_reason)
            return;
        if (cancelled())
            _reason = _host + QStringLiteral(": download cancelled");
        else if (_socket >= 0 && nowMs() - _lastProgressMs.load(std::memory_order_relaxed) >= stall.count())
            _reason = _host
                    + QStringLiteral(": the server sent nothing for %1 s; download abandoned")
                          .arg(double(stall.count()) / 1000.0);
        if (_reason && _socket >= 0)
            ::shutdown(_socket, SHUT_RDWR);
    }
    // Why the connection was cut, if it was.
    std::optional<QString> reason() const
    {
        const QMutexLocker locked(&_lock);
        return _reason;
    }

private:
    const QString _host;
    const ProjectSftpDownload::CancelFlag _cancel;
    mutable QMutex _lock;
    int _socket = -1;
    std::atomic<qint64> _lastProgressMs{0};
    std::optional<QString> _reason;
};

// Two downloads may meet the same new host at once; its key is recorded once.
QMutex& knownHostsLock()
{
    static QMutex lock;
    return lock;
}

struct Fetch {
    QString host;
    QString login;
    QString password;
    QString remotePath;
    QString targetPath;
    QString knownHosts;
    std::shared_ptr<TransferWatch> watch;
};

struct SessionDeleter {
    void operator()(ssh_session session) const
    {
        ssh_disconnect(session);
        ssh_free(session);
    }
};
struct SftpDeleter {
    void operator()(sftp_session sftp) const { sftp_free(sftp); }
};
struct FileDeleter {
    void operator()(sftp_file file) const { sftp_close(file); }
};

QString sftpErrorText(sftp_session sftp, ssh_session session)
{
    switch (sftp_get_error(sftp)) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return QStringLiteral("No such file");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    case SSH_FX_EOF:
        return QStringLiteral("End of file");
    default:
        return QString::fromUtf8(ssh_get_error(session));
    }
}

// Copies the remote file into `fetch.targetPath` with many reads in flight.
// Returns the whole message of a failure, or none.
std::optional<QString> copyRemoteFile(const Fetch& fetch, ssh_session session, sftp_session sftp)
{
    const QString unreadable = QStringLiteral("Remote file not found or unreadable: %1 (%2)").arg(fetch.remotePath);
    const QByteArray remote = fetch.remotePath.toUtf8();
    std::unique_ptr<sftp_file_struct, FileDeleter> file(sftp_open(sftp, remote.constData(), O_RDONLY, 0));
    if (!file)
        return unreadable.arg(sftpErrorText(sftp, session));
    QFile out(fetch.targetPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fetch.host + QStringLiteral(": cannot write %1: %2").arg(fetch.targetPath, out.errorString());

    std::vector<char> buffer(kReadSize);
    uint64_t written = 0;
    const auto keep = [&](int bytes) -> std::optional<QString> {
        if (out.write(buffer.data(), bytes) != bytes)
            return fetch.host + QStringLiteral(": cannot write %1: %2").arg(fetch.targetPath, out.errorString());
        written += uint64_t(bytes);
        return std::nullopt;
    };

    // The size tells how many reads to send ahead; the file is read on
    // until the server says it has ended, so a file that changes meanwhile
    // is still read whole (its MD5 tells whether it is the listed one).
    uint64_t size = 0;
    if (sftp_attributes attributes = sftp_fstat(file.get())) {
        size = attributes->size;
        sftp_attributes_free(attributes);
    }
    struct Read {
        int id;
        uint32_t length;
    };
    std::deque<Read> inFlight;
    uint64_t requested = 0;
    const auto drain = [&] {
        while (!inFlight.empty()) {
            const Read read = inFlight.front();
            inFlight.pop_front();
            sftp_async_read(file.get(), buffer.data(), read.length, uint32_t(read.id));
        }
    };
    while (written < size) {
        while (requested < size && inFlight.size() < kReadsInFlight) {
            const uint32_t length = uint32_t(std::min<uint64_t>(kReadSize, size - requested));
            const int id = sftp_async_read_begin(file.get(), length);
            if (id < 0) {
                drain();
                return unreadable.arg(sftpErrorText(sftp, session));
            }
            inFlight.push_back({id, length});
            requested += length;
        }
        const Read read = inFlight.front();
        inFlight.pop_front();
        const int bytes = sftp_async_read(file.get(), buffer.data(), read.length, uint32_t(read.id));
        if (bytes < 0) {
            drain();
            return unreadable.arg(sftpErrorText(sftp, session));
        }
        if (bytes == 0) // shorter than it was
            break;
        fetch.watch->progress();
        if (fetch.watch->cancelled()) {
            drain();
            return fetch.host + QStringLiteral(": download cancelled");
        }
        if (std::optional<QString> failure = keep(bytes)) {
            drain();
            return failure;
        }
        if (uint32_t(bytes) < read.length) {
            // A short answer before the end: the reads sent after it asked
            // for the wrong places. Ask again from here.
            drain();
            sftp_seek64(file.get(), written);
            requested = written;
        }
    }
    drain();
    sftp_seek64(file.get(), written);
    while (true) {
        const ssize_t bytes = sftp_read(file.get(), buffer.data(), buffer.size());
        if (bytes < 0)
            return unreadable.arg(sftpErrorText(sftp, session));
        if (bytes == 0)
            break;
        fetch.watch->progress();
        if (fetch.watch->cancelled())
            return fetch.host + QStringLiteral(": download cancelled");
        if (std::optional<QString> failure = keep(int(bytes)))
            return failure;
    }
    if (!out.flush() || out.error() != QFileDevice::NoError)
        return fetch.host + QStringLiteral(": cannot write %1: %2").arg(fetch.targetPath, out.errorString());
    out.close();
    return std::nullopt;
}

// Connects, proves the server's key, logs in and copies the file. Blocks:
// runs on a worker. Returns the whole message of a failure, or none.
std::optional<QString> fetchFile(const Fetch& fetch)
{
    const auto failed = [&](const QString& why) { return std::optional<QString>(fetch.host + QStringLiteral(": ") + why); };
    std::unique_ptr<ssh_session_struct, SessionDeleter> session(ssh_new());
    if (!session)
        return failed(QStringLiteral("cannot start an SSH session"));
    const QByteArray host = fetch.host.toUtf8();
    const QByteArray user = fetch.login.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(fetch.knownHosts);
    unsigned int port = ProjectSftpDownload::port;
    long timeout = ProjectSftpDownload::timeoutSeconds;
    bool readConfiguration = false;
    // The user is set after the host, which could otherwise name one
    // ("name@host"); the machine's SSH configuration and known hosts play
    // no part: the player keeps its own.
    if (ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &readConfiguration) < 0
        || ssh_options_set(session.get(), SSH_OPTIONS_HOST, host.constData()) < 0
        || ssh_options_set(session.get(), SSH_OPTIONS_USER, user.constData()) < 0
        || ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port) < 0
        || ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &timeout) < 0
        || ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData()) < 0
        || ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.constData()) < 0)
        return failed(QString::fromUtf8(ssh_get_error(session.get())));
    if (fetch.watch->cancelled())
        return failed(QStringLiteral("download cancelled"));
    if (ssh_connect(session.get()) != SSH_OK)
        return failed(QString::fromUtf8(ssh_get_error(session.get())));
    fetch.watch->attach(ssh_get_fd(session.get()));
    // Destroyed after the SFTP session and file (whose closing may wait on
    // the server, and can still be cut) and before the SSH session.
    const auto detach = qScopeGuard([&] { fetch.watch->detach(); });

    {
        const QMutexLocker locked(&knownHostsLock());
        switch (ssh_session_is_known_server(session.get())) {
        case SSH_KNOWN_HOSTS_OK:
            break;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            return failed(QStringLiteral("the server's host key is not the one recorded when the player first connected "
                                         "to it (%1). If the server was set up anew, remove its line from that file.")
                              .arg(fetch.knownHosts));
        case SSH_KNOWN_HOSTS_NOT_FOUND:
        case SSH_KNOWN_HOSTS_UNKNOWN:
            QDir().mkpath(QFileInfo(fetch.knownHosts).absolutePath());
            if (ssh_session_update_known_hosts(session.get()) != SSH_OK)
                return failed(QStringLiteral("cannot record the server's host key in %1: %2")
                                  .arg(fetch.knownHosts, QString::fromUtf8(ssh_get_error(session.get()))));
            qCDebug(lcSftp).noquote() << "[SFTP] recorded the host key of " + fetch.host;
            break;
        default:
            return failed(QStringLiteral("cannot check the server's host key: %1")
                              .arg(QString::fromUtf8(ssh_get_error(session.get()))));
        }
    }

    const QByteArray password = fetch.password.toUtf8();
    if (ssh_userauth_password(session.get(), nullptr, password.constData()) != SSH_AUTH_SUCCESS)
        return failed(QStringLiteral("login refused for %1 (%2)")
                          .arg(fetch.login, QString::fromUtf8(ssh_get_error(session.get()))));
    fetch.watch->progress();
    std::unique_ptr<sftp_session_struct, SftpDeleter> sftp(sftp_new(session.get()));
    if (!sftp || sftp_init(sftp.get()) != SSH_OK)
        return failed(QStringLiteral("no SFTP service: %1").arg(QString::fromUtf8(ssh_get_error(session.get()))));
    fetch.watch->progress();
    return copyRemoteFile(fetch, session.get(), sftp.get());
}

// The download's own name beside the target: hidden, and not a project
// name, so neither the upload watcher nor the projects list takes it.
QString partialPathFor(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(
        QStringLiteral(".%1.%2.part").arg(name).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

} // namespace

std::chrono::milliseconds ProjectSftpDownload::stallTimeout()
{
    return std::chrono::milliseconds(gStallTimeoutMs.load());
}

void ProjectSftpDownload::setStallTimeout(std::chrono::milliseconds timeout)
{
    gStallTimeoutMs.store(timeout.count());
}

QThreadPool& ProjectSftpDownload::pool()
{
    static QThreadPool* const downloads = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("sftp-downloads"));
        created->setMaxThreadCount(kMaxParallel);
        return created;
    }();
    return *downloads;
}

QString ProjectSftpDownload::knownHostsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("known_hosts"));
}

QCoro::Task<QString> ProjectSftpDownload::downloadProject(QString host, QString login, QString password,
                                                          QString projectFileName, std::optional<QString> expectedMd5,
                                                          CancelFlag cancel)
{
    const QString name = FileNames::lastComponent(projectFileName.trimmed());
    // A NUL would cut the path short where the system reads it.
    if (name.isEmpty() || name.contains(QChar(0)) || !ProjectLoader::isPlayerProjectFile(name))
        throw ProjectSftpException(QStringLiteral("Invalid project file name: ") + projectFileName);

    QString folder;
    try {
        folder = co_await FtpUpload::uploadDir();
    } catch (const std::exception& error) {
        throw ProjectSftpException(host + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    const QString localPath = QDir(folder).filePath(name);
    const QString remotePath = QString::fromLatin1(remoteFolder) + QLatin1Char('/') + name;
    const QString partialPath = partialPathFor(folder, name);

    const auto watch = std::make_shared<TransferWatch>(host, cancel);
    const Fetch fetch{host, login, password, remotePath, partialPath, knownHostsPath(), watch};
    QFuture<std::optional<QString>> fetching = QtConcurrent::run(&pool(), &fetchFile, fetch);
    QTimer watching;
    watching.setInterval(kWatchInterval);
    QObject::connect(&watching, &QTimer::timeout, [watch, stall = stallTimeout()] { watch->check(stall); });
    watching.start();
    const std::optional<QString> failure = co_await fetching;
    watching.stop();
    if (failure) {
        QFile::remove(partialPath);
        // The library's own words for a cut socket say less than why it was cut.
        throw ProjectSftpException(watch->reason().value_or(*failure));
    }
    if (cancel && cancel->load()) {
        QFile::remove(partialPath);
        throw ProjectSftpException(host + QStringLiteral(": download cancelled"));
    }
    if (!QFileInfo::exists(partialPath))
        throw ProjectSftpException(QStringLiteral("Download failed: ") + localPath);
    if (expectedMd5 && !expectedMd5->isEmpty()) {
        const std::optional<QString> computed = co_await ProjectFileMd5::hexOfPath(partialPath);
        if (!computed || !ProjectServerProtocol::sameMd5(*computed, *expectedMd5)) {
            QFile::remove(partialPath);
            throw ProjectSftpException(QStringLiteral("Checksum mismatch for %1 (expected %2, got %3)")
                                           .arg(name, *expectedMd5, computed.value_or(QStringLiteral("none"))));
        }
    }
    // One step from the old copy to the new one: whoever opens the name
    // meanwhile gets one of them whole.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(partialPath.toStdU16String()),
                            std::filesystem::path(localPath.toStdU16String()), error);
    if (error) {
        QFile::remove(partialPath);
        throw ProjectSftpException(host + QStringLiteral(": cannot replace %1: %2")
                                              .arg(localPath, QString::fromStdString(error.message())));
    }
    if (!QFileInfo::exists(localPath))
        throw ProjectSftpException(QStringLiteral("Download failed: ") + localPath);
    // Whoever downloaded it opens it; the upload folder's watcher must not
    // open it again later as if it had been uploaded (by then the panel may
    // run another project).
    FtpUploadNotify::instance().writtenByPlayer(localPath);
    qCDebug(lcSftp).noquote() << "[SFTP] saved " + localPath + " from " + host + remotePath;
    co_return localPath;
}
