import QtQuick
import QtQuick.Layouts
import Orvanto

// One message of the detailed log: its text on one line, where it came from and when, its cost.
Item {
    id: row

    property string content
    property string providerName
    property string modelName
    property var timestamp
    property double cost
    property bool showDivider: true

    implicitHeight: 64

    Rectangle {
        anchors.fill: parent
        color: AppTheme.surfaceContainer
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: AppTheme.spacingL
        anchors.rightMargin: AppTheme.spacingL
        spacing: AppTheme.spacingL

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "logTitle"
                Layout.fillWidth: true
                text: row.content
                textFormat: Text.PlainText
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                font: AppTheme.bodyMedium
                color: AppTheme.onSurface
            }
            Text {
                objectName: "logSubtitle"
                Layout.fillWidth: true
                text: row.providerName + " · " + row.modelName + " · " + DisplayFormat.logTimestamp(row.timestamp)
                elide: Text.ElideRight
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
            }
        }
        Text {
            objectName: "logCost"
            text: "$" + DisplayFormat.fixed(row.cost, 6)
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            color: AppTheme.onSurface
        }
    }

    Rectangle {
        visible: row.showDivider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: AppTheme.spacingL
        anchors.rightMargin: AppTheme.spacingL
        anchors.bottom: parent.bottom
        height: 1
        color: AppTheme.outlineVariant
    }
}
