import QtQuick
import QtQuick.Controls
import Orvanto

// Drives the running program like a user who attaches files to a question: starts a chat, types
// @TYPED@, presses Ctrl+V with a screenshot (@IMAGE@) on the clipboard, removes the chip and pastes
// again, drops a PDF (@PDF@) and a photo too large to send (@BIG@) on the chat, saves a screenshot of
// the input (@SCREENSHOT@), sends, waits until the answer is stored and the field and its chips are
// empty, and quits. What it saw goes to the output for the test to check.
QtObject {
    id: driver

    required property var window
    required property var grabber
    property string typed: "@TYPED@"
    property string image: "@IMAGE@"
    property url pdf: "@PDF@"
    property url big: "@BIG@"
    property string screenshot: "@SCREENSHOT@"
    property string sentShot: "@SENTSHOT@"
    property int step: 0
    property var screen: null

    function find(obj, name) {
        if (!obj)
            return null
        if (obj.objectName === name && obj.visible !== false)
            return obj
        let kids = []
        if (obj.data !== undefined) {
            for (let i = 0; i < obj.data.length; ++i)
                kids.push(obj.data[i])
            if (obj.sourceComponent !== undefined && obj.item)
                kids.push(obj.item)
        } else if (obj.contentItem !== undefined) {
            kids = [obj.contentItem, obj.header, obj.footer]
        }
        for (let i = 0; i < kids.length; ++i) {
            if (kids[i] && kids[i].visible !== false) {
                const found = find(kids[i], name)
                if (found)
                    return found
            }
        }
        return null
    }

    function chips() {
        const flow = find(screen, "pastedChips")
        const found = []
        if (!flow)
            return found
        for (let i = 0; i < flow.children.length; ++i) {
            if (flow.children[i].objectName === "attachmentChip")
                found.push(flow.children[i])
        }
        return found
    }

    function fail(why) {
        console.error("attach driver: " + why)
        Qt.exit(3)
    }

    function pasteScreenshot() {
        if (!grabber.copyImage(driver.image))
            driver.fail("could not put " + driver.image + " on the clipboard")
        find(screen, "messageField").forceActiveFocus()
        grabber.key(Qt.Key_V, Qt.ControlModifier)
    }

    function advance() {
        switch (step) {
        case 0:
            screen = find(window.contentItem, "chatScreen")
            if (!screen || !SettingsController.hasApiKey("openai") || SettingsController.isLoading
                    || SettingsController.loadingModels.length > 0)
                return
            find(screen, "newChatButton").clicked()
            step = 1
            return
        case 1: {
            const start = find(screen, "startButton")
            if (!start || !start.enabled)
                return
            start.clicked()
            step = 2
            return
        }
        case 2:
            if (!ChatController.hasCurrentSession)
                return
            find(screen, "messageField").forceActiveFocus()
            grabber.type(driver.typed)
            pasteScreenshot()
            step = 3
            return
        case 3: {
            const shown = chips()
            if (shown.length !== 1 || !shown[0].ready)
                return
            if (find(screen, "messageField").text !== driver.typed)
                driver.fail("the paste changed the typed text: " + find(screen, "messageField").text)
            console.log("attach driver: pasted \"" + shown[0].name + "\" " + shown[0].kind)
            find(shown[0], "removeAttachmentButton").clicked()
            if (chips().length !== 0 || ChatController.attachments.count !== 0)
                driver.fail("the removed chip stayed")
            pasteScreenshot()
            step = 4
            return
        }
        case 4: {
            const shown = chips()
            if (shown.length !== 1 || !shown[0].ready)
                return
            find(screen, "chatArea").dropFiles([driver.pdf, driver.big])
            step = 5
            return
        }
        case 5: {
            const shown = chips()
            if (shown.length !== 2 || !shown[1].ready)
                return
            const refusal = find(screen, "attachmentRefusalText")
            if (!refusal)
                driver.fail("no reason shown for the refused photo")
            for (let i = 0; i < shown.length; ++i)
                console.log("attach driver: chip \"" + shown[i].name + "\" " + shown[i].kind + " "
                            + shown[i].sizeText)
            console.log("attach driver: refused \"" + refusal.text + "\"")
            step = 6
            // A frame for the thumbnails to be drawn before the picture is taken.
            Qt.callLater(() => {
                if (!grabber.save(driver.screenshot))
                    driver.fail("could not save " + driver.screenshot)
                find(screen, "sendButton").clicked()
                step = 7
            })
            return
        }
        case 7:
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming
                    || find(screen, "messageField").text !== "" || chips().length > 0
                    || ChatController.attachments.count > 0)
                return
            console.log("attach driver: sent, chips cleared")
            // Asked again: the question goes out with its files once more, and the answer gets
            // its switcher.
            ChatController.regenerate()
            step = 8
            return
        case 8: {
            if (ChatController.currentSessionStreaming || ChatController.messages.count < 2)
                return
            const switcher = find(screen, "branchSwitcher")
            if (!switcher || find(switcher, "alternativeLabel").text !== "2/2"
                    || !find(screen, "attachmentThumbnail"))
                return
            console.log("attach driver: asked again, the question shows its files")
            step = 9
            Qt.callLater(() => {
                if (!grabber.save(driver.sentShot))
                    driver.fail("could not save " + driver.sentShot)
                Qt.exit(0)
            })
            return
        }
        }
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: driver.advance()
    }

    property Connections errors: Connections {
        target: ChatController
        function onSendRefused(text, provider, reason) {
            driver.fail("send refused: " + reason)
        }
        function onErrorOccurred(message) {
            driver.fail(message)
        }
    }
}
