/*
 * Derives the per-user folder from the environment afresh on each call; the creating method goes
 * through the same derivation, so both name one path.
 */
#include "services/network/ftp_upload.h"

#include <stdexcept>

#include <QDir>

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
    // mkpath also succeeds for a folder that already exists.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the upload folder " + folder.toStdString());
    co_return folder;
}
