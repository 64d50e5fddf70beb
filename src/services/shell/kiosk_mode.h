#pragma once
// Kiosk mode: whether the player is locked to its panel. While it is on, the
// window covers the screen without a frame and cannot be closed by the usual
// keys (widgets/kiosk_window), and the way out is the hold area
// (widgets/kiosk_exit_hold) followed by a confirmation.
//
// On Linux a wall panel turns it on at start-up with `--kiosk` or with the
// preference "kiosk_mode" set to "1" or "true". Leaving it lasts for this run
// only: the preference is never written, so a panel set up for kiosk comes
// back in kiosk after a restart. Elsewhere it stays off (Windows has its own
// kiosk facility, assigned access, which the player does not drive).

#include <QObject>
#include <QString>
#include <QStringList>

class QSettings;

class KioskMode : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)

public:
    // The process-wide switch; it lives until the process ends.
    static KioskMode& instance();

    bool isActive() const { return _active; }
    // Start-up sets it from activeFromStartup().
    void setActive(bool active);
    // Turns kiosk mode off for the rest of this run (the confirmed way out).
    Q_INVOKABLE void exit();

    // Whether this start asks for kiosk mode: `--kiosk` among `arguments`
    // (the program's name may be among them; it is never an option), or the
    // preference "kiosk_mode" reading "1" or "true" (blanks around and letter
    // case do not matter). Always false where the player has no kiosk.
    static bool activeFromStartup(const QStringList& arguments, const QSettings& settings);

    static constexpr const char* commandLineOption = "--kiosk";
    static constexpr const char* preferenceKey = "kiosk_mode";

signals:
    void activeChanged(bool active);

private:
    KioskMode() = default;

    bool _active = false;
};
