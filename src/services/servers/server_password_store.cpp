#include "services/servers/server_password_store.h"

#include <filesystem>
#include <memory>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>
#include <qt6keychain/keychain.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "common/awaiters.h"
#include "common/json.h"
#include "common/log.h"
#include "common/peer_log.h"
#include "common/time_limit.h"
#include "services/servers/secret_service_probe.h"

namespace {

// Passwords that neither the protected storage nor the file took, for this run.
QHash<QString, QString>& runOnly()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

// Set once the protected storage has let a question pass its time limit.
bool& keyringSilent()
{
    static bool silent = false;
    return silent;
}

// --- The protected storage ---

struct JobResult {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString text;
};

// Runs a keychain job to its end. The task owns the job: when the caller
// stops waiting (time limit), the job still ends here and is deleted.
// The end is listened for before the start, which may already report it.
QCoro::Task<JobResult> finish(std::shared_ptr<QKeychain::Job> job)
{
    job->setAutoDelete(false);
    auto done = std::make_shared<Awaiters::OneShot<bool>>(Awaiters::Resume::FromEventLoop);
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(), [done] { done->finish(true); });
    job->start();
    co_await *done;
    JobResult result{job->error(), job->errorString(), QString()};
    if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(job.get()))
        result.text = reading->textData();
    co_return result;
}

// The job's result, or none when the storage did not answer in time.
QCoro::Task<std::optional<JobResult>> runJob(std::shared_ptr<QKeychain::Job> job)
{
    try {
        QCoro::Task<JobResult> limited = TimeLimit::run(finish(std::move(job)), ServerPasswordStore::keyringTimeLimit);
        co_return co_await std::move(limited);
    } catch (const TimeLimitExceeded&) {
        keyringSilent() = true;
        co_return std::nullopt;
    }
}

// --- Where passwords are kept, said once ---

enum class Place { unknown, keyring, file, memory };

void sayWhere(Place place, const QString& why)
{
    static Place said = Place::unknown;
    if (place == said)
        return;
    said = place;
    switch (place) {
    case Place::keyring:
        qCInfo(lcTcpClient).noquote() << "[TCP client] server passwords are kept in the protected storage";
        break;
    case Place::file:
        qCInfo(lcTcpClient).noquote() << "[TCP client] no protected storage (" + why + "); server passwords are kept in "
                                             + PeerLog::printable(ServerPasswordStore::filePath())
                                             + ", which only this user can read";
        break;
    case Place::memory:
    case Place::unknown:
        break;
    }
}

// Whether the protected storage may be asked now; the reason when not.
QCoro::Task<SecretServiceProbe::Answer> keyringUsable()
{
    if (keyringSilent())
        co_return SecretServiceProbe::Answer{false, QStringLiteral("it did not answer in time"), true};
    QCoro::Task<SecretServiceProbe::Answer> asking = SecretServiceProbe::check(ServerPasswordStore::keyringTimeLimit);
    SecretServiceProbe::Answer answer = co_await std::move(asking);
    if (answer.silent)
        keyringSilent() = true;
    co_return answer;
}

// --- The file ---

// One thread does all file work, in the order it was asked for: a write
// never overtakes another, and a read sees every write asked before it.
QThreadPool& fileThread()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

using Passwords = QHash<QString, QString>;

// The passwords in the file; empty when there is none or it is not ours.
Passwords readFile(const QString& path)
{
    Passwords passwords;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > ServerPasswordStore::fileMaxBytes)
        return passwords;
    try {
        const Json object = JsonDecode::decode(file.read(ServerPasswordStore::fileMaxBytes));
        if (!object.is_object())
            return passwords;
        for (const auto& [host, password] : object.items()) {
            if (password.is_string())
                passwords.insert(QString::fromStdString(host), QString::fromStdString(password.get<std::string>()));
        }
    } catch (const JsonDecode::Error&) {
    }
    return passwords;
}

