#pragma once
// Keeps the panel on the project it is meant to run. Every list a project
// server sends is compared with the device selection: when the server's MD5
// of the selected project differs from what the device has, the file is
// downloaded (and proven), the selection is stored anew, and the shell is
// asked to open the file. A panel thus follows what is published on its
// server without anyone touching it.

#include <chrono>
#include <memory>
#include <unordered_map>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "services/servers/device_project_selection.h"
#include "services/servers/project_server_protocol.h"

class QTimer;

class DeviceProjectSync : public QObject {
    Q_OBJECT

public:
    // Only the last list of a burst from one host is acted on.
    static constexpr std::chrono::milliseconds debounce{350};

    static DeviceProjectSync& instance();

    // Called for every list a server sends.
    void scheduleOnProjectsList(const QString& host, const QList<ServerProjectInfo>& projects);

    // Whether a download from `host` is running.
    bool isSyncing(const QString& host) const { return _syncing.contains(host); }

signals:
    // A list from `host` has been decided on (whatever came of it).
    void listHandled(const QString& host);

private:
    DeviceProjectSync() = default;

    QCoro::Task<> _onProjectsList(QString host, QList<ServerProjectInfo> projects);
    static QCoro::Task<QString> _resolveLocalPath(DeviceProjectSelection selection, QString name);
    static QCoro::Task<> _saveExpectedMd5(DeviceProjectSelection selection, QString host, ServerProjectInfo entry);

    QSet<QString> _syncing;
    std::unordered_map<QString, QTimer*> _pending;
};
