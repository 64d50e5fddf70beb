/*
 * Decides before Qt starts whether it should load the virtual keyboard, and hands the decision
 * over through the environment variable QT_IM_MODULE. prepare gathers the preference, the attached
 * hardware and the installed files, and wanted weighs them without touching the machine. active
 * reads the variable back instead of keeping state, so it is also true when the environment itself
 * named this keyboard.
 */
#include "services/shell/on_screen_keyboard.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>

#include "common/log.h"
#include "platform/physical_keyboard.h"

OnScreenKeyboard::Choice OnScreenKeyboard::choiceFrom(const QString& text)
{
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("on") || value == QLatin1String("true") || value == QLatin1String("yes")
        || value == QLatin1String("1"))
        return Choice::On;
    if (value == QLatin1String("off") || value == QLatin1String("false") || value == QLatin1String("no")
        || value == QLatin1String("0"))
        return Choice::Off;
    return Choice::Auto;
}

bool OnScreenKeyboard::wanted(Choice choice, bool physicalKeyboard, bool isInstalled)
{
    // Tested before the choice, so that even On never names a plugin that is not there.
    if (!isInstalled)
        return false;
    switch (choice) {
    case Choice::On:
        return true;
    case Choice::Off:
        return false;
    case Choice::Auto:
        break;
    }
    return !physicalKeyboard;
}

bool OnScreenKeyboard::installed()
{
    const QDir contexts(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforminputcontexts"));
    // The wildcards allow for platform prefixes and suffixes, as in libqtvirtualkeyboardplugin.so.
    const bool plugin = !contexts.entryList({QStringLiteral("*qtvirtualkeyboardplugin*")}, QDir::Files).isEmpty();
    const bool module =
        QFileInfo(QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + QStringLiteral("/QtQuick/VirtualKeyboard/qmldir")).isFile();
    return plugin && module;
}

void OnScreenKeyboard::prepare()
{
    // A variable set to an empty text counts as set, and the preference is then not read.
    if (qEnvironmentVariableIsSet("QT_IM_MODULE")) {
        qCInfo(lcShell).noquote() << "[kro-e] input method from the environment:" << qEnvironmentVariable("QT_IM_MODULE");
        return;
    }
    const Choice choice = choiceFrom(QSettings().value(QLatin1String(settingsKey)).toString());
    // The hardware is asked about for Auto alone; wanted ignores this value for On and Off.
    const bool physical = choice == Choice::Auto && PhysicalKeyboard::present();
    const bool isInstalled = installed();
    if (!wanted(choice, physical, isInstalled)) {
        if (choice == Choice::On && !isInstalled)
            qCWarning(lcShell).noquote() << "[kro-e] on-screen keyboard asked for but not installed "
                                            "(qml6-module-qtquick-virtualkeyboard, qt6-virtualkeyboard-plugin)";
        return;
    }
    qputenv("QT_IM_MODULE", inputMethod);
    qCInfo(lcShell).noquote() << (choice == Choice::On ? "[kro-e] on-screen keyboard on"
                                                       : "[kro-e] on-screen keyboard on (no physical keyboard found)");
}

bool OnScreenKeyboard::active()
{
    return qEnvironmentVariable("QT_IM_MODULE") == QLatin1String(inputMethod);
}
