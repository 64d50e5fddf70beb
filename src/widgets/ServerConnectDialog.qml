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
    width: Math.min(420 * Ui.scale + leftPadding + rightPadding, parent ? parent.width - 32 * Ui.scale : 468)
    closePolicy: Popup.CloseOnEscape
    title: Tr.tr("player.server_connect.title")

    property ServerConnectDialogState dialogState: ServerConnectDialogState {}
    signal finished(bool added)

    // While the keyboard shows, the answer to the address (the preview's
    // state and project names) stays in a strip above the fields, so that
    // a wrong address shows whichever field is typed in.
    readonly property bool answerStripShown: keyboardHeight > 0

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

    contentItem: ColumnLayout {
        implicitWidth: 420 * Ui.scale
        implicitHeight: (answerStrip.visible ? answerStrip.implicitHeight + spacing : 0) + form.implicitHeight
        spacing: 4 * Ui.scale

        ColumnLayout {
            id: answerStrip
            objectName: "previewStrip"
            Layout.fillWidth: true
            visible: dialog.answerStripShown
            spacing: 2 * Ui.scale
            Label {
                textFormat: Text.PlainText
                objectName: "previewStripStatus"
                Layout.fillWidth: true
                text: dialog.dialogState.statusShown ? dialog.dialogState.statusText : Tr.tr("player.server_connect.projects_title")
                font.pixelSize: Ui.fontSmall
                elide: Text.ElideRight
            }
            ListView {
                id: stripProjects
                objectName: "previewStripProjects"
                Layout.fillWidth: true
                implicitHeight: Ui.fontSmall * 1.8
                orientation: ListView.Horizontal
                spacing: 8 * Ui.scale
                clip: true
                interactive: contentWidth > width
                model: dialog.dialogState.projects
                delegate: Label {
                    required property var modelData
                    objectName: "previewStripProject:" + modelData.project
                    textFormat: Text.PlainText
                    text: modelData.project
                    font.pixelSize: Ui.fontSmall
                    color: "#81D4FA"
                    verticalAlignment: Text.AlignVCenter
                    height: stripProjects.height
                }
                Label {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    visible: stripProjects.count === 0
                    text: Tr.tr("player.server_connect.projects_empty")
                    font.pixelSize: Ui.fontSmall
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
            }
        }

        Flickable {
            id: formView
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: form.implicitHeight
            contentHeight: form.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // The focused field stays in sight when it moves, when the room
            // shrinks (the keyboard came) and when the form grows.
            readonly property Item focusedField: addressField.activeFocus ? addressField
                                                : loginField.activeFocus ? loginField
                                                : passwordField.activeFocus ? passwordField : null
            function keepFocusedInSight() { Qt.callLater(() => dialog.reveal(formView, formView.focusedField)) }
            onFocusedFieldChanged: keepFocusedInSight()
            onHeightChanged: keepFocusedInSight()
            onContentHeightChanged: keepFocusedInSight()

            ColumnLayout {
                id: form
                width: parent.width
                spacing: 6 * Ui.scale

                Label { textFormat: Text.PlainText; text: Tr.tr("player.server_connect.ip"); font.pixelSize: Ui.fontSmall; color: Qt.rgba(1, 1, 1, 0.7) }
                TextField {
                    id: addressField
                    objectName: "serverAddressField"
                    Layout.fillWidth: true
                    implicitHeight: Ui.touch
                    font.pixelSize: Ui.fontBody
                    inputMethodHints: Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText | Qt.ImhLatinOnly
                    EnterKey.type: Qt.EnterKeyNext
                    Component.onCompleted: text = dialog.dialogState.address
                    onTextChanged: dialog.dialogState.address = text
                    onAccepted: loginField.forceActiveFocus()
                }
                Label { textFormat: Text.PlainText; text: Tr.tr("player.server_connect.login"); font.pixelSize: Ui.fontSmall; color: Qt.rgba(1, 1, 1, 0.7) }
                TextField {
                    id: loginField
                    objectName: "serverLoginField"
                    Layout.fillWidth: true
                    implicitHeight: Ui.touch
                    font.pixelSize: Ui.fontBody
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhLatinOnly
                    EnterKey.type: Qt.EnterKeyNext
                    Component.onCompleted: text = dialog.dialogState.login
                    onTextChanged: dialog.dialogState.login = text
                    onAccepted: passwordField.forceActiveFocus()
                }
                Label { textFormat: Text.PlainText; text: Tr.tr("player.server_connect.password"); font.pixelSize: Ui.fontSmall; color: Qt.rgba(1, 1, 1, 0.7) }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4 * Ui.scale
                    TextField {
                        id: passwordField
                        objectName: "serverPasswordField"
                        Layout.fillWidth: true
                        implicitHeight: Ui.touch
                        font.pixelSize: Ui.fontBody
                        echoMode: showPassword.checked ? TextInput.Normal : TextInput.Password
                        passwordCharacter: "\u2022"
                        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                                          | Qt.ImhLatinOnly
                        EnterKey.type: Qt.EnterKeyDone
                        Component.onCompleted: text = dialog.dialogState.password
                        onTextChanged: dialog.dialogState.password = text
                        onAccepted: dialog.dialogState.confirm()
                    }
                    // Shows what was typed; the password is never shown
                    // unless asked for here.
                    AbstractButton {
                        id: showPassword
                        objectName: "showPasswordToggle"
                        checkable: true
                        implicitWidth: Ui.touch
                        implicitHeight: Ui.touch
                        focusPolicy: Qt.NoFocus
                        Accessible.name: Tr.tr("player.server_connect.show_password")
                        background: Rectangle {
                            radius: 4 * Ui.scale
                            color: showPassword.down ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                        }
                        contentItem: Item {
                            DialogIcon {
                                anchors.centerIn: parent
                                kind: showPassword.checked ? "eyeOff" : "eye"
                                size: 24 * Ui.scale
                                color: Qt.rgba(1, 1, 1, 0.7)
                            }
                        }
                    }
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
                    visible: dialog.dialogState.statusShown && !dialog.answerStripShown
                    text: dialog.dialogState.statusText
                    font.pixelSize: Ui.fontSmall
                    wrapMode: Text.Wrap
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.topMargin: 8 * Ui.scale
                    visible: !dialog.answerStripShown
                    text: Tr.tr("player.server_connect.projects_title")
                    font.pixelSize: Ui.fontHeading
                    font.weight: Font.Medium
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "previewEmpty"
                    visible: dialog.dialogState.projects.length === 0 && !dialog.answerStripShown
                    text: Tr.tr("player.server_connect.projects_empty")
                    font.pixelSize: Ui.fontSmall
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
                Repeater {
                    model: dialog.answerStripShown ? [] : dialog.dialogState.projects
                    delegate: ColumnLayout {
                        required property var modelData
                        objectName: "previewProject:" + modelData.project
                        Layout.fillWidth: true
                        Layout.minimumHeight: 40 * Ui.scale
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
                            font.pixelSize: Ui.fontSmall
                            color: Qt.rgba(1, 1, 1, 0.6)
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }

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
                objectName: "serverConnectCancel"
                text: Tr.tr("btn.cancel")
                onClicked: dialog.dialogState.cancel()
            }
            PanelButton {
                objectName: "serverConnectOk"
                text: Tr.tr("btn.ok")
                enabled: dialog.dialogState.canConfirm
                onClicked: dialog.dialogState.confirm()
            }
        }
    }
}
