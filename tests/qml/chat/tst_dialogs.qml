import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto
import "../settings"

// The new-chat dialog follows the settings state; the rename dialog trims and refuses blank titles.
Item {
    id: root
    width: 900
    height: 700

    Component {
        id: newChatComponent
        NewChatDialog {}
    }
    Component {
        id: renameComponent
        RenameDialog {}
    }
    Component {
        id: deleteComponent
        DeleteChatDialog {}
    }
    Component {
        id: modelSettingsComponent
        ModelSettingsDialog {}
    }
    Component {
        id: endpointComponent
        EndpointDialog {
            controller: FakeSettingsController {}
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    Component {
        id: barComponent
        SystemPromptBar {
            width: 600
        }
    }

    TestCase {
        name: "SystemPromptBar"
        when: windowShown

        function test_the_line_opens_to_edit_and_only_save_hands_the_text_on() {
            const bar = createTemporaryObject(barComponent, root,
                                              { systemPrompt: "First line\nsecond line" })
            const spy = createTemporaryObject(spyComponent, root, { target: bar, signalName: "saveRequested" })
            compare(findChild(bar, "systemPromptPreview").text, "First line")
            mouseClick(findChild(bar, "systemPromptLine"))
            verify(bar.expanded)
            const editor = findChild(bar, "systemPromptEditor")
            compare(editor.text, "First line\nsecond line")
            verify(!findChild(bar, "systemPromptSave").enabled, "nothing changed yet")
            editor.text = "Changed"
            keyClick(Qt.Key_Escape)
            verify(!bar.expanded)
            compare(spy.count, 0)

            bar.edit()
            compare(editor.text, "First line\nsecond line", "a cancelled edit is gone")
            editor.text = "Changed"
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "Changed")
            verify(!bar.expanded)

            // Without a prompt the line says so and still opens.
            bar.systemPrompt = ""
            verify(findChild(bar, "systemPromptPreview").text.startsWith("None"))
            bar.edit()
            editor.text = ""
            verify(!findChild(bar, "systemPromptSave").enabled)
        }
    }

    TestCase {
        name: "NewChatDialog"
        when: windowShown

        readonly property var models: ({
            "openai": ["gpt-4o", "gpt-4o-mini"],
            "gemini": ["gemini-1.5-pro", "gemini-1.5-flash"]
        })

        function openDialog(props) {
            const dialog = createTemporaryObject(newChatComponent, root, props)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        // Nothing to chat with: the notice leads to the settings (Enter goes there) or closes.
        function test_no_providers_leads_to_the_settings() {
            const dialog = openDialog({ providers: [], availableModels: ({}) })
            compare(dialog.title, "No Providers Configured")
            verify(findChild(dialog.contentItem, "noProvidersText").visible)
            compare(findChild(dialog.contentItem, "noProvidersText").text,
                    "Please add an API key in Settings first.")
            verify(!findChild(dialog.footer, "startButton").visible)
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "settingsRequested" })
            const settings = findChild(dialog.footer, "openSettingsButton")
            verify(settings.visible)
            tryVerify(() => settings.activeFocus)
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            tryCompare(dialog, "visible", false)

            const again = openDialog({ providers: [], availableModels: ({}) })
            const notNow = findChild(again.footer, "okButton")
            compare(notNow.text, "Not Now")
            mouseClick(notNow)
            tryCompare(again, "visible", false)
            compare(spy.count, 1)
        }

        function test_initial_choices_follow_key_order() {
            const dialog = openDialog({ providers: ["gemini", "openai"], availableModels: models })
            compare(dialog.title, "Start New Chat")
            compare(dialog.chosenProvider, "gemini")
            compare(dialog.chosenModel, "gemini-1.5-pro")
            compare(findChild(dialog.contentItem, "providerField").displayText, "GEMINI")
            verify(findChild(dialog.footer, "startButton").enabled)
        }

        function test_changing_provider_resets_model() {
            const dialog = openDialog({ providers: ["openai", "gemini"], availableModels: models })
            dialog.chooseModel("gpt-4o-mini")
            dialog.chooseProvider("gemini")
            compare(dialog.modelChoices, ["gemini-1.5-pro", "gemini-1.5-flash"])
            compare(dialog.chosenModel, "gemini-1.5-pro")
        }

        function test_provider_without_models_cannot_start() {
            const dialog = openDialog({ providers: ["mistral", "openai"], availableModels: models })
            compare(dialog.chosenProvider, "mistral")
            compare(dialog.chosenModel, "")
            verify(!findChild(dialog.footer, "startButton").enabled)
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            dialog.start()
            compare(spy.count, 0)
        }

        function test_settings_states_keep_choices_still_offered() {
            const dialog = openDialog({ providers: ["openai", "gemini"], availableModels: models })
            dialog.chooseProvider("gemini")
            dialog.chooseModel("gemini-1.5-flash")
            dialog.settingsRevision += 1
            compare(dialog.chosenProvider, "gemini")
            compare(dialog.chosenModel, "gemini-1.5-flash")
            // The model is gone from the new list: the first one that is left.
            dialog.availableModels = { "openai": ["gpt-4o"], "gemini": ["gemini-2.0-flash"] }
            dialog.settingsRevision += 1
            compare(dialog.chosenModel, "gemini-2.0-flash")
            // The provider lost its key: back to the first provider.
            dialog.providers = ["openai"]
            dialog.settingsRevision += 1
            compare(dialog.chosenProvider, "openai")
            compare(dialog.chosenModel, "gpt-4o")
        }

        function test_model_list_fills_in_while_open() {
            // Keys are known before the lists: the form shows at once and waits for the models.
            const dialog = openDialog({ providers: ["gemini", "openai"], availableModels: ({}),
                                        loadingModels: ["gemini", "openai"] })
            compare(dialog.title, "Start New Chat")
            compare(dialog.chosenProvider, "gemini")
            compare(findChild(dialog.contentItem, "modelField").displayText, "Loading models\u2026")
            verify(!findChild(dialog.footer, "startButton").enabled)
            dialog.chooseProvider("openai")
            dialog.availableModels = { "gemini": ["gemini-1.5-pro"] }
            dialog.loadingModels = ["openai"]
            dialog.settingsRevision += 1
            compare(dialog.chosenProvider, "openai")
            compare(findChild(dialog.contentItem, "modelField").displayText, "Loading models\u2026")
            dialog.availableModels = models
            dialog.loadingModels = []
            dialog.settingsRevision += 1
            compare(dialog.chosenProvider, "openai")
            compare(dialog.chosenModel, "gpt-4o")
            compare(findChild(dialog.contentItem, "modelField").displayText, "gpt-4o")
            verify(findChild(dialog.footer, "startButton").enabled)
        }

        function test_notice_turns_into_form_when_keys_arrive() {
            const dialog = openDialog({ providers: [], availableModels: ({}) })
            // A new settings state: keys, models and the revision change together.
            dialog.availableModels = models
            dialog.providers = ["openai"]
            dialog.settingsRevision += 1
            compare(dialog.title, "Start New Chat")
            compare(dialog.chosenModel, "gpt-4o")
            verify(dialog.visible)
        }

        function test_start_sends_choice_and_closes() {
            const dialog = openDialog({ providers: ["openai", "gemini"], availableModels: models })
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            dialog.chooseProvider("gemini")
            dialog.chooseModel("gemini-1.5-flash")
            mouseClick(findChild(dialog.footer, "startButton"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "gemini")
            compare(spy.signalArguments[0][1], "gemini-1.5-flash")
            tryCompare(dialog, "visible", false)
        }

        // Only the settings the chosen model takes are offered; one no service takes holds Start.
        function test_system_prompt_and_model_settings_go_with_the_start() {
            const dialog = openDialog({
                providers: ["openai"], availableModels: { "openai": ["gpt-4o", "o3-mini"] },
                defaultSystemPrompt: "Be terse.",
                supportOf: (provider, model) => model.startsWith("o")
                           ? { temperature: false, topP: false, maxOutputTokens: true,
                               efforts: ["low", "medium", "high"] }
                           : { temperature: true, topP: true, maxOutputTokens: true, efforts: [] },
                parametersProblem: p => p.temperature !== "" && Number(p.temperature) > 2
                                   ? "The temperature must be a number from 0 to 2." : ""
            })
            const prompt = findChild(dialog.contentItem, "systemPromptField")
            compare(prompt.text, "Be terse.")
            mouseClick(findChild(dialog.contentItem, "modelSettingsToggle"))
            const temperature = findChild(dialog.contentItem, "temperatureField")
            verify(temperature.visible)
            verify(!findChild(dialog.contentItem, "effortField").visible)
            temperature.text = "2.5"
            verify(findChild(dialog.contentItem, "parametersProblem").visible)
            verify(!findChild(dialog.footer, "startButton").enabled)

            dialog.chooseModel("o3-mini")
            verify(!temperature.visible, "o3-mini takes no temperature")
            verify(findChild(dialog.footer, "startButton").enabled, "a hidden field is not sent")
            const effort = findChild(dialog.contentItem, "effortField")
            verify(effort.visible)
            compare(effort.count, 4) // "Default" and the model's three
            effort.currentIndex = 3
            findChild(dialog.contentItem, "maxTokensField").text = "900"
            prompt.text = "Answer in Dutch."
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            mouseClick(findChild(dialog.footer, "startButton"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][1], "o3-mini")
            compare(spy.signalArguments[0][2], "Answer in Dutch.")
            const sent = spy.signalArguments[0][3]
            compare(sent.temperature, "")
            compare(sent.maxOutputTokens, "900")
            compare(sent.reasoningEffort, "high")

            // Opened again, it starts over from the default.
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(prompt.text, "Be terse.")
            compare(findChild(dialog.contentItem, "maxTokensField").text, "")
        }

        function test_endpoints_show_their_names_and_take_a_typed_model() {
            const withEndpoints = Object.assign({ "custom-1": [], "custom-2": ["llama3", "qwen2"] }, models)
            const dialog = openDialog({ providers: ["openai", "custom-1", "custom-2"],
                                        availableModels: withEndpoints,
                                        providerLabels: { "openai": "OPENAI", "custom-1": "Box under the desk",
                                                          "custom-2": "Gateway" } })
            const providerField = findChild(dialog.contentItem, "providerField")
            const modelField = findChild(dialog.contentItem, "modelField")
            compare(providerField.displayText, "OPENAI")
            verify(!modelField.editable, "a built-in service offers its listed models only")

            // No model list: the hint shows and Start waits for a typed id.
            dialog.chooseProvider("custom-1")
            compare(providerField.displayText, "Box under the desk")
            verify(modelField.editable)
            verify(findChild(dialog.contentItem, "typedModelHint").visible)
            verify(!findChild(dialog.footer, "startButton").enabled)
            modelField.editText = " phi3:mini "
            compare(dialog.chosenModel, " phi3:mini ")
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            mouseClick(findChild(dialog.footer, "startButton"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "custom-1")
            compare(spy.signalArguments[0][1], "phi3:mini")
        }

        function test_endpoint_list_on_its_way_keeps_a_typed_model() {
            const dialog = openDialog({ providers: ["custom-1"], availableModels: ({}),
                                        loadingModels: ["custom-1"],
                                        providerLabels: { "custom-1": "Box under the desk" } })
            const hint = findChild(dialog.contentItem, "typedModelHint")
            const loadingNote = findChild(dialog.contentItem, "modelsLoadingNote")
            const modelField = findChild(dialog.contentItem, "modelField")
            verify(!hint.visible, "the server may still list its models")
            verify(loadingNote.visible)
            compare(loadingNote.text, "Loading models\u2026")
            modelField.editText = "phi3:mini"
            // The list came back empty: the typed id stays, and the hint asks for one.
            dialog.loadingModels = []
            dialog.availableModels = { "custom-1": [] }
            dialog.settingsRevision += 1
            verify(hint.visible)
            verify(!loadingNote.visible)
            compare(dialog.chosenModel, "phi3:mini")
            // A list that does not hold the typed id does not replace it either, in the state or
            // in the field (the field picks the first entry of a new list by itself).
            dialog.availableModels = { "custom-1": ["llama3"] }
            dialog.settingsRevision += 1
            compare(dialog.chosenModel, "phi3:mini")
            compare(modelField.editText, "phi3:mini")
            verify(findChild(dialog.footer, "startButton").enabled)
            // Picking from the list still takes the listed model.
            modelField.activated(0)
            compare(dialog.chosenModel, "llama3")
        }

        function test_listed_endpoint_models_are_offered_first() {
            const dialog = openDialog({ providers: ["custom-2"],
                                        availableModels: { "custom-2": ["llama3", "qwen2"] },
                                        providerLabels: { "custom-2": "Gateway" } })
            compare(dialog.chosenModel, "llama3")
            verify(!findChild(dialog.contentItem, "typedModelHint").visible)
            verify(findChild(dialog.footer, "startButton").enabled)
        }

        function test_enter_starts_from_the_fields_and_escape_cancels() {
            const dialog = openDialog({ providers: ["openai"], availableModels: models })
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            tryVerify(() => findChild(dialog.contentItem, "providerField").activeFocus)
            keyClick(Qt.Key_Tab)
            verify(findChild(dialog.contentItem, "modelField").activeFocus)
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "openai")
            compare(spy.signalArguments[0][1], "gpt-4o")
            tryCompare(dialog, "visible", false)

            dialog.open()
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(spy.count, 1)
        }

        function test_enter_in_a_typed_model_starts_with_that_model() {
            const dialog = openDialog({ providers: ["custom-1"], availableModels: { "custom-1": [] },
                                        providerLabels: { "custom-1": "Box under the desk" } })
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            tryVerify(() => findChild(dialog.contentItem, "providerField").activeFocus)
            keyClick(Qt.Key_Tab)
            const modelField = findChild(dialog.contentItem, "modelField")
            tryVerify(() => modelField.activeFocus || modelField.contentItem.activeFocus)
            keySequence("p")
            keySequence("h")
            keySequence("i")
            compare(dialog.chosenModel, "phi")
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][1], "phi")
            tryCompare(dialog, "visible", false)
        }

        function test_cancel_sends_nothing() {
            const dialog = openDialog({ providers: ["openai"], availableModels: models })
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            mouseClick(findChild(dialog.footer, "cancelButton"))
            tryCompare(dialog, "visible", false)
            compare(spy.count, 0)
        }
    }

    TestCase {
        name: "RenameDialog"
        when: windowShown

        function test_opens_with_title_and_focus() {
            const dialog = createTemporaryObject(renameComponent, root)
            dialog.openFor(4, "")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Rename Chat")
            compare(dialog.titleText, "")
            tryVerify(() => findChild(dialog.contentItem, "titleField").activeFocus)
        }

        function test_blank_title_keeps_dialog_open() {
            const dialog = createTemporaryObject(renameComponent, root)
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "renameRequested" })
            dialog.openFor(4, "Old")
            tryCompare(dialog, "opened", true)
            dialog.titleText = "   "
            mouseClick(findChild(dialog.footer, "renameButton"))
            compare(spy.count, 0)
            verify(dialog.visible)
        }

        function test_title_is_trimmed_from_button_and_enter() {
            const dialog = createTemporaryObject(renameComponent, root)
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "renameRequested" })
            dialog.openFor(4, "Old")
            tryCompare(dialog, "opened", true)
            dialog.titleText = "  New name  "
            mouseClick(findChild(dialog.footer, "renameButton"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 4)
            compare(spy.signalArguments[0][1], "New name")
            tryCompare(dialog, "visible", false)

            // The old title comes selected: typing replaces it.
            dialog.openFor(4, "Old")
            tryCompare(dialog, "opened", true)
            tryVerify(() => findChild(dialog.contentItem, "titleField").activeFocus)
            compare(findChild(dialog.contentItem, "titleField").selectedText, "Old")
            keyClick("X")
            keyClick(Qt.Key_Return)
            compare(spy.count, 2)
            compare(spy.signalArguments[1][1], "X")
            tryCompare(dialog, "visible", false)

            // Escape cancels; Tab reaches the buttons and Enter presses the focused one.
            dialog.openFor(4, "Old")
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            dialog.openFor(4, "Old")
            tryCompare(dialog, "opened", true)
            tryVerify(() => findChild(dialog.contentItem, "titleField").activeFocus)
            keyClick(Qt.Key_Tab)
            verify(findChild(dialog.footer, "cancelButton").activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            compare(spy.count, 2)
        }

        function test_cancelled_text_is_not_kept() {
            const dialog = createTemporaryObject(renameComponent, root)
            dialog.openFor(4, "Old")
            tryCompare(dialog, "opened", true)
            dialog.titleText = "typed"
            mouseClick(findChild(dialog.footer, "cancelButton"))
            tryCompare(dialog, "visible", false)
            dialog.openFor(4, "Old")
            compare(dialog.titleText, "Old")
        }
    }

    TestCase {
        name: "DeleteChatDialog"
        when: windowShown

        function openFor(id, title) {
            const dialog = createTemporaryObject(deleteComponent, root)
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "deleteConfirmed" })
            dialog.openFor(id, title)
            tryCompare(dialog, "opened", true)
            return { dialog: dialog, spy: spy }
        }

        function test_asks_naming_the_chat_and_deletes_on_confirm() {
            const t = openFor(7, "")
            compare(t.dialog.title, "Delete this chat?")
            compare(findChild(t.dialog.contentItem, "deleteChatTitle").text, "Untitled Chat")
            verify(findChild(t.dialog.contentItem, "deleteChatText").text.startsWith(
                       "Its messages are removed from this computer."))
            // Styled as what it does: filled in the error colour, unlike the primary actions.
            const deleteButton = findChild(t.dialog.footer, "deleteButton")
            verify(deleteButton.destructive)
            compare(deleteButton.background.color, AppTheme.error)
            mouseClick(deleteButton)
            compare(t.spy.count, 1)
            compare(t.spy.signalArguments[0][0], 7)
            tryCompare(t.dialog, "visible", false)
        }

        function test_keyboard_only_tab_enter_and_escape() {
            let t = openFor(3, "Trip")
            tryVerify(() => findChild(t.dialog.footer, "cancelButton").activeFocus)
            keyClick(Qt.Key_Escape)
            tryCompare(t.dialog, "visible", false)
            compare(t.spy.count, 0)

            // The focus starts on Cancel: a stray Enter deletes nothing.
            t = openFor(3, "Trip")
            tryVerify(() => findChild(t.dialog.footer, "cancelButton").activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(t.dialog, "visible", false)
            compare(t.spy.count, 0)

            t = openFor(4, "Trip")
            tryVerify(() => findChild(t.dialog.footer, "cancelButton").activeFocus)
            keyClick(Qt.Key_Tab)
            verify(findChild(t.dialog.footer, "deleteButton").activeFocus)
            keyClick(Qt.Key_Enter)
            compare(t.spy.count, 1)
            compare(t.spy.signalArguments[0][0], 4)
            tryCompare(t.dialog, "visible", false)
        }

        function test_cancel_deletes_nothing() {
            const t = openFor(5, "Trip")
            mouseClick(findChild(t.dialog.footer, "cancelButton"))
            tryCompare(t.dialog, "visible", false)
            compare(t.spy.count, 0)
        }
    }

    // Every dialog lays its buttons out alike: the one that dismisses left of the main action,
    // the main action last at the right edge, whatever desktop the program runs on.
    TestCase {
        name: "DialogButtonOrder"
        when: windowShown

        function test_the_main_action_is_rightmost_data() {
            return [
                { tag: "new chat", component: newChatComponent, dismiss: "cancelButton", main: "startButton",
                  props: { providers: ["openai"], availableModels: ({ openai: ["gpt-4o"] }) } },
                { tag: "no providers", component: newChatComponent, dismiss: "okButton", main: "openSettingsButton",
                  props: { providers: [], availableModels: ({}) } },
                { tag: "rename", component: renameComponent, dismiss: "cancelButton", main: "renameButton", props: {} },
                { tag: "delete", component: deleteComponent, dismiss: "cancelButton", main: "deleteButton", props: {} },
                { tag: "model settings", component: modelSettingsComponent, dismiss: "cancelButton", main: "saveButton", props: {} },
                { tag: "endpoint", component: endpointComponent, dismiss: "endpointCancelButton", main: "endpointSaveButton", props: {} },
            ]
        }
        function test_the_main_action_is_rightmost(data) {
            const dialog = createTemporaryObject(data.component, root, data.props)
            dialog.open()
            tryCompare(dialog, "opened", true)
            const dismiss = findChild(dialog.footer, data.dismiss)
            const main = findChild(dialog.footer, data.main)
            verify(dismiss && dismiss.visible, data.dismiss)
            verify(main && main.visible, data.main)
            const d = dismiss.mapToItem(dialog.footer, 0, 0)
            const m = main.mapToItem(dialog.footer, 0, 0)
            compare(m.y, d.y)
            verify(d.x + dismiss.width <= m.x, data.dismiss + " must stand left of " + data.main)
            // Nothing visible right of the main action: it ends at the footer's inner edge.
            fuzzyCompare(m.x + main.width, dialog.footer.width - AppTheme.spacingL, 1)
        }
    }
}
