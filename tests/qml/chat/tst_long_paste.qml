import QtQuick
import QtTest
import Orvanto

// A paste far beyond a text field's default maximum length (32,767 characters) reaches the message
// field and the send whole, through the clipboard as a user's Ctrl+V does.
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
        name: "LongPaste"
        when: windowShown

        function test_a_one_megabyte_paste_is_sent_whole() {
            const area = createTemporaryObject(areaComponent, root, {})
            verify(area)
            sendSpy.target = area
            const pasted = "0123456789 abcdef\n".repeat(58255) + "end"
            verify(pasted.length > 1024 * 1024)
            const source = createTemporaryObject(clipboardSource, root, { text: pasted })
            source.selectAll()
            source.copy()
            source.destroy()
            findChild(area, "messageField").forceActiveFocus()
            keySequence(StandardKey.Paste)
            compare(area.inputText.length, pasted.length)
            keyClick(Qt.Key_Return)
            compare(sendSpy.count, 1)
            verify(sendSpy.signalArguments[0][0] === pasted)
        }
    }
}
