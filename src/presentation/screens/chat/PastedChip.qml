import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// A large paste waiting above the message field, as an input chip: what it is, how big, and a
// button that drops it. Hovering shows its first lines; the text itself is never laid out whole.
Rectangle {
    id: chip

    property string text
    signal removeRequested

    objectName: "pastedChip"
    implicitWidth: row.implicitWidth + AppTheme.spacingM + AppTheme.spacingXs
    implicitHeight: 32
    radius: AppTheme.radiusS
    color: chipHover.hovered ? Qt.tint(AppTheme.surfaceContainerHigh, AppTheme.hover)
                             : AppTheme.surfaceContainerHigh
    border.width: 1
    border.color: AppTheme.outlineVariant

    HoverHandler {
        id: chipHover
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: AppTheme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: AppTheme.spacingS

        MaterialIcon {
            // "content_paste"
            name: "\ue14f"
            size: 18
            color: AppTheme.primary
        }

        Text {
            objectName: "pastedChipLabel"
            text: PastedText.summary(chip.text)
            font: AppTheme.labelLarge
            color: AppTheme.onSurface
        }

        ChatIconButton {
            id: removeButton
            objectName: "removePastedButton"
            diameter: 24
            glyphSize: 18
            // "close"
            glyph: "\ue5cd"
            tip: "Remove pasted text"
            onClicked: chip.removeRequested()
        }
    }

    // Drawn here so the pasted text is shown as text, never read as markup.
    ToolTip {
        id: previewTip
        objectName: "pastedPreview"
        visible: chipHover.hovered && !removeButton.hovered
        delay: 600
        x: 0
        y: -height - AppTheme.spacingXs
        padding: AppTheme.spacingS
        contentItem: Text {
            text: previewTip.visible ? PastedText.preview(chip.text) : ""
            textFormat: Text.PlainText
            font: AppTheme.code
            color: AppTheme.onSurface
        }
        background: Rectangle {
            radius: AppTheme.radiusXs
            color: AppTheme.surfaceContainerHighest
            border.width: 1
            border.color: AppTheme.outlineVariant
        }
    }
}
