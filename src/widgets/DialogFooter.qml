import QtQuick
import QtQuick.Layouts
import KroE

// The button row at the foot of the panel's dialogs: the buttons at the
// right, in the order given (Cancel first), none sorted by platform habits;
// `leading` (a switch, say) at the left.
Item {
    id: footer
    default property alias buttons: row.data
    property alias leading: leadingRow.data
    implicitHeight: Ui.touch + 16 * Ui.scale
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16 * Ui.scale
        anchors.rightMargin: 16 * Ui.scale
        anchors.bottomMargin: 8 * Ui.scale
        spacing: 8 * Ui.scale
        RowLayout {
            id: leadingRow
            Layout.fillWidth: true
            spacing: 8 * Ui.scale
        }
    }
}
