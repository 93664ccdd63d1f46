import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the program over three starts with one data folder. "first": picks the chat @KEEP@,
// moves and sizes the window and types a draft, says "E2E ready", waits for the test's @MARKER@
// file (written once the command line has made another chat), then takes the focus away from the
// window and gives it back, and reports what the window shows. "second": reports the window and
// the chat it opened on, then maximises the window. "third": reports the same again.
QtObject {
    id: driver

    required property var window
    required property var grabber
    property string phase: "@PHASE@"
    property string marker: "@MARKER@"
    property double keep: Number("@KEEP@")
    property int step: 0
    property var screen: null
    property var other: null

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
    function report(line) {
        console.info("E2E " + line)
    }
    function next() {
        step += 1
    }
    function markerWritten() {
        const request = new XMLHttpRequest()
        request.open("GET", "file://" + marker, false)
        try {
            request.send()
        } catch (error) {
            return false
        }
        return request.responseText === "done"
    }
    function reportWindow() {
        report("geometry " + window.x + " " + window.y + " " + window.width + " " + window.height)
        report("maximized " + (window.visibility === Window.Maximized))
        report("current " + ChatController.currentSessionId)
        report("chats " + ChatController.sessions.count)
    }

    function advance() {
        if (step === 0) {
            screen = find(window.contentItem, "chatScreen")
            if (!screen || find(window.contentItem, "pages").busy || ChatController.sessions.count === 0)
                return
            next()
        }
        if (phase === "second" || phase === "third") {
            if (step === 1) {
                reportWindow()
                if (phase === "third") {
                    Qt.exit(0)
                    step = 99
                    return
                }
                window.showMaximized()
                next()
            } else if (step === 2 && window.visibility === Window.Maximized) {
                Qt.exit(0)
                next()
            }
            return
        }
        switch (step) {
        case 1:
            ChatController.selectSession(keep)
            window.x = 130
            window.y = 90
            window.width = 1400
            window.height = 860
            window.requestActivate()
            next()
            return
        case 2:
            if (ChatController.currentSessionId !== keep || window.width !== 1400 || window.x !== 130
                    || !window.active)
                return
            find(screen, "messageField").text = "A draft in progress"
            report("ready")
            next()
            return
        case 3:
            if (!markerWritten())
                return
            // Another window takes the focus, as when the person goes to a terminal.
            other = Qt.createQmlObject('import QtQuick; Window { width: 200; height: 120; visible: true }', driver)
            other.requestActivate()
            next()
            return
        case 4:
            if (window.active)
                return
            report("away-chats " + ChatController.sessions.count)
            window.requestActivate()
            next()
            return
        case 5:
            if (!window.active || ChatController.sessions.count < 3)
                return
            reportWindow()
            report("draft " + find(screen, "messageField").text)
            other.destroy()
            Qt.exit(0)
            next()
            return
        }
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: driver.advance()
    }
}
