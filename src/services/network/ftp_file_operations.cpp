/*
 * Turns the paths an FTP client sends into file-system paths below one root folder. virtualPath
 * works on text alone and yields a clean path that starts at "/"; localPathOf then puts the root
 * in front and checks on disk where the existing part really leads. localPath joins the two steps,
 * and changeDirectory stores its new directory after both have passed. Relative paths start from
 * _current, so the result of a call depends on the last successful change of directory.
 */
#include "services/network/ftp_file_operations.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The deepest existing part of `path`, with its links followed.
QString canonicalExistingPart(QString path)
{
    while (!path.isEmpty()) {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one. Without the isSymLink() test the
        // loop would step up to its parent folder, which lies inside the root, and the link would
        // pass.
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            // A dangling link has no canonical form: it leads nowhere we
            // could check, so it counts as outside.
            return canonical;
        }
        // Cuts off the last name and tries the parent: for a new file "/srv/up/x/y" with no folder
        // x, the check ends at "/srv/up".
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            return QString();
        path.truncate(cut);
    }
    return QString();
}

bool inside(const QString& root, const QString& path)
{
    // The slash belongs to the comparison: with root "/srv/up", the folder "/srv/up2" shares the
    // prefix but is not inside.
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

NotifyingPhysicalFileOperations::NotifyingPhysicalFileOperations(QString root, QString currentDirectory,
                                                                 WriteHook hook)
    : onWrite(std::move(hook))
{
    const QFileInfo info(root);
    const QString canonical = info.canonicalFilePath();
    // A root that does not exist yet has no canonical path, so its cleaned absolute path is used.
    _root = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    // _current is still empty here, so a relative start directory counts from the root; one that
    // is refused becomes "/".
    _current = virtualPath(currentDirectory).value_or(QStringLiteral("/"));
}

NotifyingPhysicalFileOperations NotifyingPhysicalFileOperations::copy() const
{
    NotifyingPhysicalFileOperations layer(*this);
    return layer;
}

std::optional<QString> NotifyingPhysicalFileOperations::virtualPath(const QString& clientPath) const
{
    if (clientPath.contains(QChar(0)))
        return std::nullopt;
    QString path = clientPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList parts = absolute ? QStringList() : _current.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // ".." is resolved in the text, before links are followed: "../c" in "/a/b" gives
            // "/a/c", while "../../../c" is refused.
            if (parts.isEmpty())
                return std::nullopt; // above the root
            parts.removeLast();
            continue;
        }
        // Drive letters and alternate data streams are not names here.
        if (part.contains(QLatin1Char(':')))
            return std::nullopt;
        parts.append(part);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

std::optional<QString> NotifyingPhysicalFileOperations::localPath(const QString& clientPath) const
{
    const std::optional<QString> path = virtualPath(clientPath);
    if (!path)
        return std::nullopt;
    return localPathOf(*path);
}

std::optional<QString> NotifyingPhysicalFileOperations::localPathOf(const QString& virtualPath) const
{
    const QString local = virtualPath == QLatin1String("/") ? _root : _root + virtualPath;
    const QString reached = canonicalExistingPart(local);
    if (reached.isEmpty() || !inside(_root, reached))
        return std::nullopt;
    // Returns the path with its links unresolved, because the last parts may not exist yet, as for
    // a new upload.
    return local;
}

bool NotifyingPhysicalFileOperations::changeDirectory(const QString& clientPath)
{
    const std::optional<QString> path = virtualPath(clientPath);
    if (!path)
        return false;
    const std::optional<QString> local = localPathOf(*path);
    if (!local || !QFileInfo(*local).isDir())
        return false;
    _current = *path;
    return true;
}
