/*
 * Turns what a file dialog handed over into one of three outcomes: cancelled, a local path, or a
 * text for the user. fromDialog sends the URL through resolveToDiskPath, checks the kind of the
 * path that comes back, and turns an exception into a failed result. No state is kept between
 * calls.
 */
#include "services/shell/pick_project_file.h"

#include <exception>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/log.h"
#include "services/project/project_loader.h"

QString PickProjectFile::unsupportedMessage()
{
    return QStringLiteral("Неподдерживаемый файл. Нужен .vede, .ekro или .tpxproj");
}

QStringList PickProjectFile::nameFilters()
{
    // Every letter case ("Mixed.Vede"): the toolkit's own dialog matches
    // patterns case-sensitively.
    return {QStringLiteral("KRO-E project (*.[vV][eE][dD][eE] *.[eE][kK][rR][oO] *.[tT][pP][xX][pP][rR][oO][jJ])")};
}

QStringList PickProjectFile::patterns()
{
    return {QStringLiteral("*.vede"), QStringLiteral("*.ekro"), QStringLiteral("*.tpxproj")};
}

PickProjectResult PickProjectFile::fromDialog(const std::optional<QUrl>& picked)
{
    if (!picked || picked->isEmpty())
        return PickProjectResult::cancelled();
    try {
        const std::optional<QString> local = resolveToDiskPath(*picked);
        if (!local || !ProjectLoader::isPlayerProjectFile(*local))
            return PickProjectResult::failed(unsupportedMessage());
        return PickProjectResult::ok(*local);
    } catch (const std::exception& error) {
        qCWarning(lcPick).noquote() << "[pick]" << error.what();
        return PickProjectResult::failed(QString::fromUtf8(error.what()));
    }
}

std::optional<QString> PickProjectFile::resolveToDiskPath(const QUrl& picked)
{
    // A URL that is not a local file leaves `path` empty but is still judged by its name. A name
    // of another kind ends here, before a folder is made; an empty name goes on.
    const QString path = picked.isLocalFile() ? picked.toLocalFile() : QString();
    const QString name = picked.fileName();
    if (!name.isEmpty() && !ProjectLoader::isPlayerProjectFile(name))
        return std::nullopt;
    if (!path.isEmpty()) {
        const QFileInfo file(path);
        if (file.exists() && file.isFile())
            return file.absoluteFilePath();
    }
    // Only the contents could be handed over: the place a copy would go is
    // prepared, nothing is copied.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Reached also by a local path that no longer exists. For "show.vede" the target is
    // "picked_projects/show.vede", and mkpath makes its parent folder.
    const QString target = QDir(documents).filePath(QStringLiteral("picked_projects/")
                                                    + (name.isEmpty() ? QStringLiteral("project.vede") : name));
    QDir().mkpath(QFileInfo(target).absolutePath());
    return std::nullopt;
}
