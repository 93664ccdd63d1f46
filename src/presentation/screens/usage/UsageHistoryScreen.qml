import QtQuick
import QtQuick.Controls
import Orvanto

// The analytics page as pushed by the settings screen. Looking up UsageController here creates the
// usage controller on first use, which starts its first load. A log row opens its message in the
// chat screen at the bottom of the page stack.
UsageHistoryView {
    id: screen

    controller: UsageController
    onMessageChosen: (sessionId, messageId) => {
        ChatController.openMessage(sessionId, messageId)
        if (screen.StackView.view)
            screen.StackView.view.pop(null)
    }
}
