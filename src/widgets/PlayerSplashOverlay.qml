import QtQuick
import QtQuick.Controls
import KroE

// The splash over everything during the first seconds: the icon, the
// player's name and a hint that a tap goes on. A tap anywhere runs `tapped`.
Rectangle {
    id: splash

    required property string headline
    required property string hint
    signal tapped()

    objectName: "splash"
    color: "#1A1D24"

    MouseArea {
        anchors.fill: parent
        onClicked: splash.tapped()
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 64 * Ui.scale
        spacing: 0

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/icons/app_icon_standard.png"
            width: 128 * Ui.scale
            height: 128 * Ui.scale
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        Item { width: 1; height: 24 * Ui.scale }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: splash.headline
            font.pixelSize: 2 * Ui.fontHeading
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12 * Ui.scale }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: splash.hint
            color: Qt.rgba(1, 1, 1, 0.54)
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 32 * Ui.scale }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36 * Ui.scale
            height: 36 * Ui.scale
            padding: 0
            running: splash.visible
        }
    }
}
