import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import KroE

// The start screen's panel, the same on the full page and on the overlay
// card: what to open, the about box, and the device's address.
ColumnLayout {
    id: panel

    required property var screenState
    // Asks the window to show a short notice at the bottom.
    signal noticeRequested(string text)
    // The way out of kiosk mode (the window confirms it first).
    signal exitKioskRequested()

    spacing: 0
    // Button labels as written, not capitalised.
    property font buttonFont: Qt.font({ capitalization: Font.MixedCase, pixelSize: Ui.fontBody, weight: Font.Medium })

    Label {
        Layout.fillWidth: true
        text: panel.screenState.headline
        font.pixelSize: Ui.fontHeadline
        font.weight: Font.Medium
        wrapMode: Text.Wrap
    }
    Item { implicitHeight: 8 * Ui.scale }
    Label {
        Layout.fillWidth: true
        text: panel.screenState.hint
        color: Qt.rgba(1, 1, 1, 0.7)
        wrapMode: Text.Wrap
    }
    Item { implicitHeight: 24 * Ui.scale }
    Button {
        objectName: "projectsButton"
        Layout.fillWidth: true
        font: panel.buttonFont
        implicitHeight: Ui.touch
        // The outline is the whole target, as high as a finger.
        topInset: 0
        bottomInset: 0
        text: panel.screenState.projectsText
        flat: true
        onClicked: {
            const dialog = projectsDialog.createObject(panel)
            // The start screen stays while its dialog is open.
            panel.screenState.holdOpen(true)
            dialog.finished.connect((path) => {
                panel.screenState.holdOpen(false)
                if (path.length > 0)
                    panel.screenState.close(path)
            })
            dialog.noticeRequested.connect((text) => panel.noticeRequested(text))
            dialog.open()
        }
        background: OutlineBackground { control: parent }
    }
    Item { implicitHeight: 12 * Ui.scale }
    Button {
        id: openButton
        objectName: "openButton"
        Layout.fillWidth: true
        font: panel.buttonFont
        implicitHeight: Ui.touch
        // The outline is the whole target, as high as a finger.
        topInset: 0
        bottomInset: 0
        text: panel.screenState.openText
        highlighted: true
        enabled: !panel.screenState.picking
        // Drawn here rather than by the style: the style's raised button
        // needs a shader, and panels without a GPU draw with the software
        // renderer, where it would not show at all.
        background: Rectangle {
            implicitWidth: 64 * Ui.scale
            implicitHeight: Ui.touch
            radius: 4 * Ui.scale
            color: openButton.down ? Qt.darker(openButton.Material.accent, 1.2)
                 : openButton.enabled ? openButton.Material.accent
                 : Qt.rgba(1, 1, 1, 0.12)
        }
        contentItem: Item {
            implicitWidth: openLabel.implicitWidth
            implicitHeight: openLabel.implicitHeight
            Label {
                id: openLabel
                anchors.centerIn: parent
                visible: !panel.screenState.picking
                text: openButton.text
                font: openButton.font
                color: openButton.Material.foreground
            }
            BusyIndicator {
                objectName: "pickingIndicator"
                anchors.centerIn: parent
                visible: panel.screenState.picking
                running: visible
                width: 22 * Ui.scale
                height: 22 * Ui.scale
                padding: 0
            }
        }
        onClicked: {
            if (!panel.screenState.beginPick())
                return
            // Made on first use: its listing has a thread and watches the
            // folder, which a start screen left alone does not need.
            if (!panel.fileDialog)
                panel.fileDialog = (Qt.platform.os === "windows" ? nativeFileDialog : panelFileDialog).createObject(panel)
            panel.fileDialog.open()
        }
    }
    Item { implicitHeight: 12 * Ui.scale }
    Button {
        objectName: "aboutButton"
        Layout.fillWidth: true
        font: panel.buttonFont
        implicitHeight: Ui.touch
        // The outline is the whole target, as high as a finger.
        topInset: 0
        bottomInset: 0
        text: panel.screenState.aboutText
        flat: true
        background: OutlineBackground { control: parent }
        onClicked: aboutDialog.open()
    }
    Item { implicitHeight: 12 * Ui.scale; visible: closeButton.visible }
    Button {
        id: closeButton
        objectName: "closeButton"
        Layout.fillWidth: true
        font: panel.buttonFont
        implicitHeight: Ui.touch
        // The outline is the whole target, as high as a finger.
        topInset: 0
        bottomInset: 0
        visible: panel.screenState.closeButtonShown
        text: panel.screenState.closeText
        flat: true
        background: OutlineBackground { control: parent }
        onClicked: panel.screenState.close("")
    }
    Item { implicitHeight: 12 * Ui.scale; visible: exitKioskButton.visible }
    Button {
        id: exitKioskButton
        objectName: "exitKioskButton"
        Layout.fillWidth: true
        font: panel.buttonFont
        implicitHeight: Ui.touch
        // The outline is the whole target, as high as a finger.
        topInset: 0
        bottomInset: 0
        visible: panel.screenState.exitKioskButtonShown
        text: panel.screenState.exitKioskText
        flat: true
        background: OutlineBackground { control: parent }
        onClicked: panel.exitKioskRequested()
    }
    Item { implicitHeight: 12 * Ui.scale; visible: quitButton.visible }
    Button {
        id: quitButton
        objectName: "quitButton"
        Layout.fillWidth: true
        font: panel.buttonFont
        implicitHeight: Ui.touch
        // The outline is the whole target, as high as a finger.
        topInset: 0
        bottomInset: 0
        visible: panel.screenState.quitButtonShown
        text: panel.screenState.quitText
        flat: true
        background: OutlineBackground { control: parent }
        onClicked: panel.screenState.quit()
    }
    Item { implicitHeight: 20 * Ui.scale }
    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: !panel.screenState.networkKnown
        running: visible
    }
    Label {
        objectName: "addressLine"
        Layout.fillWidth: true
        visible: panel.screenState.networkKnown
        text: panel.screenState.addressLine
        font.pixelSize: Ui.fontSmall
        wrapMode: Text.Wrap
    }
    Item { implicitHeight: 6 * Ui.scale; visible: emulatorWarning.visible }
    Label {
        id: emulatorWarning
        objectName: "emulatorWarning"
        Layout.fillWidth: true
        visible: panel.screenState.emulatorWarningShown
        text: panel.screenState.emulatorWarning
        color: "#FFA726"
        wrapMode: Text.Wrap
    }
    Item { implicitHeight: 8 * Ui.scale; visible: ftpLine.visible }
    Label {
        id: ftpLine
        objectName: "ftpLine"
        Layout.fillWidth: true
        visible: panel.screenState.networkKnown
        text: panel.screenState.ftpLine
        font.pixelSize: Ui.fontSmall
        color: panel.screenState.ftpRunning ? "#66BB6A" : "#FFA726"
    }
    Item { implicitHeight: 8 * Ui.scale; visible: networkHint.visible }
    Label {
        id: networkHint
        objectName: "networkHint"
        Layout.fillWidth: true
        visible: panel.screenState.networkKnown && panel.screenState.networkHint.length > 0
        text: panel.screenState.networkHint
        color: "#81D4FA"
        wrapMode: Text.Wrap
    }

    Connections {
        target: panel.screenState
        function onNotice(text) { panel.noticeRequested(text) }
    }

    // The projects dialog: a chosen project closes the start screen with its
    // path.
    Component {
        id: projectsDialog
        ProjectsDialog {}
    }

    // The Open button's dialog. Windows has a native one; elsewhere the
    // toolkit's own stands in for a missing platform dialog and is no use on
    // a panel, so the player brings its own (ProjectFileDialog).
    property var fileDialog: null
    Component {
        id: nativeFileDialog
        FileDialog {
            objectName: "projectFileDialog"
            fileMode: FileDialog.OpenFile
            nameFilters: panel.screenState.fileFilters
            options: FileDialog.HideNameFilterDetails
            currentFolder: panel.screenState.pickFolder
            onAccepted: panel.screenState.finishPick(selectedFile)
            onRejected: panel.screenState.finishPick("")
        }
    }
    Component {
        id: panelFileDialog
        ProjectFileDialog {
            startFolder: panel.screenState.pickFolder
            nameFilters: panel.screenState.filePatterns
            showHidden: panel.screenState.pickShowsHidden
            onShowHiddenChanged: panel.screenState.pickShowsHidden = showHidden
            onAccepted: panel.screenState.finishPick(selectedFile)
            onRejected: panel.screenState.finishPick("")
        }
    }

    // The about box.
    PanelDialog {
        id: aboutDialog
        objectName: "aboutDialog"
        width: Math.min(480 * Ui.scale, parent ? parent.width - 48 * Ui.scale : 480)
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        title: panel.screenState.headline
        onOpened: panel.screenState.holdOpen(true)
        onClosed: panel.screenState.holdOpen(false)
        // The text scrolls when the window is low.
        contentItem: Flickable {
            implicitHeight: aboutColumn.implicitHeight
            contentHeight: aboutColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: aboutColumn
                width: parent.width
                spacing: 12 * Ui.scale
                Label {
                    id: aboutText
                    objectName: "aboutText"
                    width: parent.width
                    text: panel.screenState.aboutBody
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "aboutVersion"
                    width: parent.width
                    text: panel.screenState.aboutVersion
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }
        }
        footer: DialogFooter {
            PanelButton {
                objectName: "aboutOk"
                text: Tr.tr("btn.ok")
                onClicked: aboutDialog.close()
            }
        }
    }
}
