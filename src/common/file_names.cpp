#include "common/file_names.h"

#include <algorithm>

#include <QFileInfo>

namespace FileNames {

QString lastComponent(const QString& text)
{
    const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    // Text ending in a separator gives an empty string.
    return cut < 0 ? text : text.mid(cut + 1);
}

bool isRegularFileInside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty() || folder.contains(QChar(0)) || path.contains(QChar(0)))
        return false;
    // Canonical forms have every link resolved, no "." or ".." and "/" as
    // the separator; a path that does not exist has none.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    if (root.isEmpty() || target.isEmpty())
        return false;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!target.startsWith(prefix, kPathCase) || target.size() == prefix.size())
        return false;
    // isFile() is true for regular files only (not for devices, pipes or
    // sockets), and the canonical path has no link left to follow.
    return QFileInfo(target).isFile();
}

} // namespace FileNames
