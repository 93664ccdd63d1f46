import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

// The new-chat dialog's assistant picker: an assistant fills the provider, model, instructions
// and settings, which stay open to change; the start says which assistant it came from.
Item {
    id: root
    width: 900
    height: 900

    Component {
        id: dialogComponent
        NewChatDialog {
            supportOf: (provider, model) => {
                const reasoning = model.startsWith("o3")
                return { temperature: !reasoning, topP: !reasoning, maxOutputTokens: true,
                         efforts: reasoning ? ["minimal", "low", "medium", "high"] : [] }
            }
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "AssistantPicker"
        when: windowShown

        readonly property var models: ({
            "openai": ["gpt-4o", "gpt-4o-mini", "o3-mini"],
            "gemini": ["gemini-2.5-flash", "gemini-2.5-pro"]
        })
        // As AssistantController lists them: the last used first.
        readonly property var assistants: [
            { id: 7, name: "Reviewer", provider: "gemini", model: "gemini-2.5-pro",
              systemPrompt: "Point out risks first.",
              parameters: { temperature: 0.2, maxOutputTokens: 900, reasoningEffort: "" } },
            { id: 3, name: "Thinker", provider: "openai", model: "o3-mini", systemPrompt: "",
              parameters: { reasoningEffort: "high" } },
            { id: 5, name: "Claude helper", provider: "anthropic", model: "claude-sonnet-4",
              systemPrompt: "Be kind.", parameters: { reasoningEffort: "" } },
            { id: 9, name: "Preview", provider: "gemini", model: "gemini-3-pro-preview",
              systemPrompt: "", parameters: { reasoningEffort: "" } }
        ]

        function openDialog(extra) {
            const dialog = createTemporaryObject(dialogComponent, root, Object.assign({
                providers: ["openai", "gemini"], availableModels: models, assistants: assistants,
                defaultSystemPrompt: "Default instructions."
            }, extra || {}))
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }
        function child(dialog, name) {
            const found = findChild(dialog.contentItem, name)
            verify(found, "no child " + name)
            return found
        }

        function test_thePickerListsNoneThenTheAssistantsInTheirOrderAndStartsOnNone() {
            const dialog = openDialog()
            const field = child(dialog, "assistantField")
            verify(child(dialog, "assistantPicker").visible)
            compare(field.entries.map(a => a.name), ["None", "Reviewer", "Thinker", "Claude helper", "Preview"])
            compare(field.displayText, "None")
            tryVerify(() => field.activeFocus, 2000, "the picker has the focus first")
            compare(dialog.chosenProvider, "openai")
            compare(child(dialog, "systemPromptField").text, "Default instructions.")

            const without = openDialog({ assistants: [] })
            verify(!child(without, "assistantPicker").visible)
        }

        function test_anAssistantFillsEveryFieldAndTheUserMayStillChangeThem() {
            const dialog = openDialog()
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            dialog.chooseAssistant(7)
            compare(child(dialog, "assistantField").displayText, "Reviewer")
            compare(dialog.chosenProvider, "gemini")
            compare(dialog.chosenModel, "gemini-2.5-pro")
            compare(child(dialog, "systemPromptField").text, "Point out risks first.")
            verify(dialog.showParameters, "set settings are shown")
            compare(child(dialog, "temperatureField").text, "0.2")
            compare(child(dialog, "maxTokensField").text, "900")

            // Changed for this chat only.
            dialog.chooseModel("gemini-2.5-flash")
            child(dialog, "systemPromptField").text = "Point out risks, then stop."
            dialog.start()
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "gemini")
            compare(spy.signalArguments[0][1], "gemini-2.5-flash")
            compare(spy.signalArguments[0][2], "Point out risks, then stop.")
            compare(spy.signalArguments[0][3].temperature, "0.2")
            compare(spy.signalArguments[0][4], 7)
        }

        function test_aReasoningAssistantSetsItsEffortAndNoneGivesTheDefaultsBack() {
            const dialog = openDialog()
            dialog.chooseAssistant(3)
            compare(dialog.chosenModel, "o3-mini")
            verify(child(dialog, "effortField").visible)
            compare(child(dialog, "effortField").currentIndex, 4) // Default, minimal, low, medium, high
            compare(child(dialog, "systemPromptField").text, "")

            dialog.chooseAssistant(-1)
            compare(child(dialog, "assistantField").displayText, "None")
            compare(child(dialog, "systemPromptField").text, "Default instructions.")
            compare(child(dialog, "effortField").currentIndex, 0)
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "startRequested" })
            dialog.start()
            compare(spy.signalArguments[0][4], -1)
        }

        function test_anAssistantWhoseProviderHasNoKeySaysSoAndLeavesTheProvider() {
            const dialog = openDialog()
            dialog.chooseAssistant(5)
            verify(child(dialog, "assistantProviderNote").visible)
            compare(child(dialog, "assistantProviderNote").text,
                    "This assistant uses ANTHROPIC, which has no API key here: choose a provider and model for this chat.")
            compare(dialog.chosenProvider, "openai")
            compare(child(dialog, "systemPromptField").text, "Be kind.")
        }

        function test_anAssistantsModelThatIsNotListedStaysChosenAsTheListsFillIn() {
            const dialog = openDialog()
            dialog.chooseAssistant(9)
            compare(dialog.chosenModel, "gemini-3-pro-preview")
            dialog.availableModels = { "openai": ["gpt-4o"], "gemini": ["gemini-2.5-flash"] }
            dialog.settingsRevision += 1
            compare(dialog.chosenProvider, "gemini")
            compare(dialog.chosenModel, "gemini-3-pro-preview")
            verify(findChild(dialog.footer, "startButton").enabled)
            // Another model the user picks is no longer held.
            dialog.chooseModel("gemini-2.5-flash")
            dialog.settingsRevision += 1
            compare(dialog.chosenModel, "gemini-2.5-flash")

            // Opened again: no assistant is chosen until the user picks one.
            dialog.close()
            tryCompare(dialog, "visible", false)
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(dialog.chosenAssistantId, -1)
            compare(child(dialog, "systemPromptField").text, "Default instructions.")
        }
    }
}
