import QtQuick
import QtTest
import Orvanto

// Answers a service could send to take the window down, shown the way a stored chat is: in the
// message list, each as the only answer of its chat. Each case is built and drawn, and what the
// view holds stays within the Markdown limits: blocks nest no deeper than eight, a table shows at
// most its header and 100 rows of 16 columns, the whole answer at most a few thousand blocks, and
// a notice says when something is left out. Blocks reach the view a share per frame; each case is
// checked once all have arrived.
Item {
    id: root
    width: 900
    height: 700

    ListModel {
        id: messages
        dynamicRoles: true
    }

    Component {
        id: listComponent
        MessageList {
            width: root.width
            height: root.height
            model: messages
        }
    }

    TestCase {
        name: "HostileAnswers"
        when: windowShown

        // Every block item below `item` with how many block items it sits in.
        function collectBlocks(item, depth, into) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                const isBlock = child.kind !== undefined && child.block !== undefined
                        && child.topGap !== undefined
                if (isBlock)
                    into.push({ item: child, depth: depth + 1 })
                collectBlocks(child, isBlock ? depth + 1 : depth, into)
            }
            return into
        }

        function table(columns, rows) {
            let text = "|" + " h |".repeat(columns) + "\n|" + "---|".repeat(columns) + "\n"
            return text + ("|" + " c |".repeat(columns) + "\n").repeat(rows)
        }

        function test_hostile_answer_data() {
            return [
                { tag: "1,500 nested quotes", text: ">".repeat(1500) + " deep", notice: false },
                { tag: "20,000 nested quotes", text: ">".repeat(20000) + " deep", notice: false },
                { tag: "20,000 nested list items", text: "- ".repeat(20000) + "x", notice: false },
                { tag: "50,000 stars", text: "*".repeat(25000) + "a" + "*".repeat(25000), notice: false },
                { tag: "a 5 MB table", text: table(2, 5 * 1024 * 1024 / 10), notice: true },
                { tag: "a table of 60 columns", text: table(60, 3), notice: true },
                { tag: "1 MB of quote and list lines", text: "> - a\n- > b\n> > - c\n".repeat(50000), notice: true },
                { tag: "100,000 links", text: "[a](https://e.x/) ".repeat(100000), notice: true },
                { tag: "one 2 MB line", text: "word ".repeat(400000), notice: true },
                { tag: "a 1 MB code block", text: "```\n" + "x = 1\n".repeat(170000), notice: true },
            ]
        }

        function test_hostile_answer(data) {
            messages.clear()
            messages.append({ answerText: "Hello", role: "user", isStreaming: false })
            messages.append({ answerText: data.text, role: "assistant", isStreaming: false })
            const list = createTemporaryObject(listComponent, root)
            verify(list)
            list.view.positionViewAtEnd()
            waitForRendering(list)
            const bubble = list.view.itemAtIndex(1)
            verify(bubble, "the answer's row is built")
            const view = findChild(bubble, "markdownBody")
            verify(view.count > 0)
            // A text of many blocks reaches the view a share per frame.
            tryVerify(() => !view.blocks.building, 60000)
            waitForRendering(list)

            const blocks = collectBlocks(view, 0, [])
            verify(blocks.length > 0)
            verify(blocks.length <= 4100, blocks.length + " block items")
            const deepest = blocks.reduce((d, b) => Math.max(d, b.depth), 0)
            verify(deepest <= 9, "blocks nest " + deepest + " deep")
            for (const b of blocks) {
                verify((b.item.block.indent || 0) <= 8)
                if (b.item.kind === "table") {
                    const rows = b.item.block.rows
                    verify(rows.length <= 101, rows.length + " table rows")
                    verify(rows[0].length <= 16, rows[0].length + " table columns")
                }
                if (b.item.kind === "code")
                    verify(b.item.block.code.length <= 32 * 1024)
            }
            const last = view.blocks.get(view.count - 1)
            compare(last.kind === "notice", data.notice, "the last block is " + last.kind)
            // The whole answer stays what is copied.
            compare(view.text.length, data.text.length)
            messages.clear()
        }
    }
}
