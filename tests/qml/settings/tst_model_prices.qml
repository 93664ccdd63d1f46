import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

// The "Model prices" card and the month's spend on the budget card, on stand-in controllers.
Item {
    id: root
    width: 900
    height: 2200

    Component {
        id: fakeSettingsComponent
        FakeSettingsController {}
    }
    Component {
        id: fakePricesComponent
        FakePriceController {}
    }
    Component {
        id: viewComponent
        SettingsView {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        name: "ModelPrices"
        when: windowShown

        function makeView(extra) {
            const settings = createTemporaryObject(fakeSettingsComponent, root, { budgetLimit: 10 })
            const prices = createTemporaryObject(fakePricesComponent, root)
            const properties = Object.assign({ controller: settings, priceController: prices }, extra || {})
            const view = createTemporaryObject(viewComponent, root, properties)
            verify(view)
            const card = findChild(view, "modelPricesCard")
            verify(card, "no Model prices card")
            return { view: view, prices: prices, card: card }
        }
        function child(item, name) {
            const found = findChild(item, name)
            verify(found, "no child " + name)
            return found
        }

        function test_setSendsTheTextsAndClearsTheFormOnSuccess() {
            const t = makeView()
            t.card.modelText = " my-model "
            t.card.inputText = "$2.50"
            t.card.outputText = "10"
            t.card.cachedInputText = "1.25"
            mouseClick(child(t.card, "savePriceButton"))
            compare(t.prices.sets.length, 1)
            compare(t.prices.sets[0].cachedInput, "1.25")
            compare(t.prices.sets[0].provider, "openai")
            compare(t.prices.sets[0].model, " my-model ")
            compare(t.prices.sets[0].input, "$2.50")
            compare(t.prices.sets[0].output, "10")
            compare(t.card.modelText, "")
            tryVerify(() => findChild(t.card, "priceRow-openai-my-model") !== null)
            compare(child(findChild(t.card, "priceRow-openai-my-model"), "priceText").text,
                    "$2.50 in · $1.25 cached · $10.00 out")
            compare(t.card.cachedInputText, "")
            verify(!child(t.card, "noPricesText").visible)
        }

        function test_aRefusedPriceKeepsTheFormAndSaysWhy() {
            const t = makeView()
            t.prices.refusal = "Prices are dollars per million tokens, such as 2.50 (0 or more)."
            t.card.modelText = "gpt-4o"
            t.card.inputText = "-1"
            t.card.outputText = "abc"
            mouseClick(child(t.card, "savePriceButton"))
            compare(t.card.modelText, "gpt-4o")
            compare(t.card.inputText, "-1")
            const hint = child(t.card, "priceHint")
            verify(hint.visible)
            compare(hint.text, t.prices.refusal)
            verify(child(t.card, "noPricesText").visible)
        }

        function test_hintNamesThePriceThatAppliesNow_data() {
            return [
                { tag: "list price", model: "gpt-4o", hint: "List price: $2.50 in, $1.25 cached, $10.00 out" },
                { tag: "unknown", model: "gpt-9", hint: "No price: its costs are not counted until you set one" },
            ]
        }
        function test_hintNamesThePriceThatAppliesNow(data) {
            const t = makeView()
            const hint = child(t.card, "priceHint")
            verify(!hint.visible)
            t.card.modelText = data.model
            verify(hint.visible)
            compare(hint.text, data.hint)
        }

        // Opened from a chat whose model has no price: the form names that model and the input
        // price takes the typing.
        function test_aPricePresetFillsTheFormForTheChatsModel() {
            const t = makeView({ pricePreset: { provider: "gemini", model: "gemini-9-pro" } })
            compare(t.card.providerId, "gemini")
            compare(t.card.modelText, "gemini-9-pro")
            compare(t.card.inputText, "")
            tryVerify(() => child(t.card, "priceInputField").activeFocus)
            compare(child(t.card, "priceHint").text, "No price: its costs are not counted until you set one")
        }

        function test_editFillsTheFormAndRemoveDropsTheRow() {
            const t = makeView()
            t.prices.setPrice("gemini", "gemini-exp-1206", "0.5", "1.5")
            tryVerify(() => findChild(t.card, "priceRow-gemini-gemini-exp-1206") !== null)
            const row = findChild(t.card, "priceRow-gemini-gemini-exp-1206")
            mouseClick(child(row, "editPriceButton"))
            compare(t.card.providerId, "gemini")
            compare(t.card.modelText, "gemini-exp-1206")
            compare(t.card.inputText, "0.5")
            compare(child(t.card, "priceHint").text, "Your price: $0.50 in, $1.50 out")
            mouseClick(child(row, "removePriceButton"))
            compare(t.prices.removals.length, 1)
            compare(t.prices.removals[0].model, "gemini-exp-1206")
            tryVerify(() => findChild(t.card, "priceRow-gemini-gemini-exp-1206") === null)
        }

        function test_anEndpointIsChosenByNameAndPricedByItsId() {
            const t = makeView()
            const box = child(t.card, "priceProviderBox")
            compare(box.count, 3)
            box.currentIndex = box.indexOfValue("custom-1")
            compare(box.displayText, "Box under the desk")
            compare(t.card.providerId, "custom-1")
            t.card.modelText = "llama3"
            compare(child(t.card, "priceHint").text, "No price set, counts as $0: $0.00 in, $0.00 out")
            t.card.inputText = "0.2"
            t.card.outputText = "0.6"
            mouseClick(child(t.card, "savePriceButton"))
            compare(t.prices.sets[0].provider, "custom-1")
            tryVerify(() => findChild(t.card, "priceRow-custom-1-llama3") !== null)
            const row = findChild(t.card, "priceRow-custom-1-llama3")
            compare(child(row, "priceProviderText").text, "Box under the desk")

            // Editing it from another provider's choice goes back to the endpoint.
            box.currentIndex = 0
            mouseClick(child(row, "editPriceButton"))
            compare(t.card.providerId, "custom-1")
            compare(box.displayText, "Box under the desk")
        }

        function test_changedEndpointsRefreshTheProviders() {
            const t = makeView()
            compare(t.prices.refreshes, 0)
            t.view.controller.endpoints = [{ providerId: "custom-2", name: "Gateway", baseUrl: "https://gw.example", needsKey: true }]
            compare(t.prices.refreshes, 1)
        }

        function test_budgetCardShowsTheMonthsSpend() {
            const t = makeView({ monthSpend: 3.14159265, spendMonth: "December" })
            const text = child(t.view, "monthSpendText")
            verify(text.visible)
            compare(text.text, "$3.1416 spent in December")
            t.view.monthSpend = 0
            t.view.spendMonth = "January"
            compare(text.text, "$0.0000 spent in January")
        }

        // The bar and its share follow the month's spend against the limit, in the banners'
        // colours from 85 % and at the limit.
        function test_budgetProgressTowardTheLimit_data() {
            return [
                { tag: "no limit", limit: 0, spend: 5, shown: false },
                { tag: "nothing spent", limit: 10, spend: 0, shown: true, fill: 0, share: "0 %", colour: AppTheme.primary },
                { tag: "half", limit: 10, spend: 5, shown: true, fill: 0.5, share: "50 %", colour: AppTheme.primary },
                { tag: "just below 85 %", limit: 10, spend: 8.49, shown: true, fill: 0.849, share: "84 %", colour: AppTheme.primary },
                { tag: "at 85 %", limit: 10, spend: 8.5, shown: true, fill: 0.85, share: "85 %", colour: AppTheme.warning },
                { tag: "a hair below the limit", limit: 10, spend: 9.999, shown: true, fill: 0.9999, share: "99 %", colour: AppTheme.warning },
                { tag: "at the limit", limit: 10, spend: 10, shown: true, fill: 1, share: "100 %", colour: AppTheme.error },
                { tag: "over it", limit: 10, spend: 25, shown: true, fill: 1, share: "250 %", colour: AppTheme.error },
            ]
        }
        function test_budgetProgressTowardTheLimit(data) {
            const t = makeView({ monthSpend: data.spend, spendMonth: "December" })
            t.view.controller.budgetLimit = data.limit
            const track = findChild(t.view, "budgetProgress")
            verify(track)
            compare(track.visible, data.shown)
            compare(findChild(t.view, "budgetShareText").visible, data.shown)
            if (!data.shown)
                return
            const fill = findChild(t.view, "budgetProgressFill")
            fuzzyCompare(fill.width, data.fill === 0 ? 0 : Math.max(track.height, track.width * data.fill), 0.5)
            compare(fill.color, data.colour)
            compare(findChild(t.view, "budgetShareText").text, data.share + " of $" + ChatFormat.budgetLimit(data.limit))
        }

        function test_withoutAPriceControllerThereIsNoCard() {
            const settings = createTemporaryObject(fakeSettingsComponent, root)
            const view = createTemporaryObject(viewComponent, root, { controller: settings })
            verify(!findChild(view, "modelPricesCard"))
            verify(!findChild(view, "monthSpendText").visible)
        }
    }
}
