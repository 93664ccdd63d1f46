import QtQuick
import QtTest
import Orvanto

// The sidebar's search: typing asks for results, the keyboard walks and opens them, Esc leaves the
// search; a message a result leads to is brought into view and marked.
Item {
    id: root
    width: 900
    height: 600

    ListModel {
        id: sessionsModel
        ListElement { sessionId: 1; title: "First"; displayTitle: "First"; preview: "Hello"; lastActivity: 0 }
    }
    // Stands in for the search result model: the same roles and the same at(row).
    ListModel {
        id: resultsModel
        function at(row) {
            return { sessionId: get(row).sessionId, messageId: get(row).messageId }
        }
    }
    function fillResults() {
        resultsModel.clear()
        resultsModel.append({ sessionId: 10, messageId: 0, title: "Café <b>menu</b>",
                              snippet: "<font color=\"#bac3ff\"><b>Café</b></font> &lt;b&gt;menu&lt;/b&gt;",
                              timestamp: 0, isTitle: true })
        resultsModel.append({ sessionId: 20, messageId: 7, title: "Groceries",
                              snippet: "coffee, <font color=\"#bac3ff\"><b>cafés</b></font> and bread",
                              timestamp: 0, isTitle: false })
    }

    Component {
        id: sidebarComponent
        ChatSidebar {
            height: root.height
            sessions: sessionsModel
            searchResults: resultsModel
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "SidebarSearch"
        when: windowShown

        function init() {
            fillResults()
        }

        function test_typing_walking_and_opening_results() {
            const sidebar = createTemporaryObject(sidebarComponent, root)
            const changed = createTemporaryObject(spyComponent, root, { target: sidebar, signalName: "searchChanged" })
            const chosen = createTemporaryObject(spyComponent, root, { target: sidebar, signalName: "resultChosen" })
            sidebar.focusSearch()
            keyClick(Qt.Key_C)
            keyClick(Qt.Key_A)
            compare(changed.count, 2)
            compare(changed.signalArguments[1][0], "ca")

            const results = findChild(sidebar, "searchResults")
            verify(results.visible)
            verify(!findChild(sidebar, "sessionList").visible)
            tryVerify(() => results.itemAtIndex(1) !== null)
            const titleHit = results.itemAtIndex(0)
            verify(findChild(titleHit, "resultTitle").text.indexOf("<b>Café</b>") >= 0, "the title marks its match")
            verify(!findChild(titleHit, "resultSnippet").visible)
            compare(findChild(results.itemAtIndex(1), "resultTitle").text, "Groceries")
            verify(findChild(results.itemAtIndex(1), "resultSnippet").visible)

            // Down twice reaches the second result; Enter opens it at its message.
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(results.currentIndex, 1)
            keyClick(Qt.Key_Return)
            compare(chosen.count, 1)
            compare(chosen.signalArguments[0][0], 20)
            compare(chosen.signalArguments[0][1], 7)
            keyClick(Qt.Key_Up)
            compare(results.currentIndex, 0)

            mouseClick(results.itemAtIndex(0))
            compare(chosen.count, 2)
            compare(chosen.signalArguments[1][0], 10)
            compare(chosen.signalArguments[1][1], 0)

            // Esc empties the field and brings the session list back.
            sidebar.focusSearch()
            keyClick(Qt.Key_Escape)
            compare(changed.signalArguments[changed.count - 1][0], "")
            verify(!results.visible)
            verify(findChild(sidebar, "sessionList").visible)
        }

        function test_enter_without_results_opens_nothing_and_says_so() {
            resultsModel.clear()
            const sidebar = createTemporaryObject(sidebarComponent, root)
            const chosen = createTemporaryObject(spyComponent, root, { target: sidebar, signalName: "resultChosen" })
            sidebar.focusSearch()
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Return)
            compare(chosen.count, 0)
            const results = findChild(sidebar, "searchResults")
            compare(results.footerItem.text, "Nothing found")
            sidebar.searching = true
            compare(results.footerItem.text, "Searching…")
        }
    }

    ListModel {
        id: messagesModel
        ListElement { content: "First question"; role: "user"; isStreaming: false }
        ListElement { content: "First answer"; role: "assistant"; isStreaming: false }
        ListElement { content: "Second question"; role: "user"; isStreaming: false }
    }
    Component {
        id: listComponent
        MessageList {
            width: 700
            height: 500
            model: messagesModel
        }
    }

    TestCase {
        name: "RevealedMessage"
        when: windowShown

        function test_reveal_marks_only_that_row() {
            const list = createTemporaryObject(listComponent, root)
            const view = findChild(list, "messageView")
            tryVerify(() => view && view.itemAtIndex(2) !== null)
            list.reveal(1)
            compare(list.highlightedRow, 1)
            verify(view.itemAtIndex(1).highlighted)
            verify(!view.itemAtIndex(0).highlighted)
            verify(!view.itemAtIndex(2).highlighted)
        }
    }
}
