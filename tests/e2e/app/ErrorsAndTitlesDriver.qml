import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the running program from the keyboard through a failed answer and its Retry, a stopped
// answer and the chat's own title: Ctrl+N and the new chat's dialog, then typing straight away
// (the message field must have the focus), Enter, the service's 429 shown as an error with a Retry,
// the Retry, a second question stopped with Esc after its first words. Each state is saved as a
// screenshot, and Ctrl+Q ends the program. The test fills in @OUTDIR@ and @QUESTION@, and makes
// the server refuse the first answer.
QtObject {
    id: driver

    required property var window
    required property var grabber
    property string outDir: "@OUTDIR@"
    property string question: "@QUESTION@"
    property int step: 0
    property bool busy: false
    property var screen: null
    property int waited: 0
    property bool sawStreaming: false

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
        console.error("errors driver: " + why)
        Qt.exit(3)
    }
    function report(line) {
        console.info("E2E " + line)
    }
    function shoot(name) {
        busy = true
        frames.name = name
        frames.count = 0
        window.update()
    }
    function next() {
        step += 1
        waited = 0
    }
    function lastBubble() {
        const view = find(screen, "messageView")
        return view ? view.itemAtIndex(view.count - 1) : null
    }

    property Connections frames: Connections {
        property string name
        property int count: 0

        target: driver.window
        function onFrameSwapped() {
            if (!driver.busy || frames.count < 0)
                return
            frames.count += 1
            if (frames.count < 3) {
                driver.window.update()
                return
            }
            frames.count = -1
            if (!driver.grabber.save(driver.outDir + "/" + frames.name + ".png"))
                driver.fail("could not save " + frames.name)
            driver.busy = false
            driver.next()
        }
    }

    function advance() {
        if (busy)
            return
        if (++waited > 600)
            fail("step " + step + " did not finish")
        switch (step) {
        case 0:
            screen = find(window.contentItem, "chatScreen")
            if (!screen || !screen.onTop || !SettingsController.hasApiKey("openai")
                    || SettingsController.isLoading)
                return
            // Without a window manager nobody activates the window; shortcuts need it active.
            if (!window.active) {
                window.requestActivate()
                return
            }
            grabber.key(Qt.Key_N, Qt.ControlModifier)
            next()
            return
        case 1: {
            const start = find(screen, "startButton")
            if (!start || !start.enabled)
                return
            start.clicked()
            next()
            return
        }
        case 2: {
            // No click into the field: the new chat hands it the keys by itself.
            if (!ChatController.hasCurrentSession || find(screen, "newChatDialog"))
                return
            const field = find(screen, "messageField")
            if (!field.activeFocus) {
                if (waited > 40)
                    fail("the message field has no focus after a new chat")
                return
            }
            grabber.type(question)
            if (field.text !== question)
                fail("typing did not reach the field: " + JSON.stringify(field.text))
            grabber.key(Qt.Key_Return)
            next()
            return
        }
        case 3: {
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming)
                return
            const bubble = lastBubble()
            const panel = find(bubble, "errorPanel")
            if (!panel)
                fail("a failed answer shows no error panel")
            report("error-text " + JSON.stringify(find(bubble, "errorText").text))
            if (!find(bubble, "retryButton"))
                fail("the failed answer offers no Retry")
            shoot("errors_01_failed_answer")
            return
        }
        case 4:
            sawStreaming = false
            find(lastBubble(), "retryButton").clicked()
            next()
            return
        case 5:
            if (!sawStreaming || ChatController.currentSessionStreaming
                    || ChatController.messages.count !== 2)
                return
            if (find(lastBubble(), "errorPanel"))
                fail("the retried answer still shows the error")
            report("retried-answer " + JSON.stringify(ChatController.messages.contentAt(1)))
            report("title " + JSON.stringify(ChatController.currentSessionTitle))
            report("sidebar-title " + JSON.stringify(find(find(screen, "sessionList"), "sessionTitle").text))
            report("sidebar-provider " + JSON.stringify(find(find(screen, "sessionList"), "sessionProviderText").text))
            shoot("errors_02_retried")
            return
        case 6:
            sawStreaming = false
            grabber.type("#mock: delay=150")
            grabber.key(Qt.Key_Return, Qt.ShiftModifier)
            grabber.type("And how far can the light be seen?")
            grabber.key(Qt.Key_Return)
            next()
            return
        case 7: {
            // Stopped once its first words are on screen.
            if (!ChatController.currentSessionStreaming || ChatController.messages.count < 4
                    || ChatController.messages.contentAt(3).length < 12)
                return
            grabber.key(Qt.Key_Escape)
            next()
            return
        }
        case 8: {
            if (ChatController.currentSessionStreaming || ChatController.messages.count !== 4)
                return
            const note = find(lastBubble(), "finishNoteText")
            report("stopped-note " + JSON.stringify(note ? note.text : ""))
            // The list never scrolls by itself: the screenshot jumps to the stopped answer.
            find(screen, "messageView").parent.jumpToLatest()
            next()
            return
        }
        case 9:
            if (!find(screen, "messageView").parent.atEnd || waited < 10)
                return
            shoot("errors_03_stopped")
            return
        case 10:
            // Ctrl+Q ends the program; the test sees it end on its own with success.
            grabber.key(Qt.Key_Q, Qt.ControlModifier)
            next()
            return
        case 11:
            if (waited > 100)
                fail("Ctrl+Q did not quit")
            return
        }
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: driver.advance()
    }

    property Connections streams: Connections {
        target: ChatController
        function onCurrentSessionStreamingChanged() {
            if (ChatController.currentSessionStreaming)
                driver.sawStreaming = true
        }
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
