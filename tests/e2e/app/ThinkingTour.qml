import QtQuick
import QtQuick.Controls
import Orvanto

// A model's reasoning on screen: the Thinking block open while the reasoning streams, closed with
// the time it took once the answer is there and the answer's speed under it, opened again by a
// click; then a reasoning model that shows nothing, "Reasoning…" until its first text and its
// reasoning tokens after; then an endpoint whose reasoning comes in the answer's text, ended by a
// closing tag alone. Screenshots of each go to @OUTDIR@/thinking_*.png.
QtObject {
    id: tour

    required property var window
    required property var grabber
    property string outDir: "@OUTDIR@"
    property string endpoint: "@ENDPOINT@"
    property int step: 0
    property bool busy: false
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
        console.error("thinking tour: " + why)
        Qt.exit(3)
    }
    function shoot(name) {
        busy = true
        frames.name = name
        frames.count = 0
        window.update()
    }
    function next() {
        step += 1
    }

    property Connections frames: Connections {
        property string name
        property int count: 0
        target: tour.window
        function onFrameSwapped() {
            if (!tour.busy || frames.count < 0)
                return
            frames.count += 1
            if (frames.count < 3) {
                tour.window.update()
                return
            }
            frames.count = -1
            if (!tour.grabber.save(tour.outDir + "/" + frames.name + ".png"))
                tour.fail("could not save " + frames.name)
            tour.busy = false
            tour.next()
        }
    }

    readonly property string thought: "**Reading the question.** The user wants the fastest way from Paris to Lyon.\n\nCompare:\n- the TGV, about two hours centre to centre\n- a flight, shorter in the air but with `security` and transfers\n- driving, <b>four and a half</b> hours\n\nThe train wins on door-to-door time."
    readonly property string answer: "Take the **TGV** from Paris Gare de Lyon: about two hours to Lyon Part-Dieu, centre to centre, with departures every hour."

    function block() {
        return find(screen, "thinkingBlock")
    }

    function advance() {
        if (busy)
            return
        switch (step) {
        case 0:
            screen = find(window.contentItem, "chatScreen")
            if (!screen || SettingsController.isLoading || !SettingsController.hasApiKey("openai"))
                return
            ChatController.newSession("gemini", "gemini-2.5-flash")
            next()
            return
        case 1:
            if (!ChatController.hasCurrentSession)
                return
            find(screen, "messageField").text = "#mock: thinking delay=60 usage=14,220,0,160\n" + thought + "\n#answer\n" + answer
            find(screen, "sendButton").clicked()
            next()
            return
        case 2: {
            // Shot while the reasoning streams, some of it in.
            const body = find(screen, "thinkingBody")
            if (!ChatController.messages.streaming || !body || body.count < 3)
                return
            if (block().answerStarted)
                return tour.fail("the answer began before the shot")
            if (!block().expanded)
                return tour.fail("the Thinking block is closed while the model thinks")
            shoot("thinking_01_streaming")
            return
        }
        case 3:
            if (ChatController.messages.streaming)
                return
            if (!block() || block().expanded || find(screen, "thinkingBody"))
                return tour.fail("the Thinking block did not close once the answer came")
            if (find(screen, "answerInfoText").text.indexOf("tokens/s") < 0)
                return tour.fail("no speed on the info line: " + find(screen, "answerInfoText").text)
            shoot("thinking_02_collapsed")
            return
        case 4:
            block().toggle()
            next()
            return
        case 5:
            if (!find(screen, "thinkingBody") || find(screen, "thinkingBody").count < 3)
                return
            // The opened block pushes the answer down: the view shows it to its end.
            find(screen, "messageView").positionViewAtEnd()
            next()
            return
        case 6:
            shoot("thinking_03_opened")
            return
        case 7:
            ChatController.newSession("openai", "o3")
            next()
            return
        case 8:
            if (!ChatController.hasCurrentSession || ChatController.currentModel !== "o3"
                    || ChatController.messages.count !== 0)
                return
            find(screen, "messageField").text = "#mock: delay=700 usage=12,420,0,380\nTwo hours by TGV."
            find(screen, "sendButton").clicked()
            next()
            return
        case 9: {
            const label = find(screen, "thinkingLabel")
            if (!ChatController.messages.streaming || !label)
                return
            if (label.text !== "Reasoning…")
                return tour.fail("a reasoning model waits with \"" + label.text + "\"")
            shoot("thinking_04_reasoning")
            return
        }
        case 10:
            if (ChatController.messages.streaming)
                return
            if (find(screen, "thinkingTime").text.indexOf("380 reasoning tokens") < 0)
                return tour.fail("no reasoning tokens: " + find(screen, "thinkingTime").text)
            shoot("thinking_05_reasoned")
            return
        case 11:
            ChatController.newSession(endpoint, "deepseek-r1")
            next()
            return
        case 12:
            if (!ChatController.hasCurrentSession || ChatController.currentModel !== "deepseek-r1"
                    || ChatController.messages.count !== 0)
                return
            // The server's prompt template opened the reasoning: only its closing tag streams.
            find(screen, "messageField").text = "#mock: thinking=close-tag delay=20\n" + thought + "\n#answer\n" + answer
            find(screen, "sendButton").clicked()
            next()
            return
        case 13:
            if (ChatController.messages.streaming || ChatController.messages.count !== 2)
                return
            if (!block() || block().expanded)
                return tour.fail("no closed Thinking block above an answer whose reasoning was in its text")
            shoot("thinking_06_closing_tag_only")
            return
        case 14:
            Qt.exit(0)
            next()
            return
        }
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: tour.advance()
    }
}
