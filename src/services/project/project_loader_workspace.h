#pragma once
// The working folder of a bundle: emptied before every extraction and
// removed after a failed load. A folder of a hundred megabytes takes longer
// to delete than to extract, so an old folder is renamed aside at once and
// deleted on a background thread while the load goes on.
//
// Loads run on workers, so two loads of one bundle may overlap: the newer
// one takes the folder over (Claim), and the older one stops before its next
// change inside the folder.

#include <atomic>
#include <memory>
#include <mutex>

#include <QString>
#include <QCoroTask>

namespace ProjectWorkspace {

// Which load of a bundle owns its working folder: the newest one. Changes
// by path inside the folder (creating, preparing, discarding it, opening a
// file in it) happen under the claim's lock, so an older load never writes
// into the folder a newer one has just emptied; a file it opened before the
// take-over lies in the old folder, which is renamed aside and deleted.
class Claim {
public:
    // A newer load of the bundle: its generation. Earlier ones have lost.
    quint64 take() { return ++_generation; }
    // Whether a newer load took the folder over from `generation`; any thread.
    bool lost(quint64 generation) const { return _generation.load() != generation; }
    // Runs `change` when `generation` still owns the folder; false when not.
    template <typename Change>
    bool whileHeld(quint64 generation, Change&& change)
    {
        std::lock_guard<std::mutex> held(_lock);
        if (lost(generation))
            return false;
        change();
        return true;
    }

private:
    std::mutex _lock;
    std::atomic<quint64> _generation{0};
};

// The claim of the working folders called `name` (the same object for the
// same name for the life of the process).
std::shared_ptr<Claim> claimOf(const QString& name);

// Sets up the background deletion; called on the application's thread
// before a worker may need it.
void ensureReady();

// Leaves an empty folder at `workspace`: an old folder is renamed aside and
// deleted in the background, a link is removed (never the folder it points
// to), a file in the way is removed. Leftovers of deletions that an earlier
// process did not finish are deleted in the background too. Throws
// ProjectFileSystemError when the folder cannot be cleared or created.
void prepare(const QString& workspace);

// Removes `workspace` (a folder, a link or a file) the same way, after a
// failed load; false when it could not be removed (never throws).
bool discard(const QString& workspace);

// Whether a background deletion is still running or queued.
bool removalsPending();

// Completes once every deletion started so far has finished.
QCoro::Task<> removalsDone();

// The same for a worker: blocks until then.
void waitForRemovals();

} // namespace ProjectWorkspace
