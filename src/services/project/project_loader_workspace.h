#pragma once
// The working folder of a bundle: emptied before every extraction and
// removed after a failed load. A folder of a hundred megabytes takes longer
// to delete than to extract, so an old folder is renamed aside at once and
// deleted on a background thread while the load goes on.

#include <QString>
#include <QCoroTask>

namespace ProjectWorkspace {

// Leaves an empty folder at `workspace`: an old folder is renamed aside and
// deleted in the background, a link is removed (never the folder it points
// to), a file in the way is removed. Leftovers of deletions that an earlier
// process did not finish are deleted in the background too. Throws
// ProjectFileSystemError when the folder cannot be cleared or created.
void prepare(const QString& workspace);

// Removes `workspace` (a folder, a link or a file) the same way, after a
// failed load; logs instead of throwing.
void discard(const QString& workspace);

// Whether a background deletion is still running or queued.
bool removalsPending();

// Completes once every deletion started so far has finished.
QCoro::Task<> removalsDone();

} // namespace ProjectWorkspace
