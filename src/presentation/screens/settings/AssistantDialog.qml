import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// Adds an assistant or edits one: a name, a provider and model, the system prompt and the model
// settings the model takes. It stays open with the reason when the controller refuses (a name
// another assistant has, a setting out of range).
ChatDialogFrame {
    id: dialog

    // AssistantController or a stand-in.
    required property var assistants
    // Provider ids offered, and what the user reads for each.
    property var providerIds: ["openai", "gemini", "anthropic"]
    property var labelOf: provider => provider.toUpperCase()
    // Provider id -> the model ids it lists.
    property var availableModels: ({})

    // The id of the assistant being edited; -1 to add one.
    property real editing: -1
    property string chosenProvider: ""
    property alias nameText: nameField.text
    property alias modelText: modelField.editText
    property alias systemPromptText: promptField.text
    property string refusal: ""

    signal saved(string name)

    readonly property var providerChoices: {
        const ids = Array.from(providerIds)
        if (chosenProvider !== "" && ids.indexOf(chosenProvider) < 0)
            ids.push(chosenProvider)
        return ids
    }
    readonly property var modelChoices: {
        const models = availableModels ? availableModels[chosenProvider] : undefined
        return models ? Array.from(models) : []
    }
    readonly property string parametersError: assistants
                                              ? assistants.parametersProblem(parametersForm.parameters) : ""
    readonly property bool canSave: nameField.text.trim() !== "" && chosenProvider !== ""
                                    && modelField.editText.trim() !== "" && parametersError === ""

    function openToAdd() {
        editing = -1
        chosenProvider = providerIds.length > 0 ? providerIds[0] : ""
        nameField.text = ""
        modelField.editText = modelChoices.length > 0 ? modelChoices[0] : ""
        promptField.text = ""
        parametersForm.load({})
        refusal = ""
        open()
    }
    function openToEdit(assistant) {
        editing = assistant.id
        chosenProvider = assistant.provider
        nameField.text = assistant.name
        modelField.editText = assistant.model
        promptField.text = assistant.systemPrompt
        parametersForm.load(assistant.parameters)
        refusal = ""
        open()
    }
    function chooseProvider(provider) {
        if (provider === chosenProvider)
            return
        chosenProvider = provider
        modelField.editText = modelChoices.length > 0 ? modelChoices[0] : ""
    }
    function save() {
        if (!canSave)
            return
        refusal = assistants.save(editing, nameField.text, chosenProvider, modelField.editText,
                                  promptField.text, parametersForm.parameters)
        if (refusal === "") {
            saved(nameField.text.trim())
            close()
        }
    }

    objectName: "assistantDialog"
    title: editing >= 0 ? "Edit Assistant" : "New Assistant"
    width: 520
    onOpened: nameField.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: AppTheme.spacingL

        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingXs
            Text {
                text: "Name"
                font: AppTheme.labelMedium
                color: nameField.activeFocus ? AppTheme.primary : AppTheme.onSurfaceVariant
            }
            TextField {
                id: nameField
                objectName: "assistantNameField"
                Layout.fillWidth: true
                selectByMouse: true
                maximumLength: 80
                placeholderText: "For example: Copy editor"
                font: AppTheme.bodyMedium
                onAccepted: dialog.save()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingM
            ColumnLayout {
                Layout.preferredWidth: 1
                Layout.fillWidth: true
                spacing: AppTheme.spacingXs
                Text {
                    text: "Provider"
                    font: AppTheme.labelMedium
                    color: AppTheme.onSurfaceVariant
                }
                AppComboBox {
                    id: providerField
                    objectName: "assistantProviderField"
                    Layout.fillWidth: true
                    model: dialog.providerChoices
                    currentIndex: dialog.providerChoices.indexOf(dialog.chosenProvider)
                    displayText: dialog.labelOf(dialog.chosenProvider)
                    delegate: ItemDelegate {
                        required property string modelData
                        required property int index
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: dialog.labelOf(modelData)
                        highlighted: providerField.highlightedIndex === index
                    }
                    onActivated: index => dialog.chooseProvider(dialog.providerChoices[index])
                }
            }
            ColumnLayout {
                Layout.preferredWidth: 1
                Layout.fillWidth: true
                spacing: AppTheme.spacingXs
                Text {
                    text: "Model"
                    font: AppTheme.labelMedium
                    color: AppTheme.onSurfaceVariant
                }
                // Any model id may be typed: the list is what the provider reported.
                AppComboBox {
                    id: modelField
                    objectName: "assistantModelField"
                    Layout.fillWidth: true
                    editable: true
                    model: dialog.modelChoices
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingXs
            Text {
                text: "System prompt"
                font: AppTheme.labelMedium
                color: promptField.activeFocus ? AppTheme.primary : AppTheme.onSurfaceVariant
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(promptField.implicitHeight, 72), 180)
                TextArea {
                    id: promptField
                    objectName: "assistantPromptField"
                    wrapMode: TextArea.Wrap
                    selectByMouse: true
                    placeholderText: "How the model should answer in chats started with this assistant"
                    font: AppTheme.bodyMedium
                }
            }
        }

        Text {
            text: "Model settings"
            font: AppTheme.labelLarge
            color: AppTheme.onSurface
        }
        ModelParametersForm {
            id: parametersForm
            objectName: "assistantParameters"
            Layout.fillWidth: true
            support: dialog.assistants
                     ? dialog.assistants.parameterSupport(dialog.chosenProvider, modelField.editText)
                     : ({ temperature: true, topP: true, maxOutputTokens: true, efforts: [] })
        }

        Text {
            objectName: "assistantRefusal"
            visible: text !== ""
            Layout.fillWidth: true
            text: dialog.refusal !== "" ? dialog.refusal : dialog.parametersError
            wrapMode: Text.Wrap
            font: AppTheme.bodySmall
            color: AppTheme.error
        }
    }

    footer: DialogFooter {
        ChatDialogButton {
            objectName: "cancelAssistantButton"
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        ChatDialogButton {
            objectName: "saveAssistantButton"
            text: "Save"
            highlighted: true
            enabled: dialog.canSave
            onClicked: dialog.save()
        }
    }
}
