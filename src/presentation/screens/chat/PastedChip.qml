import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// A large paste waiting above the message field: what it is, how big, and a button that drops
// it. Hovering shows its first lines; the text itself is never laid out whole.
InputChip {
    id: chip

    property string text

    objectName: "pastedChip"
    labelObjectName: "pastedChipLabel"
    removeObjectName: "removePastedButton"
    label: PastedText.summary(chip.text)
    // The summary is short and every part of it counts.
    labelMaximumWidth: Infinity
    // "content_paste"
    glyph: "\ue14f"
    removeTip: "Remove pasted text"

    // Drawn here so the pasted text is shown as text, never read as markup.
    ToolTip {
        id: previewTip
        objectName: "pastedPreview"
        visible: chip.hovered && !chip.removeHovered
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
