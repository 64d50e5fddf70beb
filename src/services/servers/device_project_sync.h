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
#include <QDateTime>
#include <QHash>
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

    // Why the last update from `host` failed (login refused, checksum
    // mismatch, timeout…) and when; kept until an update from it succeeds
    // or finds the panel up to date.
    struct Failure {
        QString text;
        QDateTime when;
    };
    std::optional<Failure> lastFailure(const QString& host) const;

    // What came of the last list from a host that named the device's
    // project: "up to date", "updated" or "failed: <why>", when, and the
    // server's MD5 of the project.
    struct Result {
        QDateTime at;
        QString project;
        QString outcome;
        QString md5;
    };
    std::optional<Result> lastResult(const QString& host) const;

signals:
    // A list from `host` has been decided on (whatever came of it).
    void listHandled(const QString& host);
    // lastFailure(host) has changed.
    void failureChanged(const QString& host);

private:
    DeviceProjectSync() = default;

    QCoro::Task<> _onProjectsList(QString host, QList<ServerProjectInfo> projects);
    static QCoro::Task<QString> _resolveLocalPath(DeviceProjectSelection selection, QString name);
    static QCoro::Task<> _saveExpectedMd5(DeviceProjectSelection selection, QString host, ServerProjectInfo entry);

    // What came of a list: the last result, and the failure kept or cleared.
    void _failed(const QString& host, const QString& project, const QString& error, const QString& md5);
    void _succeeded(const QString& host, const QString& project, const QString& outcome, const QString& md5);
    void _record(const QString& host, const QString& project, const QString& outcome, const QString& md5);

    QSet<QString> _syncing;
    // One per saved server that failed, at most.
    QHash<QString, Failure> _failures;
    // One per saved server that sent the device's project, at most.
    QHash<QString, Result> _results;
    std::unordered_map<QString, QTimer*> _pending;
};
