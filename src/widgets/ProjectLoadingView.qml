import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KroE

// The full-window dialog while a project loads: title, the step, a progress
// bar (moving on its own at 0 and at 1) and the percentage. It cannot be
// dismissed; the shell removes it.
Rectangle {
    id: view

    required property var dialog

    objectName: "loadingDialog"
    color: "black"
    // The shell asks whether the failed load's route is still there.
    StackView.onRemoved: view.dialog.routeRemoved()
    Accessible.name: view.dialog.title

    // Keeps every touch and key from what lies below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }
    Keys.onPressed: (event) => event.accepted = true
    focus: true

    Column {
        anchors.centerIn: parent
        width: Math.min(420 * Ui.scale, view.width - 64 * Ui.scale)
        spacing: 0

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.dialog.title
            font.pixelSize: Ui.fontTitle
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 16 * Ui.scale }
        Label {
            objectName: "loadingStep"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.dialog.stepText
            color: Qt.rgba(1, 1, 1, 0.7)
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 28 * Ui.scale }
        ProgressBar {
            id: bar
            objectName: "loadingBar"
            width: parent.width
            height: 8 * Ui.scale
            from: 0
            to: 1
            value: view.dialog.progress
            indeterminate: view.dialog.indeterminate
            background: Rectangle {
                implicitHeight: 8 * Ui.scale
                radius: 4 * Ui.scale
                color: "#2A2D34"
            }
            // The fill as high as the track, drawn without shaders so that
            // the software renderer shows it too.
            contentItem: Item {
                implicitHeight: 8 * Ui.scale
                clip: true
                Rectangle {
                    visible: !bar.indeterminate
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: 4
                    color: bar.Material.accent
                }
                Rectangle {
                    id: runner
                    visible: bar.indeterminate
                    width: parent.width * 0.3
                    height: parent.height
                    radius: 4
                    color: bar.Material.accent
                    NumberAnimation on x {
                        running: bar.indeterminate && bar.visible
                        from: -runner.width
                        to: bar.width
                        duration: 1200
                        loops: Animation.Infinite
                    }
                }
            }
        }
        Item { width: 1; height: 8 * Ui.scale }
        Label {
            objectName: "loadingPercent"
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: view.dialog.percentText
            font.pixelSize: Ui.fontSmall
            color: Qt.rgba(1, 1, 1, 0.54)
        }
    }
}
