#include "project_folder.h"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Watcher reports come in bursts (one per write while a file is copied in
// place); a scan shortly after the first covers the whole burst.
constexpr int kScanSoonMs = 100;
// The watcher's reports are a hint, not the truth: network folders send
// none, and a full inotify watch table refuses new files.
constexpr int kFallbackScanMs = 5000;

} // namespace

ProjectFolder::ProjectFolder(const QString& path, int settleMs, QObject* parent)
    : QObject(parent), _path(path), _settleMs(settleMs)
{
    _scanSoon.setSingleShot(true);
    _scanSoon.setInterval(kScanSoonMs);
    connect(&_scanSoon, &QTimer::timeout, this, &ProjectFolder::scan);
    _settlePoll.setInterval(std::clamp(settleMs / 4, 50, 500));
    connect(&_settlePoll, &QTimer::timeout, this, &ProjectFolder::scan);
    _fallbackScan.setInterval(kFallbackScanMs);
    connect(&_fallbackScan, &QTimer::timeout, this, &ProjectFolder::scan);
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, &ProjectFolder::scanSoon);
    connect(&_watcher, &QFileSystemWatcher::fileChanged, this, &ProjectFolder::scanSoon);
    connect(&_worker, &QFutureWatcherBase::finished, this, &ProjectFolder::hashFinished);
}

ProjectFolder::~ProjectFolder()
{
    // A big file's MD5 would otherwise hold up the exit until it is done.
    _cancel->store(true);
    _worker.waitForFinished();
}

void ProjectFolder::start()
{
    _fallbackScan.start();
    scan();
}

void ProjectFolder::scanSoon()
{
    if (!_scanSoon.isActive())
        _scanSoon.start();
}

bool ProjectFolder::settling(const Entry& entry) const
{
    return entry.stamp != entry.hashedStamp && entry.stamp != entry.unreadableStamp;
}

void ProjectFolder::scan()
{
    const QDir dir(_path);
    const bool missing = !dir.exists();
    if (missing != _folderMissing) {
        _folderMissing = missing;
        if (missing)
            qWarning("the folder %s is gone; the list is empty until it is back", qPrintable(_path));
        else
            qInfo("the folder %s is back", qPrintable(_path));
    }
    std::map<QString, FileHash::Stamp> found;
    if (!missing) {
        // Files only, so subfolders stay out, whatever their names; links
        // to files count, as they do for the SFTP server beside this one.
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
            if (ListProtocol::isProjectFileName(info.fileName()))
                found.emplace(info.fileName(), FileHash::stampOf(info));
        }
    }

    for (auto it = _entries.begin(); it != _entries.end();) {
        if (found.contains(it->first)) {
            ++it;
            continue;
        }
        qInfo("%s removed", qPrintable(it->first));
        it = _entries.erase(it);
    }
    for (const auto& [name, stamp] : found) {
        auto [it, added] = _entries.try_emplace(name);
        Entry& entry = it->second;
        if (added || entry.stamp != stamp) {
            if (added || !settling(entry))
                qInfo("%s %s; waiting until it holds still for %d ms", qPrintable(name),
                      added ? "appeared" : "changed", _settleMs);
            entry.changedSinceFirstSeen = !added;
            entry.stamp = stamp;
            entry.heldStill.start();
            // A job already queued or running is for the old stamp; its
            // result will not be taken.
            entry.queued = false;
        } else if (settling(entry) && !entry.queued && entry.heldStill.elapsed() >= _settleMs) {
            entry.queued = true;
            _queue.push_back({name, stamp});
        }
    }

    watch(found);
    hashNext();
    publish();
    const bool anySettling = std::any_of(_entries.begin(), _entries.end(),
                                         [this](const auto& item) { return settling(item.second); });
    if (!anySettling)
        _settlePoll.stop();
    else if (!_settlePoll.isActive())
        _settlePoll.start();
}

void ProjectFolder::watch(const std::map<QString, FileHash::Stamp>& found)
{
    if (!_folderMissing && !_watcher.directories().contains(_path) && !_watcher.addPath(_path))
        qWarning("cannot watch %s; changes show within %d s", qPrintable(_path), kFallbackScanMs / 1000);
    // The folder's own reports miss writes into a file that is already
    // there; a watch on each project file catches those.
    const QDir dir(_path);
    const QStringList watchedList = _watcher.files();
    const QSet<QString> watched(watchedList.begin(), watchedList.end());
    QStringList stale;
    for (const QString& path : watched) {
        if (!found.contains(QFileInfo(path).fileName()))
            stale << path;
    }
    if (!stale.isEmpty())
        _watcher.removePaths(stale);
    QStringList fresh;
    for (const auto& item : found) {
        const QString path = dir.filePath(item.first);
        if (!watched.contains(path))
            fresh << path;
    }
    // Files that cannot be watched are still seen by the fallback scan.
    if (!fresh.isEmpty())
        _watcher.addPaths(fresh);
}

void ProjectFolder::hashNext()
{
    if (_hashing)
        return;
    while (!_queue.empty()) {
        Job job = std::move(_queue.front());
        _queue.pop_front();
        const auto it = _entries.find(job.name);
        if (it == _entries.end() || !it->second.queued || it->second.stamp != job.stamp)
            continue;
        _worker.setFuture(QtConcurrent::run(
            [path = QDir(_path).filePath(job.name), stamp = job.stamp, cancel = _cancel] {
                return FileHash::md5Of(path, stamp, *cancel);
            }));
        _hashing = std::move(job);
        return;
    }
}

void ProjectFolder::hashFinished()
{
    if (!_hashing)
        return;
    const Job job = *std::exchange(_hashing, std::nullopt);
    const FileHash::Result result = _worker.result();
    const auto it = _entries.find(job.name);
    if (it != _entries.end() && it->second.stamp == job.stamp && it->second.queued) {
        Entry& entry = it->second;
        entry.queued = false;
        if (result.changed) {
            // Moved while it was read, within the stamp's resolution: it has
            // to hold still again.
            entry.heldStill.start();
        } else if (result.md5Hex.isEmpty()) {
            qWarning("%s cannot be read (%s); left out of the list until it changes", qPrintable(job.name),
                     qPrintable(result.error));
            entry.unreadableStamp = job.stamp;
            entry.hashedStamp = {};
            entry.md5Hex.clear();
        } else {
            qInfo("%s: md5 %s, %lld bytes", qPrintable(job.name), result.md5Hex.constData(), job.stamp.size);
            entry.hashedStamp = job.stamp;
            entry.md5Hex = result.md5Hex;
        }
    }
    scan();
}

void ProjectFolder::publish()
{
    ListProtocol::Projects projects;
    for (const auto& [name, entry] : _entries) {
        if (!entry.md5Hex.isEmpty())
            projects.push_back({name, entry.md5Hex});
    }
    if (!_ready) {
        const bool awaited = std::any_of(_entries.begin(), _entries.end(), [this](const auto& item) {
            return settling(item.second) && !item.second.changedSinceFirstSeen;
        });
        if (awaited || _hashing || !_queue.empty())
            return;
        _ready = true;
    } else if (projects == _projects) {
        return;
    }
    _projects = std::move(projects);
    emit changed();
}
