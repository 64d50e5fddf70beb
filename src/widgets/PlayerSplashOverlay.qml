import QtQuick
import QtQuick.Controls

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
        width: parent.width - 64
        spacing: 0

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/icons/app_icon_standard.png"
            width: 128
            height: 128
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        Item { width: 1; height: 24 }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: splash.headline
            font.pixelSize: 32
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12 }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: splash.hint
            color: Qt.rgba(1, 1, 1, 0.54)
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 32 }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            padding: 0
            running: splash.visible
        }
    }
}
