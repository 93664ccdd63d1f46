import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

// The "Assistants" card of the settings page and its dialogs, on stand-in controllers.
Item {
    id: root
    width: 900
    height: 2400

    Component {
        id: fakeSettingsComponent
        FakeSettingsController {}
    }
    Component {
        id: fakeAssistantsComponent
        FakeAssistantController {}
    }
    Component {
        id: viewComponent
        SettingsView {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        name: "Assistants"
        when: windowShown

        readonly property var sample: [
            { id: 1, name: "Copy editor", provider: "openai", model: "gpt-4o",
              systemPrompt: "Tighten the prose.\nKeep the voice.",
              parameters: { temperature: 0.3, reasoningEffort: "" }, providerKnown: true, used: true },
            { id: 2, name: "Gateway", provider: "custom-9", model: "llama3", systemPrompt: "",
              parameters: { reasoningEffort: "" }, providerKnown: false, used: false }
        ]

        function makeView(assistants) {
            const settings = createTemporaryObject(fakeSettingsComponent, root)
            const fake = createTemporaryObject(fakeAssistantsComponent, root,
                                               { assistants: assistants || [] })
            const view = createTemporaryObject(viewComponent, root,
                                               { controller: settings, assistantController: fake })
            verify(view)
            const card = findChild(view, "assistantsCard")
            verify(card, "no Assistants card")
            return { view: view, fake: fake, card: card, settings: settings }
        }
        function child(item, name) {
            const found = findChild(item, name)
            verify(found, "no child " + name)
            return found
        }
        function snackBar(view) {
            return child(view, "settingsSnackBar")
        }

        function test_theListShowsEachAssistantAndMarksAProviderThatIsNotSetUp() {
            const t = makeView(sample)
            verify(!child(t.card, "noAssistantsText").visible)
            const editor = child(t.card, "assistantRow-Copy editor")
            compare(child(editor, "assistantModel").text, "OpenAI · gpt-4o  ·  temperature 0.3")
            compare(child(editor, "assistantPrompt").text, "Tighten the prose.")
            verify(!child(editor, "unknownProviderBadge").visible)
            const gateway = child(t.card, "assistantRow-Gateway")
            verify(child(gateway, "unknownProviderBadge").visible)
            compare(child(gateway, "assistantPrompt").text, "No system prompt")
            verify(editor.y < gateway.y, "the controller's order (last used first) is kept")
            // An endpoint added in the settings may be the provider an assistant was missing.
            t.settings.endpoints = [{ providerId: "custom-9", name: "Gateway box",
                                      baseUrl: "http://127.0.0.1:1", needsKey: false }]
            compare(t.fake.refreshes, 1)

            const empty = makeView([])
            verify(child(empty.card, "noAssistantsText").visible)
            verify(!child(empty.card, "exportAssistantsButton").enabled)
        }

        function test_addingSavesWhatWasTypedAndARefusalKeepsTheDialogOpenWithTheReason() {
            const t = makeView(sample)
            mouseClick(child(t.card, "addAssistantButton"))
            const dialog = t.view.assistantDialog()
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "New Assistant")
            const save = child(dialog.footer, "saveAssistantButton")
            verify(!save.enabled, "nothing typed yet")
            dialog.nameText = "Copy editor"
            dialog.modelText = "gpt-4.1"
            dialog.systemPromptText = "Be terse."
            child(dialog.contentItem, "temperatureField").text = "7"
            verify(!save.enabled, "a temperature of 7")
            compare(child(dialog.contentItem, "assistantRefusal").text,
                    "The temperature must be a number from 0 to 2.")
            child(dialog.contentItem, "temperatureField").text = "0.5"
            verify(save.enabled)

            t.fake.refusal = "An assistant named \"Copy editor\" already exists."
            mouseClick(save)
            compare(t.fake.saves.length, 1)
            compare(t.fake.saves[0].id, -1)
            compare(t.fake.saves[0].provider, "openai")
            compare(t.fake.saves[0].model, "gpt-4.1")
            compare(t.fake.saves[0].systemPrompt, "Be terse.")
            compare(t.fake.saves[0].parameters.temperature, "0.5")
            verify(dialog.visible)
            compare(child(dialog.contentItem, "assistantRefusal").text, t.fake.refusal)

            t.fake.refusal = ""
            dialog.nameText = "Terse editor"
            mouseClick(save)
            tryCompare(dialog, "visible", false)
            compare(snackBar(t.view).history, ["Saved Terse editor"])
            tryVerify(() => findChild(t.card, "assistantRow-Terse editor") !== null)
        }

        function test_editingStartsFromTheAssistantAndSavesUnderItsId() {
            const t = makeView(sample)
            mouseClick(child(child(t.card, "assistantRow-Copy editor"), "editAssistantButton"))
            const dialog = t.view.assistantDialog()
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Edit Assistant")
            compare(dialog.nameText, "Copy editor")
            compare(dialog.modelText, "gpt-4o")
            compare(dialog.systemPromptText, "Tighten the prose.\nKeep the voice.")
            compare(child(dialog.contentItem, "temperatureField").text, "0.3")
            // A reasoning model takes an effort and no temperature: the form follows the model.
            dialog.modelText = "o3-mini"
            verify(!child(dialog.contentItem, "temperatureField").visible)
            verify(child(dialog.contentItem, "effortField").visible)
            mouseClick(child(dialog.footer, "saveAssistantButton"))
            compare(t.fake.saves[0].id, 1)
            compare(t.fake.saves[0].model, "o3-mini")
            compare(t.fake.saves[0].parameters.temperature, "", "not sent to a model that takes none")

            tryCompare(dialog, "visible", false)
            // An assistant whose provider is not set up keeps it on offer while edited.
            mouseClick(child(child(t.card, "assistantRow-Gateway"), "editAssistantButton"))
            tryCompare(dialog, "opened", true)
            compare(dialog.chosenProvider, "custom-9")
            verify(dialog.providerChoices.indexOf("custom-9") >= 0)
        }

        function test_removingAsksFirstAndCancelKeepsTheAssistant() {
            const t = makeView(sample)
            const remove = child(child(t.card, "assistantRow-Gateway"), "removeAssistantButton")
            mouseClick(remove)
            const dialog = t.view.deleteAssistantDialog()
            tryCompare(dialog, "opened", true)
            compare(child(dialog.contentItem, "deleteAssistantName").text, "Gateway")
            tryVerify(() => child(dialog.footer, "cancelButton").activeFocus)
            mouseClick(child(dialog.footer, "cancelButton"))
            tryCompare(dialog, "visible", false)
            compare(t.fake.removals, [])

            mouseClick(remove)
            tryCompare(dialog, "opened", true)
            mouseClick(child(dialog.footer, "removeButton"))
            compare(t.fake.removals, [2])
            tryVerify(() => findChild(t.card, "assistantRow-Gateway") === null)
            compare(snackBar(t.view).history, ["Removed Gateway"])
        }

        function test_importAndExportSayHowTheyWent() {
            const t = makeView(sample)
            t.view.assistantFileDialog(true).exportTo("file:///tmp/a.json")
            compare(t.fake.exports, ["file:///tmp/a.json"])
            t.fake.importResult = { error: "", count: 2,
                                    notes: ["\"Gateway\" is imported as \"Gateway (2)\": the name was taken."] }
            t.view.assistantFileDialog(false).importFrom("file:///tmp/a.json")
            t.fake.importResult = { error: "The file is not JSON (illegal value at byte 0). Nothing was imported.",
                                    count: 0, notes: [] }
            t.view.assistantFileDialog(false).importFrom("file:///tmp/b.json")
            compare(snackBar(t.view).history,
                    ["Exported 2 assistants",
                     "Imported 2 assistants\n\"Gateway\" is imported as \"Gateway (2)\": the name was taken.",
                     "The file is not JSON (illegal value at byte 0). Nothing was imported."])
        }
    }
}
