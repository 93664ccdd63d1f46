import QtQuick
import QtQuick.Controls
import Orvanto

// The settings page as pushed by the chat screen, on the app's settings controller.
SettingsView {
    id: screen

    controller: SettingsController
    priceController: ModelPriceController
    assistantController: AssistantController
    monthSpend: ChatController.totalSpend
    spendMonth: ChatController.spendMonth
    spendText: ChatController.spendText
    keyringMissing: !KeyringStatus.available
    onKeyringRecheckRequested: {
        KeyringStatus.refresh()
        if (KeyringStatus.available)
            SettingsController.reload()
    }
    // A keyring may have been started since the page was last open.
    Component.onCompleted: {
        KeyringStatus.refresh()
        AssistantController.refresh()
    }
    onUsageHistoryRequested: {
        if (screen.StackView.view)
            screen.StackView.view.push(Qt.resolvedUrl("../usage/UsageHistoryScreen.qml"))
    }
}
