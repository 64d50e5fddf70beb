#pragma once
// The FTP server's file layer: a root folder (the upload folder) and a
// current directory, and every client path turned into a file of the root
// or refused. Clients see the root as "/"; nothing outside it is reachable:
// ".." above the root, names with a drive letter or a NUL, and symbolic
// links that lead out of the root are refused.

#include <functional>
#include <optional>

#include <QString>

class NotifyingPhysicalFileOperations {
public:
    // Called with the file's path after an upload into it has finished.
    using WriteHook = std::function<void(const QString& path)>;

    explicit NotifyingPhysicalFileOperations(QString root, QString currentDirectory = QStringLiteral("/"),
                                             WriteHook onWrite = {});

    // A layer of its own for another client: same root, same current
    // directory, same hook.
    NotifyingPhysicalFileOperations copy() const;

    const QString& root() const { return _root; }
    const QString& currentDirectory() const { return _current; }
    WriteHook onWrite;

    // The client path (absolute from the root, or relative to the current
    // directory; "/" and "\\" both separate) as a clean path below the
    // root ("/", "/a/b"); none when it leaves the root or is not a name.
    std::optional<QString> virtualPath(const QString& clientPath) const;
    // The file-system path of a client path, when it stays inside the root
    // also after following symbolic links (the part that exists).
    std::optional<QString> localPath(const QString& clientPath) const;
    // The file-system path of a clean path below the root, same check.
    std::optional<QString> localPathOf(const QString& virtualPath) const;

    // Changes the current directory to an existing folder; false otherwise.
    bool changeDirectory(const QString& clientPath);

private:
    QString _root;      // absolute, clean, without symbolic links
    QString _current;   // clean path below the root
};
