#include "services/project/project_loader_workspace.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QCoroTimer>

#include "common/log.h"
#include "services/project/project_loader.h"

using namespace std::chrono_literals;

namespace {

// Deletions queued or running. Written by the worker, read on the GUI thread.
std::atomic<int> pendingRemovals{0};

// One thread deletes, so a deletion never competes with the picture decoders
// of the shared pool. The pool belongs to the application, whose end waits
// for the deletion in progress; it is made on the application's thread
// (ensureReady), and the loads' workers only use it.
std::mutex removalPoolLock;

QThreadPool* removalPool()
{
    static QPointer<QThreadPool> pool;
    std::lock_guard<std::mutex> held(removalPoolLock);
    if (!pool) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return QThreadPool::globalInstance();
        pool = new QThreadPool(app);
        pool->setMaxThreadCount(1);
    }
    return pool;
}

void removeInBackground(const QString& folder)
{
    ++pendingRemovals;
    removalPool()->start([folder] {
        if (!QDir(folder).removeRecursively()) {
            // Written from the application's thread: a message handler (Qt
            // Test's, for one) need not be safe to call from the pool's.
            const auto warn = [folder] {
                qCWarning(lcShell).noquote() << "[kro-e] cannot delete the old working folder" << folder;
            };
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, warn, Qt::QueuedConnection);
            else
                warn();
        }
        --pendingRemovals;
    });
}

// "<folder>/.<name>.removing-": the hidden siblings old working folders are
// renamed to; the process id and a count follow.
QString asidePrefix(const QString& workspace)
{
    const QFileInfo info(workspace);
    return QStringLiteral(".") + info.fileName() + QStringLiteral(".removing-");
}

// Renames the folder `workspace` to a fresh hidden sibling and deletes that
// in the background. False when the rename fails (a file inside is held
// open on Windows, for one).
bool moveAsideAndRemove(const QString& workspace)
{
    static std::atomic<int> count{0};
    const QFileInfo info(workspace);
    const QString parent = info.absolutePath();
    const QString prefix = asidePrefix(workspace) + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside = parent + QLatin1Char('/') + prefix + QString::number(++count);
        if (QFileInfo::exists(aside))
            continue;
        if (!QDir().rename(workspace, aside))
            return false;
        removeInBackground(aside);
        return true;
    }
    return false;
}

// Folders renamed aside by a process that ended before it had deleted them.
void removeLeftovers(const QString& workspace)
{
    const QFileInfo info(workspace);
    const QString ours = asidePrefix(workspace) + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
    const QStringList found = QDir(info.absolutePath())
                                  .entryList({asidePrefix(workspace) + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : found) {
        if (!name.startsWith(ours))
            removeInBackground(info.absolutePath() + QLatin1Char('/') + name);
    }
}

} // namespace

std::shared_ptr<ProjectWorkspace::Claim> ProjectWorkspace::claimOf(const QString& name)
{
    static std::mutex lock;
    static std::unordered_map<QString, std::shared_ptr<Claim>> claims;
    std::lock_guard<std::mutex> held(lock);
    std::shared_ptr<Claim>& claim = claims[name];
    if (!claim)
        claim = std::make_shared<Claim>();
    return claim;
}

void ProjectWorkspace::ensureReady()
{
    removalPool();
}

void ProjectWorkspace::prepare(const QString& workspace)
{
    const QFileInfo info(workspace);
    if (info.isSymLink()) {
        // Remove the link only: never empty the folder it points to.
        if (!QFile::remove(workspace))
            throw ProjectFileSystemError("Cannot remove the old working folder", workspace);
    } else if (info.isDir()) {
        if (!moveAsideAndRemove(workspace) && !QDir(workspace).removeRecursively())
            throw ProjectFileSystemError("Cannot delete the old working folder", workspace);
    } else if (info.exists()) {
        if (!QFile::remove(workspace))
            throw ProjectFileSystemError("Cannot remove the file in the way of the working folder", workspace);
    }
    removeLeftovers(workspace);
    if (!QDir().mkpath(workspace))
        throw ProjectFileSystemError("Cannot create the working folder", workspace);
}

bool ProjectWorkspace::discard(const QString& workspace)
{
    const QFileInfo info(workspace);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(workspace);
    if (info.isDir())
        return moveAsideAndRemove(workspace) || QDir(workspace).removeRecursively();
    return true;
}

bool ProjectWorkspace::removalsPending()
{
    return pendingRemovals.load() > 0;
}

QCoro::Task<> ProjectWorkspace::removalsDone()
{
    while (removalsPending())
        co_await QCoro::sleepFor(5ms);
}

void ProjectWorkspace::waitForRemovals()
{
    while (removalsPending())
        QThread::msleep(5);
}
