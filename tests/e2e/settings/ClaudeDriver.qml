import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the running program like a user: saves a Claude key on the settings page, waits for
// "Saved Anthropic Claude key", photographs the provider card, goes back, starts a Claude chat,
// sends a message and waits for the stored answer, then reports the cost line the question shows
// and photographs the chat. The test fills in @KEY@, @MESSAGE@ and @SCREENSHOT_DIR@.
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
    function findAll(item, name, out) {
        if (!item)
            return out
        if (item.objectName === name && item.visible !== false)
            out.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            findAll(children[i], name, out)
        return out
    }
    function stack() {
        return find(window.contentItem, "pages")
    }
    function top() {
        const view = stack()
        return view && !view.busy ? view.currentItem : null
    }
    function fail(why) {
        console.error("claude driver: " + why)
        Qt.exit(3)
    }
    function report(line) {
        console.info("E2E " + line)
    }
    // Scrolls the page so the item is on screen.
    function reveal(item) {
        for (let p = item.parent; p; p = p.parent) {
            if (p.contentY !== undefined && p.contentItem !== undefined && p.flickableDirection !== undefined) {
                const y = item.mapToItem(p.contentItem, 0, 0).y
                p.contentY = Math.max(0, Math.min(y - 50, p.contentHeight - p.height))
                return
            }
        }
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
            const card = find(page, "providerCard-anthropic")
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
            if (!snack || snack.history.indexOf("Saved Anthropic Claude key") < 0) {
                if (snack && snack.history.length > 0 && snack.history[0].startsWith("Storage Error"))
                    fail(snack.history[0])
                return
            }
            const card = find(page, "providerCard-anthropic")
            if (!card || !find(card, "configuredBadge"))
                return
            report("CONFIGURED " + card.configured)
            report("CACHING " + find(card, "cachingSwitch").checked)
            reveal(card)
            step = 3
            shoot("e2e_settings_claude_card.png", () => {
                find(top(), "backButton").clicked()
            })
            return
        }
        case 3: {
            if (top() !== chat)
                return
            if (!SettingsController.hasApiKey("anthropic") || SettingsController.isLoading
                    || SettingsController.loadingModels.length > 0)
                return
            const models = SettingsController.modelsFor("anthropic")
            if (models.length === 0)
                fail("no Claude models")
            report("MODEL " + models[0])
            ChatController.newSession("anthropic", models[0])
            step = 4
            return
        }
        case 4: {
            if (!ChatController.hasCurrentSession)
                return
            find(chat, "messageField").text = driver.message
            find(chat, "sendButton").clicked()
            step = 5
            return
        }
        case 5: {
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming
                    || find(chat, "messageField").text !== "")
                return
            const labels = findAll(chat, "estimateLabel", [])
            if (labels.length < 2)
                return
            report("QUESTION_LINE " + labels[0].text)
            report("ANSWER_LINE " + labels[1].text)
            step = 6
            shoot("e2e_chat_claude_cached.png", () => Qt.exit(0))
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
