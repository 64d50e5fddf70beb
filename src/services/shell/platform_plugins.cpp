#include "services/shell/platform_plugins.h"

#include <QCoreApplication>
#include <QSettings>

void registerPlatformPlugins()
{
    // QSettings (the preferences store) and QStandardPaths (the platform
    // folders) find their place from these names; the file-open dialog is
    // Qt Quick's and needs nothing more. On Windows the preferences live in
    // the registry, elsewhere in an INI-style file.
    QCoreApplication::setOrganizationName(QStringLiteral("KRO-E"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kro-e.local"));
    QCoreApplication::setApplicationName(QStringLiteral("kro-e-player"));
    QSettings::setDefaultFormat(QSettings::NativeFormat);
}
