import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// What waits above the message field to go with the next message, as a Material input chip: a
// leading tile (a thumbnail, or an icon on a tinted square), a label with an optional detail after
// it, and a button that drops it. A large paste and an attached file use the same chip, so a row
// of them reads as one list.
Rectangle {
    id: chip

    property string label
    // Dimmer text after the label ("3.2 MB").
    property string detail
    // A picture for the tile; without one the glyph is shown.
    property url thumbnail
    property string glyph
    property color glyphColor: AppTheme.onSecondaryContainer
    property color tileColor: AppTheme.secondaryContainer
    // Still being read: the tile is dimmed until it is ready to go.
    property bool busy: false
    property string removeTip
    // A longer label is shortened in the middle, where a file name says least.
    property real labelMaximumWidth: 240
    property string labelObjectName
    property string removeObjectName
    readonly property alias hovered: chipHover.hovered
    readonly property alias removeHovered: removeButton.hovered
    readonly property alias tile: tile

    signal removeRequested

    implicitWidth: row.implicitWidth + AppTheme.spacingXs + AppTheme.spacingXs
    implicitHeight: 40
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
        anchors.leftMargin: AppTheme.spacingXs + 2
        anchors.verticalCenter: parent.verticalCenter
        spacing: AppTheme.spacingS

        Rectangle {
            id: tile
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            radius: AppTheme.radiusXs + 2
            color: thumbnailImage.status === Image.Ready ? "transparent" : chip.tileColor
            opacity: chip.busy ? 0.5 : 1

            MaterialIcon {
                anchors.centerIn: parent
                visible: thumbnailImage.status !== Image.Ready
                name: chip.glyph
                size: 18
                color: chip.glyphColor
            }

            Image {
                id: thumbnailImage
                objectName: "chipThumbnail"
                anchors.fill: parent
                source: chip.thumbnail
                sourceSize.width: 56
                sourceSize.height: 56
                fillMode: Image.PreserveAspectCrop
                asynchronous: false
                smooth: true
                visible: status === Image.Ready
            }

            // Rounds the thumbnail's corners without a layer: a ring in the chip's own colour.
            Rectangle {
                anchors.fill: parent
                anchors.margins: -1
                visible: thumbnailImage.status === Image.Ready
                radius: tile.radius + 1
                color: "transparent"
                border.width: 2
                border.color: chip.color
            }
        }

        Text {
            objectName: chip.labelObjectName
            Layout.maximumWidth: chip.labelMaximumWidth
            text: chip.label
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            font: AppTheme.labelLarge
            color: AppTheme.onSurface
        }

        Text {
            objectName: chip.labelObjectName === "" ? "" : chip.labelObjectName + "Detail"
            visible: chip.detail !== ""
            text: chip.detail
            textFormat: Text.PlainText
            font: AppTheme.labelMedium
            color: AppTheme.onSurfaceVariant
        }

        ChatIconButton {
            id: removeButton
            objectName: chip.removeObjectName
            diameter: 28
            glyphSize: 18
            // "close"
            glyph: "\ue5cd"
            tip: chip.removeTip
            onClicked: chip.removeRequested()
        }
    }
}
