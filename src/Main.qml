import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KroE

// The window and its navigation stack. The shell decides what is shown; this
// file only places it. Every text comes from PlayerApp, which takes it from
// the translation table.
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: PlayerApp.windowTitle
    color: "black"
    Material.theme: Material.Dark
    Material.accent: Material.Cyan

    StackView {
        id: stack
        objectName: "navigation"
        anchors.fill: parent
        initialItem: launchView
    }

    // The bottom of the stack: what the shell is doing while no project plays.
    Component {
        id: launchView

        Item {
            objectName: "launchView"

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 64, 640)
                spacing: 16

                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: PlayerApp.headline
                    font.pixelSize: 40
                    font.bold: true
                }
                ProgressBar {
                    objectName: "loadingProgress"
                    Layout.fillWidth: true
                    visible: PlayerApp.loading
                    value: PlayerApp.progress
                }
                Label {
                    objectName: "errorLine"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: PlayerApp.errorText.length > 0
                    text: PlayerApp.errorText
                    color: Material.color(Material.Red)
                }
                Label {
                    objectName: "hintLine"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: PlayerApp.projectName.length === 0 && !PlayerApp.loading
                    text: PlayerApp.hint
                    opacity: 0.7
                }
            }
        }
    }

    Component {
        id: runningScreen

        EmulatorScreen {
            objectName: "runningScreen"
            onSwitchProjectRequested: PlayerApp.requestSwitchProject()
        }
    }

    Connections {
        target: PlayerApp

        // The running screen goes right above the bottom of the stack; what
        // lay between (an earlier running screen) is removed.
        function onRunningScreenRequested(project) {
            stack.pop(null, StackView.Immediate)
            stack.push(runningScreen, { project: project }, StackView.Immediate)
        }
    }
}
