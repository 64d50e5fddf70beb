import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KroE

// The server connect dialog: the server's address, the SSH login and
// password, and while the address is typed, the state and project list of a
// preview connection to it. It makes its own model and destroys itself once
// it has closed; finished() tells whether a server was added. What a server
// sends is shown as plain text, never read as markup.
PanelDialog {
    id: dialog
    objectName: "serverConnectDialog"
    x: (parent.width - width) / 2
    // Above the on-screen keyboard while it shows.
    y: Qt.inputMethod.visible ? 16 : (parent.height - height) / 2
    width: Math.min(420 + leftPadding + rightPadding, parent ? parent.width - 32 : 468)
    height: Math.min(implicitHeight, parent ? parent.height - keyboardHeight - 32 : implicitHeight)
    // The part of the window the on-screen keyboard covers, while it shows.
    readonly property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    closePolicy: Popup.CloseOnEscape
    title: Tr.tr("player.server_connect.title")

    property ServerConnectDialogState dialogState: ServerConnectDialogState {}
    signal finished(bool added)

    readonly property font buttonFont: Qt.font({ capitalization: Font.MixedCase, pixelSize: 14, weight: Font.Medium })

    onOpened: {
        dialogState.open()
        addressField.forceActiveFocus()
    }
    // Escape: the same as Cancel.
    onClosed: dialogState.cancel()
    Connections {
        target: dialog.dialogState
        function onClosed(added) {
            dialog.close()
            dialog.finished(added)
            dialog.destroy()
        }
        // The stored last address arrives like typing.
        function onAddressChanged() {
            if (addressField.text !== dialog.dialogState.address)
                addressField.text = dialog.dialogState.address
        }
    }

    contentItem: Flickable {
        implicitWidth: 420
        implicitHeight: form.implicitHeight
        contentHeight: form.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            width: parent.width
            spacing: 6

            Label { textFormat: Text.PlainText; text: Tr.tr("player.server_connect.ip"); font.pixelSize: 13; color: Qt.rgba(1, 1, 1, 0.7) }
            TextField {
                id: addressField
                objectName: "serverAddressField"
                Layout.fillWidth: true
                implicitHeight: 48
                inputMethodHints: Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText
                EnterKey.type: Qt.EnterKeyNext
                Component.onCompleted: text = dialog.dialogState.address
                onTextChanged: dialog.dialogState.address = text
                onAccepted: loginField.forceActiveFocus()
            }
            Label { textFormat: Text.PlainText; text: Tr.tr("player.server_connect.login"); font.pixelSize: 13; color: Qt.rgba(1, 1, 1, 0.7) }
            TextField {
                id: loginField
                objectName: "serverLoginField"
                Layout.fillWidth: true
                implicitHeight: 48
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                EnterKey.type: Qt.EnterKeyNext
                Component.onCompleted: text = dialog.dialogState.login
                onTextChanged: dialog.dialogState.login = text
                onAccepted: passwordField.forceActiveFocus()
            }
            Label { textFormat: Text.PlainText; text: Tr.tr("player.server_connect.password"); font.pixelSize: 13; color: Qt.rgba(1, 1, 1, 0.7) }
            TextField {
                id: passwordField
                objectName: "serverPasswordField"
                Layout.fillWidth: true
                implicitHeight: 48
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                EnterKey.type: Qt.EnterKeyDone
                Component.onCompleted: text = dialog.dialogState.password
                onTextChanged: dialog.dialogState.password = text
                onAccepted: dialog.dialogState.confirm()
            }
            ProgressBar {
                objectName: "previewProgress"
                Layout.fillWidth: true
                visible: dialog.dialogState.busy
                indeterminate: true
            }
            Label {
                textFormat: Text.PlainText
                objectName: "previewStatus"
                Layout.fillWidth: true
                visible: dialog.dialogState.statusShown
                text: dialog.dialogState.statusText
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Label {
                textFormat: Text.PlainText
                Layout.topMargin: 8
                text: Tr.tr("player.server_connect.projects_title")
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            Label {
                textFormat: Text.PlainText
                objectName: "previewEmpty"
                visible: dialog.dialogState.projects.length === 0
                text: Tr.tr("player.server_connect.projects_empty")
                font.pixelSize: 13
                color: Qt.rgba(1, 1, 1, 0.5)
            }
            Repeater {
                model: dialog.dialogState.projects
                delegate: ColumnLayout {
                    required property var modelData
                    objectName: "previewProject:" + modelData.project
                    Layout.fillWidth: true
                    Layout.minimumHeight: 40
                    spacing: 0
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: parent.modelData.project
                        elide: Text.ElideMiddle
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: parent.modelData.md5.length > 0
                        text: parent.modelData.md5
                        font.pixelSize: 11
                        color: Qt.rgba(1, 1, 1, 0.6)
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: 64
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.bottomMargin: 8
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "serverConnectCancel"
                flat: true
                implicitHeight: 48
                font: dialog.buttonFont
                text: Tr.tr("btn.cancel")
                onClicked: dialog.dialogState.cancel()
            }
            Button {
                objectName: "serverConnectOk"
                flat: true
                implicitHeight: 48
                font: dialog.buttonFont
                text: Tr.tr("btn.ok")
                enabled: dialog.dialogState.canConfirm
                onClicked: dialog.dialogState.confirm()
            }
        }
    }
}
