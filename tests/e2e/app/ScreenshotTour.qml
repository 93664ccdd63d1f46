import QtQuick
import QtQuick.Controls
import Orvanto

// Walks the chat screen through its states and saves one screenshot of the window for each:
// empty, both dialogs, a long Markdown answer, streaming, both budget banners, blocked input, the
// collapsed sidebar, the chat's menu, the missing-key notice. The test fills in @OUTDIR@ and
// @LONG_ANSWER@.
QtObject {
    id: tour

    required property var window
    // Saves the window as shown, popups included: save(path) -> bool.
    required property var grabber
    property string outDir: "@OUTDIR@"
    property string longAnswer: "@LONG_ANSWER@"
    property int step: 0
    property bool busy: false
    property var screen: null
    property var shots: []

    // Depth first through items, their resources and open popups; only visible objects count.
    function find(obj, name) {
        if (!obj)
            return null
        if (obj.objectName === name && obj.visible !== false)
            return obj
        let kids = []
        if (obj.data !== undefined) {
            for (let i = 0; i < obj.data.length; ++i)
                kids.push(obj.data[i])
            // What a Loader built: dialogs and menus are made on first use.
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

    function fail(why) {
        console.error("screenshot tour: " + why)
        Qt.exit(3)
    }
    // Saves the window a few frames later (fonts, images and layouts settle), then moves on.
    function shoot(name) {
        busy = true
        frames.name = name
        frames.count = 0
        window.update()
    }
    function next() {
        step += 1
    }

    property Connections frames: Connections {
        property string name
        property int count: 0
        target: tour.window
        function onFrameSwapped() {
            if (!tour.busy || frames.count < 0)
                return
            frames.count += 1
            if (frames.count < 3) {
                tour.window.update()
                return
            }
            frames.count = -1
            if (!tour.grabber.save(tour.outDir + "/" + frames.name + ".png"))
                tour.fail("could not save " + frames.name)
            tour.busy = false
            tour.next()
        }
    }

    function advance() {
        if (busy)
            return
        switch (step) {
        case 0:
            screen = find(window.contentItem, "chatScreen")
            // Once the splash has gone: while it fades out it still covers part of the screen.
            if (!screen || find(window.contentItem, "pages").busy
                    || !SettingsController.hasApiKey("openai") || SettingsController.isLoading
                    || SettingsController.loadingModels.length > 0)
                return
            shoot("chat_01_empty")
            return
        case 1:
            find(screen, "newChatButton").clicked()
            next()
            return
        case 2:
            if (!find(screen, "startButton") || !find(screen, "startButton").enabled
                    || !find(screen, "newChatDialog").opened)
                return
            shoot("chat_02_new_chat_dialog")
            return
        case 3:
            find(screen, "startButton").clicked()
            next()
            return
        case 4:
            if (!ChatController.hasCurrentSession)
                return
            find(screen, "messageField").text = "#mock: fragment=80 delay=0\n" + longAnswer
            find(screen, "sendButton").clicked()
            next()
            return
        case 5:
            if (ChatController.messages.count < 2 || ChatController.currentSessionStreaming)
                return
            shoot("chat_03_long_answer_top")
            return
        case 6:
            find(screen, "messageView").positionViewAtIndex(1, ListView.Beginning)
            find(screen, "messageView").contentY += 700
            shoot("chat_04_long_answer_table_and_code")
            return
        case 7:
            // A large screen: text keeps its reading width, code and tables may grow wider.
            window.width = 2560
            window.height = 1440
            next()
            return
        case 8:
            if (window.width !== 2560 || find(screen, "messageView").width < 2000)
                return
            find(screen, "messageView").positionViewAtIndex(1, ListView.Beginning)
            find(screen, "messageView").contentY += 700
            shoot("chat_04_wide_2560")
            return
        case 9:
            window.width = 1280
            window.height = 720
            next()
            return
        case 10:
            if (window.width !== 1280)
                return
            find(screen, "messageField").text = "#mock: fragment=3 delay=250\nStreaming *now*: a paragraph that keeps growing while you watch, with `code` and more words."
            find(screen, "sendButton").clicked()
            next()
            return
        case 11:
            if (!ChatController.currentSessionStreaming)
                return
            find(screen, "messageView").positionViewAtEnd()
            if (ChatController.messages.contentAt(ChatController.messages.count - 1).length < 20)
                return
            shoot("chat_05_streaming")
            return
        case 12:
            if (ChatController.currentSessionStreaming)
                return
            // Near the limit: the spend is at 90 % of it.
            SettingsController.updateBudget(ChatController.totalSpend / 0.9, false)
            next()
            return
        case 13:
            if (SettingsController.budgetLimit <= 0)
                return
            shoot("chat_06_banner_near_limit")
            return
        case 14:
            SettingsController.updateBudget(ChatController.totalSpend / 2, false)
            next()
            return
        case 15:
            if (SettingsController.budgetLimit > ChatController.totalSpend)
                return
            shoot("chat_07_banner_exceeded")
            return
        case 16:
            SettingsController.updateBudget(ChatController.totalSpend / 2, true)
            next()
            return
        case 17:
            if (!SettingsController.blockOnLimit)
                return
            shoot("chat_08_input_blocked")
            return
        case 18:
            SettingsController.updateBudget(0, false)
            find(screen, "sidebarToggle").clicked()
            next()
            return
        case 19:
            if (find(screen, "sidebarToggle").parent.width > 72)
                return
            shoot("chat_09_sidebar_collapsed")
            return
        case 20:
            find(screen, "sidebarToggle").clicked()
            next()
            return
        case 21:
            find(screen, "chatMenuButton").clicked()
            next()
            return
        case 22:
            if (!find(screen, "chatMenu") || !find(screen, "chatMenu").opened)
                return
            shoot("chat_09_menu")
            return
        case 23:
            find(screen, "chatMenu").close()
            next()
            return
        case 24: {
            const rename = find(screen, "renameButton")
            if (!rename)
                return
            rename.clicked()
            next()
            return
        }
        case 25:
            if (!find(screen, "renameDialog") || !find(screen, "renameDialog").opened)
                return
            shoot("chat_10_rename_dialog")
            return
        case 26:
            find(screen, "cancelButton").clicked()
            SettingsController.deleteApiKey("openai")
            next()
            return
        case 27:
            if (SettingsController.hasProviders || SettingsController.isLoading)
                return
            find(screen, "newChatButton").clicked()
            next()
            return
        case 28:
            if (!find(screen, "okButton") || !find(screen, "newChatDialog").opened)
                return
            shoot("chat_11_no_providers")
            return
        case 29:
            find(screen, "okButton").clicked()
            find(screen, "messageField").text = "This stays in the field"
            find(screen, "sendButton").clicked()
            next()
            return
        case 30:
            if (!find(screen, "snackbar") || !find(screen, "snackbar").opened)
                return
            shoot("chat_12_missing_key_snackbar")
            return
        case 31:
            // A tooltip over the chat: opaque, readable over what lies below.
            find(screen, "sendButton").ToolTip.show("Send (Enter) · New line (Shift+Enter)")
            next()
            return
        case 32:
            if (!find(screen, "sendButton").ToolTip.toolTip.opened)
                return
            shoot("chat_13_tooltip")
            return
        case 33:
            Qt.exit(0)
            next()
            return
        }
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: tour.advance()
    }
}
