#include "services/network/ftp_upload_notify.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include "common/detached_task.h"
#include "common/file_names.h"
#include "common/log.h"
#include "common/peer_log.h"
#include "services/network/ftp_upload.h"
#include "services/project/project_loader.h"

namespace {

constexpr int kStabilityPasses = 20;

QString normalised(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Lines about names in the folder that lead out of it; a few a minute, for
// whoever makes many such links.
PeerLog::RateLimit& outsideLog()
{
    static PeerLog::RateLimit limit;
    return limit;
}

// Whether `path` in the upload folder may be reported: a regular file that
// is inside the folder once links are followed (a link that leads out is
// not, as the FTP server does not serve it either).
bool reportable(const QString& folder, const QString& path)
{
    if (FileNames::isRegularFileInside(folder, path))
        return true;
    if (const PeerLog::RateLimit::Decision decision = outsideLog().allow(QStringLiteral("outside")); decision.write) {
        qCDebug(lcFtp).noquote() << "[FTP] not a file inside the upload folder, not reported: " + PeerLog::printable(path)
                                        + PeerLog::RateLimit::suppressedNote(decision.suppressed);
    }
    return false;
}

} // namespace

FtpUploadNotify::FtpUploadNotify(QObject* parent) : QObject(parent) {}

FtpUploadNotify::~FtpUploadNotify() { stop(); }

FtpUploadNotify& FtpUploadNotify::instance()
{
    static FtpUploadNotify* notify = new FtpUploadNotify;
    return *notify;
}

void FtpUploadNotify::setTiming(std::chrono::milliseconds settle, std::chrono::milliseconds pause)
{
    _settle = settle;
    _pause = pause;
}

void FtpUploadNotify::start(const QString& folder)
{
    stop();
    QDir().mkpath(folder);
    _folder = normalised(folder);
    _watcher = new QFileSystemWatcher(this);
    // The folder tells of names that come and go; the project files in it
    // are watched one by one for their writes.
    connect(_watcher, &QFileSystemWatcher::directoryChanged, this, &FtpUploadNotify::_onDirectoryChanged);
    connect(_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        if (QFileInfo::exists(path))
            changed(path);
    });
    _watcher->addPath(_folder);
    _seen = _listing();
    for (auto it = _seen.cbegin(); it != _seen.cend(); ++it) {
        if (!ProjectLoader::isPlayerProjectFile(it.key()))
            continue;
        // What is there already is no new upload.
        _reported.insert(it.key(), it.value());
        // A link out of the folder would have its target watched.
        if (FileNames::isRegularFileInside(_folder, it.key()))
            _watcher->addPath(it.key());
    }
}

void FtpUploadNotify::stop()
{
    delete std::exchange(_watcher, nullptr);
    for (QTimer* timer : std::as_const(_timers))
        delete timer;
    _timers.clear();
    _seen.clear();
    _reported.clear();
}

FtpUploadNotify::Seen FtpUploadNotify::_stateOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified()};
}

QHash<QString, FtpUploadNotify::Seen> FtpUploadNotify::_listing() const
{
    QHash<QString, Seen> files;
    const QFileInfoList entries = QDir(_folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // Every file, so that a project name that replaces another name (a
    // move) can be told from a new upload.
    for (const QFileInfo& entry : entries)
        files.insert(normalised(entry.filePath()), {entry.size(), entry.lastModified()});
    return files;
}

void FtpUploadNotify::_onDirectoryChanged()
{
    if (!_watcher)
        return;
    const QHash<QString, Seen> now = _listing();
    QHash<QString, Seen> gone;
    for (auto it = _seen.cbegin(); it != _seen.cend(); ++it) {
        if (now.contains(it.key()))
            continue;
        _reported.remove(it.key());
        // An upload's part file that became its project file is an upload,
        // not a move.
        if (!FtpUpload::isPartName(QFileInfo(it.key()).fileName()))
            gone.insert(it.key(), it.value());
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!ProjectLoader::isPlayerProjectFile(it.key()))
            continue;
        const auto before = _seen.constFind(it.key());
        const bool isNew = before == _seen.cend();
        if (!isNew && *before == it.value())
            continue;
        if (isNew && FileNames::isRegularFileInside(_folder, it.key()))
            _watcher->addPath(it.key());
        // A name that appears (or is replaced) as a vanished one of the same
        // length and time goes is that file moved (RNFR/RNTO), not an
        // upload: it counts as reported as it is.
        bool moved = false;
        for (auto g = gone.cbegin(); g != gone.cend() && !moved; ++g)
            moved = g.value() == it.value();
        if (moved)
            _reported.insert(it.key(), it.value());
        else
            changed(it.key());
    }
    _seen = now;
}

void FtpUploadNotify::changed(const QString& path)
{
    const QString file = normalised(path);
    if (!ProjectLoader::isPlayerProjectFile(file) || QFileInfo(file).absolutePath() != _folder)
        return;
    if (!reportable(_folder, file))
        return;
    _schedule(file);
}

void FtpUploadNotify::_schedule(const QString& path)
{
    QTimer* timer = _timers.value(path);
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, path, timer] {
            // Removed before the check starts, so a change during it gets a new timer; deleteLater
            // because this timer is still emitting.
            _timers.remove(path);
            timer->deleteLater();
            DetachedTask::run(_whenStable(path), {lcFtp, "[FTP]"}, "stability check");
        });
        _timers.insert(path, timer);
    }
    // Starting a running timer restarts it: with 700 ms, changes at 0 and 500 expire at 1200.
    timer->start(_settle);
}

QCoro::Task<> FtpUploadNotify::_whenStable(QString path)
{
    QPointer<FtpUploadNotify> self(this);
    const std::chrono::milliseconds pause = _pause;
    std::optional<qint64> previous;
    bool stable = false;
    const QString folder = _folder;
    for (int pass = 0; pass < kStabilityPasses && !stable; ++pass) {
        const QFileInfo info(path);
        if (!info.exists())
            co_return;
        // It may have become a link out of the folder meanwhile.
        if (!FileNames::isRegularFileInside(folder, path))
            co_return;
        const qint64 size = info.size();
        if (size > 0 && previous == size) {
            stable = true;
            break;
        }
        previous = size;
        co_await QCoro::sleepFor(pause);
        if (!self)
            co_return;
    }
    // Twenty readings without agreement: reported anyway while it exists.
    if (!stable && !QFileInfo::exists(path))
        co_return;
    if (!reportable(folder, path))
        co_return;
    FtpUploadNotify* notify = self.data();
    if (!notify)
        co_return;
    // One upload is told of on several roads, and a check may overlap an
    // earlier one of the same file: the file is reported once as it is.
    const Seen state = _stateOf(path);
    if (const auto last = notify->_reported.constFind(path); last != notify->_reported.constEnd() && *last == state) {
        qCDebug(lcFtp).noquote() << "[FTP] unchanged since it was last reported or written by the player: "
                                        + PeerLog::printable(path, 400);
        co_return;
    }
    notify->_reported.insert(path, state);
    if (notify->_onReady)
        notify->_onReady(path);
}

void FtpUploadNotify::writtenByPlayer(const QString& path)
{
    const QString file = normalised(path);
    _reported.insert(file, _stateOf(file));
}
