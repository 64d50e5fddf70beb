#include "services/servers/device_project_sync.h"

#include <QDir>
#include <QTimer>

#include "common/detached_task.h"
#include "common/file_names.h"
#include "common/log.h"
#include "common/peer_log.h"
#include "services/network/ftp_upload.h"
#include "services/servers/project_file_md5.h"
#include "services/servers/project_server_registry.h"
#include "services/servers/project_sftp_download.h"
#include "services/shell/remote_project_controller.h"
#include "services/shell/ui_dispatch.h"

DeviceProjectSync& DeviceProjectSync::instance()
{
    static DeviceProjectSync* sync = new DeviceProjectSync;
    return *sync;
}

void DeviceProjectSync::scheduleOnProjectsList(const QString& host, const QList<ServerProjectInfo>& projects)
{
    // A reference into the map, so the new timer assigned below lands in the host's slot. That
    // slot is null for a new host, which delete accepts. Of two lists for one host within the
    // debounce time, only the second is handled.
    QTimer*& timer = _pending[host];
    delete timer;
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, host, projects] {
        if (const auto found = _pending.find(host); found != _pending.end()) {
            // The timer is still emitting and its connection holds this running lambda, so it is
            // deleted later. Erasing the entry keeps the next list from deleting it a second time.
            found->second->deleteLater();
            _pending.erase(found);
        }
        DetachedTask::run(_onProjectsList(host, projects), {lcDeviceSync, "[device-sync]"}, "list");
    });
    timer->start(debounce);
}

QCoro::Task<> DeviceProjectSync::_onProjectsList(QString host, QList<ServerProjectInfo> projects)
{
    struct Handled {
        DeviceProjectSync* sync;
        QString host;
        ~Handled() { emit sync->listHandled(host); }
    } handled{this, host};

    if (_syncing.contains(host))
        co_return;
    const std::optional<DeviceProjectSelection> selection = co_await DeviceProjectStore::load();
    if (!selection)
        co_return;
    const std::optional<QString> name = selection->displayName();
    if (!name || name->isEmpty())
        co_return;
    if (!selection->isLocal && selection->serverHost != host)
        co_return;
    const auto entry = std::find_if(projects.cbegin(), projects.cend(),
                                    [&](const ServerProjectInfo& info) { return info.project == *name; });
    if (entry == projects.cend())
        co_return;
    const QString remoteMd5 = entry->md5;
    if (!remoteMd5.isEmpty() && selection->expectedMd5
        && ProjectServerProtocol::sameMd5(*selection->expectedMd5, remoteMd5)) {
        qCDebug(lcDeviceSync).noquote() << "[device-sync] " + *name + " already at remote md5 on " + host;
        _succeeded(host, *name, QStringLiteral("up to date"), remoteMd5);
        co_return;
    }
    // A download for this host may have begun while the selection was read.
    if (_syncing.contains(host))
        co_return;
    const QString localPath = co_await _resolveLocalPath(*selection, *name);
    const std::optional<QString> localMd5 = co_await ProjectFileMd5::hexOfPath(localPath);
    if (!remoteMd5.isEmpty() && localMd5 && ProjectServerProtocol::sameMd5(*localMd5, remoteMd5)) {
        qCDebug(lcDeviceSync).noquote() << "[device-sync] " + *name + " up to date on " + host;
        co_await _saveExpectedMd5(*selection, host, *entry);
        _succeeded(host, *name, QStringLiteral("up to date"), remoteMd5);
        co_return;
    }
    const std::optional<SavedProjectServer> config = ProjectServerRegistry::instance().configFor(host);
    if (!config) {
        qCDebug(lcDeviceSync).noquote() << "[device-sync] no credentials for " + host;
        co_return;
    }
    if (_syncing.contains(host))
        co_return;
    _syncing.insert(host);
    qCDebug(lcDeviceSync).noquote() << "[device-sync] updating " + *name + " from " + host + " (local="
                                           + localMd5.value_or(QStringLiteral("missing")) + ", remote=" + remoteMd5
                                           + ")";
    // Values, not temporaries, go into the awaited calls: g++ 12 may destroy
    // a temporary of a co_await expression twice.
    const ServerProjectInfo chosen = *entry;
    std::optional<QString> expectedMd5;
    if (!remoteMd5.isEmpty())
        expectedMd5 = remoteMd5;
    try {
        const QString downloaded = co_await ProjectSftpDownload::downloadProject(
            config->host, config->login, config->password, chosen.project, expectedMd5);
        const DeviceProjectSelection updated = selection->isLocal
                                                   ? DeviceProjectSelection::local(downloaded)
                                                   : DeviceProjectSelection::server(host, chosen.project, remoteMd5);
        co_await DeviceProjectStore::save(updated);
        UiDispatch::afterFrame([downloaded] { RemoteProjectController::instance().requestOpen(downloaded); });
        _succeeded(host, chosen.project, QStringLiteral("updated"), remoteMd5);
    } catch (const std::exception& error) {
        qCDebug(lcDeviceSync).noquote() << "[device-sync] failed for " + *name + " on " + host + ": "
                                               + QString::fromUtf8(error.what());
        _failed(host, chosen.project, QString::fromUtf8(error.what()), remoteMd5);
    }
    _syncing.remove(host);
}

