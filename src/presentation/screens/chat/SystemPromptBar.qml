import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// The chat's system prompt at the top of its messages: one collapsed line with its start, which
// opens to edit it. Save hands the text on; Cancel or Escape closes and keeps the stored one.
Rectangle {
    id: bar

    property string systemPrompt: ""
    property bool expanded: false
    readonly property alias editorText: editor.text

    signal saveRequested(string text)

    function edit() {
        editor.text = systemPrompt
        expanded = true
        editor.forceActiveFocus()
        editor.cursorPosition = editor.length
    }
    function save() {
        saveRequested(editor.text)
        expanded = false
    }
    function cancel() {
        expanded = false
    }

    objectName: "systemPromptBar"
    implicitHeight: expanded ? editorColumn.implicitHeight + 2 * AppTheme.spacingM : 40
    radius: AppTheme.radiusM
    color: expanded ? AppTheme.surfaceContainer : (lineHover.hovered ? AppTheme.surfaceContainer
                                                                    : AppTheme.surfaceContainerLow)
    border.width: expanded ? 1 : 0
    border.color: AppTheme.outlineVariant

    RowLayout {
        objectName: "systemPromptLine"
        visible: !bar.expanded
        anchors.fill: parent
        anchors.leftMargin: AppTheme.spacingL
        anchors.rightMargin: AppTheme.spacingM
        spacing: AppTheme.spacingM

        MaterialIcon {
            name: "edit_note"
            size: 18
            color: bar.systemPrompt !== "" ? AppTheme.primary : AppTheme.onSurfaceVariant
        }
        Text {
            text: "System prompt"
            font: AppTheme.labelLarge
            color: AppTheme.onSurface
        }
        Text {
            objectName: "systemPromptPreview"
            Layout.fillWidth: true
            // The first line only: the line stays one line whatever the prompt holds.
            text: bar.systemPrompt !== "" ? bar.systemPrompt.trim().split("\n")[0]
                                          : "None \u2014 click to give this chat instructions"
            elide: Text.ElideRight
            font: AppTheme.bodyMedium
            color: AppTheme.onSurfaceVariant
            opacity: bar.systemPrompt !== "" ? 1 : 0.75
        }
        MaterialIcon {
            name: "expand_more"
            size: 20
        }
    }
    HoverHandler {
        id: lineHover
        enabled: !bar.expanded
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: !bar.expanded
        onTapped: bar.edit()
    }

    ColumnLayout {
        id: editorColumn
        visible: bar.expanded
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: AppTheme.spacingM
        spacing: AppTheme.spacingS

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingM
            MaterialIcon {
                name: "edit_note"
                size: 18
                color: AppTheme.primary
            }
            Text {
                Layout.fillWidth: true
                text: "System prompt"
                font: AppTheme.labelLarge
                color: AppTheme.onSurface
            }
            Text {
                text: "Sent before the conversation with every message; counted in its cost"
                font: AppTheme.labelSmall
                color: AppTheme.onSurfaceVariant
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.max(editor.implicitHeight, 72), 220)

            TextArea {
                id: editor
                objectName: "systemPromptEditor"
                wrapMode: TextArea.Wrap
                selectByMouse: true
                placeholderText: "How the model should answer in this chat"
                font: AppTheme.bodyMedium
                Keys.onEscapePressed: bar.cancel()
                // Ctrl+Enter saves; Enter alone starts a new line.
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && (event.modifiers & Qt.ControlModifier)) {
                        event.accepted = true
                        bar.save()
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignRight
            spacing: AppTheme.spacingS
            Item {
                Layout.fillWidth: true
            }
            ChatDialogButton {
                objectName: "systemPromptCancel"
                text: "Cancel"
                flat: true
                onClicked: bar.cancel()
            }
            ChatDialogButton {
                objectName: "systemPromptSave"
                text: "Save"
                highlighted: true
                enabled: editor.text !== bar.systemPrompt
                onClicked: bar.save()
            }
        }
    }
}
