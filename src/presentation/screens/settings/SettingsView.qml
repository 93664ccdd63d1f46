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
    // AssistantController or a stand-in; without one the page has no "Assistants" card.
    property var assistantController: null
    // {provider, model} of a model to price, when the page was opened to set its price.
    property var pricePreset: null
    // The spend of the month the budget counts, and that month's name ("December").
    property real monthSpend: 0
    property string spendMonth: ""
    property string spendText: ""

    readonly property var providers: [
        { name: "OpenAI", id: "openai", glyph: "\uf06c" },        // smart_toy
        { name: "Google Gemini", id: "gemini", glyph: "\ue65f" }, // auto_awesome
        { name: "Anthropic Claude", id: "anthropic", glyph: "\ue0b7" } // chat
    ]

    signal usageHistoryRequested
    signal keyringRecheckRequested

    // Back to the chat, as the back button does: only from the page on top with no dialog open.
    function leave() {
        if (page.StackView.view && page.StackView.status === StackView.Active)
            page.StackView.view.pop()
    }
    // A dialog or menu has the keys (they live in the window's overlay): Escape is theirs.
    readonly property bool dialogOpen: {
        for (let item = page.Window.activeFocusItem; item; item = item.parent) {
            if (item === page.Overlay.overlay)
                return true
        }
        return false
    }

    Shortcut {
        objectName: "leaveSettingsShortcut"
        sequences: ["Esc", "Alt+Left"]
        enabled: !page.dialogOpen && (!page.StackView.view || page.StackView.status === StackView.Active)
        onActivated: page.leave()
    }

    function providerName(providerId) {
        for (const provider of providers)
            if (provider.id === providerId)
                return provider.name
        return providerId
    }
    // A built-in service by its name, an endpoint by the name it was given, anything else by id.
    function providerLabel(providerId) {
        for (const provider of providers)
            if (provider.id === providerId)
                return provider.name
        const endpoints = page.controller.endpoints ? Array.from(page.controller.endpoints) : []
        const endpoint = endpoints.find(e => e.providerId === providerId)
        return endpoint && endpoint.name ? endpoint.name : providerId
    }
    function assistantProviderIds() {
        const ids = providers.map(p => p.id)
        for (const e of (page.controller.endpoints ? Array.from(page.controller.endpoints) : []))
            ids.push(e.providerId)
        return ids
    }
    function assistantDialog() {
        assistantLoader.active = true
        return assistantLoader.item
    }
    function deleteAssistantDialog() {
        deleteAssistantLoader.active = true
        return deleteAssistantLoader.item
    }
    function assistantFileDialog(exporting) {
        assistantFileLoader.active = true
        const dialog = assistantFileLoader.item
        dialog.exporting = exporting
        return dialog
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
        if (page.budgetPending) {
            if (page.controller.error !== "") {
                page.budgetPending = false
            } else if (!page.controller.isLoading) {
                page.budgetPending = false
                const limit = page.controller.budgetLimit
                snackBar.show(limit > 0 ? "Budget limit set to $" + ChatFormat.budgetLimit(limit) + " a month"
                                        : "Budget limit removed", false)
            }
        }
        if (content.item)
            content.item.refillBudget()
    }
    // Update was pressed: the next settled state confirms the limit it stored.
    property bool budgetPending: false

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
                glyphColor: AppTheme.onSurface
                glyphSize: 22
                tip: "Back (Esc)"
                onClicked: page.leave()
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
    Connections {
        // An endpoint added, renamed or removed is one to price, or one less (and an assistant's
        // provider that is set up, or not). Here and not with
        // the card: the page's content is rebuilt while the settings reload after a save, and
        // the change arrives in between.
        target: page.controller
        ignoreUnknownSignals: true
        function onEndpointsChanged() {
            if (page.priceController)
                page.priceController.refresh()
            // An assistant's provider may have just been added or removed.
            if (page.assistantController)
                page.assistantController.refresh()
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
            function showPrices() {
                flick.contentY = Math.max(0, Math.min(pricesLoader.y - AppTheme.spacingM,
                                                      flick.contentHeight - flick.height))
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
                    spendText: page.spendText
                    spendMonth: page.spendMonth
                    onLimitApplied: page.budgetPending = true
                }
                Loader {
                    id: pricesLoader
                    objectName: "modelPricesLoader"
                    Layout.fillWidth: true
                    active: page.priceController !== null
                    visible: active
                    sourceComponent: ModelPricesCard {
                        prices: page.priceController
                        Component.onCompleted: {
                            if (page.pricePreset) {
                                startPricing(page.pricePreset.provider, page.pricePreset.model)
                                Qt.callLater(flick.showPrices)
                            }
                        }
                    }
                }

                SettingsSectionHeader {
                    title: "Chats"
                }
                ChatsCard {
                    Layout.fillWidth: true
                    controller: page.controller
                }
                DefaultSystemPromptCard {
                    Layout.fillWidth: true
                    controller: page.controller
                }

                SettingsSectionHeader {
                    visible: page.assistantController !== null
                    title: "Assistants"
                }
                Loader {
                    objectName: "assistantsLoader"
                    Layout.fillWidth: true
                    active: page.assistantController !== null
                    visible: active
                    sourceComponent: AssistantsCard {
                        assistants: page.assistantController
                        labelOf: provider => page.providerLabel(provider)
                        onAddRequested: page.assistantDialog().openToAdd()
                        onEditRequested: assistant => page.assistantDialog().openToEdit(assistant)
                        onRemoveRequested: assistant => page.deleteAssistantDialog().openFor(assistant)
                        onExportRequested: page.assistantFileDialog(true).openFor()
                        onImportRequested: page.assistantFileDialog(false).openFor()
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

    Loader {
        id: assistantLoader
        objectName: "assistantDialogLoader"
        active: false
        sourceComponent: Component {
            AssistantDialog {
                assistants: page.assistantController
                providerIds: page.assistantProviderIds()
                labelOf: provider => page.providerLabel(provider)
                availableModels: page.controller.availableModels
                onSaved: name => snackBar.show("Saved " + name, false)
            }
        }
    }
    Loader {
        id: deleteAssistantLoader
        objectName: "deleteAssistantDialogLoader"
        active: false
        sourceComponent: Component {
            DeleteAssistantDialog {
                onRemoveConfirmed: id => {
                    if (page.assistantController.remove(id))
                        snackBar.show("Removed " + assistantName, false)
                }
            }
        }
    }
    Loader {
        id: assistantFileLoader
        objectName: "assistantFileDialogLoader"
        active: false
        sourceComponent: Component {
            AssistantFileDialog {
                assistants: page.assistantController
                onFinished: (message, failed) => snackBar.show(message, failed)
            }
        }
    }

    SettingsSnackBar {
        id: snackBar
    }
}
