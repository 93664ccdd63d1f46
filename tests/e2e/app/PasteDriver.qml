import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the running program like a user who pastes a 1 MB log under a typed line: starts a chat,
// types @TYPED@, pastes the log through the clipboard as Ctrl+V does, saves a screenshot of the
// chip that holds it (@SCREENSHOT@), checks that the send-cost hint counts the pasted text, sends,
// waits until the answer is stored and the field and its chip are empty, and quits.
QtObject {
    id: driver

    required property var window
    required property var grabber
    property string typed: "@TYPED@"
    property string screenshot: "@SCREENSHOT@"
    // The same text the test expects to find stored.
    readonly property string pasted: "0123456789 abcdef\n".repeat(58255) + "end"
    property int step: 0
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
        console.error("paste driver: " + why)
        Qt.exit(3)
    }

    function putOnClipboard(text) {
        const helper = Qt.createQmlObject("import QtQuick; TextEdit {}", driver)
        helper.text = text
        helper.selectAll()
        helper.copy()
        helper.destroy()
    }

    function advance() {
        switch (step) {
        case 0:
            screen = find(window.contentItem, "chatScreen")
            if (!screen || !SettingsController.hasApiKey("openai") || SettingsController.isLoading
                    || SettingsController.loadingModels.length > 0)
                return
            find(screen, "newChatButton").clicked()
            step = 1
            return
        case 1: {
            const start = find(screen, "startButton")
            if (!start || !start.enabled)
                return
            start.clicked()
            step = 2
            return
        }
        case 2: {
            if (!ChatController.hasCurrentSession)
                return
            find(screen, "messageField").text = driver.typed
            putOnClipboard(driver.pasted)
            find(screen, "inputArea").paste()
            step = 3
            return
        }
        case 3: {
            const label = find(screen, "pastedChipLabel")
            if (!label)
                return
            if (find(screen, "messageField").text !== driver.typed)
                driver.fail("the paste went into the field")
            const hint = find(screen, "sendCostHint").text
            const typedHint = ChatController.sendCostHint(driver.typed)
            console.log("paste driver: chip \"" + label.text + "\", hint \"" + hint
                        + "\", typed alone \"" + typedHint + "\"")
            if (hint === "" || hint === typedHint)
                driver.fail("the send-cost hint does not count the pasted text")
            if (!grabber.save(driver.screenshot))
                driver.fail("could not save " + driver.screenshot)
            find(screen, "sendButton").clicked()
            step = 4
            return
        }
        case 4:
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming
                    || find(screen, "messageField").text !== "" || find(screen, "pastedChip"))
                return
            step = 5
            Qt.exit(0)
            return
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
            driver.fail(message)
        }
    }
}
