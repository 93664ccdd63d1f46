import QtQuick
import QtTest
import Orvanto

// The chat area's budget banner, blocked notice and input behaviour.
Item {
    id: root
    width: 900
    height: 600

    ListModel {
        id: noMessages
    }

    Component {
        id: areaComponent
        ChatArea {
            width: root.width
            height: root.height
            hasSession: true
            messages: noMessages
        }
    }

    SignalSpy {
        id: sendSpy
        signalName: "sendRequested"
    }

    TestCase {
        name: "ChatArea"
        when: windowShown

        function createArea(props) {
            const area = createTemporaryObject(areaComponent, root, props)
            verify(area)
            sendSpy.clear()
            sendSpy.target = area
            return area
        }

        function test_banner_data() {
            return [
                { tag: "below 85 %", spend: 8.4999, limit: 10, block: true, text: "", blocked: false },
                { tag: "at 85 %", spend: 8.5, limit: 10, block: true,
                  text: "Approaching budget limit! ($8.5000 / $10.0)", blocked: false },
                { tag: "at the limit, blocking off", spend: 10, limit: 10, block: false,
                  text: "Budget limit exceeded! ($10.0000 / $10.0)", blocked: false },
                { tag: "at the limit, blocking on", spend: 10, limit: 10, block: true,
                  text: "Budget limit exceeded! ($10.0000 / $10.0)", blocked: true },
                { tag: "over a fractional limit", spend: 12.34567, limit: 2.5, block: true,
                  text: "Budget limit exceeded! ($12.3457 / $2.5)", blocked: true },
                { tag: "no limit", spend: 500, limit: 0, block: true, text: "", blocked: false },
            ]
        }

        function test_banner(data) {
            const area = createArea({ totalSpend: data.spend, budgetLimit: data.limit,
                                      blockOnLimit: data.block })
            const banner = findChild(area, "budgetBanner")
            compare(banner.visible, data.text !== "")
            if (data.text !== "")
                compare(findChild(banner, "bannerText").text, data.text)
            compare(findChild(area, "blockedNotice").visible, data.blocked)
            compare(findChild(area, "messageField").visible, !data.blocked)
            if (data.blocked)
                compare(findChild(area, "blockedNotice").text, "Input blocked: Budget limit reached.")
        }

        // A model that costs nothing stays open over the limit; the banner still tells.
        function test_a_free_model_is_not_blocked() {
            const area = createArea({ totalSpend: 12, budgetLimit: 10, blockOnLimit: true, freeModel: true })
            verify(findChild(area, "budgetBanner").visible)
            verify(!findChild(area, "blockedNotice").visible)
            verify(findChild(area, "messageField").visible)
            area.freeModel = false
            verify(findChild(area, "blockedNotice").visible)
            verify(!findChild(area, "messageField").visible)
        }

        function test_warning_and_exceeded_use_different_glyphs() {
            const area = createArea({ totalSpend: 9, budgetLimit: 10 })
            const glyph = findChild(area, "bannerGlyph")
            const nearGlyph = glyph.text
            area.totalSpend = 10
            verify(glyph.text !== nearGlyph)
        }

        function test_no_session_shows_only_the_hint_data() {
            return [
                { tag: "something to chat with", needsSetup: false, hint: true, help: false },
                { tag: "nothing set up yet", needsSetup: true, hint: false, help: true },
            ]
        }

        function test_no_session_shows_only_the_hint(data) {
            const area = createArea({ hasSession: false, needsSetup: data.needsSetup,
                                      totalSpend: 50, budgetLimit: 10, blockOnLimit: true })
            compare(findChild(area, "noSessionHint").visible, data.hint)
            compare(findChild(area, "firstRunHelp").visible, data.help)
            if (data.hint)
                compare(findChild(area, "noSessionHint").text, "Select or start a new chat")
            if (data.help)
                compare(findChild(area, "firstRunText").text,
                        "Add an API key or a local endpoint in Settings to start chatting")
            verify(!findChild(area, "budgetBanner").visible)
            verify(!findChild(area, "blockedNotice").visible)
            verify(!findChild(area, "messageField").visible)
        }

        function test_first_run_help_leads_to_the_settings() {
            const area = createArea({ hasSession: false, needsSetup: true })
            const spy = createTemporaryObject(spyComponent, root,
                                              { target: area, signalName: "settingsRequested" })
            mouseClick(findChild(area, "openSettingsButton"))
            compare(spy.count, 1)
            // A chat that is open (keys removed later) is shown as it is, without the help.
            area.hasSession = true
            verify(!findChild(area, "firstRunHelp").visible)
            verify(findChild(area, "messageField").visible)
        }

        function test_blank_input_is_not_sent() {
            const area = createArea({})
            const field = findChild(area, "messageField")
            field.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            mouseClick(findChild(area, "sendButton"))
            compare(sendSpy.count, 0)
            compare(area.inputText, "  ")
        }

        function test_text_is_sent_untrimmed_from_enter_and_button() {
            const area = createArea({})
            area.inputText = "  hello  "
            findChild(area, "messageField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            mouseClick(findChild(area, "sendButton"))
            compare(sendSpy.count, 2)
            compare(sendSpy.signalArguments[0][0], "  hello  ")
            compare(sendSpy.signalArguments[1][0], "  hello  ")
            // The field is cleared by the screen once the message is on its way, not here.
            compare(area.inputText, "  hello  ")
        }

        function test_enter_sends_and_shift_enter_breaks_the_line() {
            const area = createArea({})
            findChild(area, "messageField").forceActiveFocus()
            keyClick("a")
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            keyClick("b")
            keyClick(Qt.Key_Enter, Qt.ShiftModifier)
            compare(sendSpy.count, 0)
            compare(area.inputText, "a\nb\n")
            keyClick(Qt.Key_Enter)
            compare(sendSpy.count, 1)
            compare(sendSpy.signalArguments[0][0], "a\nb\n")
            // Shift+Enter over a selection replaces it, as typing would.
            const field = findChild(area, "messageField")
            field.select(0, 3)
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(area.inputText, "\n\n")
        }

        function test_up_in_an_empty_field_asks_to_edit_the_last_question() {
            const area = createArea({})
            const input = findChild(area, "inputArea")
            let asked = 0
            input.editLastRequested.connect(() => ++asked)
            findChild(area, "messageField").forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(asked, 1)
            // With text in the field Up moves the cursor, as in any text.
            keyClick("a")
            keyClick(Qt.Key_Up)
            compare(asked, 1)
            compare(area.inputText, "a")
        }

        function test_paste_keeps_line_breaks() {
            const area = createArea({})
            const pasted = "def f():\n    return 1\n\n\tdone"
            const source = createTemporaryObject(clipboardSource, root, { text: pasted })
            source.selectAll()
            source.copy()
            const field = findChild(area, "messageField")
            field.forceActiveFocus()
            keyClick("x")
            keySequence(StandardKey.Paste)
            compare(area.inputText, "x" + pasted)
            keyClick(Qt.Key_Return)
            compare(sendSpy.signalArguments[0][0], "x" + pasted)
        }

        function test_field_grows_to_eight_lines_then_scrolls() {
            const area = createArea({})
            const frame = findChild(area, "messageFieldFrame")
            const field = findChild(area, "messageField")
            const oneLine = frame.height
            area.inputText = "1\n2\n3"
            tryVerify(() => frame.height > oneLine + 20, 2000, "three lines are taller than one")
            const lines = []
            for (let i = 0; i < 40; ++i)
                lines.push("line " + i)
            area.inputText = lines.join("\n")
            const lineHeight = (field.implicitHeight - field.topPadding - field.bottomPadding) / 40
            const eightLines = 8 * lineHeight + field.topPadding + field.bottomPadding
            // About eight lines: the cap comes from the font's metrics, the lines from the layout.
            tryVerify(() => Math.abs(frame.height - eightLines) <= lineHeight / 2, 2000,
                      "forty lines show as about eight, then the field scrolls")
            verify(frame.height < field.implicitHeight / 3)
            // Nothing is cut, however long the text.
            const huge = "y".repeat(200000) + "\nend"
            area.inputText = huge
            compare(area.inputText.length, huge.length)
            area.inputText = ""
            tryCompare(frame, "height", oneLine)
        }

        function test_input_text_survives_blocking_and_session_loss() {
            const area = createArea({ budgetLimit: 10, blockOnLimit: true })
            area.inputText = "draft"
            area.totalSpend = 11
            area.hasSession = false
            area.hasSession = true
            area.totalSpend = 1
            compare(area.inputText, "draft")
        }

        function test_stop_button_only_while_streaming() {
            const area = createArea({})
            const stop = findChild(area, "stopButton")
            verify(!stop.visible)
            area.streaming = true
            verify(stop.visible)
            const stopSpy = createTemporaryObject(spyComponent, root, { target: area, signalName: "stopRequested" })
            mouseClick(stop)
            compare(stopSpy.count, 1)
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    Component {
        id: clipboardSource
        TextEdit {}
    }
}