// Replaces the file by one holding `passwords` (none: the file goes). The
// new file is made with owner-only permissions from its first byte, then
// renamed over the old one, so a reader sees the old or the new, whole.
bool writeFile(const QString& path, const Passwords& passwords)
{
    if (passwords.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    Json object = Json::object();
    QStringList hosts = passwords.keys();
    hosts.sort();
    for (const QString& host : hosts)
        JsonMaps::setMember(object, host.toStdString(), passwords.value(host).toStdString());
    const QByteArray text = QByteArray::fromStdString(JsonText::dump(object, JsonText::Layout::Pretty)) + '\n';

    const QString fresh = path + QStringLiteral(".new");
    QFile::remove(fresh);
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    bool written = file.write(text) == text.size() && file.flush();
#ifndef Q_OS_WIN
    written = written && ::fsync(file.handle()) == 0;
#endif
    file.close();
    std::error_code failed;
    if (written)
        std::filesystem::rename(QFile::encodeName(fresh).toStdString(), QFile::encodeName(path).toStdString(), failed);
    if (!written || failed) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

// Sets (a value) or drops (none) the password of `host` in the file.
QCoro::Task<bool> changeFile(QString host, std::optional<QString> password)
{
    const QString path = ServerPasswordStore::filePath();
    // Kept in a variable: g++ 12 may destroy a temporary inside a co_await
    // expression twice.
    QFuture<bool> done = QtConcurrent::run(&fileThread(), [path, host, password] {
        Passwords passwords = readFile(path);
        if (password) {
            if (passwords.value(host) == *password && passwords.contains(host))
                return true;
            passwords.insert(host, *password);
        } else if (!passwords.remove(host)) {
            return true;
        }
        return writeFile(path, passwords);
    });
    co_return co_await done;
}

QCoro::Task<std::optional<QString>> fromFile(QString host)
{
    const QString path = ServerPasswordStore::filePath();
    QFuture<std::optional<QString>> answer = QtConcurrent::run(&fileThread(), [path, host]() -> std::optional<QString> {
        const Passwords passwords = readFile(path);
        if (const auto found = passwords.constFind(host); found != passwords.constEnd())
            return *found;
        return std::nullopt;
    });
    co_return co_await answer;
}

} // namespace

QString ServerPasswordStore::filePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QLatin1String(fileName));
}

QCoro::Task<std::optional<QString>> ServerPasswordStore::read(QString host)
{
    QCoro::Task<SecretServiceProbe::Answer> asking = keyringUsable();
    const SecretServiceProbe::Answer usable = co_await std::move(asking);
    if (!usable.usable)
        sayWhere(Place::file, usable.reason);
    // The file first: it holds a password only while the protected storage
    // has not taken a newer one (a write there removes it from the file), so
    // an entry there is never older than one in the keyring.
    QCoro::Task<std::optional<QString>> reading = fromFile(host);
    if (std::optional<QString> kept = co_await std::move(reading))
        co_return kept;
    if (usable.usable) {
        auto job = std::make_shared<QKeychain::ReadPasswordJob>(QString::fromLatin1(service));
        job->setKey(host);
        QCoro::Task<std::optional<JobResult>> running = runJob(job);
        const std::optional<JobResult> result = co_await std::move(running);
        if (result && result->error == QKeychain::NoError) {
            sayWhere(Place::keyring, QString());
            co_return result->text;
        }
        if (result && result->error != QKeychain::EntryNotFound)
            qCDebug(lcTcpClient).noquote() << "[TCP client] protected storage: cannot read the password of "
                                                  + PeerLog::printable(host) + ": " + result->errorString;
    }
    if (const auto kept = runOnly().constFind(host); kept != runOnly().constEnd())
        co_return *kept;
    co_return std::nullopt;
}

QCoro::Task<bool> ServerPasswordStore::write(QString host, QString password)
{
    QCoro::Task<SecretServiceProbe::Answer> asking = keyringUsable();
    SecretServiceProbe::Answer usable = co_await std::move(asking);
    if (usable.usable) {
        auto job = std::make_shared<QKeychain::WritePasswordJob>(QString::fromLatin1(service));
        job->setKey(host);
        job->setTextData(password);
        QCoro::Task<std::optional<JobResult>> running = runJob(job);
        const std::optional<JobResult> result = co_await std::move(running);
        if (result && result->error == QKeychain::NoError) {
            sayWhere(Place::keyring, QString());
            runOnly().remove(host);
            // One place per password: an older copy in the file goes.
            QCoro::Task<bool> dropping = changeFile(host, std::nullopt);
            co_await std::move(dropping);
            co_return true;
        }
        usable.reason = result ? result->errorString : QStringLiteral("it did not answer in time");
    }
    QCoro::Task<bool> filing = changeFile(host, password);
    if (co_await std::move(filing)) {
        sayWhere(Place::file, usable.reason);
        runOnly().remove(host);
        co_return true;
    }
    runOnly().insert(host, password);
    qCWarning(lcTcpClient).noquote() << "[TCP client] no protected storage for the password of " + PeerLog::printable(host)
                                            + " (" + usable.reason + ") and "
                                            + PeerLog::printable(filePath())
                                            + " cannot be written; it is kept until the player ends and must be "
                                              "entered again after a restart";
    co_return false;
}

QCoro::Task<> ServerPasswordStore::remove(QString host)
{
    runOnly().remove(host);
    QCoro::Task<bool> dropping = changeFile(host, std::nullopt);
    co_await std::move(dropping);
    QCoro::Task<SecretServiceProbe::Answer> asking = keyringUsable();
    if (!(co_await std::move(asking)).usable)
        co_return;
    auto job = std::make_shared<QKeychain::DeletePasswordJob>(QString::fromLatin1(service));
    job->setKey(host);
    QCoro::Task<std::optional<JobResult>> running = runJob(job);
    co_await std::move(running);
}
