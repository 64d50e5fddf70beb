/*
 * Holds the kiosk state as one shared object and announces changes by signal; the start-up choice
 * is worked out separately from arguments and settings.
 */
#include "services/shell/kiosk_mode.h"

#include <QSettings>

#include "common/log.h"

KioskMode& KioskMode::instance()
{
    static KioskMode* mode = new KioskMode;
    return *mode;
}

void KioskMode::setActive(bool active)
{
    if (_active == active)
        return;
    // Stored before the signal, so a receiver that reads the state sees the new value.
    _active = active;
    qCInfo(lcShell).noquote() << (active ? "[kro-e] kiosk mode on" : "[kro-e] kiosk mode off");
    emit activeChanged(active);
}

void KioskMode::exit()
{
    // The preference stays as the panel's set-up wrote it: the next start
    // is in kiosk again.
    setActive(false);
}

bool KioskMode::activeFromStartup(const QStringList& arguments, const QSettings& settings)
{
#if defined(Q_OS_LINUX)
    if (arguments.contains(QLatin1String(commandLineOption)))
        return true;
    // " TRUE " and "1" turn it on; "yes" or a missing value, read as empty text, does not.
    const QString stored = settings.value(QLatin1String(preferenceKey)).toString().trimmed();
    return stored == QLatin1String("1") || stored.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
#else
    Q_UNUSED(arguments);
    Q_UNUSED(settings);
    return false;
#endif
}
