import QtQuick
import QtQuick.Controls
import Orvanto

// A chat's instructions and model settings through the screens: the new-chat dialog starts with
// the default system prompt of the settings and takes a temperature, the chat shows its prompt as a
// collapsed line at the top, the line opens to edit it, the chat's menu opens its model settings,
// and the settings page shows the default. Screenshots of each go to @OUTDIR@/system_*.png.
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
        console.error("system prompt tour: " + why)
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
        case 0:
            screen = find(window.contentItem, "chatScreen")
            if (!screen || SettingsController.isLoading || SettingsController.loadingModels.length > 0
                    || !SettingsController.hasApiKey("openai"))
                return
            find(screen, "newChatButton").clicked()
            next()
            return
        case 1: {
            const field = find(screen, "systemPromptField")
            if (!field || !find(screen, "startButton") || !find(screen, "startButton").enabled)
                return
            if (field.text !== SettingsController.defaultSystemPrompt || field.text === "")
                return tour.fail("the dialog holds \"" + field.text + "\", not the default")
            find(screen, "modelSettingsToggle").clicked()
            next()
            return
        }
        case 2: {
            const temperature = find(screen, "temperatureField")
            // Shot once the dialog has faded in.
            if (!temperature || !find(screen, "newChatDialog").opened)
                return
            temperature.text = "7"
            if (find(screen, "startButton").enabled || !find(screen, "parametersProblem"))
                return tour.fail("a temperature of 7 was taken")
            temperature.text = "0.3"
            if (!find(screen, "startButton").enabled)
                return tour.fail("a temperature of 0.3 was refused")
            shoot("system_01_new_chat_dialog")
            return
        }
        case 3: {
            // A reasoning model takes no temperature but an effort.
            const dialog = find(screen, "newChatDialog")
            dialog.chooseModel("gpt-5-mini")
            if (find(screen, "temperatureField") || !find(screen, "effortField"))
                return tour.fail("gpt-5-mini is offered a temperature or no effort")
            find(screen, "effortField").currentIndex = 2
            shoot("system_01b_reasoning_model_settings")
            return
        }
        case 4:
            find(screen, "newChatDialog").chooseModel("gpt-4o")
            find(screen, "startButton").clicked()
            next()
            return
        case 5:
            if (!ChatController.hasCurrentSession || find(screen, "newChatDialog"))
                return
            if (ChatController.currentSystemPrompt !== SettingsController.defaultSystemPrompt)
                return tour.fail("the chat started with \"" + ChatController.currentSystemPrompt + "\"")
            find(screen, "messageField").text = "#mock: delay=0\nWhere are we headed?"
            find(screen, "sendButton").clicked()
            next()
            return
        case 6:
            if (ChatController.messages.count < 2 || ChatController.messages.streaming
                    || !find(screen, "systemPromptLine"))
                return
            shoot("system_02_collapsed_line")
            return
        case 7:
            find(screen, "systemPromptBar").edit()
            find(screen, "systemPromptEditor").text = "Answer like a ship's captain.\nKeep every answer under three sentences and end with a nautical proverb."
            next()
            return
        case 8:
            shoot("system_03_editing")
            return
        case 9:
            find(screen, "systemPromptSave").clicked()
            next()
            return
        case 10:
            if (!ChatController.currentSystemPrompt.startsWith("Answer like a ship's captain."))
                return
            find(screen, "chatMenuButton").clicked()
            next()
            return
        case 11: {
            const item = find(screen, "modelSettingsItem")
            if (!item)
                return
            item.triggered()
            next()
            return
        }
        case 12: {
            const dialog = find(screen, "modelSettingsDialog")
            if (!dialog || !dialog.opened)
                return
            if (find(dialog, "temperatureField") === null)
                return tour.fail("gpt-4o's dialog offers no temperature")
            find(dialog, "maxTokensField").text = "1200"
            shoot("system_04_model_settings")
            return
        }
        case 13:
            find(find(screen, "modelSettingsDialog"), "saveButton").clicked()
            next()
            return
        case 14:
            if (ChatController.currentParametersSummary.indexOf("max 1200 tokens") < 0)
                return
            find(screen, "messageField").text = "#mock: delay=0\nAnd now?"
            find(screen, "sendButton").clicked()
            next()
            return
        case 15:
            // Also past the dialog's fade-out.
            if (ChatController.messages.count < 4 || ChatController.messages.streaming
                    || find(screen, "modelSettingsDialog"))
                return
            shoot("system_05_header_settings")
            return
        case 16: {
            const button = find(screen, "settingsEntry") || find(screen, "settingsIconButton")
            button.clicked()
            next()
            return
        }
        case 17: {
            const card = find(window.contentItem, "defaultSystemPromptCard")
            if (!card || find(window.contentItem, "pages").busy)
                return
            const content = find(window.contentItem, "settingsContent")
            content.item.contentY = Math.max(0, Math.min(card.y - 40,
                                                         content.item.contentHeight - content.item.height))
            next()
            return
        }
        case 18:
            shoot("system_06_settings_default")
            return
        case 19:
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
