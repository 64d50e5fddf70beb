import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The frame of the panel's own dialogs: a plain card on a dimmed window.
// Drawn here rather than by the style, whose shadowed card needs a shader
// that the software renderer of panels without a GPU lacks (the card would
// not show at all).
Dialog {
    id: frame
    parent: Overlay.overlay
    modal: true

    background: Rectangle {
        radius: 8
        color: "#242832"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }
    header: Label {
        textFormat: Text.PlainText
        text: frame.title
        visible: text.length > 0
        padding: 24
        bottomPadding: 8
        font.pixelSize: 20
        font.weight: Font.Medium
        elide: Text.ElideRight
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54)
    }
}
