import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The entry to the analytics page.
AbstractButton {
    id: entry

    objectName: "usageHistoryCard"
    implicitHeight: row.implicitHeight + 2 * AppTheme.spacingL
    focusPolicy: Qt.StrongFocus
    Accessible.name: "Usage History"

    background: Rectangle {
        radius: AppTheme.radiusM
        color: entry.down ? Qt.darker(AppTheme.surfaceContainerHigh, 1.1)
                          : entry.hovered ? AppTheme.surfaceContainerHigh : AppTheme.surfaceContainer
        border.width: entry.visualFocus ? 2 : 1
        border.color: entry.visualFocus ? AppTheme.focusRing : AppTheme.outlineVariant
    }

    contentItem: Item {
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: AppTheme.spacingL
            anchors.rightMargin: AppTheme.spacingL
            spacing: AppTheme.spacingM
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: AppTheme.radiusS
                color: Qt.rgba(AppTheme.tertiary.r, AppTheme.tertiary.g, AppTheme.tertiary.b, 0.16)
                Text {
                    anchors.centerIn: parent
                    text: "\uef3e" // analytics
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 22
                    color: AppTheme.tertiary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                Text {
                    text: "Usage History"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    text: "View detailed cost and token analytics"
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }
            Text {
                text: "\ue5cc" // chevron_right
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 24
                color: AppTheme.onSurfaceVariant
            }
        }
    }
}
