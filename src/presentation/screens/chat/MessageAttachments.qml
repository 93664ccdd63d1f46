import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The files a question was sent with: images as thumbnails that open a larger view, other files
// as chips with an icon, the name and the size. Thumbnails are decoded off the UI thread, at
// thumbnail size, only while they are on screen.
Flow {
    id: flow

    // Maps with sha256, fileName, sizeText, isImage, width, height (MessageListModel).
    property var attachments: []

    spacing: AppTheme.spacingS
    visible: attachments.length > 0

    Repeater {
        model: flow.attachments

        delegate: Loader {
            required property var modelData
            sourceComponent: modelData.isImage ? imageTile : fileChip

            Component {
                id: imageTile
                Rectangle {
                    objectName: "attachmentThumbnail"
                    readonly property real ratio: modelData.height > 0 ? modelData.width / modelData.height : 1
                    width: Math.round(Math.min(240, Math.max(72, 140 * ratio)))
                    height: 140
                    radius: AppTheme.radiusM
                    color: AppTheme.surfaceContainerHigh
                    clip: true

                    Image {
                        anchors.fill: parent
                        asynchronous: true
                        cache: false
                        fillMode: Image.PreserveAspectCrop
                        sourceSize: Qt.size(320, 320)
                        source: "image://attachment/" + modelData.sha256
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: viewer.show(modelData)
                    }
                    ToolTip.visible: tileHover.hovered
                    ToolTip.delay: 500
                    ToolTip.text: modelData.fileName + " · " + modelData.sizeText
                    HoverHandler {
                        id: tileHover
                    }
                }
            }
            Component {
                id: fileChip
                Rectangle {
                    objectName: "attachmentChip"
                    implicitWidth: chipRow.implicitWidth + 2 * AppTheme.spacingM
                    implicitHeight: 40
                    radius: AppTheme.radiusM
                    color: AppTheme.surfaceContainerHigh
                    border.width: 1
                    border.color: AppTheme.outlineVariant

                    RowLayout {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: AppTheme.spacingS
                        Text {
                            // "picture_as_pdf" for a PDF, else "description".
                            text: modelData.mimeType === "application/pdf" ? "\ue415" : "\ue873"
                            font.family: AppTheme.iconFontFamily
                            font.pixelSize: 20
                            color: AppTheme.primary
                        }
                        Text {
                            Layout.maximumWidth: 220
                            text: modelData.fileName
                            elide: Text.ElideMiddle
                            font: AppTheme.labelLarge
                            color: AppTheme.onSurface
                        }
                        Text {
                            text: modelData.sizeText
                            font: AppTheme.bodySmall
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: viewer
        objectName: "attachmentViewer"
        property var shown: null
        function show(attachment) {
            shown = attachment
            open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? parent.width * 0.9 : 800
        height: parent ? parent.height * 0.9 : 600
        modal: true
        dim: true
        padding: AppTheme.spacingM
        onClosed: shown = null

        Overlay.modal: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.7)
        }

        background: Rectangle {
            radius: AppTheme.radiusL
            color: AppTheme.surfaceContainer
        }
        contentItem: ColumnLayout {
            spacing: AppTheme.spacingS
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: viewer.shown ? viewer.shown.fileName + "  ·  " + viewer.shown.width + " × "
                                         + viewer.shown.height + "  ·  " + viewer.shown.sizeText : ""
                    elide: Text.ElideMiddle
                    font: AppTheme.titleSmall
                    color: AppTheme.onSurface
                }
                ChatIconButton {
                    diameter: 32
                    glyphSize: 18
                    // "close"
                    glyph: "\ue5cd"
                    tip: "Close"
                    onClicked: viewer.close()
                }
            }
            Image {
                Layout.fillWidth: true
                Layout.fillHeight: true
                asynchronous: true
                cache: false
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(Math.min(4096, width * Screen.devicePixelRatio),
                                    Math.min(4096, height * Screen.devicePixelRatio))
                source: viewer.shown ? "image://attachment/" + viewer.shown.sha256 : ""
            }
        }
    }
}
