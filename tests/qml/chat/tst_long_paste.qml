import QtQuick
import QtTest
import Orvanto

// Pastes through the clipboard, as a user's Ctrl+V, Shift+Insert or the field's menu make them. A
// large paste is held as a chip above the field rather than laid out in it, and the send hands on
// the typed text with the pasted text after it, exactly as pasted.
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

    Component {
        id: clipboardSource
        TextEdit {}
    }

    SignalSpy {
        id: sendSpy
        signalName: "sendRequested"
    }

    TestCase {
        id: test
        name: "LongPaste"
        when: windowShown

        // 58,256 lines, just over 1 MB.
        readonly property string megabyte: "0123456789 abcdef\n".repeat(58255) + "end"

        function createArea() {
            const area = createTemporaryObject(areaComponent, root, {})
            verify(area)
            sendSpy.clear()
            sendSpy.target = area
            findChild(area, "messageField").forceActiveFocus()
            return area
        }

        function putOnClipboard(text) {
            const source = createTemporaryObject(clipboardSource, root, { text: text })
            source.selectAll()
            source.copy()
            source.destroy()
        }

        function chips(area) {
            const flow = findChild(area, "pastedChips")
            const found = []
            for (let i = 0; i < flow.children.length; ++i) {
                if (flow.children[i].objectName === "pastedChip")
                    found.push(flow.children[i])
            }
            return found
        }

        function pasteThroughTheMenu(area) {
            const field = findChild(area, "messageField")
            mouseClick(field, 20, field.height / 2, Qt.RightButton)
            const item = findChild(area, "pasteItem")
            verify(item)
            tryCompare(item, "visible", true)
            verify(item.enabled)
            mouseClick(item)
        }

        function test_a_large_paste_becomes_a_chip_data() {
            return [
                { tag: "1 MB by Ctrl+V", text: test.megabyte, how: "keys",
                  label: "Pasted text · 1.0 MB · 58,256 lines" },
                { tag: "just over 20,000 characters on one line", text: "x".repeat(20001),
                  how: "shift-insert", label: "Pasted text · 20 KB · 1 line" },
                { tag: "401 short lines from the menu", text: "a\n".repeat(401), how: "menu",
                  label: "Pasted text · 802 bytes · 401 lines" },
            ]
        }

        function test_a_large_paste_becomes_a_chip(data) {
            const area = createArea()
            area.inputText = "typed"
            putOnClipboard(data.text)
            if (data.how === "keys")
                keySequence(StandardKey.Paste)
            else if (data.how === "shift-insert")
                keyClick(Qt.Key_Insert, Qt.ShiftModifier)
            else
                pasteThroughTheMenu(area)
            compare(area.inputText, "typed")
            const shown = chips(area)
            compare(shown.length, 1)
            compare(findChild(shown[0], "pastedChipLabel").text, data.label)
            verify(area.inputMessage === "typed\n\n" + data.text)
        }

        function test_a_small_paste_goes_into_the_field_data() {
            return [
                { tag: "a few lines by Ctrl+V", text: "one\ntwo\n", how: "keys" },
                { tag: "20,000 characters, the most the field takes", text: "y".repeat(20000),
                  how: "keys" },
                { tag: "400 lines from the menu", text: "b\n".repeat(400), how: "menu" },
            ]
        }

        function test_a_small_paste_goes_into_the_field(data) {
            const area = createArea()
            area.inputText = "x"
            findChild(area, "messageField").cursorPosition = 1
            putOnClipboard(data.text)
            if (data.how === "keys")
                keySequence(StandardKey.Paste)
            else
                pasteThroughTheMenu(area)
            verify(area.inputText === "x" + data.text)
            compare(chips(area).length, 0)
        }

        // Typed text first, then each paste after a blank line; a sent message empties both.
        function test_send_hands_on_typed_and_pasted_text_then_clears_both() {
            const area = createArea()
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            putOnClipboard(test.megabyte)
            keySequence(StandardKey.Paste)
            const second = "second\n".repeat(500)
            putOnClipboard(second)
            keySequence(StandardKey.Paste)
            compare(chips(area).length, 2)
            compare(area.inputText, "hi")
            keyClick(Qt.Key_Return)
            compare(sendSpy.count, 1)
            const sent = sendSpy.signalArguments[0][0]
            verify(sent === "hi\n\n" + test.megabyte + "\n\n" + second)
            // Still there until the controller says the message went out.
            compare(chips(area).length, 2)
            area.messageSent(sent)
            compare(area.inputText, "")
            compare(chips(area).length, 0)
            compare(area.inputMessage, "")
        }

        // Nothing typed: the message is the paste, byte for byte, from the button as from Enter.
        function test_a_lone_paste_is_sent_exactly_as_pasted() {
            const area = createArea()
            area.inputText = "  \n"
            putOnClipboard(test.megabyte)
            keySequence(StandardKey.Paste)
            mouseClick(findChild(area, "sendButton"))
            compare(sendSpy.count, 1)
            verify(sendSpy.signalArguments[0][0] === test.megabyte)
        }

        // What changed while the send was on its way is the next message and stays.
        function test_a_message_changed_before_it_went_out_is_kept() {
            const area = createArea()
            putOnClipboard(test.megabyte)
            keySequence(StandardKey.Paste)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_A)
            area.messageSent(sendSpy.signalArguments[0][0])
            compare(area.inputText, "a")
            compare(chips(area).length, 1)
        }

        // The field outlives another chat chosen, no chat at all or a blocked budget; so do its
        // chips, as its typed text does.
        function test_a_chip_stays_with_the_field() {
            const area = createArea()
            area.budgetLimit = 10
            area.blockOnLimit = true
            putOnClipboard(test.megabyte)
            keySequence(StandardKey.Paste)
            area.totalSpend = 11
            area.hasSession = false
            area.hasSession = true
            area.totalSpend = 1
            compare(chips(area).length, 1)
            verify(area.inputMessage === test.megabyte)
        }

        function test_the_remove_button_drops_only_its_paste() {
            const area = createArea()
            area.inputText = "note"
            findChild(area, "messageField").cursorPosition = 4
            putOnClipboard("first\n".repeat(401))
            keySequence(StandardKey.Paste)
            putOnClipboard("second\n".repeat(401))
            keySequence(StandardKey.Paste)
            mouseClick(findChild(chips(area)[0], "removePastedButton"))
            compare(chips(area).length, 1)
            verify(area.inputMessage === "note\n\n" + "second\n".repeat(401))
            mouseClick(findChild(chips(area)[0], "removePastedButton"))
            compare(chips(area).length, 0)
            compare(area.inputMessage, "note")
            // The field has the keys again: typing goes on where it was.
            keyClick(Qt.Key_S)
            compare(area.inputText, "notes")
            keyClick(Qt.Key_Return)
            compare(sendSpy.signalArguments[0][0], "notes")
        }
    }
}
