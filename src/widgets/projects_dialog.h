#pragma once
// The projects dialog's model: where a person at the panel chooses what the
// panel runs (its device selection), either a project file on this device
// or a project from the list of a saved project server. It also deletes
// project files from the device, removes servers, and leads to the server
// connect dialog. Choosing only marks a project; applying stores the choice
// (a server project after downloading it) and closes the dialog with the
// local path of the file, which the start screen then opens.
//
// The view (ProjectsDialog.qml) makes one per showing, calls open() and
// binds to it; it closes itself on closed(). While the dialog is shown the
// server tiles follow the registry live.

#include <optional>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "services/network/local_projects.h"
#include "services/servers/device_project_selection.h"
#include "services/servers/project_server_protocol.h"
#include "services/servers/project_server_tcp_client.h"
#include "services/servers/project_sftp_download.h"
#include "widgets/row_list_model.h"

class ProjectServerRegistry;

// The block of one saved server.
struct ServerTile {
    QString host;
    // `disconnected`, with no detail and no list, when the server has no
    // session.
    ServerConnectionStatus status = ServerConnectionStatus::disconnected;
    std::optional<QString> detail;
    QList<ServerProjectInfo> projects;
    // Why the panel's last update from this server failed, until one works.
    std::optional<QString> syncFailure;
    // The dialog's current selection key, when there is a selection.
    std::optional<QString> selectionKey;
    // Not while an apply runs.
    bool enabled = true;
};

class ProjectsDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(bool loadingLocal READ loadingLocal NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
    // "Selected for this device: NAME", empty when the selection has no name.
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    // One map per local file: path, name, selected.
    Q_PROPERTY(QVariantList localFiles READ localFilesForView NOTIFY changed)
    // One map per saved server, in the registry's order: host, statusText,
    // connected, enabled, syncFailure (empty when the last update worked),
    // and projects (maps of project, md5, selected).
    Q_PROPERTY(QVariantList serverTiles READ serverTilesForView NOTIFY changed)
    // The same rows as list models for the view, changed row by row.
    Q_PROPERTY(QObject* localRows READ localRows CONSTANT)
    Q_PROPERTY(QObject* serverRows READ serverRows CONSTANT)

public:
    explicit ProjectsDialogState(QObject* parent = nullptr);
    ~ProjectsDialogState() override;

    // The registry the dialog shows (the player's by default); set before
    // open().
    void setRegistry(ProjectServerRegistry* registry);

    // Shows the dialog: follows the registry from now on and loads what it
    // shows (see init()). Once only.
    Q_INVOKABLE void open();
    // Cancel: closes without a result. While an apply runs it ends the
    // apply instead (its download stops) and the dialog stays, idle again.
    Q_INVOKABLE void cancel();

    Q_INVOKABLE void selectLocal(const QString& path);
    Q_INVOKABLE void selectServer(const QString& host, const QString& project, const QString& md5);
    Q_INVOKABLE void apply();
    Q_INVOKABLE void deleteLocal(const QString& path);
    Q_INVOKABLE void removeServer(const QString& host);
    // The server connect dialog closed (with or without a new server).
    Q_INVOKABLE void connectDialogClosed();

    // The steps themselves, for whoever wants to wait for them.
    // Loads the registry, the stored selection (a server selection takes the
    // MD5 its server lists now) and the local files.
    QCoro::Task<> init();
    QCoro::Task<> reloadLocal();
    QCoro::Task<> applySelection();
    QCoro::Task<> deleteLocalFile(LocalProjectFile file);
    QCoro::Task<> removeServerTile(QString host);

    bool isShown() const { return _shown; }
    bool loadingLocal() const { return _loadingLocal; }
    bool busy() const { return _busy; }
    bool canApply() const { return _selection.has_value() && !_busy; }
    const QList<LocalProjectFile>& localFiles() const { return _localFiles; }
    const std::optional<DeviceProjectSelection>& selection() const { return _selection; }
    const std::optional<QString>& message() const { return _message; }
    QString messageText() const { return _message.value_or(QString()); }
    QString selectedText() const;
    QList<ServerTile> tiles() const;
    // The closing result: the local path chosen, or empty when cancelled.
    const std::optional<QString>& result() const { return _result; }

    QVariantList localFilesForView() const;
    QVariantList serverTilesForView() const;
    RowListModel* localRows() const { return _localRows; }
    RowListModel* serverRows() const { return _serverRows; }

signals:
    // Anything shown changed: the view rebuilds from the properties.
    void changed();
    // A short notice at the bottom.
    void notice(const QString& text);
    // The dialog closes: with the chosen file's path, or empty when cancelled.
    void closed(const QString& path);

private:
    void _close(const QString& path);
    void _setMessage(std::optional<QString> message);
    std::optional<QString> _currentKey() const;

    void _refreshRows();

    QPointer<ProjectServerRegistry> _registry;
    RowListModel* _localRows;
    RowListModel* _serverRows;
    QList<LocalProjectFile> _localFiles;
    bool _loadingLocal = true;
    std::optional<DeviceProjectSelection> _selection;
    bool _busy = false;
    // Ends the running apply's download; a new one per apply.
    ProjectSftpDownload::CancelFlag _applyCancel;
    std::optional<QString> _message;
    bool _opened = false;
    bool _shown = false;
    std::optional<QString> _result;
};
