import QtQuick
import QtQuick.Controls.Material
import KroE

// The outline of secondary buttons: the start screen's and the dialogs'.
Rectangle {
    required property var control
    implicitWidth: 64 * Ui.scale
    implicitHeight: Ui.touch
    radius: 4 * Ui.scale
    color: control.down ? Qt.rgba(1, 1, 1, 0.12) : control.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, control.enabled ? 0.38 : 0.12)
}
