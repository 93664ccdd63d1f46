import QtQuick
import Orvanto

// Waits until the program has the OpenAI key and its model list at start-up, prints the list and
// quits.
QtObject {
    id: driver

    required property var window
    required property var grabber

    property Timer ticker: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: {
            if (!SettingsController.hasApiKey("openai") || SettingsController.isLoading
                    || SettingsController.loadingModels.length > 0
                    || SettingsController.modelsFor("openai").length === 0)
                return
            console.log("models: " + SettingsController.modelsFor("openai").join(","))
            Qt.exit(0)
        }
    }
}
