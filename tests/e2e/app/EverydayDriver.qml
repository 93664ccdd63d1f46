import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the running program through a day's chat work, from the keyboard where a person would
// use it: starts a chat, types a two-line question with Shift+Enter, waits for the answer,
// regenerates it, searches for a word of the first answer and opens the result, then deletes the
// chat through its confirmation. Each state is saved as a screenshot; the spend before and after
// the deletion is reported for the test. The test fills in @OUTDIR@.
QtObject {
    id: driver

    required property var window
    required property var grabber
    property string outDir: "@OUTDIR@"
    property int step: 0
    property bool busy: false
    property var screen: null
    property string firstAnswer: ""
    property string searchWord: ""
    property int waited: 0
    // Set when an answer starts streaming; a fast answer may start and end between two ticks.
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
        console.error("everyday driver: " + why)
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
            if (!screen || !SettingsController.hasApiKey("openai") || SettingsController.isLoading)
                return
            find(screen, "newChatButton").clicked()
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
            if (!ChatController.hasCurrentSession)
                return
            const field = find(screen, "messageField")
            field.forceActiveFocus()
            grabber.type("Tell me about")
            grabber.key(Qt.Key_Return, Qt.ShiftModifier)
            grabber.type("the lighthouse keepers")
            if (field.text !== "Tell me about\nthe lighthouse keepers")
                fail("Shift+Enter did not break the line: " + JSON.stringify(field.text))
            shoot("everyday_01_two_line_prompt")
            return
        }
        case 3:
            grabber.key(Qt.Key_Return)
            next()
            return
        case 4:
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming)
                return
            firstAnswer = ChatController.messages.contentAt(1)
            report("first-answer " + JSON.stringify(firstAnswer))
            shoot("everyday_02_answer")
            return
        case 5: {
            const button = find(lastBubble(), "regenerateButton")
            if (!button)
                return
            sawStreaming = false
            button.clicked()
            next()
            return
        }
        case 6:
            if (!sawStreaming)
                return
            next()
            return
        case 7:
            if (ChatController.currentSessionStreaming || ChatController.messages.count !== 2)
                return
            report("second-answer " + JSON.stringify(ChatController.messages.contentAt(1)))
            shoot("everyday_03_regenerated")
            return
        case 8: {
            // A word of the first answer that the question does not hold, typed in capitals.
            const words = firstAnswer.split(/[^A-Za-z]+/)
                .filter(w => w.length >= 6 && "Tell me about the lighthouse keepers".indexOf(w) < 0)
            if (words.length === 0)
                fail("no word to search for in " + firstAnswer)
            searchWord = words[0]
            report("search-word " + searchWord)
            const field = find(screen, "searchField")
            field.forceActiveFocus()
            grabber.type(searchWord.toUpperCase())
            next()
            return
        }
        case 9: {
            if (SearchController.query !== searchWord.toUpperCase() || SearchController.searching
                    || SearchController.results.count === 0)
                return
            report("search-hits " + SearchController.results.count)
            shoot("everyday_04_search_results")
            return
        }
        case 10:
            grabber.key(Qt.Key_Return)
            next()
            return
        case 11:
            if (find(screen, "messageView").parent.highlightedRow < 0)
                return
            shoot("everyday_05_result_opened")
            return
        case 12:
            grabber.key(Qt.Key_Escape)
            find(screen, "chatMenuButton").clicked()
            next()
            return
        case 13: {
            const item = find(screen, "exportMarkdownItem")
            if (!item)
                return
            item.triggered()
            next()
            return
        }
        case 14: {
            // The save dialog of the toolkit itself, when the desktop offers none.
            const dialog = find(screen, "exportDialog")
            if (!dialog || !dialog.visible)
                return
            report("export-file " + dialog.selectedFile)
            shoot("everyday_05b_export_dialog")
            return
        }
        case 15:
            find(screen, "exportDialog").accept()
            next()
            return
        case 16:
            if (find(screen, "exportDialog"))
                return
            grabber.key(Qt.Key_Escape)
            next()
            return
        case 17:
            report("spend-before-delete " + ChatController.totalSpend)
            find(find(screen, "sessionList"), "deleteButton").clicked()
            next()
            return
        case 18: {
            const dialog = find(screen, "deleteChatDialog")
            if (!dialog || !dialog.opened)
                return
            shoot("everyday_06_delete_confirmation")
            return
        }
        case 19:
            find(find(screen, "deleteChatDialog").footer, "deleteButton").clicked()
            next()
            return
        case 20:
            // The confirmation has finished closing too, so the screenshot shows the empty screen.
            if (ChatController.hasCurrentSession || ChatController.sessions.count !== 0
                    || find(screen, "deleteChatDialog"))
                return
            report("spend-after-delete " + ChatController.totalSpend)
            shoot("everyday_07_after_delete")
            return
        case 21:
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
