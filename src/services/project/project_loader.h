#pragma once
// Turns a project file on disk into the project document: unpacks a bundle
// into its working folder, reads "project.json" and settles the document
// (absolute resource paths, states numbered from "0", equal slider ranges,
// local-feedback elements released) before anything draws it.

#include <functional>
#include <stdexcept>
#include <string>

#include <QString>
#include <QCoroTask>

#include "common/doc_values.h"

class QThreadPool;

// A load failure. what() is the text shown to the user.
class ProjectLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A load of a bundle that a newer load of the same bundle took over: the
// newer one tells how it went, this one has nothing to tell.
class ProjectLoadSuperseded : public ProjectLoadError {
public:
    ProjectLoadSuperseded() : ProjectLoadError("The load was replaced by a newer load of the same bundle") {}
};

// A failure of the file system; path() names the file or folder concerned.
class ProjectFileSystemError : public ProjectLoadError {
public:
    ProjectFileSystemError(const std::string& message, const QString& path);
    const QString& path() const { return _path; }
    const std::string& message() const { return _message; }

private:
    std::string _message;
    QString _path;
};

// Bounds of a bundle's extraction, checked against the sizes the entries
// declare before anything is written; an entry that turns out larger than it
// declared fails the load as soon as it grows past that.
struct ProjectExtractionLimits {
    // A bundle unpacks to at most this, all entries together.
    static constexpr qint64 kDefaultMaxUnpackedBytes = 1LL << 30;
    // The extraction leaves at least this free on the working folder's disk.
    static constexpr qint64 kDefaultFreeSpaceMarginBytes = 128LL << 20;

    qint64 maxUnpackedBytes = kDefaultMaxUnpackedBytes;
    qint64 freeSpaceMarginBytes = kDefaultFreeSpaceMarginBytes;
    // Free bytes on the disk that holds `folder`, or -1 when unknown (the
    // free-space check is then skipped); the disk's own figure when unset.
    std::function<qint64(const QString& folder)> freeBytesAt;
};

class ProjectLoader {
public:
    using ProgressFn = std::function<void(double)>;

    static bool isZipBundle(const QString& path);
    static bool isPlayerProjectFile(const QString& path);

    // Loads the project at `path`. Reports progress between 0 and 1, never
    // decreasing. Throws ProjectLoadError (or a subclass) on failure; the
    // working folder of a bundle that failed to load is removed.
    //
    // The disk work (unpacking, reading, the resource-path pass) and the
    // passes over the document run on a worker of pool(), so the caller's
    // event loop goes on however slow the storage is; progress and log lines
    // reach the caller's thread. `limits.freeBytesAt` is called on the worker.
    // A load dropped by its caller runs on to its end, its result unused.
    static QCoro::Task<Json> loadForEmulator(QString path, ProgressFn onProgress = {},
                                             ProjectExtractionLimits limits = {});

    // Where a bundle beside which nothing can be written unpacks: its
    // working folder "<stem>_workspace" goes into this folder (the player's
    // cache folder) instead.
    static QString cacheFolder();

    // The workers loads run on (never Qt's global pool, which decodes
    // pictures and reads fonts). A load stuck on storage that does not answer
    // holds one; the next loads take the others.
    static QThreadPool& pool();
    static constexpr int kMaxParallelLoads = 4;

    // The passes over a decoded project document, in the order the loader
    // runs them; public so that other parts and tools can reuse them.
    static void _normalizeResourcePaths(Json& node, const QString& projectFolder);
    static std::string _normalizeOne(const std::string& s, const QString& projectFolder);
    static void _migrateLegacyElementStates(Json& node);

    // Decodes project JSON text: UTF-8, an object at the top level, nesting
    // bounded. Throws ProjectLoadError with a clear message otherwise.
    static Json parseProjectJson(const QByteArray& text);

    // Limits that keep hostile files from exhausting the machine.
    static constexpr int kMaxJsonDepth = 25000;
    static constexpr qint64 kMaxProjectJsonBytes = 256LL * 1024 * 1024;
    static constexpr qint64 kMaxStringBytes = 16LL * 1024 * 1024;
};
