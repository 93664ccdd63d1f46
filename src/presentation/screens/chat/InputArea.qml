import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// The strip at the bottom of the chat area: one line of text, the send button and, while the
// current session streams, a stop button.
Rectangle {
    id: inputArea

    property alias text: field.text
    property bool streaming: false
    readonly property alias field: field

    // Enter and the send button hand over the text as it stands; the screen decides what happens.
    signal sendRequested(string text)
    signal stopRequested

    function clear() {
        field.clear()
    }

    implicitHeight: 72
    color: AppTheme.surface

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: AppTheme.outlineVariant
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: AppTheme.spacingXl
        anchors.rightMargin: AppTheme.spacingL
        anchors.topMargin: AppTheme.spacingM
        anchors.bottomMargin: AppTheme.spacingM
        spacing: AppTheme.spacingS

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: height / 2
            color: AppTheme.surfaceContainerHigh
            border.width: field.activeFocus ? 2 : 0
            border.color: AppTheme.focusRing

            TextField {
                id: field
                objectName: "messageField"
                anchors.fill: parent
                anchors.leftMargin: AppTheme.spacingL
                anchors.rightMargin: AppTheme.spacingL
                verticalAlignment: TextInput.AlignVCenter
                placeholderText: "Type a message..."
                placeholderTextColor: AppTheme.onSurfaceVariant
                color: AppTheme.onSurface
                font: AppTheme.bodyLarge
                selectByMouse: true
                background: null
                topPadding: 0
                bottomPadding: 0
                onAccepted: inputArea.sendRequested(text)
            }
        }

        ChatIconButton {
            objectName: "stopButton"
            visible: inputArea.streaming
            diameter: 44
            glyphSize: 22
            // "stop"
            glyph: "\ue047"
            glyphColor: AppTheme.error
            tip: "Stop"
            onClicked: inputArea.stopRequested()
        }

        RoundButton {
            id: sendButton
            objectName: "sendButton"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            padding: 0
            focusPolicy: Qt.TabFocus
            Accessible.name: "Send"
            onClicked: inputArea.sendRequested(field.text)
            contentItem: Text {
                // "send"
                text: "\ue163"
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 20
                color: AppTheme.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 22
                color: sendButton.down ? Qt.darker(AppTheme.primary, 1.15)
                                       : sendButton.hovered ? Qt.lighter(AppTheme.primary, 1.08) : AppTheme.primary
                border.width: sendButton.visualFocus ? 2 : 0
                border.color: AppTheme.onSurface
            }
        }
    }
}
