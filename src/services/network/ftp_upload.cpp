/*
 * Receives an upload into a hidden part file beside its target and swaps it in by rename once
 * complete. After open(), the caller repeats copyKept() until keptCopied() holds, then passes the
 * client's bytes to write(), and ends with commit(); both append to the same part, so that order
 * decides the file's contents. The first failure is kept and blocks further writes and the commit.
 * The folder helpers locate the upload folder and clear out parts left behind.
 */
#include "services/network/ftp_upload.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "common/log.h"
#include "common/peer_log.h"

namespace {

constexpr const char* kPartMark = ".part-";
// Shared by open() and isPartName(), so that leftovers are recognised. Twelve hex digits take 48
// bits; the mask in open() shifts by that many, which must stay below 64.
constexpr int kPartDigits = 12;
// Names tried when a part name is taken already (a collision of 48 random
// bits, or a client's own file of that name).
constexpr int kPartAttempts = 8;

std::filesystem::path nativePath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

bool isNoSpace(int error)
{
    // EFBIG counts as lack of room too: the file has reached a size limit, even if the disk has
    // space.
    if (error == ENOSPC || error == EFBIG)
        return true;
#ifdef EDQUOT
    if (error == EDQUOT)
        return true;
#endif
    return false;
}

} // namespace

QString FtpUpload::uploadPath()
{
    QString base = qEnvironmentVariable("USERPROFILE");
    if (base.isEmpty())
        base = qEnvironmentVariable("HOME");
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral(".kro-e-player/ftp_uploads")));
}

QCoro::Task<QString> FtpUpload::uploadDir()
{
    const QString folder = uploadPath();
    // mkpath() also succeeds when the folder exists already, so repeated calls are harmless.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the upload folder " + folder.toStdString());
    co_return folder;
}

bool FtpUpload::isPartName(const QString& fileName)
{
    // Matches ".show.vede.part-0123456789ab", but not the same name with capital hex digits, which
    // open() never produces.
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.part-[0-9a-f]{%1}$").arg(kPartDigits));
    return pattern.match(fileName).hasMatch();
}

// A part still being written matches as well, so this belongs where no upload into the folder is
// under way.
int FtpUpload::removeLeftoverParts(const QString& folder)
{
    int removed = 0;
    // Links are not followed: only what lies in the folder itself.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (info.isSymLink() || !isPartName(info.fileName()))
            continue;
        if (QFile::remove(info.filePath())) {
            ++removed;
            qCDebug(lcFtp).noquote() << "[FTP] removed an unfinished upload: " + PeerLog::printable(info.filePath(), 400);
        }
    }
    return removed;
}

FtpUploadFile::FtpUploadFile(QString target) : _target(std::move(target)) {}

FtpUploadFile::~FtpUploadFile() { discard(); }

bool FtpUploadFile::open(qint64 keep)
{
    const QFileInfo target(_target);
    // Checked before any part exists, so a refused continuation leaves nothing on disk. With keep
    // at 0 the target need not exist.
    if (keep > 0) {
        _source = std::make_unique<QFile>(_target);
        if (!target.isFile() || target.size() < keep || !_source->open(QIODevice::ReadOnly)) {
            _error = QStringLiteral("Cannot read the file to continue");
            _failure = Failure::Other;
            _source.reset();
            return false;
        }
    }
    _keep = keep;
    const QString prefix = target.absolutePath() + QLatin1String("/.") + target.fileName() + QLatin1String(kPartMark);
    for (int attempt = 0; attempt < kPartAttempts; ++attempt) {
        const quint64 random = QRandomGenerator::global()->generate64() & ((quint64(1) << (4 * kPartDigits)) - 1);
        const QString path = prefix + QStringLiteral("%1").arg(random, kPartDigits, 16, QLatin1Char('0'));
        auto part = std::make_unique<QFile>(path);
        // A new file only: an existing name (or a link put there) is never
        // written through. Unbuffered: the pieces are large.
        errno = 0;
        if (part->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            _part = std::move(part);
            _partPath = path;
            return true;
        }
        // Only a taken name is worth another random one; any other error ends the attempts at
        // once.
        if (const int error = errno; error != EEXIST) {
            _fail(QStringLiteral("Cannot create the file"), error);
            return false;
        }
    }
    _fail(QStringLiteral("Cannot create the file"), EEXIST);
    return false;
}

// False means either finished or failed. With 10 bytes to keep and maxBytes 4, the calls copy 4, 4
// and 2 bytes and return true, true, false.
bool FtpUploadFile::copyKept(qint64 maxBytes)
{
    if (!_part || !_source || _kept == _keep)
        return false;
    QByteArray piece(qMin(maxBytes, _keep - _kept), Qt::Uninitialized);
    const qint64 got = _source->read(piece.data(), piece.size());
    // Reaching the end early is a failure too: the target has become shorter since open() checked
    // it.
    if (got <= 0) {
        _fail(QStringLiteral("Cannot read the file to continue"), 0);
        return false;
    }
    if (!write(piece.constData(), got))
        return false;
    _kept += got;
    if (_kept == _keep) {
        _source.reset();
        return false;
    }
    return true;
}

bool FtpUploadFile::write(const char* data, qint64 size)
{
    if (!_part || _failure != Failure::None)
        return false;
    errno = 0;
    // A short write counts as a failure, since the part would then lack bytes in the middle.
    if (_part->write(data, size) != size) {
        _fail(QStringLiteral("Write error"), errno);
        return false;
    }
    return true;
}

bool FtpUploadFile::commit()
{
    if (!_part || _failure != Failure::None || _kept != _keep)
        return false;
    errno = 0;
    const bool flushed = _part->flush();
    // Saved before close(), which may change errno.
    const int flushError = errno;
    _part->close();
    if (!flushed || _part->error() != QFileDevice::NoError) {
        _fail(QStringLiteral("Write error"), flushError);
        return false;
    }
    // One rename, over the old file where there is one: a reader sees the
    // old bytes or the new ones, never a mix.
    std::error_code error;
    // The part lies in the target's own folder, so the rename needs no copy between file systems.
    std::filesystem::rename(nativePath(_partPath), nativePath(_target), error);
    if (error) {
        _fail(QStringLiteral("Cannot put the file in place"), error.value());
        return false;
    }
    // With no part left, the destructor's discard() has nothing to remove. After a failed commit
    // the part stays until discard() runs.
    _part.reset();
    _partPath.clear();
    return true;
}

void FtpUploadFile::discard()
{
    _source.reset();
    if (!_part)
        return;
    // Closed first, because Windows may refuse to remove an open file.
    _part->close();
    QFile::remove(_partPath);
    _part.reset();
    _partPath.clear();
}

// An error of 0 means no system reason is known: the text stands alone and the failure is Other.
void FtpUploadFile::_fail(const QString& what, int error)
{
    _failure = isNoSpace(error) ? Failure::NoSpace : Failure::Other;
    _error = error != 0 ? QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))) : what;
}
