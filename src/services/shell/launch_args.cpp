#include "services/shell/launch_args.h"

#include <QDir>
#include <QFileInfo>

#include "services/project/project_loader.h"

std::optional<QString> LaunchArgs::projectPathFrom(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (auto path = resolveProjectPath(argument))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> LaunchArgs::resolveProjectPath(const QString& argument)
{
    QString text = argument.trimmed();
    // Shells and file managers on Windows hand over quoted paths; the text
    // between the quotes is taken as it is.
    if (text.size() > 1 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return std::nullopt;
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(text)));
    const QFileInfo info(path);
    if (!info.isFile() || !ProjectLoader::isPlayerProjectFile(path))
        return std::nullopt;
    return path;
}
