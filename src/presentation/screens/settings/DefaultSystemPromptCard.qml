import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The system prompt a new chat starts with, applied with "Save". Chats started before keep their
// own; the new-chat dialog offers this one to change for the chat at hand.
SettingsCard {
    id: card

    required property var controller
    property alias promptText: promptField.text
    readonly property string stored: card.controller ? card.controller.defaultSystemPrompt : ""

    function refill() {
        promptField.text = card.stored
    }

    objectName: "defaultSystemPromptCard"
    Component.onCompleted: refill()
    onStoredChanged: refill()

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.spacingM

        RowLayout {
            spacing: AppTheme.spacingM
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: AppTheme.radiusS
                color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.16)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "edit_note"
                    size: 22
                    color: AppTheme.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                Text {
                    text: "Default System Prompt"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    text: "New chats start with these instructions; each chat can change its own"
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.max(promptField.implicitHeight, 80), 200)

            TextArea {
                id: promptField
                objectName: "defaultSystemPromptField"
                wrapMode: TextArea.Wrap
                selectByMouse: true
                placeholderText: "None"
                font: AppTheme.bodyMedium
                Accessible.name: "Default System Prompt"
            }
        }

        SettingsFilledButton {
            objectName: "saveSystemPromptButton"
            Layout.alignment: Qt.AlignRight
            text: "Save"
            enabled: promptField.text !== card.stored
            onClicked: card.controller.updateDefaultSystemPrompt(promptField.text)
        }
    }
}
