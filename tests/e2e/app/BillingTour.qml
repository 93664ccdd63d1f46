import QtQuick
import QtQuick.Controls
import Orvanto

// Screenshots of what the spend looks like: a chat whose older messages were stored with estimates
// and a new answer billed by the service, in a month that began after a big spend the month
// before (the banner counts this month only), the note for a model without a price, and the
// settings with the month's spend and prices set in the "Model prices" card, one of them for a
// custom endpoint's model, reached from the price note's "Set a price"; then a chat on a priced
// model whose answer the service bills with cached and reasoning tokens, and the cost of sending
// the next question shown as it is typed. The test fills in @OUTDIR@, @SESSION_ID@ (the prepared
// chat), @PRICED_ID@ (a chat on gpt-4.1) and @ENDPOINT_ID@ (the prepared endpoint's provider id).
QtObject {
    id: tour

    required property var window
    required property var grabber
    property string outDir: "@OUTDIR@"
    property real sessionId: Number("@SESSION_ID@")
    property real pricedId: Number("@PRICED_ID@")
    property string endpointId: "@ENDPOINT_ID@"
    property int step: 0
    property bool busy: false
    property var screen: null

    function find(obj, name) {
        if (!obj)
            return null
        if (obj.objectName === name && obj.visible !== false)
            return obj
        let kids = []
        if (obj.data !== undefined) {
            for (let i = 0; i < obj.data.length; ++i)
                kids.push(obj.data[i])
            // What a Loader built: dialogs and menus are made on first use.
            if (obj.sourceComponent !== undefined && obj.item)
                kids.push(obj.item)
        } else if (obj.contentItem !== undefined) {
            kids = [obj.contentItem, obj.header, obj.footer]
        }
        for (let i = 0; i < kids.length; ++i) {
            if (kids[i] && kids[i].visible !== false) {
                const found = find(kids[i], name)
                if (found)
                    return found
            }
        }
        return null
    }
    function fail(why) {
        console.error("billing tour: " + why)
        Qt.exit(3)
    }
    function shoot(name) {
        busy = true
        frames.name = name
        frames.count = 0
        window.update()
    }
    function next() {
        step += 1
    }

    property Connections frames: Connections {
        property string name
        property int count: 0
        target: tour.window
        function onFrameSwapped() {
            if (!tour.busy || frames.count < 0)
                return
            frames.count += 1
            if (frames.count < 3) {
                tour.window.update()
                return
            }
            frames.count = -1
            if (!tour.grabber.save(tour.outDir + "/" + frames.name + ".png"))
                tour.fail("could not save " + frames.name)
            tour.busy = false
            tour.next()
        }
    }

    function advance() {
        if (busy)
            return
        switch (step) {
        case 0:
            screen = find(window.contentItem, "chatScreen")
            if (!screen || SettingsController.isLoading || SettingsController.budgetLimit <= 0)
                return
            ChatController.selectSession(sessionId)
            next()
            return
        case 1:
            if (!ChatController.hasCurrentSession || ChatController.messages.count < 2)
                return
            find(screen, "messageField").text = "#mock: usage=1834,61 delay=0\nA **billed** answer: the service counted 1,834 tokens in and 61 out."
            find(screen, "sendButton").clicked()
            next()
            return
        case 2:
            // Four prepared messages, the question and its stored answer; no streaming row left.
            if (ChatController.messages.count < 6 || ChatController.messages.streaming)
                return
            find(screen, "messageView").positionViewAtEnd()
            // The banner shows this month's spend only; the chat's older, costlier messages were
            // stored last month.
            if (!find(screen, "budgetBanner") || !find(screen, "chatPriceNote"))
                return tour.fail("no banner or no price note")
            // The new question and answer have no price: the totals say they are left out.
            if (!find(screen, "sessionCostText").text.endsWith(" + 2 unpriced"))
                return tour.fail("session cost reads " + find(screen, "sessionCostText").text)
            if (ChatController.spendText !== "≈ $8.5000 + 2 unpriced")
                return tour.fail("month spend reads " + ChatController.spendText)
            shoot("billing_01_billed_and_estimated_new_month")
            return
        case 3:
            find(find(screen, "chatPriceNote"), "setPriceButton").clicked()
            next()
            return
        case 4: {
            const prices = find(window.contentItem, "modelPricesCard")
            if (!prices || !find(window.contentItem, "monthSpendText"))
                return
            if (find(window.contentItem, "monthSpendText").text !== "≈ $8.5000 + 2 unpriced spent in " + ChatController.spendMonth)
                return tour.fail("the budget card reads " + find(window.contentItem, "monthSpendText").text)
            // Opened for the chat's model.
            if (prices.modelText !== "o9-lab" || prices.providerId !== "openai")
                return tour.fail("the price form holds " + prices.providerId + " " + prices.modelText)
            prices.inputText = "4"
            prices.outputText = "16"
            find(prices, "savePriceButton").clicked()
            if (prices.problem !== "")
                return tour.fail("price refused: " + prices.problem)
            const providerBox = find(prices, "priceProviderBox")
            providerBox.currentIndex = providerBox.indexOfValue(tour.endpointId)
            if (prices.providerId !== tour.endpointId)
                return tour.fail("the endpoint is not among the providers to price")
            prices.modelText = "llama3"
            prices.inputText = "0.2"
            prices.outputText = "0.6"
            find(prices, "savePriceButton").clicked()
            if (prices.problem !== "")
                return tour.fail("price refused: " + prices.problem)
            const content = find(window.contentItem, "settingsContent")
            content.item.contentY = Math.max(0, content.item.contentHeight - content.item.height)
            next()
            return
        }
        case 5:
            // Also past the page's push, which fades the settings in over the chat.
            if (!find(window.contentItem, "priceRow-openai-o9-lab")
                    || !find(window.contentItem, "priceRow-" + tour.endpointId + "-llama3")
                    || find(window.contentItem, "pages").busy)
                return
            shoot("billing_02_settings_month_spend_and_model_prices")
            return
        case 6: {
            // The budget's switch and the chats' switch in one view: one off, one on.
            const content = find(window.contentItem, "settingsContent")
            const block = find(content.item, "blockSwitch")
            content.item.contentY = Math.max(0, block.mapToItem(content.item.contentItem, 0, 0).y - 120)
            SettingsController.autoTitle = false
            next()
            return
        }
        case 7:
            if (find(window.contentItem, "autoTitleSwitch").checked)
                return
            shoot("billing_03_settings_switches")
            return
        case 8:
            find(window.contentItem, "pages").pop()
            next()
            return
        case 9:
            if (find(window.contentItem, "pages").busy || !find(window.contentItem, "chatScreen"))
                return
            ChatController.selectSession(pricedId)
            next()
            return
        case 10:
            if (!ChatController.hasCurrentSession || ChatController.currentSessionId !== pricedId)
                return
            find(screen, "messageField").text = "#mock: usage=10000,500,8000,200 delay=0\nSummarise the thread."
            find(screen, "sendButton").clicked()
            next()
            return
        case 11:
            if (ChatController.messages.count < 2 || ChatController.messages.streaming)
                return
            find(screen, "messageField").text = "And what should we do next week?"
            next()
            return
        case 12:
            if (find(screen, "sendCostHint") === null)
                return
            shoot("billing_04_cached_reasoning_and_send_cost")
            return
        case 13:
            Qt.exit(0)
            next()
            return
        }
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: tour.advance()
    }
}
