import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// A sent question opened for editing in its bubble. Enter sends the new text as a new branch
// (Shift+Enter breaks the line, as in the message field); Escape or Cancel leaves the question as
// it was.
ColumnLayout {
    id: editor

    property alias text: area.text
    // False while the new text cannot go out (an answer streams, the budget blocks).
    property bool canSend: true

    signal submitted(string text)
    signal cancelled

    function begin(text) {
        area.text = text
        area.forceActiveFocus()
        area.cursorPosition = area.length
    }

    spacing: AppTheme.spacingS

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Math.min(area.implicitHeight, 240) + 2 * AppTheme.spacingS
        radius: AppTheme.radiusM
        color: AppTheme.surfaceContainerHigh
        border.width: area.activeFocus ? 2 : 1
        border.color: area.activeFocus ? AppTheme.primary : AppTheme.outlineVariant

        ScrollView {
            anchors.fill: parent
            anchors.margins: AppTheme.spacingS

            TextArea {
                id: area
                objectName: "questionEditorField"
                wrapMode: TextEdit.Wrap
                font: AppTheme.bodyLarge
                color: AppTheme.onSurface
                selectByMouse: true
                background: null
                padding: AppTheme.spacingXs
                Accessible.name: "Edit your question"

                Keys.onEscapePressed: event => {
                    event.accepted = true
                    editor.cancelled()
                }
                Keys.onPressed: event => {
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                        return
                    event.accepted = true
                    if (event.modifiers & Qt.ShiftModifier)
                        area.insert(area.cursorPosition, "\n")
                    else if (editor.canSend && !ChatFormat.isBlank(area.text))
                        editor.submitted(area.text)
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: AppTheme.spacingS

        Text {
            Layout.fillWidth: true
            text: "Sending starts a new branch; the original stays."
            font: AppTheme.bodySmall
            color: AppTheme.onSurfaceVariant
            elide: Text.ElideRight
        }
        ChatDialogButton {
            objectName: "cancelEditButton"
            text: "Cancel"
            onClicked: editor.cancelled()
        }
        ChatDialogButton {
            objectName: "sendEditButton"
            text: "Send"
            highlighted: true
            enabled: editor.canSend && !ChatFormat.isBlank(area.text)
            onClicked: editor.submitted(area.text)
        }
    }
}
