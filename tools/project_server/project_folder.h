#pragma once
// The served folder as a project list: which project files lie directly in
// it and their MD5s. A file is hashed only after it has held still (same
// stamp) for the settle time, so a file still being copied is never listed
// with the MD5 of part of it; until a changed file has settled, the list
// keeps its last MD5 rather than dropping it, so a player never sees a
// project vanish and come back while it is being replaced. Removal shows at
// once. MD5s are taken one file at a time on a worker thread.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include "file_hash.h"
#include "list_protocol.h"

class ProjectFolder : public QObject {
    Q_OBJECT
public:
    ProjectFolder(const QString& path, int settleMs, QObject* parent = nullptr);
    ~ProjectFolder() override;

    // Looks at the folder and keeps watching it.
    void start();

    // The first list is ready once the files found at the start have held
    // still for the settle time and been hashed; before that, projects()
    // would miss files that are there.
    bool ready() const { return _ready; }
    const ListProtocol::Projects& projects() const { return _projects; }

signals:
    // When the first list is ready, then whenever the list (names and MD5s)
    // changes.
    void changed();

private:
    struct Entry {
        FileHash::Stamp stamp;        // as last seen
        QElapsedTimer heldStill;      // since the stamp last changed
        FileHash::Stamp hashedStamp;  // the version md5Hex belongs to
        QByteArray md5Hex;            // listed while present, even while a newer version settles
        FileHash::Stamp unreadableStamp;
        bool queued = false;          // waiting for, or in, the worker
        // Seen with more than one stamp: a file still being written, which
        // the first list does not wait for.
        bool changedSinceFirstSeen = false;
    };
    struct Job {
        QString name;
        FileHash::Stamp stamp;
    };

    void scanSoon();
    void scan();
    void watch(const std::map<QString, FileHash::Stamp>& found);
    bool settling(const Entry& entry) const;
    void hashNext();
    void hashFinished();
    void publish();

    QString _path;
    int _settleMs;
    QFileSystemWatcher _watcher;
    QTimer _scanSoon;     // gathers a burst of watcher reports into one scan
    QTimer _settlePoll;   // runs while some file has not settled
    QTimer _fallbackScan; // for changes a watcher misses (network folders, watch limits)
    bool _folderMissing = false;

    std::map<QString, Entry> _entries; // sorted by name, as the list is
    std::deque<Job> _queue;
    std::optional<Job> _hashing;
    QFutureWatcher<FileHash::Result> _worker;
    // Shared with the worker, which may outlive a stop request by one piece.
    std::shared_ptr<std::atomic_bool> _cancel = std::make_shared<std::atomic_bool>(false);

    bool _ready = false;
    ListProtocol::Projects _projects;
};
