import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the running program like a user: opens the new-chat dialog once the settings list the
// OpenAI key, starts a chat, types a message, sends it, waits until the streamed answer has been
// stored, saves a screenshot of the window and quits. The test fills in @MESSAGE@ and @SCREENSHOT@.
QtObject {
    id: driver

    required property var window
    // Saves the window as shown, popups included: save(path) -> bool.
    required property var grabber
    property string message: "@MESSAGE@"
    property string screenshot: "@SCREENSHOT@"
    property int step: 0
    property var screen: null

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

    function fail(why) {
        console.error("chat driver: " + why)
        Qt.exit(3)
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
            const field = find(screen, "messageField")
            field.text = driver.message
            find(screen, "sendButton").clicked()
            step = 3
            return
        }
        case 3:
            // Stored: the question and the answer are rows, no answer streams, the field is empty.
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming
                    || find(screen, "messageField").text !== "")
                return
            step = 4
            if (!grabber.save(driver.screenshot))
                driver.fail("could not save " + driver.screenshot)
            else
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
