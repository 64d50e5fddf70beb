import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KroE

// The projects dialog: the project files on this device and the project
// lists of the saved servers; a tap marks a project, "Use on this device"
// applies the mark. It makes its own model and destroys itself once it has
// closed; finished() gives the result. Names come from uploads and servers:
// every text is shown as plain text, never read as markup.
PanelDialog {
    id: dialog
    objectName: "projectsDialog"
    width: Math.min(480 * Ui.scale + leftPadding + rightPadding, parent ? parent.width - 32 * Ui.scale : 528)
    closePolicy: dialogState.busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    title: Tr.tr("player.projects.title")

    property ProjectsDialogState dialogState: ProjectsDialogState {}
    // The dialog's result: the local path of the applied project, or empty
    // when it was cancelled.
    signal finished(string path)
    signal noticeRequested(string text)

    readonly property color primary: Material.primary
    readonly property font buttonFont: Qt.font({ capitalization: Font.MixedCase, pixelSize: Ui.fontBody, weight: Font.Medium })

    // Deleting takes two taps: the cross arms its row, which then shows a
    // Delete (Remove) button beside the cross; a tap on it deletes, a second
    // tap on the cross or a few seconds without one disarm. The button never
    // sits where the cross was, so a double tap cannot delete, nor reach the
    // row that slides up after a delete. One row is armed at a time: the
    // key of its file ("local:" + path) or server ("server:" + host).
    property string armed: ""
    readonly property int armedTimeoutMs: 5000
    function arm(key) { armed = armed === key ? "" : key }
    Timer {
        running: dialog.armed.length > 0
        interval: dialog.armedTimeoutMs
        onTriggered: dialog.armed = ""
    }

    function tint(opacity) { return Qt.rgba(primary.r, primary.g, primary.b, opacity) }

    onOpened: dialogState.open()
    // Escape: the same as Cancel.
    onClosed: dialogState.cancel()
    // While an apply runs the dialog does not close on Escape: Escape ends
    // the apply, as Cancel does.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: dialog.visible && dialog.dialogState.busy
        onActivated: dialog.dialogState.cancel()
    }
    Connections {
        target: dialog.dialogState
        function onClosed(path) {
            dialog.close()
            dialog.finished(path)
            dialog.destroy()
        }
        function onNotice(text) { dialog.noticeRequested(text) }
    }

    Component {
        id: connectDialog
        ServerConnectDialog {}
    }

    contentItem: Item {
        implicitWidth: 480 * Ui.scale
        implicitHeight: Math.min(520 * Ui.scale, dialog.parent ? dialog.parent.height - 240 * Ui.scale : 520)
        ColumnLayout {
            anchors.fill: parent
            spacing: 8 * Ui.scale

            Rectangle {
                objectName: "deviceSelected"
                Layout.fillWidth: true
                visible: dialog.dialogState.selectedText.length > 0
                implicitHeight: selectedLabel.implicitHeight + 20 * Ui.scale
                radius: 8 * Ui.scale
                color: dialog.tint(0.35)
                Label {
                    textFormat: Text.PlainText
                    id: selectedLabel
                    anchors.fill: parent
                    anchors.margins: 10 * Ui.scale
                    verticalAlignment: Text.AlignVCenter
                    text: dialog.dialogState.selectedText
                    wrapMode: Text.Wrap
                }
            }
            Label {
                textFormat: Text.PlainText
                objectName: "statusMessage"
                Layout.fillWidth: true
                visible: dialog.dialogState.message.length > 0
                text: dialog.dialogState.message
                font.pixelSize: Ui.fontSmall
                color: "#81D4FA"
                wrapMode: Text.Wrap
            }
            Label {
                textFormat: Text.PlainText
                text: Tr.tr("player.projects.local_title")
                font.pixelSize: Ui.fontHeading
                font.weight: Font.Medium
            }

            // The files on this device.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: 100 * Ui.scale
                Layout.minimumHeight: 56 * Ui.scale
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: dialog.dialogState.loadingLocal
                    running: visible
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "localEmpty"
                    anchors.centerIn: parent
                    visible: !dialog.dialogState.loadingLocal && dialog.dialogState.localRows.count === 0
                    text: Tr.tr("player.projects.local_empty")
                    font.pixelSize: Ui.fontSmall
                }
                Flickable {
                    anchors.fill: parent
                    visible: !dialog.dialogState.loadingLocal && dialog.dialogState.localRows.count > 0
                    clip: true
                    contentHeight: localColumn.height
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Column {
                        id: localColumn
                        width: parent.width
                        Repeater {
                            model: dialog.dialogState.localRows
                            delegate: AbstractButton {
                                id: localRow
                                required property var modelData
                                objectName: "localRow:" + modelData.name
                                readonly property string deleteKey: "local:" + modelData.path
                                width: localColumn.width
                                implicitHeight: Ui.touch
                                enabled: !dialog.dialogState.busy
                                // Dimmed as a whole while an apply runs: its name and
                                // icon do not follow the enabled state by themselves.
                                opacity: enabled ? 1 : 0.5
                                background: Rectangle {
                                    radius: 4 * Ui.scale
                                    color: localRow.modelData.selected ? dialog.tint(0.25)
                                         : localRow.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                                }
                                contentItem: RowLayout {
                                    spacing: 12 * Ui.scale
                                    DialogIcon {
                                        Layout.leftMargin: 12 * Ui.scale
                                        kind: localRow.modelData.selected ? "selected" : "file"
                                        color: localRow.modelData.selected ? dialog.primary : Qt.rgba(1, 1, 1, 0.7)
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        Layout.fillWidth: true
                                        text: localRow.modelData.name
                                        elide: Text.ElideMiddle
                                    }
                                    PanelButton {
                                        objectName: "confirmDeleteLocal:" + localRow.modelData.name
                                        visible: dialog.armed === localRow.deleteKey && !dialog.dialogState.busy
                                        text: Tr.tr("player.projects.delete_confirm")
                                        Material.foreground: "#EF5350"
                                        outlined: true
                                        onClicked: {
                                            dialog.armed = ""
                                            dialog.dialogState.deleteLocal(localRow.modelData.path)
                                        }
                                    }
                                    ToolButton {
                                        id: deleteButton
                                        objectName: "deleteLocal:" + localRow.modelData.name
                                        implicitWidth: Ui.touch
                                        implicitHeight: Ui.touch
                                        enabled: !dialog.dialogState.busy
                                        contentItem: Item {
                                            DialogIcon {
                                                anchors.centerIn: parent
                                                kind: "close"
                                                size: 20 * Ui.scale
                                                color: Qt.rgba(1, 1, 1, deleteButton.enabled ? 0.7 : 0.3)
                                            }
                                        }
                                        ToolTip.text: Tr.tr("player.projects.delete_local")
                                        ToolTip.visible: hovered || pressed
                                        ToolTip.delay: 600
                                        onClicked: dialog.arm(localRow.deleteKey)
                                    }
                                }
                                onClicked: dialog.dialogState.selectLocal(modelData.path)
                            }
                        }
                    }
                }
            }

            Button {
                objectName: "connectServerButton"
                Layout.fillWidth: true
                implicitHeight: Ui.touch
                topInset: 0
                bottomInset: 0
                font: dialog.buttonFont
                flat: true
                text: Tr.tr("player.projects.connect_server")
                enabled: !dialog.dialogState.busy
                background: OutlineBackground { control: parent }
                onClicked: {
                    const connect = connectDialog.createObject(dialog.contentItem)
                    connect.finished.connect(() => dialog.dialogState.connectDialogClosed())
                    connect.open()
                }
            }
            Label {
                textFormat: Text.PlainText
                text: Tr.tr("player.projects.servers_title")
                font.pixelSize: Ui.fontHeading
                font.weight: Font.Medium
            }

            // The saved servers, in the registry's order.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: 100 * Ui.scale
                Layout.minimumHeight: 56 * Ui.scale
                Label {
                    textFormat: Text.PlainText
                    objectName: "serversEmpty"
                    anchors.centerIn: parent
                    visible: dialog.dialogState.serverRows.count === 0
                    text: Tr.tr("player.projects.servers_empty")
                    font.pixelSize: Ui.fontSmall
                }
                Flickable {
                    anchors.fill: parent
                    visible: dialog.dialogState.serverRows.count > 0
                    clip: true
                    contentHeight: serverColumn.height
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Column {
                        id: serverColumn
                        width: parent.width
                        spacing: 8 * Ui.scale
                        Repeater {
                            model: dialog.dialogState.serverRows
                            delegate: Rectangle {
                                id: tile
                                required property var modelData
                                // A role of its own: read again only when the list changes.
                                required property var projects
                                objectName: "serverTile:" + modelData.host
                                readonly property string removeKey: "server:" + modelData.host
                                width: serverColumn.width
                                height: tileColumn.implicitHeight + 8 * Ui.scale
                                radius: 8 * Ui.scale
                                color: "#262A33"
                                Column {
                                    id: tileColumn
                                    x: 12 * Ui.scale
                                    y: 4 * Ui.scale
                                    width: parent.width - 16 * Ui.scale
                                    RowLayout {
                                        width: parent.width
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 2 * Ui.scale
                                            Label {
                                                textFormat: Text.PlainText
                                                Layout.fillWidth: true
                                                text: tile.modelData.host
                                                font.pixelSize: Ui.fontHeading
                                                font.weight: Font.Medium
                                                elide: Text.ElideRight
                                            }
                                            Label {
                                                textFormat: Text.PlainText
                                                objectName: "serverStatus:" + tile.modelData.host
                                                Layout.fillWidth: true
                                                text: tile.modelData.statusText
                                                font.pixelSize: Ui.fontSmall
                                                color: tile.modelData.connected ? "#66BB6A" : "#FFA726"
                                                wrapMode: Text.Wrap
                                            }
                                            Label {
                                                textFormat: Text.PlainText
                                                objectName: "serverSyncFailure:" + tile.modelData.host
                                                Layout.fillWidth: true
                                                visible: text.length > 0
                                                text: tile.modelData.syncFailure
                                                font.pixelSize: Ui.fontSmall
                                                color: "#EF5350"
                                                wrapMode: Text.Wrap
                                                maximumLineCount: 3
                                                elide: Text.ElideRight
                                            }
                                        }
                                        PanelButton {
                                            objectName: "confirmRemoveServer:" + tile.modelData.host
                                            visible: dialog.armed === tile.removeKey && removeButton.enabled
                                            text: Tr.tr("player.projects.remove_confirm")
                                            Material.foreground: "#EF5350"
                                            outlined: true
                                            onClicked: {
                                                dialog.armed = ""
                                                dialog.dialogState.removeServer(tile.modelData.host)
                                            }
                                        }
                                        ToolButton {
                                            id: removeButton
                                            objectName: "removeServer:" + tile.modelData.host
                                            implicitWidth: Ui.touch
                                            implicitHeight: Ui.touch
                                            enabled: tile.modelData.enabled && !dialog.dialogState.busy
                                            contentItem: Item {
                                                DialogIcon {
                                                    anchors.centerIn: parent
                                                    kind: "close"
                                                    color: Qt.rgba(1, 1, 1, removeButton.enabled ? 0.7 : 0.3)
                                                }
                                            }
                                            ToolTip.text: Tr.tr("player.projects.remove_server")
                                            ToolTip.visible: hovered || pressed
                                            ToolTip.delay: 600
                                            onClicked: dialog.arm(tile.removeKey)
                                        }
                                    }
                                    Rectangle {
                                        visible: tile.projects.length > 0
                                        width: parent.width
                                        height: 1
                                        color: Qt.rgba(1, 1, 1, 0.12)
                                    }
                                    Repeater {
                                        model: tile.projects
                                        delegate: AbstractButton {
                                            id: projectRow
                                            required property var modelData
                                            objectName: "serverProject:" + tile.modelData.host + ":" + modelData.project
                                            width: tileColumn.width
                                            implicitHeight: 52 * Ui.scale
                                            enabled: tile.modelData.enabled && !dialog.dialogState.busy
                                            opacity: enabled ? 1 : 0.5
                                            background: Rectangle {
                                                radius: 4 * Ui.scale
                                                color: projectRow.modelData.selected ? dialog.tint(0.25)
                                                     : projectRow.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                                            }
                                            contentItem: RowLayout {
                                                spacing: 12 * Ui.scale
                                                DialogIcon {
                                                    Layout.leftMargin: 4 * Ui.scale
                                                    kind: projectRow.modelData.selected ? "selected" : "cloud"
                                                    color: projectRow.modelData.selected ? dialog.primary : Qt.rgba(1, 1, 1, 0.7)
                                                }
                                                ColumnLayout {
                                                    Layout.fillWidth: true
                                                    spacing: 0
                                                    Label {
                                                        textFormat: Text.PlainText
                                                        Layout.fillWidth: true
                                                        text: projectRow.modelData.project
                                                        elide: Text.ElideMiddle
                                                    }
                                                    Label {
                                                        textFormat: Text.PlainText
                                                        Layout.fillWidth: true
                                                        visible: projectRow.modelData.md5.length > 0
                                                        text: projectRow.modelData.md5
                                                        font.pixelSize: Ui.fontSmall
                                                        color: Qt.rgba(1, 1, 1, 0.6)
                                                        elide: Text.ElideRight
                                                        maximumLineCount: 1
                                                    }
                                                }
                                            }
                                            onClicked: dialog.dialogState.selectServer(tile.modelData.host, modelData.project, modelData.md5)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

    }

    // Cancel first, then the apply button; the order is fixed.
    footer: Item {
        implicitHeight: Ui.touch + 16 * Ui.scale
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16 * Ui.scale
            anchors.rightMargin: 16 * Ui.scale
            anchors.bottomMargin: 8 * Ui.scale
            spacing: 8 * Ui.scale
            Item { Layout.fillWidth: true }
            PanelButton {
                objectName: "projectsCancel"
                text: Tr.tr("btn.cancel")
                // The one control left enabled while an apply runs: it ends the apply.
                enabled: true
                onClicked: dialog.dialogState.cancel()
            }
            Button {
                id: applyButton
                objectName: "projectsApply"
                implicitHeight: Ui.touch
                topInset: 0
                bottomInset: 0
                font: dialog.buttonFont
                text: Tr.tr("player.projects.apply_device")
                enabled: dialog.dialogState.canApply
                // Drawn here: the style's raised button needs a shader, which
                // the software renderer of panels without a GPU lacks.
                background: Rectangle {
                    implicitWidth: 64 * Ui.scale
                    implicitHeight: 40 * Ui.scale
                    radius: 4 * Ui.scale
                    color: applyButton.down ? Qt.darker(dialog.primary, 1.2)
                         : applyButton.enabled ? dialog.primary : Qt.rgba(1, 1, 1, 0.12)
                }
                contentItem: Item {
                    implicitWidth: applyLabel.implicitWidth
                    implicitHeight: applyLabel.implicitHeight
                    Label {
                        textFormat: Text.PlainText
                        id: applyLabel
                        anchors.centerIn: parent
                        visible: !dialog.dialogState.busy
                        text: applyButton.text
                        font: applyButton.font
                        color: applyButton.enabled ? "white" : Qt.rgba(1, 1, 1, 0.38)
                    }
                    BusyIndicator {
                        objectName: "applyIndicator"
                        anchors.centerIn: parent
                        visible: dialog.dialogState.busy
                        running: visible
                        width: 22 * Ui.scale
                        height: 22 * Ui.scale
                        padding: 0
                    }
                }
                onClicked: dialog.dialogState.apply()
            }
        }
    }
}
