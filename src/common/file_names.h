#pragma once
// File names that come from outside (a notice line, a server's list, a stored
// selection) may carry a path of either system's form; the player keeps only
// the name.

#include <QString>

namespace FileNames {

// Folder and file names compare as the file system does: names that differ
// only in letter case are other names where the system tells them apart.
#ifdef Q_OS_WIN
inline constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

// The part after the last "/" or "\" (all of it when there is none).
QString lastComponent(const QString& text);

// Whether `path`, with every link on its way followed, is a regular file
// below `folder` (whose own links are followed too). A link in the folder
// that leads out of it, a dangling link, a folder, a device or a pipe are
// not. Folder names compare as the file system does (letter case counts
// except on Windows).
bool isRegularFileInside(const QString& folder, const QString& path);

} // namespace FileNames
