import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

// The chat screen's shortcuts work from the message field, only while active, and Escape only
// while an answer streams.
Item {
    id: root
    width: 600
    height: 400

    Component {
        id: shortcutsComponent
        ChatShortcuts {}
    }
    Component {
        id: fieldComponent
        TextArea {
            width: 300
            height: 100
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "ChatShortcuts"
        when: windowShown

        function setUp(props) {
            const shortcuts = createTemporaryObject(shortcutsComponent, root, props)
            const field = createTemporaryObject(fieldComponent, root)
            field.forceActiveFocus()
            const names = ["newChatRequested", "searchRequested", "settingsRequested",
                           "stopRequested", "copyLastAnswerRequested", "previousChatRequested",
                           "nextChatRequested"]
            const spies = {}
            for (const name of names)
                spies[name] = createTemporaryObject(spyComponent, root, { target: shortcuts, signalName: name })
            return { shortcuts: shortcuts, field: field, spies: spies }
        }

        function counts(spies) {
            const result = {}
            for (const name in spies)
                result[name] = spies[name].count
            return result
        }

        function test_keys_data() {
            return [
                { tag: "Ctrl+N", key: Qt.Key_N, modifiers: Qt.ControlModifier, signal: "newChatRequested" },
                { tag: "Ctrl+K", key: Qt.Key_K, modifiers: Qt.ControlModifier, signal: "searchRequested" },
                { tag: "Ctrl+F", key: Qt.Key_F, modifiers: Qt.ControlModifier, signal: "searchRequested" },
                { tag: "Ctrl+,", key: Qt.Key_Comma, modifiers: Qt.ControlModifier, signal: "settingsRequested" },
                { tag: "Ctrl+Shift+C", key: Qt.Key_C, modifiers: Qt.ControlModifier | Qt.ShiftModifier,
                  signal: "copyLastAnswerRequested" },
                { tag: "Alt+Up", key: Qt.Key_Up, modifiers: Qt.AltModifier, signal: "previousChatRequested" },
                { tag: "Alt+Down", key: Qt.Key_Down, modifiers: Qt.AltModifier, signal: "nextChatRequested" },
                { tag: "Esc while streaming", key: Qt.Key_Escape, modifiers: Qt.NoModifier,
                  signal: "stopRequested", streaming: true },
            ]
        }

        function test_keys(data) {
            const t = setUp({ streaming: data.streaming === true })
            t.field.text = "typed"
            keyClick(data.key, data.modifiers)
            const got = counts(t.spies)
            for (const name in got)
                compare(got[name], name === data.signal ? 1 : 0, name)
            // The shortcut did not type into the field or change its text.
            compare(t.field.text, "typed")

            t.shortcuts.active = false
            keyClick(data.key, data.modifiers)
            compare(t.spies[data.signal].count, 1, "nothing fires while inactive")
        }

        function test_escape_is_left_alone_without_a_stream() {
            const t = setUp({ streaming: false })
            keyClick(Qt.Key_Escape)
            compare(t.spies.stopRequested.count, 0)
            t.shortcuts.streaming = true
            keyClick(Qt.Key_Escape)
            compare(t.spies.stopRequested.count, 1)
        }
    }
}
