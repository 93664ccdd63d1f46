import QtQuick

// The chat screen's keyboard shortcuts. They work from anywhere in the window, the message field
// included, while `active` (the chat screen is on top and no dialog is open); Escape only while an
// answer streams, so that it never steals the key from anything else.
Item {
    id: shortcuts

    property bool active: true
    property bool streaming: false

    signal newChatRequested
    signal searchRequested
    signal settingsRequested
    signal stopRequested
    signal copyLastAnswerRequested
    signal previousChatRequested
    signal nextChatRequested

    // The texts the tooltips show, in the platform's own spelling.
    readonly property string newChatKey: "Ctrl+N"
    readonly property string searchKey: "Ctrl+K"
    readonly property string settingsKey: "Ctrl+,"
    readonly property string stopKey: "Esc"
    readonly property string copyLastAnswerKey: "Ctrl+Shift+C"
    readonly property string moveKeys: "Alt+↑ / Alt+↓"

    Shortcut {
        sequence: "Ctrl+N"
        enabled: shortcuts.active
        onActivated: shortcuts.newChatRequested()
    }
    Shortcut {
        sequences: ["Ctrl+K", StandardKey.Find]
        enabled: shortcuts.active
        onActivated: shortcuts.searchRequested()
    }
    Shortcut {
        sequence: "Ctrl+,"
        enabled: shortcuts.active
        onActivated: shortcuts.settingsRequested()
    }
    Shortcut {
        sequence: "Esc"
        enabled: shortcuts.active && shortcuts.streaming
        onActivated: shortcuts.stopRequested()
    }
    Shortcut {
        sequence: "Ctrl+Shift+C"
        enabled: shortcuts.active
        onActivated: shortcuts.copyLastAnswerRequested()
    }
    Shortcut {
        sequence: "Alt+Up"
        enabled: shortcuts.active
        onActivated: shortcuts.previousChatRequested()
    }
    Shortcut {
        sequence: "Alt+Down"
        enabled: shortcuts.active
        onActivated: shortcuts.nextChatRequested()
    }
}
