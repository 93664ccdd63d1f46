import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the running program like a user: opens the settings, adds the mock server as a custom
// endpoint without a key (testing the connection first), goes back, starts a chat on it through
// the new-chat dialog (over a budget that blocks, which a chat costing nothing passes), sends a
// message and waits for the stored answer, then opens the analytics page and reports how it names
// the endpoint. The test fills in @URL@, @MESSAGE@ and @SCREENSHOT_DIR@.
QtObject {
    id: driver

    required property var window
    property string url: "@URL@"
    property string message: "@MESSAGE@"
    property string screenshots: "@SCREENSHOT_DIR@"
    readonly property string name: "Desk server"
    property int step: 0
    property var chat: null
    property bool busy: false

    // Depth first through items, their resources and open popups; only visible objects count.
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
    function stack() {
        return find(window.contentItem, "pages")
    }
    function top() {
        const view = stack()
        return view && !view.busy ? view.currentItem : null
    }
    function fail(why) {
        console.error("endpoint driver: " + why)
        Qt.exit(3)
    }
    function report(line) {
        console.info("E2E " + line)
    }
    function shoot(name, next) {
        busy = true
        const root = window.contentItem.parent || window.contentItem
        const grabbed = root.grabToImage(result => {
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
            if (!page || page.objectName !== "settingsScreen" || SettingsController.isLoading)
                return
            const add = find(page, "addEndpointButton")
            if (!add)
                return
            add.clicked()
            step = 2
            return
        }
        case 2: {
            const dialog = find(top(), "endpointDialog")
            if (!dialog || !dialog.opened)
                return
            dialog.nameText = driver.name
            dialog.urlText = driver.url + "/v1"
            dialog.keyText = ""
            find(dialog.contentItem, "dialogTestButton").clicked()
            step = 3
            return
        }
        case 3: {
            const dialog = find(top(), "endpointDialog")
            if (!dialog.tested || dialog.testing)
                return
            report("TEST " + SettingsController.endpointTestMessage)
            step = 4
            shoot("e2e_endpoint_dialog.png", () => find(dialog.footer, "endpointSaveButton").clicked())
            return
        }
        case 4: {
            const dialog = find(top(), "endpointDialog")
            if (dialog && dialog.visible) {
                const refusal = find(dialog.contentItem, "endpointRefusal")
                if (refusal && refusal.text !== "")
                    fail("refused: " + refusal.text)
                return
            }
            const page = top()
            if (SettingsController.isLoading || SettingsController.endpoints.length !== 1)
                return
            const id = SettingsController.endpoints[0].providerId
            if (!find(page, "endpointRow-" + id))
                return
            report("ENDPOINT " + id)
            // The prices card offers the new endpoint at once, by its name.
            const box = find(page, "priceProviderBox")
            if (!box)
                fail("no provider picker in the prices card")
            const offered = []
            for (let i = 0; i < box.count; ++i)
                offered.push(box.textAt(i))
            report("PRICE_PROVIDERS " + offered.join("|"))
            step = 5
            shoot("e2e_endpoint_saved.png", () => find(top(), "backButton").clicked())
            return
        }
        case 5: {
            if (top() !== chat || SettingsController.isLoading
                    || SettingsController.loadingModels.length > 0)
                return
            const button = find(chat, "newChatButton")
            if (!button)
                return
            button.clicked()
            step = 6
            return
        }
        case 6: {
            const dialog = find(chat, "newChatDialog")
            if (!dialog || !dialog.opened)
                return
            // Other keys may sit in the test keyring; the endpoint is chosen like a user would.
            dialog.chooseProvider(SettingsController.endpoints[0].providerId)
            report("PROVIDER_SHOWN " + find(dialog.contentItem, "providerField").displayText)
            if (dialog.chosenModel === "")
                fail("no model to start with")
            report("MODEL " + dialog.chosenModel)
            step = 7
            shoot("e2e_endpoint_new_chat.png", () => find(dialog.footer, "startButton").clicked())
            return
        }
        case 7:
            if (!ChatController.hasCurrentSession)
                return
            report("CHIP " + find(chat, "modelChipText").text)
            report("OVER_BUDGET " + (ChatController.totalSpend >= SettingsController.budgetLimit
                                     && SettingsController.blockOnLimit))
            // Only visible items are found: a blocked input has none to type into.
            report("FIELD_SHOWN " + (find(chat, "messageField") !== null))
            if (!find(chat, "messageField"))
                fail("the input is blocked")
            find(chat, "messageField").text = driver.message
            find(chat, "sendButton").clicked()
            step = 8
            return
        case 8:
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming
                    || find(chat, "messageField").text !== "")
                return
            chat.openSettings()
            step = 9
            return
        case 9: {
            const page = top()
            if (!page || page.objectName !== "settingsScreen")
                return
            const entry = find(page, "usageHistoryCard")
            if (!entry)
                return
            entry.clicked()
            step = 10
            return
        }
        case 10: {
            const page = top()
            if (!page || page.objectName !== "usageHistoryScreen")
                return
            if (UsageController.isLoading || UsageController.itemCount < 2)
                return
            const legend = find(find(page, "providerShare"), "legendRow")
            report("SHARE_LABEL " + (UsageController.costByProvider[0] || {}).label)
            report("LOG_PROVIDER " + UsageController.providerName(UsageController.costByProvider[0].key))
            report("LEGEND_VISIBLE " + (legend !== null))
            step = 11
            shoot("e2e_endpoint_usage.png", () => Qt.exit(0))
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
        function onErrorOccurred(message) {
            driver.fail("chat error: " + message)
        }
    }
}
