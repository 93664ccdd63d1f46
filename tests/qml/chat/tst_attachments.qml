import QtQuick
import QtTest
import Orvanto

// Files for the next message as a user adds them: Ctrl+V of a screenshot or of files copied in a
// file manager, a drop on the chat, the attach button. Each shows as a chip above the field that
// can be removed; a file that cannot go says why under the chips; text pastes still go to the
// field or their own chip.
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
            attachments: PendingAttachments {}
        }
    }

    Component {
        id: clipboardSource
        TextEdit {}
    }

    // Something dragged over the chat that offers file addresses. A drag inside the window
    // carries no data, so the drop's files are handed on as the drop handler does.
    Component {
        id: draggedFiles
        Item {
            width: 10
            height: 10
            Drag.dragType: Drag.Internal
            Drag.keys: ["text/uri-list"]
        }
    }

    SignalSpy {
        id: sendSpy
        signalName: "sendRequested"
    }

    TestCase {
        id: test
        name: "Attachments"
        when: windowShown

        function createArea() {
            const area = createTemporaryObject(areaComponent, root, {})
            verify(area)
            sendSpy.clear()
            sendSpy.target = area
            findChild(area, "messageField").forceActiveFocus()
            return area
        }

        function chips(area, name) {
            const flow = findChild(area, "pastedChips")
            const found = []
            for (let i = 0; i < flow.children.length; ++i) {
                if (flow.children[i].objectName === name)
                    found.push(flow.children[i])
            }
            return found
        }

        function names(area) {
            return chips(area, "attachmentChip").map(chip => chip.name)
        }

        function read(area) {
            tryCompare(area.attachments, "loading", false)
        }

        function putTextOnClipboard(text) {
            const source = createTemporaryObject(clipboardSource, root, { text: text })
            source.selectAll()
            source.copy()
            source.destroy()
        }

        function test_ctrl_v_of_an_image_becomes_a_chip_with_a_thumbnail_and_can_be_removed() {
            const area = createArea()
            area.inputText = "What is this?"
            findChild(area, "messageField").cursorPosition = area.inputText.length
            testDesk.copyImage(1280, 720, "#3f7fbf")
            keySequence(StandardKey.Paste)
            compare(area.inputText, "What is this?")
            read(area)
            const shown = chips(area, "attachmentChip")
            compare(shown.length, 1)
            compare(shown[0].name, "Pasted image.png")
            compare(shown[0].kind, "image")
            verify(shown[0].sizeText.endsWith("KB"), shown[0].sizeText)
            verify(shown[0].thumbnailUrl.startsWith("data:image/jpeg;base64,"))
            tryCompare(findChild(shown[0], "chipThumbnail"), "status", Image.Ready)
            compare(findChild(shown[0], "attachmentChipName").text, "Pasted image.png")

            mouseClick(findChild(shown[0], "removeAttachmentButton"))
            compare(area.attachments.count, 0)
            compare(chips(area, "attachmentChip").length, 0)
            // The keys are the field's again.
            keyClick(Qt.Key_Exclam)
            compare(area.inputText, "What is this?!")
        }

        // Files copied in a file manager are pasted as files, in their order; text is still text.
        function test_ctrl_v_of_copied_files_attaches_them_and_text_still_goes_to_the_field() {
            const area = createArea()
            testDesk.copyFiles([testDesk.writeFile("report.pdf", "%PDF-1.7\n%%EOF\n"),
                                testDesk.writeFile("notes.md", "# Notes\n")])
            keySequence(StandardKey.Paste)
            read(area)
            compare(names(area), ["report.pdf", "notes.md"])
            compare(chips(area, "attachmentChip")[0].kind, "pdf")
            compare(area.inputText, "")

            putTextOnClipboard("a line")
            keySequence(StandardKey.Paste)
            compare(area.inputText, "a line")
            putTextOnClipboard("x\n".repeat(401))
            keySequence(StandardKey.Paste)
            compare(chips(area, "pastedChip").length, 1)
            compare(area.attachments.count, 2)
        }

        function test_files_dropped_on_the_chat_are_attached() {
            const area = createArea()
            const dragged = createTemporaryObject(draggedFiles, root, {})
            dragged.x = area.width / 2
            dragged.y = area.height / 3
            dragged.Drag.active = true
            const dropHint = findChild(area, "dropHint")
            tryCompare(dropHint, "visible", true)
            dragged.Drag.drop()
            dragged.Drag.active = false
            compare(area.attachments.count, 0)
            area.dropFiles([testDesk.writeImage("photo.jpg", 400, 300, "orange"),
                            testDesk.writeFile("data.csv", "a,b\n1,2\n")])
            read(area)
            compare(names(area), ["photo.jpg", "data.csv"])
            compare(dropHint.visible, false)

            // Without an open chat a drop has nowhere to go; the chips stay with the field, as
            // its text does, when the chat comes back or another is chosen.
            area.hasSession = false
            area.dropFiles([testDesk.writeFile("late.txt", "late\n")])
            area.hasSession = true
            compare(names(area), ["photo.jpg", "data.csv"])
        }

        // Said at once, under the chips, with the file's name and the limit; the next file added,
        // or the close button, takes it away.
        function test_a_refused_file_says_why_in_the_window() {
            const area = createArea()
            area.attachments.addFiles([testDesk.writeFile("ok.txt", "fine\n"),
                                       testDesk.writeFile("photo.png", "\u0089PNG\r\n\u001a\n",
                                                          31 * 1024 * 1024)])
            const refusal = findChild(area, "attachmentRefusal")
            verify(refusal.visible)
            compare(findChild(area, "attachmentRefusalText").text,
                    "photo.png is 31 MB; the limit is 20 MB")
            read(area)
            compare(names(area), ["ok.txt"])
            mouseClick(findChild(area, "dismissRefusalButton"))
            compare(refusal.visible, false)

            area.attachments.addFiles([testDesk.writeFile("tool.exe", "MZ\u0090\u0000")])
            compare(findChild(area, "attachmentRefusalText").text,
                    "tool.exe is not an image, a PDF or a text file")
            area.attachments.addFiles([testDesk.writeFile("more.txt", "more\n")])
            compare(refusal.visible, false)
        }

        // Files alone make a message; blank text alone does not.
        function test_send_hands_on_the_text_and_files_alone_can_be_sent() {
            const area = createArea()
            area.inputText = "  "
            keyClick(Qt.Key_Return)
            compare(sendSpy.count, 0)
            area.attachments.addFiles([testDesk.writeFile("a.txt", "a\n")])
            read(area)
            keyClick(Qt.Key_Return)
            compare(sendSpy.count, 1)
            compare(sendSpy.signalArguments[0][0], "  ")
        }

        function test_the_attach_button_opens_the_file_dialog_for_several_files() {
            const area = createArea()
            const button = findChild(area, "attachButton")
            verify(button.visible)
            mouseClick(button)
            const dialog = findChild(area, "attachDialogLoader").item
            verify(dialog)
            tryCompare(dialog, "visible", true)
            compare(dialog.fileMode, 1) // FileDialog.OpenFiles
            dialog.close()
        }

        // At the limit the button says so instead of opening a dialog for files that cannot go.
        function test_the_attach_button_is_off_at_the_limit() {
            const area = createArea()
            const files = []
            for (let i = 0; i < area.attachments.maxCount; ++i)
                files.push(testDesk.writeFile("f" + i + ".txt", "x"))
            area.attachments.addFiles(files)
            read(area)
            compare(findChild(area, "attachButton").enabled, false)
            const frame = findChild(area, "attachButtonFrame")
            mouseMove(frame, frame.width / 2, frame.height / 2)
            const tip = findChild(frame, "attachLimitTip")
            tryCompare(tip, "visible", true)
            compare(tip.text, "A message takes at most 10 attachments")
            area.attachments.remove(0)
            verify(findChild(area, "attachButton").enabled)
        }
    }
}
