import QtQuick
import Orvanto

// A dialog's buttons in the order they are written, at its right edge: the one that dismisses
// first, the main action last, as Material lays them out. The toolkit's button box sorts buttons
// by role after the habits of the desktop it runs on, which put the main action left in one
// dialog and right in the next.
Item {
    id: footer

    default property alias buttons: row.data

    implicitWidth: row.implicitWidth + 2 * AppTheme.spacingL
    implicitHeight: row.implicitHeight + 2 * AppTheme.spacingL

    Row {
        id: row
        objectName: "dialogButtons"
        anchors.right: parent.right
        anchors.rightMargin: AppTheme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        spacing: AppTheme.spacingS
    }
}
