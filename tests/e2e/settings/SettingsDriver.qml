import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the running program like a user: opens the settings from the chat screen, types an
// OpenAI key into its card and saves it, waits for "Saved OpenAI key" and the "Configured" badge,
// goes back, starts an OpenAI chat, types and sends a message, waits for the stored answer, then opens
// Settings → Usage History, reports the totals the page shows and opens a message from the log. Each step waits for what the
// user would see before going on. The test fills in @KEY@, @MESSAGE@ and @SCREENSHOT_DIR@.
QtObject {
    id: driver

    required property var window
    property string key: "@KEY@"
    property string message: "@MESSAGE@"
    property string screenshots: "@SCREENSHOT_DIR@"
    property int step: 0
    property var chat: null
    property bool busy: false

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name && item.visible !== false)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = find(children[i], name)
            if (found)
                return found
        }
        return null
    }
    function stack() {
        return find(window.contentItem, "pages")
    }
    // The page on top of the stack once it has settled, else null.
    function top() {
        const view = stack()
        return view && !view.busy ? view.currentItem : null
    }
    function fail(why) {
        console.error("settings driver: " + why)
        Qt.exit(3)
    }
    function report(line) {
        // Read by the test from the program's output.
        console.info("E2E " + line)
    }
    function shoot(name, next) {
        busy = true
        const grabbed = stack().grabToImage(result => {
            result.saveToFile(driver.screenshots + "/" + name)
            busy = false
            next()
        })
        if (!grabbed) {
            busy = false
            next()
        }
    }

    onStepChanged: report("STEP " + step)

    function advance() {
        if (busy)
            return
        switch (step) {
        case 0:
            chat = find(window.contentItem, "chatScreen")
            if (!chat || top() !== chat || SettingsController.isLoading)
                return
            chat.openSettings()
            step = 1
            return
        case 1: {
            const page = top()
            if (!page || page.objectName !== "settingsScreen")
                return
            const card = find(page, "providerCard-openai")
            if (!card)
                return
            if (card.configured)
                fail("the key store was not empty")
            find(card, "keyField").text = driver.key
            find(card, "saveButton").clicked()
            step = 2
            return
        }
        case 2: {
            const page = top()
            const snack = find(page, "settingsSnackBar")
            if (!snack || snack.history.indexOf("Saved OpenAI key") < 0) {
                if (snack && snack.history.length > 0 && snack.history[0].startsWith("Storage Error"))
                    fail(snack.history[0])
                return
            }
            const card = find(page, "providerCard-openai")
            if (!card || !find(card, "configuredBadge"))
                return
            report("CONFIGURED " + card.configured)
            step = 3
            shoot("e2e_settings_saved.png", () => {
                find(top(), "backButton").clicked()
            })
            return
        }
        case 3: {
            if (top() !== chat)
                return
            if (!SettingsController.hasApiKey("openai") || SettingsController.isLoading
                    || SettingsController.loadingModels.length > 0)
                return
            // The chat screen's new-chat dialog ends in this intent; the chat screen has its own
            // tests, this one is about the key the settings page stored.
            const models = SettingsController.modelsFor("openai")
            if (models.length === 0)
                fail("no OpenAI models")
            ChatController.newSession("openai", models[0])
            step = 5
            return
        }
        case 5: {
            if (!ChatController.hasCurrentSession)
                return
            find(chat, "messageField").text = driver.message
            find(chat, "sendButton").clicked()
            step = 6
            return
        }
        case 6:
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming
                    || find(chat, "messageField").text !== "")
                return
            chat.openSettings()
            step = 7
            return
        case 7: {
            const page = top()
            if (!page || page.objectName !== "settingsScreen")
                return
            const entry = find(page, "usageHistoryCard")
            if (!entry)
                return
            entry.clicked()
            step = 8
            return
        }
        case 8: {
            const page = top()
            if (!page || page.objectName !== "usageHistoryScreen")
                return
            if (UsageController.isLoading || UsageController.itemCount < 2)
                return
            const cost = find(find(page, "totalCostCard"), "summaryValue")
            const messages = find(find(page, "totalMessagesCard"), "summaryValue")
            report("TOTAL_COST_TEXT " + cost.text)
            report("TOTAL_COST " + UsageController.totalCost.toPrecision(17))
            report("MESSAGES_TEXT " + messages.text)
            report("ITEMS_TEXT " + find(page, "itemCount").text)
            step = 9
            shoot("e2e_usage_totals.png", () => { step = 10 })
            return
        }
        case 10: {
            // A row of the log opens its message in its chat.
            const row = find(top(), "logRow")
            if (!row || !row.openable)
                return
            row.opened()
            step = 11
            return
        }
        case 11: {
            const page = top()
            if (!page || page.objectName !== "chatScreen" || !ChatController.hasCurrentSession)
                return
            report("OPENED_FROM_LOG " + stack().depth + " " + ChatController.currentSessionTitle)
            Qt.exit(0)
            return
        }
        }
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: driver.advance()
    }

    property Connections errors: Connections {
        target: ChatController
        function onSendRefused(text, provider, reason) {
            driver.fail("send refused: " + reason)
        }
    }
}
