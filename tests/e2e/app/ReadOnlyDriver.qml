import QtQuick
import Orvanto

// Waits until the chat screen lists the stored chats, then prints what the read-only banner and
// the chat list show, and quits.
QtObject {
    id: driver

    required property var window
    required property var grabber

    function find(obj, name) {
        if (!obj)
            return null
        if (obj.objectName === name)
            return obj
        const kids = obj.data !== undefined ? obj.data : []
        for (let i = 0; i < kids.length; ++i) {
            const found = find(kids[i], name)
            if (found)
                return found
        }
        return null
    }

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: {
            if (!find(driver.window.contentItem, "chatScreen") || ChatController.sessions.count === 0)
                return
            const banner = driver.window.header
            console.log("banner visible: " + (banner && banner.visible && banner.height > 0))
            console.log("banner: " + driver.find(banner, "readOnlyBannerText").text)
            console.log("chats: " + ChatController.sessions.count)
            Qt.exit(0)
        }
    }
}
