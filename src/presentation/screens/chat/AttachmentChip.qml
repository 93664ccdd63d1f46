import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// A file waiting to go with the next message: a thumbnail for an image, an icon for a PDF or a
// text file, its name and size. Hovering shows the image larger, or the whole name.
InputChip {
    id: chip

    property string name
    property string sizeText
    // "image", "pdf" or "text", as PendingAttachments names them.
    property string kind
    property string thumbnailUrl
    property bool ready: true

    objectName: "attachmentChip"
    labelObjectName: "attachmentChipName"
    removeObjectName: "removeAttachmentButton"
    label: name
    detail: sizeText
    thumbnail: thumbnailUrl
    busy: !ready
    removeTip: "Remove " + name
    // "image", "picture_as_pdf", "description"
    glyph: kind === "image" ? "\ue3f4" : kind === "pdf" ? "\ue415" : "\ue873"
    tileColor: kind === "image" ? AppTheme.primaryContainer
                                : kind === "pdf" ? AppTheme.tertiaryContainer : AppTheme.secondaryContainer
    glyphColor: kind === "image" ? AppTheme.onPrimaryContainer
                                 : kind === "pdf" ? AppTheme.onTertiaryContainer : AppTheme.onSecondaryContainer

    ToolTip {
        id: previewTip
        objectName: "attachmentPreview"
        visible: chip.hovered && !chip.removeHovered
        delay: 600
        x: 0
        y: -height - AppTheme.spacingXs
        padding: AppTheme.spacingS
        contentItem: Column {
            spacing: AppTheme.spacingXs

            Image {
                visible: chip.thumbnailUrl !== ""
                source: previewTip.visible ? chip.thumbnailUrl : ""
                // The thumbnail is made at most 256 pixels on its long side.
                width: Math.min(256, implicitWidth)
                height: Math.min(256, implicitHeight)
                fillMode: Image.PreserveAspectFit
            }
            Text {
                text: chip.sizeText === "" ? chip.name : chip.name + " · " + chip.sizeText
                textFormat: Text.PlainText
                font: AppTheme.bodySmall
                color: AppTheme.onSurface
            }
        }
        background: Rectangle {
            radius: AppTheme.radiusXs
            color: AppTheme.surfaceContainerHighest
            border.width: 1
            border.color: AppTheme.outlineVariant
        }
    }
}
