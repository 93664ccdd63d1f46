import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

Item {
    id: root
    width: 800
    height: 600

TestCase {
    id: testCase
    name: "Settings"
    when: windowShown

    Component {
        id: fakeComponent
        FakeSettingsController {}
    }
    Component {
        id: viewComponent
        SettingsView {
            width: root.width
            height: root.height
        }
    }

    Component {
        id: stackComponent
        StackView {
            width: root.width
            height: root.height
            initialItem: Item {}
        }
    }

    // Escape and Alt+Left go back from anywhere on the page, also from a field; with a dialog open
    // Escape only closes the dialog.
    function test_escapeAndAltLeftLeaveTheSettings() {
        const fake = createTemporaryObject(fakeComponent, root, { keys: { openai: "sk-1" } })
        const stack = createTemporaryObject(stackComponent, root)
        for (const [key, modifiers] of [[Qt.Key_Escape, Qt.NoModifier], [Qt.Key_Left, Qt.AltModifier]]) {
            const view = stack.push(viewComponent, { controller: fake }, StackView.Immediate)
            tryCompare(view.StackView, "status", StackView.Active)
            child(card(view, "gemini"), "keyField").forceActiveFocus()
            keyClick(key, modifiers)
            tryCompare(stack, "depth", 1)
            // The page slides out; the next one comes once it has gone.
            tryCompare(stack, "busy", false)
        }
        const view = stack.push(viewComponent, { controller: fake }, StackView.Immediate)
        tryCompare(view.StackView, "status", StackView.Active)
        const c = card(view, "openai")
        click(child(c, "removeButton"))
        let dialog = null
        tryVerify(() => (dialog = findChild(c, "removeKeyDialog")) !== null && dialog.opened)
        tryVerify(() => findChild(dialog.footer, "keepKeyButton").activeFocus)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(stack.depth, 2)
        compare(fake.deletes, [])
    }

    function makeView(settings) {
        const fake = createTemporaryObject(fakeComponent, root, settings || {})
        const view = createTemporaryObject(viewComponent, root, { controller: fake })
        verify(view)
        return { fake: fake, view: view }
    }
    function child(root, name) {
        const found = findChild(root, name)
        verify(found, "no child " + name)
        return found
    }
    function card(view, provider) {
        return child(view, "providerCard-" + provider)
    }
    function snackBar(view) {
        return child(view, "settingsSnackBar")
    }
    // Scrolls the page so the item is on screen, then clicks it like a user.
    function reveal(item) {
        for (let p = item.parent; p; p = p.parent) {
            if (p.contentY !== undefined && p.contentItem !== undefined && p.flickableDirection !== undefined) {
                const y = item.mapToItem(p.contentItem, 0, 0).y
                p.contentY = Math.max(0, Math.min(y - 50, p.contentHeight - p.height))
                return
            }
        }
    }
    function click(item) {
        reveal(item)
        mouseClick(item)
    }
    function typeInto(field, text) {
        reveal(field)
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const c of text)
            keyClick(c)
    }

    function test_withoutKeys() {
        const t = makeView()
        for (const provider of ["openai", "gemini", "anthropic"]) {
            const c = card(t.view, provider)
            verify(!c.configured)
            verify(!child(c, "configuredBadge").visible)
            verify(!child(c, "removeButton").visible)
            compare(child(c, "keyField").text, "")
            compare(String(child(c, "providerIcon").color), String(AppTheme.outline))
        }
        compare(child(t.view, "limitField").text, "0.0")
        verify(!child(t.view, "blockSwitch").checked)
    }

    function test_promptCachingSwitchOnTheClaudeCardOnly() {
        const t = makeView()
        verify(!child(card(t.view, "openai"), "cachingSwitch").visible)
        verify(!child(card(t.view, "gemini"), "cachingSwitch").visible)
        const toggle = child(card(t.view, "anthropic"), "cachingSwitch")
        verify(toggle.visible)
        verify(toggle.checked)
        click(toggle)
        compare(t.fake.cachingCalls, [false])
        // It shows what the controller holds, not what was clicked, until the controller says so.
        verify(toggle.checked)
        t.fake.promptCaching = false
        verify(!toggle.checked)
    }

    function test_localServersAreOfferedAndAddedInOneClick() {
        const t = makeView()
        click(child(t.view, "lookForLocalButton"))
        compare(t.fake.localSearches, 1)
        t.fake.lookingForLocalServers = true
        verify(!child(t.view, "lookForLocalButton").enabled)
        t.fake.lookingForLocalServers = false
        t.fake.localSearchDone = true
        compare(child(t.view, "localSearchText").text, "No model server answered on this computer's usual ports.")
        t.fake.localServers = [{ name: "Ollama", baseUrl: "http://127.0.0.1:11434", modelCount: 3 }]
        const row = child(t.view, "localServer-Ollama")
        click(child(row, "addLocalServerButton"))
        compare(t.fake.endpointCalls, [{ call: "add", name: "Ollama", url: "http://127.0.0.1:11434", key: "" }])
    }

    function test_withAKey() {
        const t = makeView({ keys: { gemini: "g-secret" }, budgetLimit: 25, blockOnLimit: true })
        const gemini = card(t.view, "gemini")
        verify(gemini.configured)
        verify(child(gemini, "configuredBadge").visible)
        verify(child(gemini, "removeButton").visible)
        compare(String(child(gemini, "providerIcon").color), String(AppTheme.accent))
        const field = child(gemini, "keyField")
        compare(field.text, "g-secret")
        compare(field.echoMode, TextInput.Password)
        compare(field.passwordCharacter, "•")
        verify(!card(t.view, "openai").configured)
        compare(child(t.view, "limitField").text, "25.0")
        verify(child(t.view, "blockSwitch").checked)
    }

    function test_visibilityToggle() {
        const t = makeView({ keys: { openai: "sk-1" } })
        const c = card(t.view, "openai")
        const field = child(c, "keyField")
        const toggle = child(c, "visibilityToggle")
        compare(toggle.glyph, "\ue8f4")
        compare(toggle.ToolTip.text, "Show key")
        click(toggle)
        compare(field.echoMode, TextInput.Normal)
        compare(toggle.glyph, "\ue8f5")
        // The tooltip says what a click does now, also while it is shown.
        compare(toggle.ToolTip.text, "Hide key")
        click(toggle)
        compare(field.echoMode, TextInput.Password)
        compare(toggle.ToolTip.text, "Show key")
    }

    function test_enterInTheKeyFieldSaves() {
        const t = makeView()
        const field = child(card(t.view, "gemini"), "keyField")
        typeInto(field, "g-enter")
        keyClick(Qt.Key_Return)
        compare(t.fake.saves, [{ provider: "gemini", key: "g-enter" }])
    }

    function test_saveWithAnEmptyFieldDoesNothing() {
        const t = makeView()
        click(child(card(t.view, "openai"), "saveButton"))
        compare(t.fake.saves.length, 0)
        compare(snackBar(t.view).history.length, 0)
    }

    function test_savedOnlyAfterTheStoreConfirms() {
        const t = makeView()
        const c = card(t.view, "openai")
        typeInto(child(c, "keyField"), "sk-new key")
        click(child(c, "saveButton"))
        compare(t.fake.saves, [{ provider: "openai", key: "sk-new key" }])
        compare(snackBar(t.view).history.length, 0, "no confirmation before the store answers")

        t.fake.publish({ savedProviderId: "openai" })
        compare(snackBar(t.view).history, ["Saved OpenAI key"])
        verify(!snackBar(t.view).isError)

        // The load that follows takes the cards off the page and builds them afresh.
        t.fake.publish({ isLoading: true })
        verify(child(t.view, "settingsLoading").visible)
        compare(findChild(t.view, "providerCard-openai"), null)
        t.fake.publish({ isLoading: false, keys: { openai: "sk-new key" } })
        const fresh = card(t.view, "openai")
        verify(fresh !== c)
        verify(fresh.configured)
        compare(child(fresh, "keyField").echoMode, TextInput.Password)
        compare(child(fresh, "keyField").text, "sk-new key")
        compare(snackBar(t.view).history.length, 1)
    }

    function test_failedSaveKeepsTheTypedKeyAndShowsOneError() {
        const t = makeView()
        const c = card(t.view, "gemini")
        typeInto(child(c, "keyField"), "g-typed")
        click(child(c, "saveButton"))
        t.fake.publish({ error: "The keyring is locked" })
        compare(snackBar(t.view).history, ["Storage Error: The keyring is locked"])
        verify(snackBar(t.view).isError)
        compare(child(c, "keyField").text, "g-typed")
        verify(!c.configured)

        // The next state carries no error and shows nothing new.
        t.fake.publish({ budgetLimit: 3 })
        compare(snackBar(t.view).history.length, 1)
        // Each failed state shows its own bar, also with the same text.
        t.fake.publish({ error: "The keyring is locked" })
        compare(snackBar(t.view).history.length, 2)
    }

    // The key goes only after a confirmation; Cancel (where the focus starts) or Escape keep it.
    function confirmRemoval(c, confirm) {
        click(child(c, "removeButton"))
        let dialog = null
        tryVerify(() => (dialog = findChild(c, "removeKeyDialog")) !== null && dialog.opened)
        compare(dialog.title, "Remove the OpenAI key?")
        tryVerify(() => findChild(dialog.footer, "keepKeyButton").activeFocus)
        if (confirm) {
            const remove = findChild(dialog.footer, "confirmRemoveButton")
            verify(remove.destructive)
            mouseClick(remove)
        } else {
            keyClick(Qt.Key_Return)
        }
        tryCompare(dialog, "visible", false)
    }

    function test_removeClearsTheFieldAndAFailedRemovalPutsTheKeyBack() {
        const t = makeView({ keys: { openai: "sk-old" } })
        const c = card(t.view, "openai")
        confirmRemoval(c, false)
        compare(t.fake.deletes, [])
        compare(child(c, "keyField").text, "sk-old")
        confirmRemoval(c, true)
        compare(t.fake.deletes, ["openai"])
        compare(child(c, "keyField").text, "")
        t.fake.publish({ error: "no secret service" })
        compare(child(c, "keyField").text, "sk-old")
        compare(snackBar(t.view).history, ["Storage Error: no secret service"])
    }

    function test_updateParsesTheLimit_data() {
        return [
            { tag: "number", text: "42.5", limit: 42.5, shown: "42.5" },
            { tag: "spaces and exponent", text: "  1e2 ", limit: 100, shown: "100.0" },
            { tag: "not a number", text: "abc", limit: 0, shown: "0.0" },
            { tag: "empty", text: "", limit: 0, shown: "0.0" },
            { tag: "comma", text: "1,5", limit: 0, shown: "0.0" },
        ]
    }
    function test_updateParsesTheLimit(data) {
        const t = makeView({ budgetLimit: 10, blockOnLimit: true })
        const field = child(t.view, "limitField")
        field.text = data.text
        click(child(t.view, "updateButton"))
        compare(t.fake.budgets, [{ limit: data.limit, block: true }])
        t.fake.publish({ budgetLimit: data.limit })
        compare(field.text, data.shown)
    }

    // Update says what it stored once the store has it; a failure says only that.
    function test_updateConfirmsTheStoredLimit_data() {
        return [
            { tag: "a limit", text: "25", stored: 25, error: "", message: "Budget limit set to $" + ChatFormat.budgetLimit(25) + " a month" },
            { tag: "no limit", text: "0", stored: 0, error: "", message: "Budget limit removed" },
            { tag: "failed", text: "25", stored: 10, error: "disk full", message: "Storage Error: disk full" },
        ]
    }
    function test_updateConfirmsTheStoredLimit(data) {
        const t = makeView({ budgetLimit: 10 })
        child(t.view, "limitField").text = data.text
        click(child(t.view, "updateButton"))
        // Nothing is confirmed before the store answers.
        compare(snackBar(t.view).history, [])
        t.fake.publish({ budgetLimit: data.stored, error: data.error })
        compare(snackBar(t.view).history, [data.message])
        // A later state of another kind confirms nothing again.
        t.fake.publish({})
        compare(snackBar(t.view).history, [data.message])
    }

    function test_enterInTheLimitFieldSendsNothing() {
        const t = makeView()
        const field = child(t.view, "limitField")
        reveal(field)
        field.forceActiveFocus()
        keyClick(Qt.Key_5)
        keyClick(Qt.Key_Return)
        compare(t.fake.budgets.length, 0)
    }

    function test_switchKeepsTheOldLimit() {
        const t = makeView({ budgetLimit: 20 })
        const field = child(t.view, "limitField")
        field.text = "75"
        const toggle = child(t.view, "blockSwitch")
        click(toggle)
        compare(t.fake.budgets, [{ limit: 20, block: true }])
        // The switch shows the new value with the controller's next state, and the typed text
        // gives way to the stored limit.
        verify(!toggle.checked)
        t.fake.publish({ blockOnLimit: true })
        verify(toggle.checked)
        compare(field.text, "20.0")
    }

    function test_defaultSystemPromptIsSavedAndFollowsTheStoredOne() {
        const t = makeView({ defaultSystemPrompt: "Be kind." })
        const field = child(t.view, "defaultSystemPromptField")
        const save = child(t.view, "saveSystemPromptButton")
        compare(field.text, "Be kind.")
        verify(!save.enabled)
        field.text = "Be brief."
        click(save)
        compare(t.fake.systemPrompts, ["Be brief."])
        t.fake.publish({ defaultSystemPrompt: "Be brief." })
        compare(field.text, "Be brief.")
        verify(!save.enabled)
    }

    function test_sectionsAndUsageEntry() {
        const t = makeView()
        let requested = 0
        t.view.usageHistoryRequested.connect(() => requested++)
        click(child(t.view, "usageHistoryCard"))
        compare(requested, 1)
        compare(child(t.view, "aboutFooter").text, "v1.0.0 • Built with Qt")
    }

    function test_keyringHelpOnlyWithoutASecretService() {
        const t = makeView({ keys: { openai: "sk-1" } })
        const help = child(t.view, "keyringHelp")
        verify(!help.visible)
        t.view.keyringMissing = true
        verify(help.visible)
        // The package to install and the command that starts it, as text a user can copy.
        compare(child(help, "keyringInstallCommand").text, "sudo apt install gnome-keyring")
        compare(child(help, "keyringStartCommand").text,
                "gnome-keyring-daemon --start --components=secrets")
        verify(child(help, "keyringStartCommand").selectByMouse)
        let rechecks = 0
        t.view.keyringRecheckRequested.connect(() => rechecks++)
        click(child(help, "keyringRecheckButton"))
        compare(rechecks, 1)
        // The key cards stay usable below the help.
        verify(card(t.view, "openai").configured)
    }

    readonly property var twoEndpoints: [
        { providerId: "custom-1", name: "Local models", baseUrl: "http://localhost:11434", needsKey: false },
        { providerId: "custom-2", name: "Team gateway", baseUrl: "https://gw.example/api", needsKey: true },
    ]

    function test_endpointsSectionListsEachEndpointOrSaysThereIsNone() {
        const t = makeView()
        verify(child(t.view, "noEndpointsText").visible)
        compare(findChild(t.view, "endpointRow-custom-1"), null)

        t.fake.publish({ endpoints: twoEndpoints, keys: { "custom-2": "sk-gw" } })
        verify(!child(t.view, "noEndpointsText").visible)
        const local = child(t.view, "endpointRow-custom-1")
        // The rows are laid out one below the other (after the layout's next pass).
        tryVerify(() => child(t.view, "endpointRow-custom-2").y >= local.y + local.height)
        compare(child(local, "endpointName").text, "Local models")
        compare(child(local, "keyBadge").text, "No key")
        compare(child(child(t.view, "endpointRow-custom-2"), "keyBadge").text, "Key")

        // A test goes out with the stored key of that endpoint only, and its outcome shows on its row.
        child(local, "testButton").clicked()
        child(child(t.view, "endpointRow-custom-2"), "testButton").clicked()
        compare(JSON.stringify(t.fake.endpointCalls), JSON.stringify([
            { call: "test", target: "custom-1", url: "http://localhost:11434", key: "" },
            { call: "test", target: "custom-2", url: "https://gw.example/api", key: "sk-gw" },
        ]))
        t.fake.publish({ endpointTestTarget: "custom-2", endpointTestMessage: "HTTP 401 Unauthorized: nope" })
        const failed = child(child(t.view, "endpointRow-custom-2"), "testResult")
        verify(failed.visible)
        compare(failed.text, "HTTP 401 Unauthorized: nope")
        verify(!child(local, "testResult").visible)

        click(child(local, "removeEndpointButton"))
        compare(t.fake.endpointCalls[2], { call: "remove", provider: "custom-1" })
    }

    function test_endpointDialogStaysOpenUntilStoredAndShowsARefusal() {
        const t = makeView()
        click(child(t.view, "addEndpointButton"))
        const dialog = child(t.view, "endpointDialog")
        tryVerify(() => dialog.opened)
        const save = child(dialog, "endpointSaveButton")
        verify(!save.enabled, "nothing to save without a name and an address")
        dialog.nameText = "Remote"
        dialog.urlText = "http://203.0.113.7:8000"
        dialog.keyText = "sk-secret"
        verify(save.enabled)
        mouseClick(save)
        compare(t.fake.endpointCalls, [{ call: "add", name: "Remote", url: "http://203.0.113.7:8000", key: "sk-secret" }])

        t.fake.publish({ endpointError: "Refused: use an https:// address." })
        verify(dialog.visible)
        compare(child(dialog, "endpointRefusal").text, "Refused: use an https:// address.")
        compare(snackBar(t.view).history.length, 0, "the refusal shows in the dialog only")

        dialog.urlText = "https://gw.example"
        mouseClick(save)
        t.fake.publish({ savedEndpointId: "custom-3" })
        tryVerify(() => !dialog.visible)
    }

    function test_editingStartsFromTheStoredEndpointAndItsKey() {
        const t = makeView()
        t.fake.publish({ endpoints: twoEndpoints, keys: { "custom-2": "sk-gw" } })
        click(child(child(t.view, "endpointRow-custom-2"), "editEndpointButton"))
        const dialog = child(t.view, "endpointDialog")
        tryVerify(() => dialog.opened)
        compare(dialog.title, "Edit Endpoint")
        compare(dialog.nameText, "Team gateway")
        compare(dialog.urlText, "https://gw.example/api")
        compare(dialog.keyText, "sk-gw")
        dialog.keyText = ""
        mouseClick(child(dialog, "endpointSaveButton"))
        compare(t.fake.endpointCalls, [{ call: "update", provider: "custom-2", name: "Team gateway",
                                         url: "https://gw.example/api", key: "" }])
    }

    function test_baseUrlOfABuiltInServiceIsSavedWithTheCard() {
        const t = makeView({ baseUrls: { gemini: "https://proxy.example/g" } })
        compare(child(card(t.view, "gemini"), "baseUrlField").text, "https://proxy.example/g")
        compare(child(card(t.view, "openai"), "baseUrlField").text, "")
        // Save with neither a new key nor a new address sends nothing.
        click(child(card(t.view, "gemini"), "saveButton"))
        compare(t.fake.endpointCalls.length, 0)
        card(t.view, "openai").baseUrlText = " https://proxy.example/o "
        click(child(card(t.view, "openai"), "saveButton"))
        compare(t.fake.endpointCalls, [{ call: "address", provider: "openai", url: "https://proxy.example/o" }])
        compare(t.fake.saves.length, 0, "an empty key field saves no key")
        // Emptying the field goes back to the service's own address.
        card(t.view, "gemini").baseUrlText = ""
        click(child(card(t.view, "gemini"), "saveButton"))
        compare(t.fake.endpointCalls[1], { call: "address", provider: "gemini", url: "" })
    }

    function test_onlyWebAddressesOpen_data() {
        return [
            { tag: "https", address: "https://github.com/orvanto/orvanto", open: true },
            { tag: "http", address: "http://example.org/x", open: true },
            { tag: "empty", address: "", open: false },
            { tag: "file", address: "file:///etc/passwd", open: false },
            { tag: "no host", address: "https://", open: false },
            { tag: "garbage", address: "not a url", open: false },
        ]
    }
    function test_onlyWebAddressesOpen(data) {
        compare(AboutLinks.canOpen(data.address), data.open)
    }
}
}
