#pragma once
// Building project bundles for tests: with the real `zip` tool from a staged
// folder, or entry by entry with libzip (for names `zip` will not write).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace BundleUtil {

struct Entry {
    QString name;     // as stored in the archive, separators included
    QByteArray data;
    bool stored = false; // true: no compression
};

// Writes `entries` into a new archive at `path` with libzip. Fails the
// current test (returns false) when libzip reports an error.
bool writeWithLibzip(const QString& path, const QList<Entry>& entries);

// Packs every file below `stageDir` into `path` with `zip -q -r -X -D`
// (no folder entries) plus `extraZipOptions`, run inside `stageDir`.
bool writeWithZipTool(const QString& path, const QString& stageDir, const QStringList& extraZipOptions = {});

// A minimal valid project document as JSON text.
QByteArray minimalProjectJson();

} // namespace BundleUtil
