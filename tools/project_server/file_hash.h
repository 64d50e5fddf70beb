#pragma once
// One file's MD5, read in pieces on a worker thread, and the stamp that tells
// one version of a file from the next without reading it.

#include <atomic>

#include <QByteArray>
#include <QFileInfo>
#include <QString>

namespace FileHash {

// Size, modification time and status-change time. The last is there because
// a file renamed over another (the way a finished copy should arrive) may
// keep the old one's size and modification time — `cp -p` does — and would
// otherwise pass for the old file.
struct Stamp {
    qint64 size = -1;
    qint64 modifiedMs = 0;
    qint64 statusChangedMs = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};
Stamp stampOf(const QFileInfo& info);

struct Result {
    QByteArray md5Hex; // empty when the file could not be read or changed
    QString error;     // why there is no MD5, for the log
    bool changed = false;
};

// The MD5 of the file at `path`, as long as the file still has the stamp
// `expected` when it has been read to its end: a file that changed meanwhile
// gives `changed`. Reads a piece at a time, so a file of any size takes a
// bounded amount of memory, and gives up soon after `cancel` is set.
Result md5Of(const QString& path, const Stamp& expected, const std::atomic_bool& cancel);

} // namespace FileHash
