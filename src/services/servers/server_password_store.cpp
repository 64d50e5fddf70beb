/*
 * Each operation runs one keychain job, keyed by service name and host, and awaits it through
 * finish(). The keychain and the run-only table work as a pair: write() puts a refused password in
 * the table, and read() asks the keychain first and turns to the table on an error.
 */
#include "services/servers/server_password_store.h"

#include <memory>

#include <QHash>
#include <qt6keychain/keychain.h>

#include "common/awaiters.h"
#include "common/log.h"

namespace {

// Passwords the protected storage did not take, for this run.
QHash<QString, QString>& runOnly()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

// Runs a keychain job to its end; the job is ours, not deleted by itself.
// The end is listened for before the start, which may already report it.
QCoro::Task<> finish(QKeychain::Job& job)
{
    // The callers own the job through a unique_ptr and read its error() after the wait; a job that
    // deleted itself would be freed twice.
    job.setAutoDelete(false);
    auto done = std::make_shared<Awaiters::OneShot<bool>>(Awaiters::Resume::FromEventLoop);
    QObject::connect(&job, &QKeychain::Job::finished, &job, [done] { done->finish(true); });
    job.start();
    co_await *done;
}

} // namespace

QCoro::Task<std::optional<QString>> ServerPasswordStore::read(QString host)
{
    const auto job = std::make_unique<QKeychain::ReadPasswordJob>(QString::fromLatin1(service));
    job->setKey(host);
    co_await finish(*job);
    if (job->error() == QKeychain::NoError)
        co_return job->textData();
    // A host without an entry is an ordinary answer and is not logged; after either kind of error
    // the run-only table is tried.
    if (job->error() != QKeychain::EntryNotFound)
        qCDebug(lcTcpClient).noquote() << "[TCP client] protected storage: cannot read the password of " + host + ": "
                                              + job->errorString();
    if (const auto kept = runOnly().constFind(host); kept != runOnly().constEnd())
        co_return *kept;
    co_return std::nullopt;
}

QCoro::Task<bool> ServerPasswordStore::write(QString host, QString password)
{
    const auto job = std::make_unique<QKeychain::WritePasswordJob>(QString::fromLatin1(service));
    job->setKey(host);
    job->setTextData(password);
    co_await finish(*job);
    if (job->error() == QKeychain::NoError) {
        // Left in place, an older run-only password could come back from read() when the keychain
        // fails.
        runOnly().remove(host);
        co_return true;
    }
    runOnly().insert(host, password);
    qCDebug(lcTcpClient).noquote() << "[TCP client] no protected storage for the password of " + host + " ("
                                          + job->errorString()
                                          + "); it is kept until the player ends and must be entered again after a "
                                            "restart";
    co_return false;
}

QCoro::Task<> ServerPasswordStore::remove(QString host)
{
    // Cleared before the wait, so a read() made while the job is pending does not find it here.
    runOnly().remove(host);
    const auto job = std::make_unique<QKeychain::DeletePasswordJob>(QString::fromLatin1(service));
    job->setKey(host);
    co_await finish(*job);
}
