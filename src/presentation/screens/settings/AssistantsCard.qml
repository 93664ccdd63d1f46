import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The assistants: one row each with edit and remove, the way to add one, and JSON export and
// import. Adding, editing and the question before removing happen in dialogs of the page.
SettingsCard {
    id: card

    // AssistantController or a stand-in.
    required property var assistants
    // Provider id -> what the user reads for it.
    property var labelOf: provider => provider.toUpperCase()

    signal addRequested
    signal editRequested(var assistant)
    signal removeRequested(var assistant)
    signal exportRequested
    signal importRequested

    objectName: "assistantsCard"

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.spacingM

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingM
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: AppTheme.radiusS
                color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.16)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "\ue39f" // assistant
                    size: 22
                    color: AppTheme.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                Text {
                    text: "Assistants"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    text: "Ready-made starts for new chats: instructions, a model and its settings."
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }
            Button {
                objectName: "importAssistantsButton"
                text: "Import"
                flat: true
                FocusRing {}
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Medium
                font.capitalization: Font.MixedCase
                onClicked: card.importRequested()
            }
            Button {
                objectName: "exportAssistantsButton"
                text: "Export"
                flat: true
                enabled: rows.count > 0
                FocusRing {}
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Medium
                font.capitalization: Font.MixedCase
                onClicked: card.exportRequested()
            }
            SettingsFilledButton {
                objectName: "addAssistantButton"
                text: "Add"
                onClicked: card.addRequested()
            }
        }

        Text {
            objectName: "noAssistantsText"
            visible: rows.count === 0
            Layout.fillWidth: true
            Layout.topMargin: AppTheme.spacingXs
            text: "No assistants yet. Add one to start chats with the same instructions and model in one step."
            font: AppTheme.bodyMedium
            color: AppTheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }

        Repeater {
            id: rows
            model: card.assistants ? card.assistants.assistants : []
            delegate: AssistantRow {
                required property var modelData
                Layout.fillWidth: true
                assistant: modelData
                providerLabel: card.labelOf(modelData.provider)
                onEditRequested: card.editRequested(modelData)
                onRemoveRequested: card.removeRequested(modelData)
            }
        }
    }
}
