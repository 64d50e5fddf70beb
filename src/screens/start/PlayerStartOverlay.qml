import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KroE

// The start screen as a menu over the current screen: a card on a dimmed
// window; a tap outside the card closes it without a choice.
Popup {
    id: overlay

    required property var screenState
    signal noticeRequested(string text)
    signal exitKioskRequested()

    objectName: "startOverlay"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 0
    width: Math.min((420 + 48) * Ui.scale, parent.width - 32 * Ui.scale)
    height: Math.min(card.contentHeight, parent.height * 0.9)

    Overlay.modal: Rectangle {
        objectName: "startOverlayDim"
        color: Qt.rgba(0, 0, 0, 0.54)
        Accessible.name: "Dismiss"
    }

    background: Rectangle {
        radius: 12 * Ui.scale
        color: "#1A1D24"
        layer.enabled: true
    }
    Material.elevation: 12

    contentItem: Flickable {
        id: card
        clip: true
        contentWidth: width
        contentHeight: panel.implicitHeight + 48 * Ui.scale
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        PlayerStartPanel {
            id: panel
            x: 24 * Ui.scale
            y: 24 * Ui.scale
            width: card.width - 48 * Ui.scale
            screenState: overlay.screenState
            onNoticeRequested: (text) => overlay.noticeRequested(text)
            onExitKioskRequested: overlay.exitKioskRequested()
        }
    }

    // A tap outside or Escape closes it without a project; a choice closes
    // it from the state.
    onClosed: overlay.screenState.close("")
    Connections {
        target: overlay.screenState
        function onClosed() { overlay.close() }
    }
}
