import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KroE

// The dialogs' text button: labels as written (not capitalised), at least a
// finger's size in both directions. `outlined` draws the outline of the
// start screen's secondary buttons.
Button {
    id: button
    property bool outlined: false
    flat: true
    implicitHeight: Ui.touch
    // What is drawn is the whole target.
    topInset: 0
    bottomInset: 0
    implicitWidth: Math.max(Ui.touch * 1.5, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: 12 * Ui.scale
    rightPadding: 12 * Ui.scale
    font.capitalization: Font.MixedCase
    font.pixelSize: Ui.fontBody
    font.weight: Font.Medium
    background: Rectangle {
        implicitHeight: Ui.touch
        radius: 4 * Ui.scale
        color: button.down ? Qt.rgba(1, 1, 1, 0.12) : button.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        border.width: button.outlined ? 1 : 0
        border.color: Qt.rgba(1, 1, 1, button.enabled ? 0.38 : 0.12)
    }
}
