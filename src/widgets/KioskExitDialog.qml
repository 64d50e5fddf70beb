import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KroE

// The confirmation after the kiosk hold: Cancel keeps kiosk mode, Leave ends
// it for this run. A tap outside (or Escape) closes it without an answer.
// The shell calls open() when the hold area reports a completed hold and
// when the start screen's exit button is pressed.
PanelDialog {
    id: dialog
    objectName: "kioskExitDialog"
    width: Math.min(parent ? parent.width - 48 * Ui.scale : 420, 420 * Ui.scale)
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    title: Tr.tr("kiosk.exit.title")

    // Emitted with the user's answer; not at all when closed without one.
    signal answered(bool confirmed)

    contentItem: Label {
        objectName: "kioskExitBody"
        wrapMode: Text.Wrap
        text: Tr.tr("kiosk.exit.body")
    }

    // The order is fixed, Cancel first: a button box would sort them by the
    // platform's habits.
    footer: DialogFooter {
        PanelButton {
            objectName: "kioskExitCancel"
            text: Tr.tr("btn.cancel")
            onClicked: dialog.finish(false)
        }
        PanelButton {
            objectName: "kioskExitConfirm"
            text: Tr.tr("kiosk.exit.confirm")
            onClicked: dialog.finish(true)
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
