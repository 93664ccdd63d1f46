import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

// Selecting across the blocks of one answer: a drag from one block to another selects everything
// in between in reading order, and Ctrl+C copies it as plain text.
TestCase {
    id: testCase

    name: "MarkdownSelection"
    when: windowShown
    visible: true
    width: 600
    height: 900

    readonly property string answer: "First paragraph here.\n\n"
        + "- apple\n- banana\n\n"
        + "```\nline one\n    line two\n```\n\n"
        + "| Name | Qty |\n|---|---|\n| pear | 2 |\n\n"
        + "Last words."

    Component {
        id: viewComponent
        MarkdownView {
            width: 500
        }
    }
    Component {
        id: pasteTarget
        TextEdit {}
    }

    function clipboardText() {
        const target = createTemporaryObject(pasteTarget, testCase)
        target.paste()
        return target.text
    }
    function texts(view) {
        return view._selectableTexts()
    }
    // A point of the view at the start (or end) of a text item's first (or last) line.
    function startOf(view, item) {
        return item.mapToItem(view, 1, 2)
    }
    function endOf(view, item) {
        const rect = item.positionToRectangle(item.length)
        return item.mapToItem(view, rect.x + 1, rect.y + rect.height / 2)
    }
    function drag(view, from, to) {
        mousePress(view, from.x, from.y)
        mouseMove(view, (from.x + to.x) / 2, (from.y + to.y) / 2)
        mouseMove(view, to.x, to.y)
        mouseRelease(view, to.x, to.y)
    }

    function test_drag_over_every_block_copies_in_reading_order() {
        const view = createTemporaryObject(viewComponent, testCase, { text: answer })
        waitForRendering(view)
        const all = texts(view)
        compare(all.length, 9) // paragraph, two items, code, four cells, last paragraph
        drag(view, startOf(view, all[0]), endOf(view, all[all.length - 1]))
        compare(view.selectedText(),
                "First paragraph here.\n\napple\nbanana\n\nline one\n    line two\n\n"
                + "Name\tQty\npear\t2\n\nLast words.")
        keySequence(StandardKey.Copy)
        compare(clipboardText(), view.selectedText())
    }

    function test_drag_backwards_from_inside_code_to_inside_a_list_item() {
        const view = createTemporaryObject(viewComponent, testCase, { text: answer })
        waitForRendering(view)
        const all = texts(view)
        const code = findChild(view, "codeText")
        // From inside "line one" back to inside "banana".
        const inCode = code.positionToRectangle(code.text.indexOf("one"))
        const banana = all[2]
        const inBanana = banana.positionToRectangle(3)
        drag(view, code.mapToItem(view, inCode.x + 1, inCode.y + inCode.height / 2),
             banana.mapToItem(view, inBanana.x + 1, inBanana.y + inBanana.height / 2))
        compare(view.selectedText(), "ana\n\nline ")
        verify(all[0].selectedText === "", "blocks before the range stay unselected")
    }

    function test_a_new_press_clears_and_losing_focus_clears() {
        const view = createTemporaryObject(viewComponent, testCase, { text: answer })
        waitForRendering(view)
        const all = texts(view)
        drag(view, startOf(view, all[0]), endOf(view, all[1]))
        verify(view.selectedText() !== "")
        const p = startOf(view, all[3])
        mouseClick(view, p.x, p.y)
        compare(view.selectedText(), "")
        keySequence(StandardKey.SelectAll)
        verify(view.selectedText().startsWith("First paragraph here."))
        const other = createTemporaryObject(pasteTarget, testCase)
        other.forceActiveFocus()
        compare(view.selectedText(), "")
    }

    // Blocks scrolled far out of sight are not drawn, but a selection still spans them.
    function test_select_all_copies_blocks_out_of_sight_too() {
        let text = ""
        let expected = []
        for (let i = 0; i < 60; ++i) {
            text += "Paragraph " + i + "\n\n"
            expected.push("Paragraph " + i)
        }
        const view = createTemporaryObject(viewComponent, testCase,
                                           { text: text, visibleTop: 0, visibleBottom: 200 })
        waitForRendering(view)
        const repeater = findChild(view, "markdownBlocks")
        verify(!repeater.itemAt(59).shown)
        compare(texts(view).length, 60)
        view.selectAllBlocks()
        compare(view.selectedText(), expected.join("\n\n"))
        verify(view.copySelection())
        compare(clipboardText(), expected.join("\n\n"))
    }

    function test_copy_button_of_code_still_works_through_the_layer() {
        const view = createTemporaryObject(viewComponent, testCase, { text: answer })
        waitForRendering(view)
        mouseClick(findChild(view, "copyCodeButton"))
        compare(clipboardText(), "line one\n    line two")
    }
}
