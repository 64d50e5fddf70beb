import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import KroE

// The Open button's file dialog on panels: the toolkit's own dialog (what
// Linux gets without a desktop's platform theme) cannot show hidden folders
// (the upload folder is one), cuts its filter line, has rows and buttons too
// small for a finger, draws its card with a shader the software renderer
// lacks, and leaves Open and Cancel under the on-screen keyboard.
//
// It lists the folders first, then the files that match `nameFilters` in any
// letter case. A tap on a folder enters it; a tap on a file chooses it, and
// Open (or a second tap on the chosen file) accepts; Cancel and Escape
// reject. `selectedFile` is the chosen file once accepted. Names come from
// uploads: every text is plain text, never markup.
PanelDialog {
    id: dialog
    objectName: "projectFileDialog"
    width: parent ? Math.min(640 * Ui.scale, parent.width - 16 * Ui.scale) : 640 * Ui.scale
    closePolicy: Popup.CloseOnEscape
    focus: true
    title: Tr.tr("player.open.title")

    // Where the dialog starts each time it opens.
    property url startFolder
    // Patterns such as "*.vede", matched whatever the letter case.
    property var nameFilters: []
    // Hidden folders (a name starting with a dot) are listed too.
    property bool showHidden: false
    // The chosen file (while open) and, after accepted, the one to open.
    property url selectedFile
    // The folder listed; it starts at startFolder each time.
    property url currentFolder: startFolder
    // Its parent, empty at the top.
    readonly property url parentFolder: parentOf(currentFolder)

    function enterFolder(folder) {
        selectedFile = ""
        currentFolder = folder
        list.positionViewAtBeginning()
    }
    function goUp() {
        if (parentFolder.toString().length > 0)
            enterFolder(parentFolder)
    }
    function acceptChosen() {
        if (selectedFile.toString().length > 0)
            accept()
    }
    // The folder's path as the system writes it.
    function localPath(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
    }
    function parentOf(url) {
        const text = url.toString()
        if (!text.startsWith("file:///"))
            return ""
        const path = text.substring(7).replace(/\/+$/, "")
        const last = path.lastIndexOf("/")
        return last < 0 ? "" : "file://" + (last === 0 ? "/" : path.substring(0, last))
    }

    onAboutToShow: {
        selectedFile = ""
        currentFolder = startFolder
        list.positionViewAtBeginning()
    }

    FolderListModel {
        id: folders
        folder: dialog.currentFolder
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: dialog.showHidden
        caseSensitive: false
        sortCaseSensitive: false
        nameFilters: dialog.nameFilters
    }

    contentItem: Item {
        implicitWidth: 560 * Ui.scale
        implicitHeight: 520 * Ui.scale
        focus: true
        Keys.onReturnPressed: dialog.acceptChosen()
        Keys.onEnterPressed: dialog.acceptChosen()
        Keys.onBackPressed: dialog.goUp()

        ColumnLayout {
            anchors.fill: parent
            spacing: 8 * Ui.scale

            // Up, and where the dialog is: the path's end (the folder's own
            // name) stays in sight.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8 * Ui.scale
                PanelButton {
                    id: upButton
                    objectName: "fileDialogUp"
                    outlined: true
                    implicitWidth: Ui.touch
                    leftPadding: 0
                    rightPadding: 0
                    enabled: dialog.parentFolder.toString().length > 0
                    contentItem: Item {
                        DialogIcon {
                            anchors.centerIn: parent
                            kind: "up"
                            size: 24 * Ui.scale
                            color: Qt.rgba(1, 1, 1, upButton.enabled ? 0.87 : 0.3)
                        }
                    }
                    ToolTip.text: Tr.tr("player.open.up")
                    ToolTip.visible: hovered || pressed
                    ToolTip.delay: 600
                    onClicked: dialog.goUp()
                }
                Label {
                    objectName: "fileDialogPath"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: dialog.localPath(dialog.currentFolder)
                    elide: Text.ElideLeft
                    maximumLineCount: 1
                }
            }
            Label {
                objectName: "fileDialogFilter"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: Tr.tr("player.open.filter")
                font.pixelSize: Ui.fontSmall
                color: Qt.rgba(1, 1, 1, 0.7)
                wrapMode: Text.Wrap
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: Ui.touch

                BusyIndicator {
                    anchors.centerIn: parent
                    visible: folders.status === FolderListModel.Loading
                    running: visible
                }
                Label {
                    objectName: "fileDialogEmpty"
                    anchors.centerIn: parent
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    visible: folders.status === FolderListModel.Ready && folders.count === 0
                    textFormat: Text.PlainText
                    text: Tr.tr("player.open.empty")
                    font.pixelSize: Ui.fontSmall
                    wrapMode: Text.Wrap
                }
                ListView {
                    id: list
                    objectName: "fileDialogList"
                    anchors.fill: parent
                    clip: true
                    model: folders
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    delegate: AbstractButton {
                        id: row
                        required property string fileName
                        required property url fileUrl
                        required property bool fileIsDir
                        readonly property bool chosen: !fileIsDir && dialog.selectedFile.toString() === fileUrl.toString()
                        objectName: (fileIsDir ? "folderRow:" : "fileRow:") + fileName
                        width: list.width
                        implicitHeight: Ui.touch
                        background: Rectangle {
                            radius: 4 * Ui.scale
                            color: row.chosen ? Qt.rgba(dialog.Material.accent.r, dialog.Material.accent.g, dialog.Material.accent.b, 0.3)
                                 : row.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 12 * Ui.scale
                            DialogIcon {
                                Layout.leftMargin: 12 * Ui.scale
                                kind: row.fileIsDir ? "folder" : row.chosen ? "selected" : "file"
                                color: row.chosen ? dialog.Material.accent : Qt.rgba(1, 1, 1, 0.7)
                            }
                            Label {
                                Layout.fillWidth: true
                                Layout.rightMargin: 12 * Ui.scale
                                textFormat: Text.PlainText
                                text: row.fileName
                                elide: Text.ElideMiddle
                            }
                        }
                        onClicked: {
                            if (fileIsDir)
                                dialog.enterFolder(fileUrl)
                            else
                                dialog.selectedFile = fileUrl
                        }
                        // Only on the file the first tap chose: never on a
                        // row that came under the finger between the taps.
                        onDoubleClicked: {
                            if (chosen)
                                dialog.acceptChosen()
                        }
                    }
                }
            }
        }
    }

    footer: DialogFooter {
        leading: Switch {
            id: hiddenSwitch
            objectName: "fileDialogShowHidden"
            // Whole pixels (the layout rounds down, which would elide the
            // label by a fraction of a pixel); less only where the row is
            // short.
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            implicitHeight: Ui.touch
            topInset: 0
            bottomInset: 0
            text: Tr.tr("player.open.show_hidden")
            checked: dialog.showHidden
            onToggled: dialog.showHidden = checked
            // Drawn here: the style's handle casts its shadow with a
            // shader, which the software renderer lacks.
            indicator: Rectangle {
                x: hiddenSwitch.leftPadding
                y: (hiddenSwitch.height - height) / 2
                implicitWidth: 40 * Ui.scale
                implicitHeight: 20 * Ui.scale
                radius: height / 2
                color: hiddenSwitch.checked ? Qt.rgba(dialog.Material.accent.r, dialog.Material.accent.g, dialog.Material.accent.b, 0.5)
                                            : Qt.rgba(1, 1, 1, 0.3)
                Rectangle {
                    width: 24 * Ui.scale
                    height: width
                    radius: width / 2
                    y: (parent.height - height) / 2
                    x: hiddenSwitch.checked ? parent.width - width + 2 * Ui.scale : -2 * Ui.scale
                    color: hiddenSwitch.checked ? dialog.Material.accent : "#E0E0E0"
                }
            }
            contentItem: Label {
                id: hiddenLabel
                leftPadding: hiddenSwitch.indicator.width + 12 * Ui.scale
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                text: hiddenSwitch.text
                elide: Text.ElideRight
            }
        }
        PanelButton {
            objectName: "fileDialogCancel"
            text: Tr.tr("btn.cancel")
            onClicked: dialog.reject()
        }
        PanelButton {
            objectName: "fileDialogOpen"
            text: Tr.tr("player.open.open")
            enabled: dialog.selectedFile.toString().length > 0
            onClicked: dialog.acceptChosen()
        }
    }
}
