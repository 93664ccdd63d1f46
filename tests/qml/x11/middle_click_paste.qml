import QtQuick
import QtTest
import Orvanto

// A middle click pastes the desktop's selection on X11; a large one becomes a chip there too,
// instead of going into the field. Needs a real X display (the selection does not exist offscreen).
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
            height: root.height - 60
            y: 60
            hasSession: true
            messages: noMessages
        }
    }

    // What another program's selection would be: selected by a drag, as a user selects.
    TextEdit {
        id: source
        width: 400
        height: 40
        selectByMouse: true
        font.pixelSize: 14
    }

    TestCase {
        name: "MiddleClickPaste"
        when: windowShown

        function select(text) {
            source.text = text
            source.cursorPosition = 0
            mouseDrag(source, 1, 5, source.width - 2, 0)
            // A long text on one line runs past the item: what the drag missed, the keys take.
            keyClick(Qt.Key_End, Qt.ShiftModifier | Qt.ControlModifier)
            compare(source.selectedText.length, text.replace(/\n/g, "\u2029").length)
        }

        function test_a_large_selection_becomes_a_chip_and_a_small_one_goes_in() {
            verify(PastedText.hasSelectionClipboard())
            const area = createTemporaryObject(areaComponent, root, {})
            verify(area)
            const field = findChild(area, "messageField")
            area.inputText = "ab"

            select("x".repeat(30000))
            mouseClick(field, field.width - 10, field.height / 2, Qt.MiddleButton)
            compare(area.inputText, "ab")
            verify(area.inputMessage === "ab\n\n" + "x".repeat(30000))

            select("small")
            mouseClick(field, field.width - 10, field.height / 2, Qt.MiddleButton)
            compare(area.inputText, "absmall")
        }
    }
}
