#include "widgets/projects_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QVariantMap>

#include "common/detached_task.h"
#include "common/log.h"
#include "services/servers/device_project_sync.h"
#include "services/servers/project_file_md5.h"
#include "services/servers/project_server_registry.h"
#include "services/servers/project_sftp_download.h"
#include "services/shell/i18n.h"
#include "services/shell/recent_project.h"
#include "widgets/row_list_model.h"
#include "widgets/server_status_label.h"

namespace {

const DetachedTask::Log kLog{lcShell, "[kro-e]"};

QString normalised(const QString& path)
{
    // Makes different spellings of a path comparable: "/data/x/../a.ekro" becomes "/data/a.ekro".
    // Symbolic links are not resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString serverKey(const QString& host, const QString& project)
{
    // Has to match the form of the selection key, because serverTilesForView() compares the two as
    // text. Host "alpha" and project "demo" give "server:alpha:demo".
    return QStringLiteral("server:") + host + QLatin1Char(':') + project;
}

} // namespace

ProjectsDialogState::ProjectsDialogState(QObject* parent)
    : QObject(parent)
    , _registry(&ProjectServerRegistry::instance())
    , _localRows(new RowListModel(QStringLiteral("path"), {}, this))
    , _serverRows(new RowListModel(QStringLiteral("host"), {QStringLiteral("projects")}, this))
{
    // Whatever changes, the rows follow, each in place where it can.
    connect(this, &ProjectsDialogState::changed, this, &ProjectsDialogState::_refreshRows);
}

void ProjectsDialogState::_refreshRows()
{
    const auto maps = [](const QVariantList& list) {
        QList<QVariantMap> rows;
        rows.reserve(list.size());
        for (const QVariant& row : list)
            rows.append(row.toMap());
        return rows;
    };
    _localRows->setRows(maps(localFilesForView()));
    _serverRows->setRows(maps(serverTilesForView()));
}

ProjectsDialogState::~ProjectsDialogState()
{
    if (_applyCancel)
        _applyCancel->store(true);
}

void ProjectsDialogState::setRegistry(ProjectServerRegistry* registry)
{
    // Meant to be called before open(), which connects to the registry held at that moment.
    _registry = registry;
}

void ProjectsDialogState::open()
{
    if (_opened)
        return;
    _opened = true;
    _shown = true;
    if (_registry)
        connect(_registry, &ProjectServerRegistry::changed, this, &ProjectsDialogState::changed);
    connect(&DeviceProjectSync::instance(), &DeviceProjectSync::failureChanged, this, &ProjectsDialogState::changed);
    emit changed();
    DetachedTask::run(init(), kLog, "projects dialog");
}

void ProjectsDialogState::cancel()
{
    if (!_busy) {
        _close(QString());
        return;
    }
    // The apply's download ends on its worker within a moment; the apply
    // itself leaves everything as it is when it sees the flag, so the
    // dialog is free at once.
    if (_applyCancel)
        _applyCancel->store(true);
    _applyCancel.reset();
    _busy = false;
    _setMessage(std::nullopt);
}

void ProjectsDialogState::_close(const QString& path)
{
    if (!_shown)
        return;
    _shown = false;
    if (_registry)
        disconnect(_registry, &ProjectServerRegistry::changed, this, nullptr);
    disconnect(&DeviceProjectSync::instance(), &DeviceProjectSync::failureChanged, this, nullptr);
    if (!path.isEmpty())
        _result = path;
    emit changed();
    emit closed(path);
}

QCoro::Task<> ProjectsDialogState::init()
{
    const QPointer<ProjectsDialogState> self(this);
    const QPointer<ProjectServerRegistry> registry = _registry;
    if (registry)
        co_await registry->ensureLoaded();
    if (!self)
        co_return;
    std::optional<DeviceProjectSelection> stored = co_await DeviceProjectStore::load();
    if (!self)
        co_return;
    co_await reloadLocal();
    if (!self || !_shown)
        co_return;
    // The server may have published a newer file since the selection was
    // stored: the marking follows the list.
    if (stored && !stored->isLocal && stored->serverHost && stored->serverProjectName && registry) {
        const std::optional<ServerProjectInfo> listed =
            registry->projectOnHost(*stored->serverHost, *stored->serverProjectName);
        // If the stored hash is "aaa" and the server now lists "bbb", the marking carries "bbb".
        // Only the marking changes here; the store is written when a choice is applied. An empty
        // listed hash keeps the stored one.
        if (listed && !listed->md5.isEmpty())
            stored = DeviceProjectSelection::server(*stored->serverHost, *stored->serverProjectName, listed->md5);
    }
    if (stored) {
        _selection = stored;
        emit changed();
    }
}

QCoro::Task<> ProjectsDialogState::reloadLocal()
{
    const QPointer<ProjectsDialogState> self(this);
    _loadingLocal = true;
    emit changed();
    QList<LocalProjectFile> files = co_await LocalProjects::list();
    // The dialog may have been closed or destroyed while the folder was read; the list is then
    // dropped without a signal.
    if (!self || !_shown)
        co_return;
    _localFiles = std::move(files);
    _loadingLocal = false;
    emit changed();
}

void ProjectsDialogState::selectLocal(const QString& path)
{
    if (_busy || !_shown || path.isEmpty())
        return;
    _selection = DeviceProjectSelection::local(path);
    _setMessage(std::nullopt);
}

void ProjectsDialogState::selectServer(const QString& host, const QString& project, const QString& md5)
{
    if (_busy || !_shown || host.isEmpty() || project.isEmpty())
        return;
    // An empty hash is kept as "none", so that applySelection() does not take an empty text for a
    // hash to expect.
    _selection = DeviceProjectSelection::server(host, project, md5.isEmpty() ? std::nullopt : std::optional(md5));
    _setMessage(std::nullopt);
}

void ProjectsDialogState::_setMessage(std::optional<QString> message)
{
    _message = std::move(message);
    // Emitted even when the message is the same: the select methods rely on it to announce the new
    // marking as well.
    emit changed();
}

void ProjectsDialogState::apply()
{
    DetachedTask::run(applySelection(), kLog, "applying the device selection");
}

QCoro::Task<> ProjectsDialogState::applySelection()
{
    if (!_selection || _busy || !_shown)
        co_return;
    const QPointer<ProjectsDialogState> self(this);
    const QPointer<ProjectServerRegistry> registry = _registry;
    const DeviceProjectSelection selection = *_selection;
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    _applyCancel = cancelled;
    _busy = true;
    _setMessage(std::nullopt);

    // Awaiting is not allowed in a handler: the failure is kept and shown
    // after it.
    std::optional<QString> failure;
    try {
        if (selection.isLocal) {
            const QString path = selection.localPath.value_or(QString());
            if (path.isEmpty() || !QFileInfo(path).isFile())
                throw ProjectSftpException(I18n::tr(QStringLiteral("player.projects.local_missing")));
            co_await DeviceProjectStore::save(selection);
            if (self && !cancelled->load())
                _close(path);
            co_return;
        }
        if (selection.serverHost && selection.serverProjectName) {
            const QString host = *selection.serverHost;
            const QString name = *selection.serverProjectName;
            const std::optional<SavedProjectServer> config =
                registry ? registry->configFor(host) : std::optional<SavedProjectServer>();
            if (!config)
                throw ProjectSftpException(I18n::tr(QStringLiteral("player.projects.server_not_found")));
            _setMessage(I18n::tr(QStringLiteral("player.projects.downloading"), {{"name", name}, {"host", host}}));
            const std::optional<ServerProjectInfo> listed =
                registry ? registry->projectOnHost(host, name) : std::optional<ServerProjectInfo>();
            const std::optional<QString> expected =
                listed && !listed->md5.isEmpty() ? std::optional<QString>(listed->md5) : selection.expectedMd5;
            const QString downloaded =
                co_await ProjectSftpDownload::downloadProject(config->host, config->login, config->password, name, expected,
                                                              cancelled);
            std::optional<QString> md5 = co_await ProjectFileMd5::hexOfPath(downloaded);
            // Cancelled once the file was here: the choice is not stored.
            if (cancelled->load())
                co_return;
            if (!md5) {
                const std::optional<ServerProjectInfo> now =
                    registry ? registry->projectOnHost(host, name) : std::optional<ServerProjectInfo>();
                md5 = now && !now->md5.isEmpty() ? std::optional<QString>(now->md5) : expected;
            }
            // The file is here and proven: the choice is stored even when the
            // dialog went away meanwhile.
            co_await DeviceProjectStore::save(DeviceProjectSelection::server(host, name, md5));
            if (self)
                _close(downloaded);
            co_return;
        }
    } catch (const ProjectSftpException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    // A cancelled apply has already given the dialog back.
    if (!self || cancelled->load())
        co_return;
    _applyCancel.reset();
    if (failure) {
        _setMessage(failure);
        emit notice(*failure);
    }
    if (_shown) {
        _busy = false;
        emit changed();
    }
}

void ProjectsDialogState::deleteLocal(const QString& path)
{
    // Only a path in the current list can be deleted. The entry is handed over by value, because
    // reloadLocal() replaces the list while the deletion may still be running.
    for (const LocalProjectFile& file : _localFiles) {
        if (file.path == path) {
            DetachedTask::run(deleteLocalFile(file), kLog, "deleting a project file");
            return;
        }
    }
}

QCoro::Task<> ProjectsDialogState::deleteLocalFile(LocalProjectFile file)
{
    if (_busy || !_shown)
        co_return;
    const QPointer<ProjectsDialogState> self(this);
    // The choice is cleared before the file is removed, so an interruption between the two leaves
    // a file without a choice rather than a choice that names a missing file.
    if (_selection && _selection->isLocal && _selection->localPath
        && normalised(*_selection->localPath) == normalised(file.path)) {
        _selection.reset();
        emit changed();
        co_await DeviceProjectStore::clear();
        if (!self)
            co_return;
    }
    const bool deleted = co_await LocalProjects::remove(file.path);
    if (!self)
        co_return;
    if (!deleted) {
        emit notice(I18n::tr(QStringLiteral("player.projects.local_delete_failed")));
        co_return;
    }
    // Reached only after a successful removal, and also when the dialog was closed meanwhile; the
    // list is reloaded only while it is shown.
    RecentProject::clearIfSame(file.path);
    if (_shown)
        co_await reloadLocal();
}

void ProjectsDialogState::removeServer(const QString& host)
{
    if (!_busy && _shown)
        DetachedTask::run(removeServerTile(host), kLog, "removing a project server");
}

// The host is taken by value: a reference could dangle once the coroutine waits and the caller's
// text is gone.
QCoro::Task<> ProjectsDialogState::removeServerTile(QString host)
{
    // Only the marking goes: the stored device selection stays until another
    // is applied.
    if (_selection && !_selection->isLocal && _selection->serverHost == host) {
        _selection.reset();
        emit changed();
    }
    const QPointer<ProjectServerRegistry> registry = _registry;
    if (registry)
        co_await registry->removeServer(host);
}

void ProjectsDialogState::connectDialogClosed()
{
    // No server data is kept here, so the signal alone makes the views fetch the tiles afresh from
    // the registry.
    if (_shown)
        emit changed();
}

std::optional<QString> ProjectsDialogState::_currentKey() const
{
    if (!_selection)
        return std::nullopt;
    return _selection->selectionKey();
}

QString ProjectsDialogState::selectedText() const
{
    const std::optional<QString> name = _selection ? _selection->displayName() : std::nullopt;
    if (!name)
        return QString();
    return I18n::tr(QStringLiteral("player.projects.device_selected"), {{"name", *name}});
}

QList<ServerTile> ProjectsDialogState::tiles() const
{
    QList<ServerTile> tiles;
    const ProjectServerRegistry* registry = _registry.data();
    if (!registry)
        return tiles;
    for (const SavedProjectServer& server : registry->servers()) {
        ServerTile tile;
        tile.host = server.host;
        if (const std::optional<ProjectServerSession> session = registry->sessionFor(server.host);
            session && session->client) {
            tile.status = session->client->status();
            tile.detail = session->client->detail();
            tile.projects = session->client->projects();
        }
        if (const std::optional<DeviceProjectSync::Failure> failure = DeviceProjectSync::instance().lastFailure(server.host))
            tile.syncFailure = I18n::tr(QStringLiteral("player.server_sync_failed"),
                                        {{"time", QLocale().toString(failure->when.time(), QLocale::ShortFormat)},
                                         {"error", failure->text}});
        tile.selectionKey = _currentKey();
        tile.enabled = !_busy;
        tiles.append(std::move(tile));
    }
    return tiles;
}

QVariantList ProjectsDialogState::localFilesForView() const
{
    // With nothing marked the key is empty and matches no row, since each compared text starts
    // with "local:". The key "local:/data/a.ekro" marks the row with the path "/data/a.ekro".
    const QString key = _currentKey().value_or(QString());
    QVariantList rows;
    for (const LocalProjectFile& file : _localFiles) {
        rows.append(QVariantMap{{"path", file.path},
                                {"name", file.name},
                                {"selected", key == QStringLiteral("local:") + file.path}});
    }
    return rows;
}

QVariantList ProjectsDialogState::serverTilesForView() const
{
    QVariantList blocks;
    for (const ServerTile& tile : tiles()) {
        QVariantList projects;
        for (const ServerProjectInfo& info : tile.projects) {
            projects.append(QVariantMap{{"project", info.project},
                                        {"md5", info.md5},
                                        {"selected", tile.selectionKey == serverKey(tile.host, info.project)}});
        }
        blocks.append(QVariantMap{{"host", tile.host},
                                  {"statusText", ServerStatusLabel::text(tile.status, tile.detail)},
                                  {"connected", tile.status == ServerConnectionStatus::connected},
                                  {"enabled", tile.enabled},
                                  {"syncFailure", tile.syncFailure.value_or(QString())},
                                  {"projects", projects}});
    }
    return blocks;
}
