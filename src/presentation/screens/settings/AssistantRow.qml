import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// One assistant: its name, provider and model, its settings and the start of its instructions,
// with edit and remove. A provider this computer does not have (an imported assistant) is marked.
Rectangle {
    id: row

    // As AssistantController lists it.
    property var assistant: ({})
    // The provider's name as the user reads it.
    property string providerLabel: ""
    // "temperature 0.3 · max 900 tokens" or "".
    readonly property string settingsText: {
        const p = assistant.parameters || {}
        const parts = []
        if (p.temperature !== undefined)
            parts.push("temperature " + p.temperature)
        if (p.topP !== undefined)
            parts.push("top-p " + p.topP)
        if (p.maxOutputTokens !== undefined)
            parts.push("max " + p.maxOutputTokens + " tokens")
        if ((p.reasoningEffort || "") !== "")
            parts.push(p.reasoningEffort + " effort")
        return parts.join(" · ")
    }
    readonly property string promptLine: (assistant.systemPrompt || "").split("\n")[0].trim()

    signal editRequested
    signal removeRequested

    objectName: "assistantRow-" + assistant.name
    implicitHeight: content.implicitHeight + 2 * AppTheme.spacingM
    radius: AppTheme.radiusS
    color: AppTheme.surfaceContainerHigh

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: AppTheme.spacingL
        anchors.rightMargin: AppTheme.spacingS
        spacing: AppTheme.spacingM

        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            Layout.alignment: Qt.AlignTop
            radius: 18
            color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.16)
            Text {
                anchors.centerIn: parent
                text: (row.assistant.name || "?").charAt(0).toUpperCase()
                font: AppTheme.titleSmall
                color: AppTheme.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingXxs
            RowLayout {
                spacing: AppTheme.spacingS
                Text {
                    objectName: "assistantName"
                    text: row.assistant.name || ""
                    font: AppTheme.titleSmall
                    color: AppTheme.onSurface
                    elide: Text.ElideRight
                    Layout.maximumWidth: 300
                }
                Rectangle {
                    visible: row.assistant.providerKnown === false
                    implicitWidth: unknownText.implicitWidth + 2 * AppTheme.spacingS
                    implicitHeight: unknownText.implicitHeight + AppTheme.spacingXxs * 2
                    radius: AppTheme.radiusXs
                    color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.16)
                    Text {
                        id: unknownText
                        objectName: "unknownProviderBadge"
                        anchors.centerIn: parent
                        text: "Provider not set up"
                        font: AppTheme.labelSmall
                        color: AppTheme.error
                    }
                }
            }
            Text {
                objectName: "assistantModel"
                Layout.fillWidth: true
                text: row.providerLabel + " · " + (row.assistant.model || "")
                      + (row.settingsText !== "" ? "  ·  " + row.settingsText : "")
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
                elide: Text.ElideRight
            }
            Text {
                objectName: "assistantPrompt"
                Layout.fillWidth: true
                text: row.promptLine !== "" ? row.promptLine : "No system prompt"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.italic: row.promptLine === ""
                color: row.promptLine !== "" ? AppTheme.onSurface : AppTheme.onSurfaceVariant
                opacity: row.promptLine !== "" ? 0.87 : 0.7
                elide: Text.ElideRight
            }
        }
        ChatIconButton {
            objectName: "editAssistantButton"
            glyph: "\ue3c9" // edit
            tip: "Edit"
            onClicked: row.editRequested()
        }
        ChatIconButton {
            objectName: "removeAssistantButton"
            glyph: "\ue92e" // delete_outline
            glyphColor: "#EF5350"
            tip: "Remove assistant"
            onClicked: row.removeRequested()
        }
    }
}