std::optional<DeviceProjectSync::Failure> DeviceProjectSync::lastFailure(const QString& host) const
{
    const auto found = _failures.constFind(host);
    if (found == _failures.constEnd())
        return std::nullopt;
    return *found;
}

void DeviceProjectSync::_failed(const QString& host, const QString& project, const QString& error,
                                const QString& md5)
{
    // The text carries the server's names: shown on the card and to whoever
    // asks the status, so kept short and free of control characters.
    _failures.insert(host, {PeerLog::printable(error, 300), QDateTime::currentDateTime()});
    _record(host, project, QStringLiteral("failed: ") + error, md5);
    emit failureChanged(host);
}

void DeviceProjectSync::_succeeded(const QString& host, const QString& project, const QString& outcome,
                                   const QString& md5)
{
    _record(host, project, outcome, md5);
    if (_failures.remove(host) > 0)
        emit failureChanged(host);
}

void DeviceProjectSync::_record(const QString& host, const QString& project, const QString& outcome, const QString& md5)
{
    _results.insert(host, Result{QDateTime::currentDateTimeUtc(), PeerLog::printable(project),
                                 PeerLog::printable(outcome, 300), PeerLog::printable(md5, 64)});
}

std::optional<DeviceProjectSync::Result> DeviceProjectSync::lastResult(const QString& host) const
{
    const auto it = _results.constFind(host);
    if (it == _results.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<QString> DeviceProjectSync::_resolveLocalPath(DeviceProjectSelection selection, QString name)
{
    if (selection.isLocal && selection.localPath && !selection.localPath->isEmpty())
        co_return *selection.localPath;
    // The download saves a server's project under its last path component,
    // so that name alone is looked for in the upload folder.
    const QString folder = co_await FtpUpload::uploadDir();
    co_return QDir(folder).filePath(FileNames::lastComponent(name.trimmed()));
}

QCoro::Task<> DeviceProjectSync::_saveExpectedMd5(DeviceProjectSelection selection, QString host, ServerProjectInfo entry)
{
    if (entry.md5.isEmpty() || (selection.expectedMd5 && ProjectServerProtocol::sameMd5(*selection.expectedMd5, entry.md5)))
        co_return;
    // The choice itself stays the same; only its MD5 is replaced by the listed one.
    const DeviceProjectSelection confirmed =
        selection.isLocal ? DeviceProjectSelection::local(selection.localPath.value_or(QString()), entry.md5)
                          : DeviceProjectSelection::server(host, entry.project, entry.md5);
    co_await DeviceProjectStore::save(confirmed);
}
