import QtQuick
import QtQuick.Controls
import KroE

// The start screen as a full page: the panel centred on the page.
Page {
    id: page

    required property var screenState
    signal noticeRequested(string text)
    signal exitKioskRequested()

    objectName: "startScreen"

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, panelBox.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: panelBox
            width: parent.width
            height: Math.max(page.height, implicitHeight)
            implicitHeight: panel.implicitHeight + 48 * Ui.scale

            PlayerStartPanel {
                id: panel
                anchors.centerIn: parent
                width: Math.min(420 * Ui.scale, page.width - 48 * Ui.scale)
                screenState: page.screenState
                onNoticeRequested: (text) => page.noticeRequested(text)
                onExitKioskRequested: page.exitKioskRequested()
            }
        }
    }
}
