import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// Starts a chat with one provider and one of its models. Follows the settings while open: a new
// settings state keeps the choices that are still offered (model lists fill in one by one while
// the dialog is open) and resets the others; without any stored key it is a notice instead.
// Enter starts (or, on a field whose list is open, picks from the list); Escape cancels. An
// assistant, when chosen, fills the provider, model, system prompt and model settings, which stay
// open to change for this chat.
ChatDialogFrame {
    id: dialog

    // Provider ids with a stored key, in the key store's order.
    property var providers: []
    // Provider id -> list of model ids.
    property var availableModels: ({})
    // Provider id -> what the user sees (an endpoint's name); an id without one shows in capitals.
    property var providerLabels: ({})
    // Provider ids whose model list is still on its way.
    property var loadingModels: []
    // True while the dialog itself sets the model field's list and text.
    property bool fillingModelField: false
    // Changes with every settings state.
    property int settingsRevision: 0

    // The assistants as AssistantController gives them, the last used first.
    property var assistants: []
    // The id of the assistant the fields were filled from; -1 for none.
    property real chosenAssistantId: -1
    readonly property var assistantList: assistants ? Array.from(assistants) : []
    readonly property var chosenAssistant: assistantList.find(a => a.id === chosenAssistantId) || null
    // The chosen assistant's provider has no key here: the fields kept what they held.
    readonly property bool assistantProviderMissing: chosenAssistant !== null
                                                     && providers.indexOf(chosenAssistant.provider) < 0
    // A model an assistant named stays chosen when its provider's list does not (yet) hold it.
    property string presetModel: ""

    property string chosenProvider: ""
    property var modelChoices: []
    property string chosenModel: ""
    // How the chosen model's costs are counted when it has no price; "" when it has one.
    property string priceNote: ""

    readonly property bool hasProviders: providers.length > 0
    readonly property bool canStart: chosenModel.trim() !== "" && parametersError === ""
    // The user's own servers take any model id they know, listed or not.
    readonly property bool modelTyped: chosenProvider.startsWith("custom-")
    readonly property bool chosenModelsLoading: chosenProvider !== ""
                                                && modelChoices.length === 0
                                                && loadingModels.indexOf(chosenProvider) >= 0

    // The system prompt the field starts with.
    property string defaultSystemPrompt: ""
    // What a model takes (ChatController.parameterSupport) and why settings are refused
    // (ChatController.parametersProblem); the dialog only shows them.
    property var supportOf: (provider, model) => ({ temperature: true, topP: true,
                                                    maxOutputTokens: true, efforts: [] })
    property var parametersProblem: parameters => ""
    readonly property string parametersError: parametersProblem(parametersForm.parameters)
    property bool showParameters: false

    // `assistantId` is the assistant the chat started from, -1 for none.
    signal startRequested(string provider, string model, string systemPrompt, var parameters,
                          real assistantId)
    // Nothing to chat with yet: the person wants to add a key.
    signal settingsRequested

    function labelOf(provider) {
        const label = providerLabels ? providerLabels[provider] : undefined
        return label ? label : provider.toUpperCase()
    }
    function modelsOf(provider) {
        const models = availableModels ? availableModels[provider] : undefined
        return models ? Array.from(models) : []
    }
    function resetChoices() {
        chosenProvider = hasProviders ? providers[0] : ""
        chooseProvider(chosenProvider)
    }
    function chooseProvider(provider) {
        chosenProvider = provider
        const choices = modelsOf(provider)
        fillModelField(choices, choices.length > 0 ? choices[0] : "")
    }
    // A new list makes the field pick an entry of its own and then clear its text for a model that
    // is not listed; neither is the user typing, and the text shown is the model chosen.
    function fillModelField(choices, model) {
        fillingModelField = true
        modelChoices = choices
        chosenModel = model
        if (modelField.editable)
            modelField.editText = model
        fillingModelField = false
    }
    function chooseModel(model) {
        chosenModel = model
    }
    // Fills the fields from an assistant (by id; -1 clears the choice and gives the default
    // system prompt and no settings back).
    function chooseAssistant(id) {
        chosenAssistantId = id
        const assistant = chosenAssistant
        if (!assistant) {
            chosenAssistantId = -1
            presetModel = ""
            systemPromptField.text = defaultSystemPrompt
            parametersForm.load({})
            return
        }
        if (providers.indexOf(assistant.provider) >= 0) {
            chosenProvider = assistant.provider
            presetModel = assistant.model
            fillModelField(modelsOf(assistant.provider), assistant.model)
        }
        systemPromptField.text = assistant.systemPrompt
        // After the model: the form offers what the assistant's model takes.
        parametersForm.load(assistant.parameters)
        const p = assistant.parameters || {}
        if (p.temperature !== undefined || p.topP !== undefined || p.maxOutputTokens !== undefined
                || (p.reasoningEffort || "") !== "")
            showParameters = true
    }
    // A provider and model the user chose stay chosen while they are still offered; a model id
    // typed for the user's own server stays as typed.
    function followSettings() {
        if (providers.indexOf(chosenProvider) < 0) {
            resetChoices()
            return
        }
        const choices = modelsOf(chosenProvider)
        if (choices.indexOf(chosenModel) >= 0 || (modelTyped && chosenModel.trim() !== "")
                || (presetModel !== "" && chosenModel === presetModel))
            fillModelField(choices, chosenModel)
        else
            fillModelField(choices, choices.length > 0 ? choices[0] : "")
    }
    function start() {
        if (!canStart)
            return
        startRequested(chosenProvider, chosenModel.trim(), systemPromptField.text,
                       parametersForm.parameters, chosenAssistantId)
        close()
    }

    // Enter anywhere in the dialog: start, or just close the notice.
    function confirm() {
        if (hasProviders)
            start()
        else
            close()
    }

    // A field whose list is open keeps Enter for picking from the list; a closed one would swallow
    // it, so it starts the chat instead.
    function enterOn(field, event) {
        if (field.popup.visible) {
            event.accepted = false
            return
        }
        event.accepted = true
        confirm()
    }

    objectName: "newChatDialog"
    title: hasProviders ? "Start New Chat" : "No Providers Configured"
    onAboutToShow: {
        chosenAssistantId = -1
        presetModel = ""
        resetChoices()
        systemPromptField.text = defaultSystemPrompt
        parametersForm.load({})
        showParameters = false
    }
    width: 460
    onOpened: (!hasProviders ? openSettingsButton
                             : assistantList.length > 0 ? assistantField : providerField).forceActiveFocus()

    onSettingsRevisionChanged: if (visible) followSettings()

    // A window too low for every field scrolls them; the buttons stay in sight.
    height: Math.min(implicitHeight, parent ? parent.height - 2 * AppTheme.spacingS : implicitHeight)
    contentItem: Flickable {
        id: fieldsView
        objectName: "newChatFields"
        implicitHeight: fields.implicitHeight
        contentWidth: width
        contentHeight: fields.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: contentHeight > height
        ScrollBar.vertical: ScrollBar {
            policy: parent.contentHeight > parent.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            width: 6
            padding: 0
            background: Item {}
            contentItem: Rectangle {
                implicitWidth: 4
                radius: 2
                color: AppTheme.outline
                opacity: 0.7
            }
        }

        ColumnLayout {
            id: fields
            // Room for the scroll bar beside the fields when they scroll.
            width: parent.width - (fieldsView.contentHeight > fieldsView.height ? 14 : 0)
            spacing: AppTheme.spacingL

            Text {
                objectName: "noProvidersText"
                visible: !dialog.hasProviders
                Layout.fillWidth: true
                text: "Please add an API key in Settings first."
                wrapMode: Text.Wrap
                font: AppTheme.bodyMedium
                color: AppTheme.onSurfaceVariant
            }

            ColumnLayout {
                objectName: "assistantPicker"
                visible: dialog.hasProviders && dialog.assistantList.length > 0
                Layout.fillWidth: true
                spacing: AppTheme.spacingXs

                Text {
                    text: "Assistant"
                    font: AppTheme.labelMedium
                    color: AppTheme.onSurfaceVariant
                }
                AppComboBox {
                    id: assistantField
                    objectName: "assistantField"
                    // "None" first, then the assistants as given: the last used first.
                    readonly property var entries: [{ id: -1, name: "None", provider: "", model: "" }]
                                                   .concat(dialog.assistantList)
                    Layout.fillWidth: true
                    model: entries
                    currentIndex: Math.max(0, entries.findIndex(a => a.id === dialog.chosenAssistantId))
                    displayText: dialog.chosenAssistant ? dialog.chosenAssistant.name : "None"
                    delegate: ItemDelegate {
                        id: entry
                        required property var modelData
                        required property int index
                        objectName: "assistantEntry-" + modelData.name
                        width: ListView.view ? ListView.view.width : implicitWidth
                        highlighted: assistantField.highlightedIndex === index
                        contentItem: ColumnLayout {
                            spacing: 0
                            Text {
                                Layout.fillWidth: true
                                text: entry.modelData.name
                                font: AppTheme.bodyLarge
                                color: AppTheme.onSurface
                                elide: Text.ElideRight
                            }
                            Text {
                                visible: entry.modelData.id >= 0
                                Layout.fillWidth: true
                                text: dialog.labelOf(entry.modelData.provider) + " · " + entry.modelData.model
                                font: AppTheme.bodySmall
                                color: AppTheme.onSurfaceVariant
                                elide: Text.ElideRight
                            }
                        }
                    }
                    onActivated: index => dialog.chooseAssistant(entries[index].id)
                    Keys.onReturnPressed: event => dialog.enterOn(assistantField, event)
                    Keys.onEnterPressed: event => dialog.enterOn(assistantField, event)
                }
                Text {
                    objectName: "assistantProviderNote"
                    visible: dialog.assistantProviderMissing
                    Layout.fillWidth: true
                    text: dialog.chosenAssistant
                          ? "This assistant uses " + dialog.labelOf(dialog.chosenAssistant.provider)
                            + ", which has no API key here: choose a provider and model for this chat."
                          : ""
                    wrapMode: Text.Wrap
                    font: AppTheme.bodySmall
                    color: AppTheme.error
                }
            }

            ColumnLayout {
                visible: dialog.hasProviders
                Layout.fillWidth: true
                spacing: AppTheme.spacingXs

                Text {
                    text: "Provider"
                    font: AppTheme.labelMedium
                    color: AppTheme.onSurfaceVariant
                }
                AppComboBox {
                    id: providerField
                    objectName: "providerField"
                    Layout.fillWidth: true
                    model: dialog.providers
                    currentIndex: dialog.providers.indexOf(dialog.chosenProvider)
                    displayText: dialog.labelOf(dialog.chosenProvider)
                    delegate: ItemDelegate {
                        required property string modelData
                        required property int index
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: dialog.labelOf(modelData)
                        highlighted: providerField.highlightedIndex === index
                    }
                    onActivated: index => dialog.chooseProvider(dialog.providers[index])
                    Keys.onReturnPressed: event => dialog.enterOn(providerField, event)
                    Keys.onEnterPressed: event => dialog.enterOn(providerField, event)
                }
            }

            ColumnLayout {
                visible: dialog.hasProviders
                Layout.fillWidth: true
                spacing: AppTheme.spacingXs

                Text {
                    text: "Model"
                    font: AppTheme.labelMedium
                    color: AppTheme.onSurfaceVariant
                }
                AppComboBox {
                    id: modelField
                    objectName: "modelField"
                    Layout.fillWidth: true
                    model: dialog.modelChoices
                    editable: dialog.modelTyped
                    currentIndex: dialog.modelChoices.indexOf(dialog.chosenModel)
                    displayText: dialog.chosenModelsLoading ? "Loading models\u2026" : dialog.chosenModel
                    onActivated: index => dialog.chooseModel(dialog.modelChoices[index])
                    onEditTextChanged: if (editable && !dialog.fillingModelField && editText !== dialog.chosenModel)
                                           dialog.chooseModel(editText)
                    Keys.onReturnPressed: event => dialog.enterOn(modelField, event)
                    Keys.onEnterPressed: event => dialog.enterOn(modelField, event)
                }
                // An editable field shows the typed text, not the display text: the note says it here.
                Text {
                    objectName: "modelsLoadingNote"
                    visible: dialog.modelTyped && dialog.chosenModelsLoading
                    Layout.fillWidth: true
                    text: "Loading models\u2026"
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                }
                Text {
                    objectName: "typedModelHint"
                    visible: dialog.modelTyped && dialog.modelChoices.length === 0
                             && !dialog.chosenModelsLoading
                    Layout.fillWidth: true
                    text: "This server lists no models: type the model id it serves."
                    wrapMode: Text.Wrap
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                }
                PriceNote {
                    objectName: "newChatPriceNote"
                    Layout.fillWidth: true
                    note: dialog.priceNote
                }
            }

            ColumnLayout {
                visible: dialog.hasProviders
                Layout.fillWidth: true
                spacing: AppTheme.spacingXs

                Text {
                    text: "System prompt"
                    font: AppTheme.labelMedium
                    color: systemPromptField.activeFocus ? AppTheme.primary : AppTheme.onSurfaceVariant
                }
                // Grows with its text up to a few lines; the chat's own line edits longer prompts.
                TextArea {
                    id: systemPromptField
                    objectName: "systemPromptField"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 56
                    Layout.maximumHeight: 132
                    clip: true
                    wrapMode: TextArea.Wrap
                    selectByMouse: true
                    placeholderText: "Optional: how the model should answer in this chat"
                    font: AppTheme.bodyMedium
                }
            }

            ColumnLayout {
                visible: dialog.hasProviders
                Layout.fillWidth: true
                spacing: AppTheme.spacingS

                ItemDelegate {
                    objectName: "modelSettingsToggle"
                    Layout.fillWidth: true
                    leftPadding: 0
                    text: "Model settings"
                    font: AppTheme.labelLarge
                    icon.width: 0
                    onClicked: dialog.showParameters = !dialog.showParameters
                    contentItem: RowLayout {
                        spacing: AppTheme.spacingS
                        Text {
                            Layout.fillWidth: true
                            text: "Model settings"
                            font: AppTheme.labelLarge
                            color: AppTheme.onSurface
                        }
                        MaterialIcon {
                            name: dialog.showParameters ? "expand_less" : "expand_more"
                        }
                    }
                }
                ModelParametersForm {
                    id: parametersForm
                    objectName: "newChatParameters"
                    visible: dialog.showParameters
                    Layout.fillWidth: true
                    support: dialog.supportOf(dialog.chosenProvider, dialog.chosenModel)
                }
                Text {
                    objectName: "parametersProblem"
                    visible: dialog.parametersError !== ""
                    Layout.fillWidth: true
                    text: dialog.parametersError
                    wrapMode: Text.Wrap
                    font: AppTheme.bodySmall
                    color: AppTheme.error
                }
            }
        }
    }

    footer: DialogFooter {
        ChatDialogButton {
            id: okButton
            objectName: "okButton"
            visible: !dialog.hasProviders
            text: "Not Now"
            flat: true
            onClicked: dialog.close()
        }
        ChatDialogButton {
            id: openSettingsButton
            objectName: "openSettingsButton"
            visible: !dialog.hasProviders
            text: "Open Settings"
            highlighted: true
            onClicked: {
                dialog.close()
                dialog.settingsRequested()
            }
        }
        ChatDialogButton {
            objectName: "cancelButton"
            visible: dialog.hasProviders
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        ChatDialogButton {
            objectName: "startButton"
            visible: dialog.hasProviders
            enabled: dialog.canStart
            text: "Start"
            highlighted: true
            onClicked: dialog.start()
        }
    }
}
