import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

TestCase {
    id: testCase

    name: "MarkdownView"
    when: windowShown
    // Clicks reach only visible items, and a TestCase is hidden unless told otherwise.
    visible: true
    width: 600
    height: 800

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

    function blockItems(view) {
        const repeater = findChild(view, "markdownBlocks")
        const items = []
        for (let i = 0; i < repeater.count; ++i)
            items.push(repeater.itemAt(i))
        return items
    }

    // A long answer of which only a window is on screen: blocks far outside it draw nothing, yet
    // keep their size and place, and come back as the window moves over them.
    function test_blocksFarOutOfSightDrawNothingAndKeepTheirPlace() {
        let text = ""
        for (let i = 0; i < 200; ++i)
            text += (i % 10 === 0 ? "```\ncode " + i + "\n```" : "Paragraph " + i) + "\n\n"
        const view = createTemporaryObject(viewComponent, testCase, { text: text })
        // A text of many blocks reaches the view a share per frame.
        tryVerify(() => !view.blocks.building)
        waitForRendering(view)
        const items = blockItems(view)
        compare(items.length, 200)
        const places = items.map(item => item.y)
        const height = view.implicitHeight
        verify(height > 6000)
        verify(items.every(item => item.shown))

        const shownAt = (top, bottom) => {
            view.visibleTop = top
            view.visibleBottom = bottom
            return items.filter(item => item.shown)
        }
        const isOnScreen = (item, top, bottom) => item.y + item.height >= top && item.y <= bottom
        for (const top of [0, height / 2, height - 300]) {
            const shown = shownAt(top, top + 300)
            // What is on screen is drawn, with a margin around it; what is far away is not.
            verify(items.filter(item => isOnScreen(item, top, top + 300)).every(item => item.shown))
            verify(shown.length < items.length / 2, shown.length)
            verify(items.filter(item => !isOnScreen(item, top - 2000, top + 2300))
                   .every(item => !item.shown))
            for (const item of items)
                compare(findChild(item, "blockContent").visible, item.shown)
            compare(items.map(item => item.y), places)
            compare(view.implicitHeight, height)
        }
        // Without a window (a view outside any list) everything is drawn.
        view.visibleTop = -Infinity
        view.visibleBottom = Infinity
        verify(items.every(item => item.shown))
    }

    function test_blocksOfEachKind() {
        const view = createTemporaryObject(viewComponent, testCase, {
            text: "# Title\n\nSome text\n\n- one\n- two\n\n> quoted\n\n```js\nx()\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---"
        })
        const kinds = []
        for (let i = 0; i < view.count; ++i)
            kinds.push(view.blocks.get(i).kind)
        compare(kinds.join(" "), "heading paragraph listItem listItem quote code table rule")
        verify(view.implicitHeight > 0)
        for (const item of blockItems(view))
            verify(item.height > 0, item.kind + " has a height")
    }

    function test_softBreakStaysOnOneLine() {
        const view = createTemporaryObject(viewComponent, testCase, { text: "two\nwords" })
        const paragraph = blockItems(view)[0]
        const edit = paragraph.children[0].item
        compare(edit.lineCount, 1)
        compare(edit.getText(0, edit.length), "two words")
    }

    function test_listMarkerSitsOnTheFirstBaseline() {
        const view = createTemporaryObject(viewComponent, testCase, {
            text: "1. A first item with enough words to wrap onto a second line in a narrow view\n2. b"
        })
        const item = blockItems(view)[0]
        const marker = findChild(item, "listMarker")
        const body = findChild(item, "listBody")
        compare(marker.text, "1.")
        verify(body.lineCount > 1)
        fuzzyCompare(marker.y + marker.baselineOffset, body.y + body.baselineOffset, 0.5)
    }

    function test_streamingCursorAndRowsKept() {
        const view = createTemporaryObject(viewComponent, testCase, {
            text: "First paragraph.\n\n```py\nprint(1)",
            streaming: true
        })
        compare(view.count, 2)
        const first = blockItems(view)[0]
        compare(view.blocks.get(1).code, "print(1) \u2588")
        const codeItem = blockItems(view)[1]
        view.text = view.text + "\nprint(2)"
        compare(view.blocks.get(1).code, "print(1)\nprint(2) \u2588")
        // The finished first block was not rebuilt, nor was the growing one: what it shows
        // follows its text.
        verify(blockItems(view)[0] === first)
        verify(blockItems(view)[1] === codeItem)
        compare(findChild(view, "codeText").text, "print(1)\nprint(2) \u2588")
        view.streaming = false
        compare(view.blocks.get(1).code, "print(1)\nprint(2)")
        compare(findChild(view, "codeText").text, "print(1)\nprint(2)")
        // A text that brings its own cursor is read the same way.
        view.text = "done \u2588"
        compare(view.blocks.get(0).richText, "done \u2588")
    }

    function test_growingParagraphShowsItsTextAndBecomesWhatItTurnsInto() {
        const view = createTemporaryObject(viewComponent, testCase, { text: "Growing", streaming: true })
        const shownText = () => {
            const t = findChild(blockItems(view)[0], "paragraphText")
            return t ? t.getText(0, t.length) : ""
        }
        compare(shownText(), "Growing \u2588")
        view.text = view.text + " **words**"
        compare(shownText(), "Growing words \u2588")
        compare(blockItems(view).length, 1)
        // A line of dashes under it makes the paragraph a heading: the block is drawn anew as one.
        view.text = view.text + "\n---\n"
        compare(view.blocks.get(0).kind, "heading")
        const heading = findChild(blockItems(view)[0], "headingText")
        verify(heading !== null)
        compare(heading.getText(0, heading.length), "Growing words")
    }

    function test_codeBlockKeepsLinesScrollsAndCopies() {
        const longLine = "let x = " + "1 + ".repeat(80) + "1;"
        const view = createTemporaryObject(viewComponent, testCase, {
            text: "```\nshort\n" + longLine + "\n```"
        })
        const code = findChild(view, "codeText")
        const scroller = findChild(view, "codeScroller")
        compare(code.lineCount, 2)
        verify(scroller.contentWidth > scroller.width, "a long line scrolls instead of wrapping")

        const button = findChild(view, "copyCodeButton")
        waitForRendering(view)
        mouseClick(button)
        const target = createTemporaryObject(pasteTarget, testCase)
        target.paste()
        compare(target.text, "short\n" + longLine)
    }

    function test_rawHtmlAndImagesAreText() {
        const view = createTemporaryObject(viewComponent, testCase, {
            text: "<b>bold?</b> ![chart](http://127.0.0.1:9/never.png)"
        })
        const edit = blockItems(view)[0].children[0].item
        compare(edit.getText(0, edit.length), "<b>bold?</b> chart")
    }

    // Code is coloured by its fence's language; streamed line by line it ends up coloured as
    // when it arrives whole, and copying still gives the plain text.
    function test_codeBlockIsHighlightedWhileItStreams() {
        const code = "def greet(name):\n    \"\"\"Say hi.\"\"\"\n    return f\"hi {name}\"  # done"
        const whole = createTemporaryObject(viewComponent, testCase, {
            text: "```py\n" + code + "\n```"
        })
        const wholeHighlight = findChild(whole, "codeText").highlight
        compare(wholeHighlight.grammar, "python")
        verify(wholeHighlight.active)
        tryVerify(() => wholeHighlight.colorAt(0).valid)
        const wholeText = findChild(whole, "codeText")
        const keyword = wholeHighlight.colorAt(wholeText.text.indexOf("return"))
        const comment = wholeHighlight.colorAt(wholeText.text.indexOf("# done"))
        verify(Qt.colorEqual(wholeHighlight.colorAt(0), keyword))
        verify(!Qt.colorEqual(keyword, comment))

        const streamed = createTemporaryObject(viewComponent, testCase, {
            text: "```py\n", streaming: true
        })
        const lines = code.split("\n")
        for (let i = 0; i < lines.length; ++i)
            streamed.text = streamed.text + lines[i] + (i + 1 < lines.length ? "\n" : "")
        streamed.streaming = false
        const streamedText = findChild(streamed, "codeText")
        const streamedHighlight = findChild(streamed, "codeText").highlight
        compare(streamedText.text, code)
        compare(streamedHighlight.spans(), wholeHighlight.spans())
        for (let at = 0; at < code.length; ++at)
            verify(Qt.colorEqual(streamedHighlight.colorAt(at), wholeHighlight.colorAt(at)), at)

        mouseClick(findChild(streamed, "copyCodeButton"))
        const target = createTemporaryObject(pasteTarget, testCase)
        target.paste()
        compare(target.text, code)
    }

    function test_codeOfAnUnknownLanguageStaysPlain() {
        const view = createTemporaryObject(viewComponent, testCase, {
            text: "```klingon\nqapla' 42 \"x\"\n```"
        })
        const highlight = findChild(view, "codeText").highlight
        verify(!highlight.active)
        compare(highlight.spans(), [])
        verify(!highlight.colorAt(0).valid)
    }
}
