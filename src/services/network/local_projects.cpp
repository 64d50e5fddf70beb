#include "services/network/local_projects.h"

#include <algorithm>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "common/file_names.h"
#include "services/network/ftp_upload.h"
#include "services/network/player_ftp.h"
#include "services/project/project_loader.h"

namespace {

using FileNames::kPathCase;

// The absolute, cleaned form of `path`, with the links of its folders
// resolved where they exist: a link inside the upload folder that points
// elsewhere does not make a file elsewhere count as inside.
QString resolved(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString parent = info.absolutePath();
    const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
    const QString folder = canonicalParent.isEmpty() ? parent : canonicalParent;
    return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

QString resolvedFolder(const QString& folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? absolute : canonical;
}

} // namespace

QString LocalProjects::folder()
{
    return PlayerFtp::uploadRoot().value_or(FtpUpload::uploadPath());
}

QCoro::Task<QList<LocalProjectFile>> LocalProjects::list()
{
    co_return listNow(folder());
}

QList<LocalProjectFile> LocalProjects::listNow(const QString& folder)
{
    QList<LocalProjectFile> files;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return files;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !ProjectLoader::isPlayerProjectFile(entry.fileName()))
            continue;
        files.append({entry.filePath(), entry.fileName()});
    }
    std::stable_sort(files.begin(), files.end(), [](const LocalProjectFile& a, const LocalProjectFile& b) {
        return a.name.toLower() < b.name.toLower();
    });
    return files;
}

QCoro::Task<bool> LocalProjects::remove(QString path)
{
    // A bundle's working folder may hold many files: they go off the UI thread.
    QFuture<bool> removing = QtConcurrent::run(&LocalProjects::removeNow, folder(), path);
    co_return co_await removing;
}

bool LocalProjects::removeNow(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QString root = resolvedFolder(folder);
    const QString target = resolved(path);
    if (target.compare(root, kPathCase) == 0)
        return false;
    if (!target.startsWith(root + QLatin1Char('/'), kPathCase) && !target.startsWith(root + QLatin1Char('\\'), kPathCase))
        return false;
    if (!ProjectLoader::isPlayerProjectFile(target))
        return false;
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return false;
    if (info.isDir())
        return false;
    if (!QFile::remove(target))
        return false;
    // The folder the loader unpacks a bundle into goes with it: only a real
    // folder of exactly that name beside the file. A link of that name stays,
    // and links inside are removed, not followed.
    const QFileInfo workspace(info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                              + QStringLiteral("_workspace"));
    if (workspace.isDir() && !workspace.isSymLink())
        QDir(workspace.absoluteFilePath()).removeRecursively();
    return true;
}
