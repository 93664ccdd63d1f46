import QtQuick
import QtQuick.Controls
import Orvanto

// Opens a readable chat, then the chat whose stored message is damaged, and reports what the
// window shows for it: the rows left in the message list, the fault text, whether the list and the
// input are visible. Saves a screenshot (@SCREENSHOT@) and quits.
QtObject {
    id: driver

    required property var window
    required property var grabber
    property string screenshot: "@SCREENSHOT@"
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

    function advance() {
        switch (step) {
        case 0:
            screen = find(window.contentItem, "chatScreen")
            if (!screen || ChatController.sessions.count < 3)
                return
            ChatController.selectSession(1)
            step = 1
            return
        case 1:
            if (ChatController.currentSessionId !== 1 || ChatController.messages.count < 4)
                return
            console.log("E2E first " + ChatController.messages.count)
            ChatController.selectSession(3)
            step = 2
            return
        case 2: {
            if (ChatController.currentSessionFault === "")
                return
            const fault = find(screen, "chatFaultText")
            console.log("E2E current " + ChatController.currentSessionId)
            console.log("E2E rows " + ChatController.messages.count)
            console.log("E2E text " + (fault ? fault.text : "(not shown)"))
            console.log("E2E list " + (find(screen, "messageView") !== null))
            console.log("E2E input " + (find(screen, "messageField") !== null))
            step = 3
            // One frame later, so the screenshot shows the fault drawn.
            grabLater.start()
            return
        }
        }
    }

    property Timer grabLater: Timer {
        interval: 100
        onTriggered: Qt.exit(driver.grabber.save(driver.screenshot) ? 0 : 3)
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: driver.advance()
    }
}
