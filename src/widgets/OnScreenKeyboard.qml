import QtQuick
import QtQuick.Controls
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Settings
import KroE

// The on-screen keyboard of panels without a physical one. It slides in from
// the bottom while a text field has the focus. It is a popup of its own,
// stacked above the dialogs: a modal dialog takes every press outside its
// own popup, so a keyboard anywhere below would not hear its keys.
//
// A bar above the keys holds the key that hides it, on every layout. The
// keys take at most 45% of the window's height (on a wide low window they
// get narrower instead), so the dialog above keeps room for its field.
// Fields that ask for Latin input (addresses, logins, passwords) get the
// English layout whatever the system's language.
Popup {
    id: popup
    objectName: "onScreenKeyboard"
    parent: Overlay.overlay
    z: 1000
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 0
    background: Rectangle { color: "#101216" }
    width: parent ? parent.width : 0
    height: bar.height + panel.height
    x: 0
    y: parent ? parent.height - height : 0
    visible: Qt.inputMethod.visible

    // The keyboard's aspect (height by width) of the default style.
    readonly property real keysAspect: 0.32
    readonly property real keysWidth: parent ? Math.min(parent.width, parent.height * 0.45 / keysAspect) : 0

    Item {
        id: bar
        width: popup.width
        height: Ui.touch
        AbstractButton {
            id: hideKey
            objectName: "hideKeyboardKey"
            anchors.right: parent.right
            width: Ui.touch * 1.5
            height: parent.height
            focusPolicy: Qt.NoFocus
            background: Rectangle {
                color: hideKey.down ? Qt.rgba(1, 1, 1, 0.16) : "transparent"
            }
            contentItem: Item {
                DialogIcon {
                    anchors.centerIn: parent
                    kind: "hide"
                    size: 24 * Ui.scale
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
            }
            onClicked: Qt.inputMethod.hide()
        }
    }

    // What the dialogs keep above.
    Binding {
        target: Ui
        property: "keyboardHeight"
        value: popup.visible ? popup.height : 0
    }

    InputPanel {
        id: panel
        y: bar.height
        x: (popup.width - width) / 2
        width: popup.keysWidth
    }

    // Latin input wanted: the English layout while such a field has the
    // focus, the user's own again after it.
    readonly property var focused: bar.Window.activeFocusItem
    readonly property bool latinWanted: Qt.inputMethod.visible && focused !== null && focused.inputMethodHints !== undefined
                                        && (focused.inputMethodHints & Qt.ImhLatinOnly) !== 0
    property string userLocale: ""
    onLatinWantedChanged: {
        if (latinWanted) {
            userLocale = VirtualKeyboardSettings.locale
            const english = ["en_US", "en_GB"].find((name) => VirtualKeyboardSettings.availableLocales.indexOf(name) !== -1)
            if (english)
                VirtualKeyboardSettings.locale = english
        } else {
            VirtualKeyboardSettings.locale = userLocale
        }
    }
}
