import QtQuick
import QtQuick.Controls

// The home route at the bottom of the navigation stack: a spinner while the
// player boots, then an empty page.
Rectangle {
    id: boot

    required property bool booting
    required property bool kioskActive

    objectName: "bootScreen"
    color: "#1A1D24"

    BusyIndicator {
        anchors.centerIn: parent
        visible: boot.booting
        running: visible
    }
}
