import QtQuick
import QtQuick.Controls
import Orvanto

// A chat with branches through the screens: the stored chat opens on its newest branch with a
// "‹ 2/2 ›" switcher on the edited question and on the answer asked for again, the switcher shows
// the first version, Up in the empty message field opens the last question for editing, and the
// edited question goes out as a third version. Screenshots go to @OUTDIR@/branches_*.png.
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
        console.error("branch tour: " + why)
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

    function bubble(row) {
        const view = find(screen, "messageView")
        return view ? view.itemAtIndex(row) : null
    }
    property int waited: 0

    function advance() {
        if (busy)
            return
        switch (step) {
        case 0:
            screen = find(window.contentItem, "chatScreen")
            if (!screen || SettingsController.isLoading || ChatController.sessions.count < 1)
                return
            ChatController.selectSession(Number(@SESSION@))
            next()
            return
        case 1: {
            if (ChatController.messages.count !== 4 || !bubble(3))
                return
            const switcher = find(bubble(2), "branchSwitcher")
            if (!switcher || find(switcher, "alternativeLabel").text !== "2/2")
                return tour.fail("the edited question shows no 2/2 switcher")
            if (!find(bubble(3), "branchSwitcher"))
                return tour.fail("the answer asked for again shows no switcher")
            // Settled layout: the rows built and measured.
            if (++waited < 6)
                return
            shoot("branches_01_switcher")
            return
        }
        case 2:
            find(bubble(2), "previousAlternativeButton").clicked()
            waited = 0
            next()
            return
        case 3:
            if (ChatController.messages.contentAt(2) !== "Which neighbourhood should we stay in?"
                    || ChatController.messages.count !== 4 || !bubble(3))
                return
            if (find(find(bubble(2), "branchSwitcher"), "alternativeLabel").text !== "1/2")
                return tour.fail("the first version is not shown as 1/2")
            if (find(bubble(3), "branchSwitcher"))
                return tour.fail("the first version's answer has no alternatives")
            if (++waited < 6)
                return
            shoot("branches_02_first_version")
            return
        case 4:
            // What Up in the empty field does.
            find(screen, "messageField").forceActiveFocus()
            find(screen, "inputArea").editLastRequested()
            next()
            return
        case 5: {
            const field = find(bubble(2), "questionEditorField")
            if (!field)
                return
            if (field.text !== "Which neighbourhood should we stay in?")
                return tour.fail("the editor holds \"" + field.text + "\"")
            field.text = "Which neighbourhood has the best views at sunset?"
            waited = 0
            next()
            return
        }
        case 6:
            if (++waited < 4)
                return
            shoot("branches_03_editing")
            return
        case 7:
            find(bubble(2), "sendEditButton").clicked()
            waited = 0
            next()
            return
        case 8: {
            if (ChatController.messages.streaming || ChatController.messages.count !== 4
                    || ChatController.messages.contentAt(2) !== "Which neighbourhood has the best views at sunset?")
                return
            const switcher = bubble(2) ? find(bubble(2), "branchSwitcher") : null
            if (!switcher)
                return
            if (find(switcher, "alternativeLabel").text !== "3/3")
                return tour.fail("the edited question is not the third version")
            find(screen, "messageView").positionViewAtIndex(2, ListView.Beginning)
            if (++waited < 6)
                return
            shoot("branches_04_after_edit")
            return
        }
        case 9:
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
