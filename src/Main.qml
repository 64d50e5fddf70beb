import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: playerApp.windowTitle
    color: "black"
    Material.theme: Material.Dark
    Material.accent: Material.Cyan

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 640)
        spacing: 16

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: playerApp.headline
            font.pixelSize: 40
            font.bold: true
        }
        Label {
            objectName: "projectLine"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: playerApp.projectName.length > 0 && playerApp.errorText.length === 0 && !playerApp.loading
            text: playerApp.projectName + " \u2014 " + playerApp.pageCount
                  + (playerApp.pageCount === 1 ? " page" : " pages")
            font.pixelSize: 24
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: playerApp.loading
            value: playerApp.progress
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: playerApp.errorText.length > 0
            text: playerApp.errorText
            color: Material.color(Material.Red)
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: playerApp.projectName.length === 0 && !playerApp.loading
            text: playerApp.hint
            opacity: 0.7
        }
    }
}
