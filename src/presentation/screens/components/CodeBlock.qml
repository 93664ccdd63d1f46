import QtQuick
import QtQuick.Controls
import Orvanto

// A fenced or indented code block: monospace on a darker rounded surface, lines kept as they are,
// scrolling sideways when a line is wider than the view, with a button that copies the code.
Rectangle {
    id: block

    property string code
    property string language
    // In a Markdown view: the block model's row of this block. While the code only grows, its new
    // lines come from there in C++, not through `code`.
    property alias feedModel: codeFeed.model
    property alias feedRow: codeFeed.row
    readonly property real naturalWidth: codeText.implicitWidth + 2 * AppTheme.spacingL

    function copy() {
        codeText.selectAll()
        codeText.copy()
        codeText.deselect()
        copied.restart()
    }

    implicitHeight: header.height + scroller.height
    radius: AppTheme.radiusM
    color: AppTheme.codeBackground
    border.color: AppTheme.outlineVariant
    border.width: 1
    clip: true

    Rectangle {
        id: header

        width: parent.width
        height: 36
        radius: block.radius
        color: AppTheme.codeHeader

        // Square off the header's lower corners.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: block.radius
            color: parent.color
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.outlineVariant
        }

        Text {
            anchors.left: parent.left
            anchors.leftMargin: AppTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            text: block.language.length > 0 ? block.language : "code"
            color: AppTheme.onSurfaceVariant
            font: AppTheme.labelMedium
        }

        AbstractButton {
            id: copyButton

            objectName: "copyCodeButton"
            // Clicks reach it through the view's selection layer.
            readonly property bool selectionLayerPassThrough: true
            anchors.right: parent.right
            anchors.rightMargin: AppTheme.spacingXs
            anchors.verticalCenter: parent.verticalCenter
            height: 28
            width: copyRow.implicitWidth + 2 * AppTheme.spacingS
            focusPolicy: Qt.TabFocus
            hoverEnabled: true
            Accessible.name: "Copy code"
            onClicked: block.copy()

            background: Rectangle {
                radius: AppTheme.radiusS
                color: copyButton.pressed ? AppTheme.pressed
                                          : copyButton.hovered ? AppTheme.hover : "transparent"
                border.width: copyButton.visualFocus ? 2 : 0
                border.color: AppTheme.focusRing
            }
            contentItem: Row {
                id: copyRow

                spacing: AppTheme.spacingXs
                anchors.centerIn: parent

                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: copied.running ? "\ue5ca" : "\ue14d"
                    size: 16
                    color: copied.running ? AppTheme.primary : AppTheme.onSurfaceVariant
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: copied.running ? "Copied" : "Copy"
                    color: copied.running ? AppTheme.primary : AppTheme.onSurfaceVariant
                    font: AppTheme.labelMedium
                }
            }
        }
    }

    // How long the button says "Copied".
    Timer {
        id: copied

        interval: 1500
    }

    Flickable {
        id: scroller

        objectName: "codeScroller"
        y: header.height
        width: parent.width
        height: codeText.implicitHeight + (hbar.visible ? hbar.height : 0)
        contentWidth: codeText.implicitWidth
        contentHeight: codeText.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: contentWidth > width

        ScrollBar.horizontal: SlimScrollBar {
            id: hbar
        }

        TextEdit {
            id: codeText

            objectName: "codeText"
            readonly property bool selectionLayerText: true
            readonly property alias highlight: codeHighlight
            padding: AppTheme.spacingL
            text: block.code
            textFormat: TextEdit.PlainText

            RoleTextFeed {
                id: codeFeed

                role: "code"
                target: codeText
                editInPlace: true
            }
            CodeHighlight {
                id: codeHighlight

                document: codeText.textDocument
                language: block.language
            }
            wrapMode: TextEdit.NoWrap
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            color: AppTheme.onSurface
            selectionColor: AppTheme.primaryContainer
            selectedTextColor: AppTheme.onPrimaryContainer
            font: AppTheme.code
        }
    }
}
