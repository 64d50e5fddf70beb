#include "services/network/player_ftp.h"

#include <exception>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include "common/log.h"
#include "common/peer_log.h"
#include "services/network/ftp_file_operations.h"
#include "services/network/ftp_server.h"
#include "services/network/ftp_session.h"
#include "services/network/ftp_upload.h"
#include "services/network/ftp_upload_notify.h"
#include "services/project/project_loader.h"

namespace {

struct State {
    std::optional<QString> uploadRoot;
    QPointer<FtpServer> server;
    bool running = false;
    PlayerFtp::ProjectHandler onProject;
};

State& state()
{
    static State s;
    return s;
}

void handOver(const QString& path)
{
    // Called through a copy, so a handler that replaces itself with setOnProject is not destroyed
    // while it runs. Without a handler the path is dropped.
    if (const PlayerFtp::ProjectHandler handler = state().onProject)
        handler(path);
}

} // namespace

QString PlayerFtp::password()
{
    return QSettings().value(QLatin1String(passwordKey), QString::fromLatin1(defaultPassword)).toString();
}

bool PlayerFtp::running() { return state().running; }

std::optional<QString> PlayerFtp::uploadRoot() { return state().uploadRoot; }

quint16 PlayerFtp::listeningPort() { return state().server ? state().server->serverPort() : 0; }

void PlayerFtp::setOnProject(ProjectHandler handler) { state().onProject = std::move(handler); }

PlayerFtp::ProjectHandler PlayerFtp::onProject() { return state().onProject; }

QCoro::Task<bool> PlayerFtp::start(quint16 listenPort)
{
    State& s = state();
    if (s.running)
        co_return true;
    FtpUploadNotify& watcher = FtpUploadNotify::instance();
    try {
        const QString folder = co_await FtpUpload::uploadDir();
        s.uploadRoot = folder;
        watcher.setOnReady([](const QString& path) {
            // The name is the client's.
            qCDebug(lcFtp).noquote() << "[FTP] project ready: " + PeerLog::printable(path, 400);
            handOver(path);
        });
        watcher.start(folder);
        // The server knows when an upload ends; like the watcher, it tells
        // only of project files directly in the folder. Its word goes through
        // the watcher's wait, so that the upload is reported once, after the
        // last of a burst (STOR, then APPEs) and not at all when the file is
        // deleted at once.
        NotifyingPhysicalFileOperations files(folder, QStringLiteral("/"), [folder](const QString& path) {
            const QFileInfo written(path);
            if (!ProjectLoader::isPlayerProjectFile(path)
                || QDir::cleanPath(written.absolutePath()) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
                return;
            qCDebug(lcFtp).noquote() << "[FTP] writeFile project: " + PeerLog::printable(path, 400);
            FtpUploadNotify::instance().changed(path);
        });
        auto* server = new FtpServer(files, [] {
            FtpSession::Settings settings;
            settings.user = QString::fromLatin1(user);
            settings.password = password();
            return settings;
        });
        if (!server->listen(QHostAddress::AnyIPv4, listenPort)) {
            const QString error = server->errorString();
            delete server;
            throw std::runtime_error(error.toStdString());
        }
        s.server = server;
        s.running = true;
        qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] listening 0.0.0.0:%1 user=%2 uploads=%3")
                                        .arg(server->serverPort())
                                        .arg(QString::fromLatin1(user), folder);
        co_return true;
    } catch (const std::exception& error) {
        qCDebug(lcFtp).noquote()
            << QStringLiteral("[FTP] could not start on port %1: %2").arg(listenPort).arg(QString::fromUtf8(error.what()));
        watcher.stop();
        delete s.server.data();
        s.running = false;
        co_return false;
    }
}
