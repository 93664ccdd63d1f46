import QtQuick
import Orvanto

// Started with the installed program: waits until the chat screen is up and, with no key stored,
// shows the first-run help, saves the window to @SCREENSHOT@ and reports on standard error that the
// window is ready to be looked at. The program keeps running until the check ends it.
QtObject {
    id: probe

    required property var window
    required property var grabber
    property bool done: false

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name && item.visible)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: !probe.done
        onTriggered: {
            if (!probe.find(probe.window.contentItem, "chatScreen")
                    || !probe.find(probe.window.contentItem, "firstRunHelp"))
                return
            probe.done = true
            if (!probe.grabber.save("@SCREENSHOT@")) {
                console.error("ORVANTO-PROBE-FAILED could not save @SCREENSHOT@")
                Qt.exit(3)
                return
            }
            console.warn("ORVANTO-PROBE-READY")
        }
    }
}
