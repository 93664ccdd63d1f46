import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The settings page for a settings controller: API keys, the budget, the way to the analytics
// and the about block. While the controller loads, only a progress indicator shows; the cards are
// built afresh when the load ends, so keys come back hidden and refilled from the store.
Page {
    id: page

    // SettingsController or a stand-in with the same properties, intents and signals.
    required property var controller
    // No Secret Service to keep keys in: the page says how to get one.
    property bool keyringMissing: false
    // ModelPriceController or a stand-in; without one the page has no "Model prices" card.
    property var priceController: null
    // The spend of the month the budget counts, and that month's name ("December").
    property real monthSpend: 0
    property string spendMonth: ""

    readonly property var providers: [
        { name: "OpenAI", id: "openai", glyph: "\uf06c" },        // smart_toy
        { name: "Google Gemini", id: "gemini", glyph: "\ue65f" }, // auto_awesome
        { name: "Anthropic Claude", id: "anthropic", glyph: "\ue0b7" } // chat
    ]

    signal usageHistoryRequested
    signal keyringRecheckRequested

    function providerName(providerId) {
        for (const provider of providers)
            if (provider.id === providerId)
                return provider.name
        return providerId
    }
    function keyFor(providerId) {
        return page.controller.apiKey(providerId)
    }
    function endpointDialog() {
        endpointLoader.active = true
        return endpointLoader.item
    }
    // Called for every new settings state, also one equal to the last.
    function onNewState() {
        if (page.controller.error !== "") {
            snackBar.show("Storage Error: " + page.controller.error, true)
            const list = content.item
            if (list)
                list.storageFailed()
        }
        if (page.controller.savedProviderId !== "")
            snackBar.show("Saved " + providerName(page.controller.savedProviderId) + " key", false)
        if (endpointLoader.item && endpointLoader.item.visible)
            endpointLoader.item.onNewState()
        else if (page.controller.endpointError !== "")
            snackBar.show(page.controller.endpointError, true)
        if (content.item)
            content.item.refillBudget()
    }

    objectName: "settingsScreen"
    background: Rectangle {
        color: AppTheme.pageBackground
    }

    header: ToolBar {
        background: Rectangle {
            color: "transparent"
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: AppTheme.spacingXs
            spacing: AppTheme.spacingS
            ChatIconButton {
                objectName: "backButton"
                glyph: "\ue5c4" // arrow_back
                tip: "Back"
                glyphColor: AppTheme.onSurface
                glyphSize: 22
                onClicked: if (page.StackView.view) page.StackView.view.pop()
            }
            Label {
                text: "Settings"
                font.family: AppTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: AppTheme.onSurface
                Layout.fillWidth: true
            }
        }
    }

    Connections {
        target: page.controller
        function onStateChanged() {
            page.onNewState()
        }
    }

    BusyIndicator {
        objectName: "settingsLoading"
        anchors.centerIn: parent
        visible: page.controller.isLoading
        running: visible
    }

    Loader {
        id: content
        objectName: "settingsContent"
        anchors.fill: parent
        active: !page.controller.isLoading
        sourceComponent: Flickable {
            id: flick

            function storageFailed() {
                for (let i = 0; i < cards.count; ++i)
                    cards.itemAt(i).storageFailed()
            }
            function refillBudget() {
                budget.refill()
            }

            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                width: Math.min(flick.width - 2 * AppTheme.spacingXl, 760)
                x: (flick.width - width) / 2
                spacing: AppTheme.spacingM

                SettingsSectionHeader {
                    title: "API Configuration"
                }
                KeyringHelpCard {
                    Layout.fillWidth: true
                    visible: page.keyringMissing
                    onRecheckRequested: page.keyringRecheckRequested()
                }
                Repeater {
                    id: cards
                    model: page.providers
                    delegate: ProviderCard {
                        required property var modelData
                        Layout.fillWidth: true
                        controller: page.controller
                        providerName: modelData.name
                        providerId: modelData.id
                        glyph: modelData.glyph
                        currentKey: page.controller.revision, page.keyFor(modelData.id)
                        currentBaseUrl: page.controller.revision, page.controller.serviceBaseUrl(modelData.id)
                    }
                }

                SettingsSectionHeader {
                    title: "Custom Endpoints"
                }
                EndpointsCard {
                    Layout.fillWidth: true
                    controller: page.controller
                    onAddRequested: page.endpointDialog().openToAdd()
                    onEditRequested: endpoint => page.endpointDialog().openToEdit(endpoint)
                }

                SettingsSectionHeader {
                    title: "Usage & Limits"
                }
                BudgetCard {
                    id: budget
                    Layout.fillWidth: true
                    controller: page.controller
                    monthSpend: page.monthSpend
                    spendMonth: page.spendMonth
                }
                Loader {
                    objectName: "modelPricesLoader"
                    Layout.fillWidth: true
                    active: page.priceController !== null
                    visible: active
                    sourceComponent: ModelPricesCard {
                        prices: page.priceController
                    }
                }
                Connections {
                    // An endpoint added, renamed or removed is one to price, or one less.
                    target: page.controller
                    ignoreUnknownSignals: true
                    function onEndpointsChanged() {
                        if (page.priceController)
                            page.priceController.refresh()
                    }
                }

                SettingsSectionHeader {
                    title: "Data Management"
                }
                UsageHistoryCard {
                    Layout.fillWidth: true
                    onClicked: page.usageHistoryRequested()
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: AppTheme.spacingXl
                    Layout.preferredHeight: 1
                    color: AppTheme.outlineVariant
                }
                AboutBlock {
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }

    // Built the first time it opens: most visits to the settings add no endpoint.
    Loader {
        id: endpointLoader

        objectName: "endpointDialogLoader"
        active: false
        sourceComponent: Component {
            EndpointDialog {
                controller: page.controller
            }
        }
    }

    SettingsSnackBar {
        id: snackBar
    }
}
