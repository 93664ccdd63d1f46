import QtQuick
import QtQuick.Controls
import Orvanto

// A compact outlined chip with a small label; pressing it runs the page's action.
AbstractButton {
    id: chip

    property string glyph
    // Shown after the label, e.g. the arrow of a chip that opens a menu.
    property string trailingGlyph
    property bool active: false

    implicitHeight: 32
    implicitWidth: row.implicitWidth + 2 * AppTheme.spacingM
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: AppTheme.spacingS

            Text {
                visible: chip.glyph !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: chip.glyph
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 18
                color: chip.active ? AppTheme.onSecondaryContainer : AppTheme.primary
            }
            Text {
                objectName: "chipLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                font: AppTheme.labelLarge
                color: chip.active ? AppTheme.onSecondaryContainer : AppTheme.onSurfaceVariant
            }
            Text {
                visible: chip.trailingGlyph !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: chip.trailingGlyph
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 18
                color: chip.active ? AppTheme.onSecondaryContainer : AppTheme.onSurfaceVariant
            }
        }
    }

    background: Rectangle {
        radius: AppTheme.radiusS
        color: chip.active ? AppTheme.secondaryContainer : "transparent"
        border.width: chip.active ? 0 : 1
        border.color: chip.visualFocus ? AppTheme.focusRing : AppTheme.outline

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: chip.down ? AppTheme.pressed : chip.hovered ? AppTheme.hover : "transparent"
        }
    }
}
