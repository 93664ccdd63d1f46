import QtQuick
import QtQuick.Controls
import Orvanto

// Assistants through the screens: the settings page lists them (one whose provider is not set up
// is marked) and edits one in a dialog; the new-chat dialog offers them, the last used first, and
// the one chosen fills the chat's provider, model, instructions and settings. Screenshots go to
// @OUTDIR@/assistants_*.png.
QtObject {
    id: tour

    required property var window
    required property var grabber
    property string outDir: "@OUTDIR@"
    property int step: 0
    property bool busy: false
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
        console.error("assistant tour: " + why)
        Qt.exit(3)
    }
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
        case 0: {
            screen = find(window.contentItem, "chatScreen")
            if (!screen || SettingsController.isLoading || SettingsController.loadingModels.length > 0
                    || !SettingsController.hasApiKey("openai"))
                return
            const button = find(screen, "settingsEntry") || find(screen, "settingsIconButton")
            button.clicked()
            next()
            return
        }
        case 1: {
            const card = find(window.contentItem, "assistantsCard")
            if (!card || find(window.contentItem, "pages").busy)
                return
            if (!find(card, "assistantRow-Gateway") || !find(find(card, "assistantRow-Gateway"), "unknownProviderBadge"))
                return tour.fail("the assistant of an unknown provider is not marked")
            const content = find(window.contentItem, "settingsContent")
            const top = card.mapToItem(content.item.contentItem, 0, 0).y
            content.item.contentY = Math.max(0, Math.min(top - 120,
                                                         content.item.contentHeight - content.item.height))
            next()
            return
        }
        case 2:
            shoot("assistants_01_settings_list")
            return
        case 3:
            find(find(window.contentItem, "assistantRow-Reviewer"), "editAssistantButton").clicked()
            next()
            return
        case 4: {
            const dialog = find(window.contentItem, "assistantDialogLoader")
            if (!dialog || !dialog.item || !dialog.item.opened)
                return
            if (dialog.item.systemPromptText !== "Point out risks first, then the rest.")
                return tour.fail("the edit dialog holds \"" + dialog.item.systemPromptText + "\"")
            shoot("assistants_02_edit_dialog")
            return
        }
        case 5:
            find(window.contentItem, "assistantDialogLoader").item.close()
            next()
            return
        case 6:
            if (find(window.contentItem, "assistantDialogLoader").item.visible)
                return
            find(window.contentItem, "backButton").clicked()
            next()
            return
        case 7:
            if (find(window.contentItem, "pages").busy || find(window.contentItem, "settingsScreen"))
                return
            find(screen, "newChatButton").clicked()
            next()
            return
        case 8: {
            const dialog = find(screen, "newChatDialog")
            if (!dialog || !dialog.opened)
                return
            const field = find(dialog, "assistantField")
            if (!field)
                return tour.fail("the new-chat dialog has no assistant picker")
            const names = field.entries.map(a => a.name).join(", ")
            if (names !== "None, Thinker, Gateway, Reviewer")
                return tour.fail("the picker lists " + names)
            field.popup.open()
            next()
            return
        }
        case 9:
            if (!find(screen, "assistantField").popup.opened)
                return
            shoot("assistants_03_picker_open")
            return
        case 10: {
            const field = find(screen, "assistantField")
            field.popup.close()
            find(screen, "newChatDialog").chooseAssistant(field.entries[3].id)
            next()
            return
        }
        case 11: {
            const dialog = find(screen, "newChatDialog")
            // Shot once the list has faded out.
            if (dialog.chosenModel !== "gpt-4o" || !find(screen, "temperatureField")
                    || find(screen, "assistantField").popup.visible)
                return
            shoot("assistants_04_picker_chosen")
            return
        }
        case 12:
            find(screen, "startButton").clicked()
            next()
            return
        case 13:
            if (!ChatController.hasCurrentSession || find(screen, "newChatDialog"))
                return
            if (ChatController.currentSystemPrompt !== "Point out risks first, then the rest.")
                return tour.fail("the chat started with \"" + ChatController.currentSystemPrompt + "\"")
            find(screen, "messageField").text = "#mock: delay=0\nReview this plan."
            find(screen, "sendButton").clicked()
            next()
            return
        case 14:
            if (ChatController.messages.count < 2 || ChatController.messages.streaming)
                return
            if (AssistantController.assistants[0].name !== "Reviewer")
                return tour.fail("the assistant just used is not first")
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
