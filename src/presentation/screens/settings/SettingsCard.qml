import QtQuick
import Orvanto

// The outlined surface every settings card sits on.
Rectangle {
    default property alias content: body.data
    property real padding: AppTheme.spacingL

    implicitHeight: body.childrenRect.height + 2 * padding
    radius: AppTheme.radiusM
    color: AppTheme.surfaceContainer
    border.width: 1
    border.color: AppTheme.outlineVariant

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: parent.padding
    }
}
