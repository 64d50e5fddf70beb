import QtQuick
import QtQuick.Controls
import QtQuick.VirtualKeyboard

// The on-screen keyboard of panels without a physical one. It slides in from
// the bottom while a text field has the focus. It is a popup of its own,
// stacked above the dialogs: a modal dialog takes every press outside its
// own popup, so a keyboard anywhere below would not hear its keys.
Popup {
    id: popup
    objectName: "onScreenKeyboard"
    parent: Overlay.overlay
    z: 1000
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 0
    background: null
    width: parent ? parent.width : 0
    height: panel.height
    x: 0
    y: parent ? parent.height - height : 0
    visible: Qt.inputMethod.visible

    InputPanel {
        id: panel
        width: popup.width
    }
}
