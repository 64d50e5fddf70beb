#include "services/shell/windows_file_association.h"

#include <algorithm>
#include <exception>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include "common/log.h"
#include "platform/windows_file_association.h"

void WindowsFileAssociation::registerAtStartupIfNeeded()
{
    QSettings settings;
    registerAtStartupIfNeeded(Environment{
        // The command runs the file through the Windows shell, which wants
        // backslashes; the stored path is compared in the same form.
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
        &settings,
        FileAssociationRegistry::setDefaultValue,
    });
}

void WindowsFileAssociation::registerAtStartupIfNeeded(const Environment& environment)
{
    const QString& exe = environment.executablePath;
    // Only the installed player registers itself, never a host that runs it
    // during development (and never a build for another platform). The name
    // follows the last separator of either kind, as on Windows.
    const QString fileName = exe.mid(std::max(exe.lastIndexOf(QLatin1Char('/')), exe.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (fileName.toLower() != QLatin1String("kro_e_player.exe"))
        return;
    if (environment.settings->value(QLatin1String(registeredExeKey)).toString() == exe)
        return;

    QString error;
    try {
        error = _register(exe, environment.setDefaultValue);
    } catch (const std::exception& thrown) {
        error = QString::fromLocal8Bit(thrown.what());
    }
    if (!error.isEmpty()) {
        // The preference stays as it was, so the next start tries again.
        qCWarning(lcShell).noquote() << "[kro-e] file association registration failed: " + error;
        return;
    }
    environment.settings->setValue(QLatin1String(registeredExeKey), exe);
    qCInfo(lcShell).noquote() << "[kro-e] file associations -> " + exe;
}

QString WindowsFileAssociation::_register(const QString& exe, const DefaultValueWriter& setDefaultValue)
{
    const auto values = FileAssociationRegistry::defaultValues(exe.toStdU16String());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string error = setDefaultValue(values[i].keyPath, values[i].value);
        if (!error.empty())
            // C++ keeps no stack trace of a returned failure; the line after
            // the break says where it happened instead.
            return QString::fromStdString(error)
                + QStringLiteral("\n    at value %1 of %2: HKEY_CURRENT_USER\\%3")
                      .arg(i + 1)
                      .arg(values.size())
                      .arg(QString::fromStdU16String(values[i].keyPath));
    }
    return {};
}
