import QtQuick
import QtTest
import Orvanto

// The message bubble's header, estimate and body states, and the sidebar's entries and cost.
Item {
    id: root
    width: 900
    height: 600

    Component {
        id: bubbleComponent
        MessageBubble {
            width: 600
        }
    }

    ListModel {
        id: sessionsModel
        ListElement { sessionId: 1; title: "First"; displayTitle: "First"; preview: "How do I bake bread?"; lastActivity: 0; provider: "openai" }
        ListElement { sessionId: 2; title: ""; displayTitle: "Untitled Chat"; preview: ""; lastActivity: 0; provider: "custom-3" }
    }

    Component {
        id: sidebarComponent
        ChatSidebar {
            height: root.height
            sessions: sessionsModel
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    ListModel {
        id: messagesModel
        // As from the real model: a figure a message does not have reads as undefined, not 0.
        dynamicRoles: true
        Component.onCompleted: {
            append({ answerText: "Question", role: "user", isStreaming: false, estimatedTokens: 120, estimatedCost: 0.00015 })
            append({ answerText: "Billed answer", role: "assistant", isStreaming: false, estimatedTokens: 3,
                     estimatedCost: 0.00001, billedTokens: 1234, billedCost: 0.003702 })
            append({ answerText: "", role: "assistant", isStreaming: true })
        }
    }
    Component {
        id: listComponent
        MessageList {
            width: 700
            height: 500
            model: messagesModel
        }
    }

    ListModel {
        id: finishedModel
        dynamicRoles: true
        Component.onCompleted: {
            append({ answerText: "Q1", role: "user", isStreaming: false })
            append({ answerText: "A1", role: "assistant", isStreaming: false })
            append({ answerText: "Q2", role: "user", isStreaming: false })
            append({ answerText: "A2", role: "assistant", isStreaming: false })
        }
    }
    Component {
        id: finishedListComponent
        MessageList {
            width: 700
            height: 500
            model: finishedModel
        }
    }

    ListModel {
        id: branchModel
        dynamicRoles: true
        Component.onCompleted: {
            append({ messageId: 1, answerText: "Q1", role: "user", isStreaming: false, alternatives: 1, alternativePosition: 1 })
            append({ messageId: 2, answerText: "A1", role: "assistant", isStreaming: false, alternatives: 1, alternativePosition: 1 })
            append({ messageId: 5, answerText: "Q2 again", role: "user", isStreaming: false, alternatives: 2, alternativePosition: 2 })
            append({ messageId: 6, answerText: "A2", role: "assistant", isStreaming: false, alternatives: 1, alternativePosition: 1 })
        }
    }
    Component {
        id: branchListComponent
        MessageList {
            width: 700
            height: 500
            model: branchModel
        }
    }

    TestCase {
        name: "MessageBranches"
        when: windowShown

        function test_the_switcher_shows_only_where_there_are_versions() {
            const list = createTemporaryObject(branchListComponent, root)
            const view = list.view
            tryVerify(() => view.itemAtIndex(3) !== null)
            const switcher = i => findChild(view.itemAtIndex(i), "branchSwitcher")
            compare([0, 1, 2, 3].map(i => switcher(i).visible), [false, false, true, false])
            compare(findChild(switcher(2), "alternativeLabel").text, "2/2")
            verify(!findChild(switcher(2), "nextAlternativeButton").enabled)
            const spy = createTemporaryObject(spyComponent, root,
                                              { target: list, signalName: "alternativeRequested" })
            mouseClick(findChild(switcher(2), "previousAlternativeButton"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 5)
            compare(spy.signalArguments[0][1], -1)
            // While an answer streams the branches stay as they are.
            list.regenerateEnabled = false
            verify(!findChild(switcher(2), "previousAlternativeButton").enabled)
        }

        function test_a_question_is_edited_in_its_bubble() {
            const list = createTemporaryObject(branchListComponent, root)
            const view = list.view
            tryVerify(() => view.itemAtIndex(3) !== null)
            const submitted = createTemporaryObject(spyComponent, root,
                                                    { target: list, signalName: "editSubmitted" })
            const closed = createTemporaryObject(spyComponent, root,
                                                 { target: list, signalName: "editClosed" })
            // Only questions offer Edit.
            verify(findChild(view.itemAtIndex(0), "editMessageButton").visible)
            verify(!findChild(view.itemAtIndex(1), "editMessageButton").visible)

            // What Up in the empty field asks for: the newest question opens with its text.
            verify(list.editLastQuestion())
            compare(list.editingRow, 2)
            const field = findChild(view.itemAtIndex(2), "questionEditorField")
            tryVerify(() => field.visible && field.activeFocus)
            compare(field.text, "Q2 again")
            verify(!findChild(view.itemAtIndex(2), "markdownBody").visible)
            // Escape leaves it as it was.
            keyClick(Qt.Key_Escape)
            compare(list.editingRow, -1)
            compare(closed.count, 1)
            compare(submitted.count, 0)
            verify(findChild(view.itemAtIndex(2), "markdownBody").visible)

            // Shift+Enter breaks the line, Enter sends; a blank text does not go.
            mouseClick(findChild(view.itemAtIndex(0), "editMessageButton"))
            compare(list.editingRow, 0)
            const first = findChild(view.itemAtIndex(0), "questionEditorField")
            tryVerify(() => first.activeFocus)
            first.text = "  "
            keyClick(Qt.Key_Return)
            compare(submitted.count, 0)
            first.text = "Q1"
            first.cursorPosition = 2
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            keyClick("b")
            keyClick(Qt.Key_Return)
            compare(submitted.count, 1)
            compare(submitted.signalArguments[0][0], 1)
            compare(submitted.signalArguments[0][1], "Q1\nb")
            compare(list.editingRow, -1)
        }
    }

    TestCase {
        name: "MessageBubble"
        when: windowShown

        function test_header_data() {
            return [
                { tag: "user", role: "user", label: "You", tokens: 120, cost: 0.00015,
                  estimate: "· ≈ 120 tokens (≈ $0.000150)" },
                { tag: "assistant", role: "assistant", label: "Orvanto", tokens: 0, cost: 0,
                  estimate: "· ≈ 0 tokens (≈ $0.000000)" },
                { tag: "other role", role: "system", label: "Orvanto", tokens: 5, cost: 0.5,
                  estimate: "· ≈ 5 tokens (≈ $0.500000)" },
                // A model without a price: the tokens, and no money made up.
                { tag: "tokens only", role: "user", label: "You", tokens: 7, cost: undefined,
                  estimate: "· ≈ 7 tokens · no price" },
                { tag: "cost only", role: "assistant", label: "Orvanto", tokens: undefined,
                  cost: 0.1, estimate: "" },
                // Billed figures replace the estimate and say so; half of them do not.
                { tag: "billed", role: "user", label: "You", tokens: 3, cost: 0.00001,
                  billedTokens: 1234, billedCost: 0.003702,
                  estimate: "· 1,234 tokens billed ($0.003702)" },
                { tag: "billed without estimate", role: "assistant", label: "Orvanto",
                  tokens: undefined, cost: undefined, billedTokens: 0, billedCost: 0,
                  estimate: "· 0 tokens billed ($0.000000)" },
                // Cached input without a cache price: the service's tokens, an estimated cost.
                { tag: "billed tokens only", role: "assistant", label: "Orvanto", tokens: 12,
                  cost: 0.00006, billedTokens: 50, billedCost: undefined,
                  estimate: "· 50 tokens billed (≈ $0.000060)" },
                { tag: "billed tokens, no price", role: "user", label: "You", tokens: 12,
                  cost: undefined, billedTokens: 1834, billedCost: undefined,
                  estimate: "· 1,834 tokens billed · no price" },
                { tag: "billed with its split", role: "user", label: "You", tokens: 3,
                  cost: 0.00001, billedTokens: 10000, billedCost: 0.012, cachedTokens: 8000,
                  reasoningTokens: 200,
                  estimate: "· 10,000 tokens billed, 8,000 cached, 200 reasoning ($0.012000)" },
                { tag: "billed with cache reads and writes", role: "user", label: "You",
                  tokens: 3, cost: 0.00001, billedTokens: 20000, billedCost: 0.021,
                  cachedTokens: 15000, cacheWriteTokens: 2000,
                  estimate: "· 20,000 tokens billed, 15,000 cached, 2,000 written to cache ($0.021000)" },
            ]
        }

        function test_header(data) {
            const bubble = createTemporaryObject(bubbleComponent, root, {
                content: "text", role: data.role, estimatedTokens: data.tokens,
                estimatedCost: data.cost, billedTokens: data.billedTokens,
                billedCost: data.billedCost, cachedTokens: data.cachedTokens,
                reasoningTokens: data.reasoningTokens, cacheWriteTokens: data.cacheWriteTokens })
            compare(findChild(bubble, "senderLabel").text, data.label)
            const estimate = findChild(bubble, "estimateLabel")
            compare(estimate.visible, data.estimate !== "")
            compare(estimate.text, data.estimate)
        }

        function test_avatars_differ_by_author() {
            const user = createTemporaryObject(bubbleComponent, root, { role: "user" })
            const other = createTemporaryObject(bubbleComponent, root, { role: "tool" })
            const assistant = createTemporaryObject(bubbleComponent, root, { role: "assistant" })
            compare(findChild(user, "avatar").color, AppTheme.userAvatar)
            compare(findChild(other, "avatar").color, AppTheme.assistantAvatar)
            compare(findChild(assistant, "avatar").color, AppTheme.assistantAvatar)
        }

        function test_waiting_indicator_only_while_streaming_empty() {
            const waiting = createTemporaryObject(bubbleComponent, root, { content: "", isStreaming: true })
            verify(findChild(waiting, "waitingIndicator").visible)
            verify(!findChild(waiting, "markdownBody").visible)

            // A stored message that happens to be empty is not a waiting answer.
            const stored = createTemporaryObject(bubbleComponent, root, { content: "", isStreaming: false })
            verify(!findChild(stored, "waitingIndicator").visible)
            verify(findChild(stored, "markdownBody").visible)

            waiting.content = "First words"
            verify(!findChild(waiting, "waitingIndicator").visible)
            verify(findChild(waiting, "markdownBody").visible)
            verify(findChild(waiting, "markdownBody").streaming)
        }

        // The reasoning streams into an open block that closes once the answer begins; a click
        // opens it again, and its text is untrusted Markdown like the answer's.
        function test_thinking_block_opens_while_thinking_and_closes_for_the_answer() {
            const bubble = createTemporaryObject(bubbleComponent, root, {
                content: "", isStreaming: true, hasThinking: true, startedAt: Date.now(),
                thinking: "Weigh <b>this</b> *first*" })
            const block = findChild(bubble, "thinkingBlock")
            verify(block.visible)
            verify(block.expanded)
            // The block's own spinner stands for the wait; no second "Thinking..." under it.
            verify(!findChild(bubble, "waitingIndicator").visible)
            compare(findChild(bubble, "thinkingLabel").text, "Thinking")
            tryVerify(() => findChild(bubble, "thinkingBody") !== null)
            const body = findChild(bubble, "thinkingBody")
            compare(body.count, 1)
            // Qt.UserRole + 2: the block's rich text, where the reasoning's own markup is text.
            const rich = String(body.blocks.data(body.blocks.index(0, 0), Qt.UserRole + 2))
            verify(rich.indexOf("&lt;b&gt;this&lt;/b&gt;") >= 0, rich)
            verify(rich.indexOf("<b>this</b>") < 0, rich)

            bubble.content = "The answer"
            verify(!block.expanded, "closed once the answer begins")
            tryVerify(() => findChild(bubble, "thinkingBody") === null)
            block.toggle()
            verify(block.expanded)
            bubble.thinkingMs = 4200
            bubble.isStreaming = false
            verify(block.expanded, "a block the user opened stays open")
            compare(findChild(bubble, "thinkingTime").text, "4.2 s")
            block.toggle()
            verify(!block.expanded)

            // An answer without reasoning has no block at all.
            const plain = createTemporaryObject(bubbleComponent, root, { content: "Plain" })
            verify(!findChild(plain, "thinkingBlock").visible)
        }

        function test_a_model_that_reasons_unseen_says_so_and_counts_its_tokens() {
            const bubble = createTemporaryObject(bubbleComponent, root, {
                content: "", isStreaming: true, hiddenReasoning: true, startedAt: Date.now() - 2500 })
            const block = findChild(bubble, "thinkingBlock")
            verify(block.visible)
            compare(findChild(bubble, "thinkingLabel").text, "Reasoning…")
            tryVerify(() => findChild(bubble, "thinkingTime").text.endsWith(" s"))
            verify(!findChild(bubble, "thinkingChevron").visible, "nothing to open")
            bubble.content = "Done"
            bubble.isStreaming = false
            bubble.hiddenReasoning = false
            bubble.thinkingMs = 2600
            bubble.reasoningTokens = 1234
            compare(findChild(bubble, "thinkingLabel").text, "Reasoning")
            compare(findChild(bubble, "thinkingTime").text, "2.6 s · 1,234 reasoning tokens")
        }

        function test_info_line_under_a_timed_answer_data() {
            return [
                { tag: "billed", billedTokens: 420, estimatedTokens: 100, reasoningTokens: undefined,
                  firstTokenMs: 800, durationMs: 6800, text: "0.8 s to first token · 70 tokens/s · 6.8 s" },
                { tag: "estimated", billedTokens: undefined, estimatedTokens: 30, reasoningTokens: undefined,
                  firstTokenMs: 1000, durationMs: 4000, text: "1.0 s to first token · ≈ 10 tokens/s · 4.0 s" },
                { tag: "unseen reasoning counts from the start", billedTokens: 600, estimatedTokens: 5,
                  reasoningTokens: 500, firstTokenMs: 5000, durationMs: 6000,
                  text: "5.0 s to first token · 100 tokens/s · 6.0 s" },
                { tag: "one burst: no speed", billedTokens: 40, estimatedTokens: 5, reasoningTokens: undefined,
                  firstTokenMs: 950, durationMs: 1000, text: "1.0 s to first token · 1.0 s" },
                { tag: "long", billedTokens: 7200, estimatedTokens: 5, reasoningTokens: undefined,
                  firstTokenMs: 400, durationMs: 125400, text: "0.4 s to first token · 58 tokens/s · 2 min 5 s" },
            ]
        }
        function test_info_line_under_a_timed_answer(data) {
            const bubble = createTemporaryObject(bubbleComponent, root, {
                content: "Answer", billedTokens: data.billedTokens, estimatedTokens: data.estimatedTokens,
                reasoningTokens: data.reasoningTokens, firstTokenMs: data.firstTokenMs,
                durationMs: data.durationMs })
            verify(findChild(bubble, "answerInfo").visible)
            compare(findChild(bubble, "answerInfoText").text, data.text)
            bubble.isStreaming = true
            verify(!findChild(bubble, "answerInfo").visible)
            // A question, and an answer from before answers were timed, have none.
            const question = createTemporaryObject(bubbleComponent, root, {
                content: "Q", role: "user", firstTokenMs: 1, durationMs: 2000 })
            verify(!findChild(question, "answerInfo").visible)
            const old = createTemporaryObject(bubbleComponent, root, { content: "Old" })
            verify(!findChild(old, "answerInfo").visible)
        }

        function test_finish_note_only_under_a_finished_answer() {
            const note = "The answer was cut off at the model's output limit."
            const bubble = createTemporaryObject(bubbleComponent, root, {
                content: "A list of", finishNote: note })
            verify(findChild(bubble, "finishNote").visible)
            compare(findChild(bubble, "finishNoteText").text, note)
            bubble.isStreaming = true
            verify(!findChild(bubble, "finishNote").visible)
            const plain = createTemporaryObject(bubbleComponent, root, { content: "Whole" })
            verify(!findChild(plain, "finishNote").visible)
        }

        // A failure is its own panel: the service's words verbatim, never read as Markdown, under
        // whatever arrived before it, with a Retry only where the answer may be asked for again.
        function test_a_failed_answer_shows_its_error_apart_with_retry() {
            const failed = createTemporaryObject(bubbleComponent, root, {
                content: "Half an answer", errorText: "# HTTP 429 *slow down*", canRegenerate: true })
            const panel = findChild(failed, "errorPanel")
            verify(panel.visible)
            compare(findChild(failed, "errorText").text, "# HTTP 429 *slow down*")
            compare(findChild(failed, "errorText").textFormat, Text.PlainText)
            compare(findChild(failed, "errorTitle").text, "The answer broke off")
            verify(findChild(failed, "markdownBody").visible)
            compare(findChild(failed, "markdownBody").text, "Half an answer")
            // One way to ask again: the header's Regenerate gives way to the Retry.
            verify(!findChild(failed, "regenerateButton").visible)
            const spy = createTemporaryObject(spyComponent, root, { target: failed, signalName: "regenerateRequested" })
            mouseClick(findChild(failed, "retryButton"))
            compare(spy.count, 1)

            const alone = createTemporaryObject(bubbleComponent, root, {
                content: "", errorText: "Connection refused" })
            verify(findChild(alone, "errorPanel").visible)
            verify(!findChild(alone, "markdownBody").visible)
            compare(findChild(alone, "errorTitle").text, "No answer: the request failed")
            // Not the last answer (or a send is blocked): no Retry.
            verify(!findChild(alone, "retryButton").visible)

            const fine = createTemporaryObject(bubbleComponent, root, { content: "Fine", canRegenerate: true })
            verify(!findChild(fine, "errorPanel").visible)
            verify(findChild(fine, "regenerateButton").visible)
        }

        function test_a_stopped_answer_says_so() {
            const stopped = createTemporaryObject(bubbleComponent, root, {
                content: "Half", finishNote: "Stopped", stopped: true })
            verify(findChild(stopped, "finishNote").visible)
            compare(findChild(stopped, "finishNoteText").text, "Stopped")
            // "stop" instead of the "info" of an answer the service ended early.
            compare(findChild(stopped, "finishNoteIcon").text, "\ue047")
            verify(!findChild(stopped, "errorPanel").visible)
        }

        // On a wide area text keeps its reading width, centred; a code block or table wider than
        // that grows around the column up to the bubble's edges, and never past them.
        function test_reading_width_on_a_wide_area_data() {
            const longLine = "x".repeat(400)
            return [
                { tag: "wide paragraph", width: 2200, text: "word ".repeat(600), kind: "paragraphText", wider: false },
                { tag: "wide code", width: 2200, text: "```\n" + longLine + "\n```", kind: "blockContent", wider: true },
                { tag: "wide table", width: 2200, text: "| a | b | c | d | e |\n|---|---|---|---|---|\n" + ("| " + "long cell text ".repeat(20) + " ").repeat(5) + "|", kind: "blockContent", wider: true },
                { tag: "narrow area", width: 600, text: "```\n" + longLine + "\n```", kind: "blockContent", wider: false },
            ]
        }
        function test_reading_width_on_a_wide_area(data) {
            const bubble = createTemporaryObject(bubbleComponent, root, { width: data.width, content: data.text })
            const body = findChild(bubble, "markdownBody")
            tryVerify(() => body.count > 0)
            verify(body.width <= AppTheme.readingWidth)
            const row = findChild(bubble, "bubbleRow")
            // Centred: as much room left of the column as right of it.
            fuzzyCompare(row.x, bubble.width - row.x - row.width, 1)
            const block = findChild(body, data.kind)
            verify(block)
            const left = block.mapToItem(bubble, 0, 0).x
            if (data.wider) {
                verify(block.width > body.width + 100, block.width + " vs " + body.width)
                verify(left >= 0)
                verify(left + block.width <= bubble.width + 0.5)
            } else {
                verify(block.width <= body.width + 0.5)
                verify(left >= body.mapToItem(bubble, 0, 0).x - 0.5)
            }
        }

        function test_copy_hands_over_markdown_source() {
            const bubble = createTemporaryObject(bubbleComponent, root, { content: "**bold** `code`" })
            const spy = createTemporaryObject(spyComponent, root, { target: bubble, signalName: "copyRequested" })
            mouseClick(findChild(bubble, "copyMessageButton"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "**bold** `code`")
        }
    }

    ListModel {
        id: longAnswerModel
        dynamicRoles: true
        Component.onCompleted: {
            let answer = ""
            for (let i = 0; i < 150; ++i)
                answer += "- item " + i + "\n"
            append({ answerText: "Tell me something long.", role: "user", isStreaming: false })
            append({ answerText: answer, role: "assistant", isStreaming: true })
        }
    }
    Component {
        id: longAnswerListComponent
        MessageList {
            width: 700
            height: 500
            model: longAnswerModel
        }
    }

    // Rows far from the end whose heights the list can only guess until it builds them: a long
    // paragraph, then many short exchanges and a long one at the end.
    ListModel {
        id: unevenModel
        dynamicRoles: true
        Component.onCompleted: {
            append({ answerText: "Start", role: "user", isStreaming: false })
            append({ answerText: "word ".repeat(1800), role: "assistant", isStreaming: false })
            for (let i = 0; i < 30; ++i)
                append({ answerText: "Short " + i, role: i % 2 ? "assistant" : "user", isStreaming: false })
            append({ answerText: "Long", role: "user", isStreaming: false })
            append({ answerText: "word ".repeat(1800) + "\n\nThe end.", role: "assistant", isStreaming: false })
        }
    }
    Component {
        id: unevenListComponent
        MessageList {
            width: 700
            height: 500
            model: unevenModel
        }
    }

    TestCase {
        name: "MessageList"
        when: windowShown

        // The jump lands on the very end although the rows on the way have heights the list first
        // only estimated.
        function test_jump_to_latest_reaches_the_end() {
            const list = createTemporaryObject(unevenListComponent, root)
            const view = list.view
            tryVerify(() => view.itemAtIndex(0) !== null)
            verify(!list.atEnd)
            list.jumpToLatest()
            tryVerify(() => list.atEnd)
            const last = view.itemAtIndex(view.count - 1)
            verify(last !== null)
            verify(last.y + last.height <= view.contentY + view.height + 1)
        }

        // Only the part of a long answer near the screen is drawn, wherever the list stands.
        function test_a_long_answer_draws_only_what_is_near_the_screen() {
            const list = createTemporaryObject(longAnswerListComponent, root)
            const view = list.view
            tryVerify(() => view.itemAtIndex(1) !== null)
            tryCompare(findChild(view.itemAtIndex(1), "markdownBlocks"), "count", 150)
            // The blocks arrive a share per frame; the last share is placed on the next frame.
            waitForRendering(view)
            const shown = row => findChild(view.itemAtIndex(1), "markdownBlocks").itemAt(row).shown
            verify(shown(0))
            verify(!shown(149))
            view.positionViewAtEnd()
            verify(!shown(0))
            verify(shown(149))
            // Scrolling back shows the blocks it brings near.
            view.positionViewAtBeginning()
            verify(shown(0))
            verify(!shown(149))
            view.contentY += 200
            verify(shown(0))
            verify(!shown(149))
        }

        function test_rows_reach_the_bubbles() {
            const list = createTemporaryObject(listComponent, root)
            const view = list.view
            tryVerify(() => view.itemAtIndex(2) !== null)
            const question = view.itemAtIndex(0)
            compare(findChild(question, "senderLabel").text, "You")
            compare(findChild(question, "estimateLabel").text, "· ≈ 120 tokens (≈ $0.000150)")
            // The text goes from the row to the bubble's Markdown view directly.
            compare(findChild(question, "markdownBody").text, "Question")
            compare(question.finishNote, "")
            compare(findChild(view.itemAtIndex(1), "estimateLabel").text,
                    "· 1,234 tokens billed ($0.003702)")
            const answer = view.itemAtIndex(2)
            compare(findChild(answer, "senderLabel").text, "Orvanto")
            verify(findChild(answer, "waitingIndicator").visible)

            // The streaming row growing reaches its bubble, and the first text ends the waiting.
            messagesModel.setProperty(2, "answerText", "Partial **answer**")
            compare(findChild(answer, "markdownBody").text, "Partial **answer**")
            verify(!findChild(answer, "waitingIndicator").visible)
            // A change of another row leaves it as it is.
            messagesModel.setProperty(1, "answerText", "Billed answer, edited")
            compare(findChild(answer, "markdownBody").text, "Partial **answer**")
            compare(findChild(view.itemAtIndex(1), "markdownBody").text, "Billed answer, edited")
            messagesModel.setProperty(1, "answerText", "Billed answer")
            messagesModel.setProperty(2, "answerText", "")
            verify(findChild(answer, "waitingIndicator").visible)
        }

        function test_only_the_last_finished_answer_offers_regenerate() {
            const list = createTemporaryObject(finishedListComponent, root)
            const view = list.view
            tryVerify(() => view.itemAtIndex(3) !== null)
            const offered = i => findChild(view.itemAtIndex(i), "regenerateButton").visible
            compare([0, 1, 2, 3].map(offered), [false, false, false, true])

            const spy = createTemporaryObject(spyComponent, root,
                                              { target: list, signalName: "regenerateRequested" })
            mouseClick(findChild(view.itemAtIndex(3), "regenerateButton"))
            compare(spy.count, 1)

            // Not while an answer streams or sending is blocked.
            list.regenerateEnabled = false
            verify(!offered(3))
            list.regenerateEnabled = true
            finishedModel.setProperty(3, "isStreaming", true)
            verify(!offered(3))
            finishedModel.setProperty(3, "isStreaming", false)
            // A chat that ends with an unanswered question has nothing to regenerate.
            finishedModel.append({ answerText: "Q3", role: "user", isStreaming: false })
            tryVerify(() => view.itemAtIndex(4) !== null)
            verify(!offered(3))
            verify(!offered(4))
            finishedModel.remove(4)
        }
    }

    TestCase {
        name: "ChatSidebar"
        when: windowShown

        function test_entries_and_current_highlight() {
            const sidebar = createTemporaryObject(sidebarComponent, root, { currentSessionId: 2 })
            const list = findChild(sidebar, "sessionList")
            tryVerify(() => list.itemAtIndex(1) !== null)
            const first = list.itemAtIndex(0)
            const second = list.itemAtIndex(1)
            compare(findChild(second, "sessionTitle").text, "Untitled Chat")
            compare(findChild(first, "sessionPreview").text, "How do I bake bread?")
            compare(findChild(second, "sessionPreview").text, "No messages yet")
            // Each entry names its provider; an endpoint by the name the person gave it.
            compare(findChild(first, "sessionProviderText").text, "OPENAI")
            compare(findChild(second, "sessionProviderText").text, "CUSTOM-3")
            sidebar.providerLabels = { "openai": "OPENAI", "custom-3": "Home Llama" }
            compare(findChild(second, "sessionProviderText").text, "Home Llama")
            verify(!findChild(first, "renameButton").visible)
            verify(findChild(second, "renameButton").visible)

            const renameSpy = createTemporaryObject(spyComponent, root, { target: sidebar, signalName: "renameRequested" })
            mouseClick(findChild(second, "renameButton"))
            compare(renameSpy.signalArguments[0][0], 2)
            compare(renameSpy.signalArguments[0][1], "")

            const selectSpy = createTemporaryObject(spyComponent, root, { target: sidebar, signalName: "sessionSelected" })
            mouseClick(first)
            compare(selectSpy.signalArguments[0][0], 1)
        }

        function test_delete_button_on_current_and_hovered_entries() {
            const sidebar = createTemporaryObject(sidebarComponent, root, { currentSessionId: 2 })
            const list = findChild(sidebar, "sessionList")
            tryVerify(() => list.itemAtIndex(1) !== null)
            const first = list.itemAtIndex(0)
            verify(findChild(list.itemAtIndex(1), "deleteButton").visible)
            verify(!findChild(first, "deleteButton").visible)
            // Platforms without a pointer turn hover effects off; a desktop has them on.
            first.hoverEnabled = true
            mouseMove(first, first.width / 2, first.height / 2)
            tryVerify(() => findChild(first, "deleteButton").visible)
            const spy = createTemporaryObject(spyComponent, root, { target: sidebar, signalName: "deleteRequested" })
            mouseClick(findChild(first, "deleteButton"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 1)
            compare(spy.signalArguments[0][1], "First")
        }

        function test_session_cost_block() {
            const sidebar = createTemporaryObject(sidebarComponent, root, { currentSessionId: -1 })
            compare(findChild(sidebar, "sessionCostText").text, "$0.00000")
            sidebar.sessionCost = 0.01234
            compare(findChild(sidebar, "sessionCostText").text, "$0.01234")
        }

        function test_collapsed_form() {
            const sidebar = createTemporaryObject(sidebarComponent, root, { currentSessionId: 1 })
            compare(sidebar.width, 260)
            compare(findChild(sidebar, "sidebarToggle").tip, "Collapse Sidebar")
            sidebar.collapsed = true
            tryCompare(sidebar, "width", 72)
            compare(findChild(sidebar, "sidebarToggle").tip, "Expand Sidebar")
            verify(!findChild(sidebar, "sessionCostBlock").visible)
            verify(!findChild(sidebar, "sidebarLogo").visible)
            verify(findChild(sidebar, "newChatIconButton").visible)
            const list = findChild(sidebar, "sessionList")
            tryVerify(() => list.itemAtIndex(1) && findChild(list.itemAtIndex(1), "sessionIconButton"))
            // Titles stay available as tooltips.
            compare(findChild(list.itemAtIndex(1), "sessionIconButton").tip, "Untitled Chat")
        }
    }
}
