import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KroE

// The frame of the panel's own dialogs: a plain card on a dimmed window.
// Drawn here rather than by the style, whose shadowed card needs a shader
// that the software renderer of panels without a GPU lacks (the card would
// not show at all).
//
// While the on-screen keyboard shows, the card stays above it: it moves up
// and, where the room is short, gets lower and drops its title; a dialog
// whose fields scroll calls reveal() so that the focused field stays in
// sight.
Dialog {
    id: frame
    parent: Overlay.overlay
    modal: true
    padding: 24 * Ui.scale
    topPadding: 12 * Ui.scale
    bottomPadding: 8 * Ui.scale
    font.pixelSize: Ui.fontBody

    // The part of the window the on-screen keyboard covers while it shows.
    readonly property real keyboardHeight: Ui.keyboardHeight
    // The room above the keyboard; the dialog's own height until the window
    // has a size.
    readonly property real roomHeight: parent && parent.height > 0 ? parent.height - keyboardHeight - 16 * Ui.scale
                                                                   : implicitHeight
    // Too little room for the title beside the fields.
    readonly property bool compact: keyboardHeight > 0 && roomHeight < 360 * Ui.scale

    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(8 * Ui.scale, keyboardHeight > 0 ? Math.min((parent.height - height) / 2, roomHeight - height)
                                                          : (parent.height - height) / 2)
              : 0
    height: Math.min(implicitHeight, roomHeight)

    background: Rectangle {
        radius: 8 * Ui.scale
        color: "#242832"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }
    header: Label {
        textFormat: Text.PlainText
        text: frame.title
        visible: text.length > 0 && !frame.compact
        padding: 24 * Ui.scale
        bottomPadding: 8 * Ui.scale
        font.pixelSize: Ui.fontTitle
        font.weight: Font.Medium
        elide: Text.ElideRight
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54)
    }

    // Scrolls `flickable` so that `item` (inside it) shows whole, with a
    // margin; nothing when it shows already.
    function reveal(flickable, item) {
        if (!flickable || !item)
            return
        const margin = 8 * Ui.scale
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        let y = flickable.contentY
        if (bottom > y + flickable.height)
            y = bottom - flickable.height
        if (top < y)
            y = top
        flickable.contentY = Math.max(0, Math.min(y, flickable.contentHeight - flickable.height))
    }
}
