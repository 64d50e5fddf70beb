import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KroE

// The confirmation after the kiosk hold: Cancel keeps kiosk mode, Leave ends
// it for this run. A tap outside (or Escape) closes it without an answer.
// The shell calls open() when the hold area reports a completed hold and
// when the start screen's exit button is pressed.
Dialog {
    id: dialog
    objectName: "kioskExitDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    title: Tr.tr("kiosk.exit.title")

    // Emitted with the user's answer; not at all when closed without one.
    signal answered(bool confirmed)

    Label {
        objectName: "kioskExitBody"
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: Tr.tr("kiosk.exit.body")
    }

    // The order is fixed, Cancel first: a button box would sort them by the
    // platform's habits.
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "kioskExitCancel"
            flat: true
            text: Tr.tr("btn.cancel")
            onClicked: dialog.finish(false)
        }
        Button {
            objectName: "kioskExitConfirm"
            flat: true
            text: Tr.tr("kiosk.exit.confirm")
            onClicked: dialog.finish(true)
            Layout.rightMargin: 8
        }
    }

    // Only the two buttons answer: the toolkit also reports a tap outside
    // and Escape as "rejected", and those are no answer.
    function finish(confirmed) {
        close()
        answered(confirmed)
        if (confirmed)
            KioskMode.exit()
    }
}
