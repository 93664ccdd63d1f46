import QtQuick
import QtQuick.Controls
import Orvanto

// The settings page as pushed by the chat screen, on the app's settings controller.
SettingsView {
    id: screen

    controller: SettingsController
    onUsageHistoryRequested: {
        if (screen.StackView.view)
            screen.StackView.view.push(Qt.resolvedUrl("../usage/UsageHistoryScreen.qml"))
    }
}
