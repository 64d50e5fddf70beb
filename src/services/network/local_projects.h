#pragma once
// The project files on this device: those directly inside the upload folder,
// where projects arrive by FTP and by download from a project server. The
// projects dialog lists them and deletes old ones.

#include <QCoroTask>
#include <QList>
#include <QString>

struct LocalProjectFile {
    // The full path.
    QString path;
    // Its last path component.
    QString name;

    bool operator==(const LocalProjectFile&) const = default;
};

class LocalProjects {
public:
    // The upload folder: the FTP server's root once it has started, else
    // where the server would put it. Nothing is created.
    static QString folder();
    // The regular files directly inside the folder (links are not followed)
    // whose names end in ".vede", ".ekro" or ".tpxproj" in any letter case,
    // sorted by name in lower case. Empty when the folder does not exist.
    static QCoro::Task<QList<LocalProjectFile>> list();
    static QList<LocalProjectFile> listNow(const QString& folder);
    // Deletes `path` when it is a project file inside the upload folder (at
    // any depth, never the folder itself) and a file is there; true when it
    // was deleted, along with the folder "<name>_workspace" beside it that
    // the loader unpacks a bundle into. Anything else is left alone and gives
    // false.
    static QCoro::Task<bool> remove(QString path);
    static bool removeNow(const QString& folder, const QString& path);
};
