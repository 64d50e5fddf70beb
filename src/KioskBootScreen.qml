import QtQuick
import QtQuick.Controls
import KroE

// The home route at the bottom of the navigation stack: a spinner while the
// player boots, then an empty page.
Rectangle {
    id: boot

    required property bool booting
    required property bool kioskActive
    signal kioskHoldCompleted()

    objectName: "bootScreen"
    color: "#1A1D24"

    BusyIndicator {
        anchors.centerIn: parent
        visible: boot.booting
        running: visible
    }

    // While the player boots, a hold anywhere starts the way out of kiosk
    // mode.
    KioskExitHoldLayer {
        objectName: "kioskExitBoot"
        fullWindow: true
        visible: boot.kioskActive && boot.booting
        onHoldCompleted: boot.kioskHoldCompleted()
    }
}
