/*
 * Keeps one path in the application's QSettings and holds no state of its own: the path is checked
 * on writing and again on reading, since the file may have gone in between.
 */
#include "services/shell/recent_project.h"

#include <QFileInfo>
#include <QSettings>

#include "services/project/project_loader.h"

void RecentProject::save(const QString& path)
{
    if (!ProjectLoader::isPlayerProjectFile(path))
        return;
    QSettings settings;
    settings.setValue(QLatin1String(settingsKey), path);
    // Written now: a panel is often switched off rather than closed.
    settings.sync();
}

std::optional<QString> RecentProject::storedPath()
{
    const QVariant value = QSettings().value(QLatin1String(settingsKey));
    if (!value.canConvert<QString>())
        return std::nullopt;
    // Trims only the returned copy; the entry keeps its blanks, and clearIfSame compares with
    // those.
    const QString path = value.toString().trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile() || !ProjectLoader::isPlayerProjectFile(path))
        return std::nullopt;
    return path;
}

void RecentProject::clearIfSame(const QString& path)
{
    QSettings settings;
    const QVariant value = settings.value(QLatin1String(settingsKey));
    // A missing entry reads as an empty string, so without the validity test an empty `path` would
    // match it.
    if (!value.isValid() || value.toString() != path)
        return;
    settings.remove(QLatin1String(settingsKey));
    settings.sync();
}
