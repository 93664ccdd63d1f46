import QtQuick
import QtQuick.Controls
import Orvanto

// Starts a chat like ChatDriver, sends @MESSAGE@ and, once the answer's first text is on screen,
// reports it ("E2E streaming <text>"). Then it closes the window when @CLOSE@ is "close", else it
// waits: the test tells the program to stop from outside (a signal), as a shutdown would.
QtObject {
    id: driver

    required property var window
    // Saves the window as shown, popups included: save(path) -> bool.
    required property var grabber
    property string message: "@MESSAGE@"
    property bool closeWindow: "@CLOSE@" === "close"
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
        case 3: {
            const rows = ChatController.messages.count
            if (!ChatController.currentSessionStreaming || rows < 2)
                return
            const partial = ChatController.messages.contentAt(rows - 1)
            if (partial === "")
                return
            console.info("E2E streaming " + partial)
            step = 4
            if (closeWindow)
                window.close()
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
            driver.fail(message)
        }
    }
}
