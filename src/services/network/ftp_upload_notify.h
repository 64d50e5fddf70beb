#pragma once
// Watches the upload folder and reports a project file once it has stopped
// changing: each change restarts a 700 ms wait for that file, then its
// length is read every 150 ms until two readings agree (at most 20 times).
// Only files directly in the folder count, only project files, only regular
// files that lie inside the folder once links are followed (a link that
// leads out is never reported), and only when they appear or change: a file
// renamed into a project name is no report of its own (the notice line
// covers that road), except the hidden part file of an FTP upload taking
// its name, which is how every upload now arrives.
//
// A file is reported only when it differs from what it was at its last
// report: files found at start, files the player wrote itself and files
// moved into place count as reported as they are. So one upload gives one
// report however many roads tell of it (the FTP server at the end of the
// transfer, the folder, the file itself), and a change elsewhere in the
// folder never reopens an older upload.

#include <functional>
#include <memory>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

class QFileSystemWatcher;
class QTimer;

class FtpUploadNotify : public QObject {
    Q_OBJECT

public:
    using ReadyHandler = std::function<void(const QString& path)>;

    explicit FtpUploadNotify(QObject* parent = nullptr);
    ~FtpUploadNotify() override;

    // The one watcher of the player's upload folder.
    static FtpUploadNotify& instance();

    void start(const QString& folder);
    void stop();
    bool isWatching() const { return _watcher != nullptr; }

    void setOnReady(ReadyHandler handler) { _onReady = std::move(handler); }
    // Waits, for the tests: the settle time after a change and the pause
    // between length readings.
    void setTiming(std::chrono::milliseconds settle, std::chrono::milliseconds pause);

    // A change seen for `path` ("created" or "modified"). The FTP server
    // calls it too when an upload into the folder has finished: its report
    // then waits like any other, so a burst of uploads gives one.
    void changed(const QString& path);
    // `path` was just written by the player itself (a project downloaded
    // from a project server), not uploaded: when it settles as it is now,
    // it is not reported. A later change is an upload again.
    void writtenByPlayer(const QString& path);

private:
    struct Seen {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Seen&) const = default;
    };
    static Seen _stateOf(const QString& path);

    void _onDirectoryChanged();
    void _schedule(const QString& path);
    QCoro::Task<> _whenStable(QString path);
    QHash<QString, Seen> _listing() const;

    QString _folder;
    QFileSystemWatcher* _watcher = nullptr;
    QHash<QString, QTimer*> _timers;
    // The folder's files at the last look, to tell a move from an upload.
    QHash<QString, Seen> _seen;
    // Each project file as it was when last reported (or found at start,
    // written by the player, moved into place); one per name in the folder.
    QHash<QString, Seen> _reported;
    ReadyHandler _onReady;
    std::chrono::milliseconds _settle{700};
    std::chrono::milliseconds _pause{150};
};
