import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The analytics page for a usage controller: totals, shares, days and the detailed log of the
// messages that pass the controller's filters. It keeps nothing of its own; every filter change is
// a load on the controller. The log is a lazily built list (it may hold 100,000 rows).
Page {
    id: page

    // UsageController or a stand-in with the same properties and load()/refresh().
    required property var controller

    readonly property bool filtered: controller.start !== null || controller.providers.length > 0
    // Every provider the filter offers, "all" not among them.
    readonly property var providerEntries: [
        { label: "OpenAI", value: "openai" },
        { label: "Gemini", value: "gemini" },
        { label: "Claude", value: "anthropic" }
    ].concat(controller.endpointFilters)

    // A log row was clicked: the page's owner opens that message in its chat.
    signal messageChosen(real sessionId, real messageId)

    // `providers`: a list of ids, or one id; [] or "all" for every provider.
    function chooseProviders(providers) {
        page.controller.load(page.controller.start, page.controller.end, providers)
    }
    function chooseProvider(value) {
        chooseProviders(value === "all" || value === "" ? [] : [value])
    }
    function providerLabel(value) {
        for (const entry of providerEntries)
            if (entry.value === value)
                return entry.label
        return page.controller.providerName(value)
    }
    // "All Providers", one provider's name, two names, or how many.
    function providersLabel(providers) {
        if (providers.length === 0)
            return "All Providers"
        if (providers.length <= 2)
            return providers.map(providerLabel).join(" + ")
        return providers.length + " Providers"
    }
    function openProviderMenu() {
        providerMenu.open()
    }
    function openDatePicker() {
        pickerLoader.active = true
        pickerLoader.item.openWith(page.controller.start, page.controller.end)
    }
    function exportCsv() {
        exportLoader.active = true
        exportLoader.item.openFor()
    }

    objectName: "usageHistoryScreen"
    background: Rectangle {
        color: AppTheme.pageBackground
    }

    header: ToolBar {
        background: Rectangle {
            color: AppTheme.pageBackground
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: AppTheme.spacingXs
            anchors.rightMargin: AppTheme.spacingS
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
                text: "Usage History & Analytics"
                font: AppTheme.titleLarge
                color: AppTheme.onSurface
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            ChatIconButton {
                objectName: "exportCsvButton"
                glyph: "\ue2c4" // file_download
                tip: "Export Log as CSV"
                glyphColor: AppTheme.onSurface
                glyphSize: 22
                enabled: page.controller.itemCount > 0 || page.controller.log.count > 0
                onClicked: page.exportCsv()
            }
            ChatIconButton {
                objectName: "refreshButton"
                glyph: "\ue5d5" // refresh
                tip: "Refresh"
                glyphColor: AppTheme.onSurface
                glyphSize: 22
                onClicked: page.controller.refresh()
            }
        }
    }

    BusyIndicator {
        objectName: "usageLoading"
        anchors.centerIn: parent
        visible: page.controller.isLoading
        running: visible
    }

    Label {
        objectName: "usageError"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * AppTheme.spacingXl)
        visible: !page.controller.isLoading && page.controller.error !== ""
        text: "Error: " + page.controller.error
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: AppTheme.bodyLarge
        color: AppTheme.error
    }

    ColumnLayout {
        objectName: "usageContent"
        anchors.fill: parent
        visible: !page.controller.isLoading && page.controller.error === ""
        spacing: 0

        // The filter bar stays at the top while the rest scrolls.
        RowLayout {
            objectName: "filterBar"
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacingXl
            Layout.rightMargin: AppTheme.spacingXl
            Layout.topMargin: AppTheme.spacingS
            Layout.bottomMargin: AppTheme.spacingM
            spacing: AppTheme.spacingS

            ChatIconButton {
                objectName: "filterButton"
                glyph: "\ue152" // filter_list
                tip: "Filter by Provider"
                glyphColor: page.controller.providers.length > 0 ? AppTheme.primary : AppTheme.onSurfaceVariant
                onClicked: page.openProviderMenu()
            }
            UsageFilterChip {
                id: dateChip
                objectName: "dateChip"
                glyph: "\ue916" // date_range
                active: page.controller.start !== null && page.controller.end !== null
                text: DisplayFormat.dateRangeLabel(page.controller.start, page.controller.end)
                onClicked: page.openDatePicker()
            }
            UsageFilterChip {
                id: providerChip
                objectName: "providerChip"
                glyph: "\ue574" // category
                trailingGlyph: "\ue5c5" // arrow_drop_down
                active: page.controller.providers.length > 0
                text: page.providersLabel(page.controller.providers)
                onClicked: page.openProviderMenu()
                ToolTip.visible: hovered && !providerMenu.visible
                ToolTip.text: "Filter by Provider"
                ToolTip.delay: 400

                UsageProviderMenu {
                    id: providerMenu
                    y: providerChip.height + AppTheme.spacingXs
                    entries: page.providerEntries
                    selected: page.controller.providers
                    onChosen: providers => page.chooseProviders(providers)
                }
            }
            ChatIconButton {
                objectName: "clearFilters"
                visible: page.filtered
                glyph: "\ueb32" // filter_alt_off
                tip: "Clear Filters"
                onClicked: page.controller.refresh()
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "itemCount"
                text: DisplayFormat.count(page.controller.itemCount) + " items found"
                font: AppTheme.labelLarge
                color: AppTheme.onSurfaceVariant
            }
        }

        // One scrolling list: the cards ride in its header, the log rows are its delegates.
        ListView {
            id: list
            objectName: "usageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            model: page.controller.log
            ScrollBar.vertical: ScrollBar {}

            readonly property real contentInset: AppTheme.spacingXl
            readonly property real rowWidth: width - 2 * contentInset
            // The cards above the log change height with every state; a page the user has not
            // scrolled stays at its top instead of keeping the first log row in place.
            property bool pinnedTop: true
            function keepTop() {
                if (pinnedTop)
                    positionViewAtBeginning()
            }
            onMovementStarted: pinnedTop = false
            onMovementEnded: pinnedTop = atYBeginning
            onCountChanged: Qt.callLater(keepTop)

            header: Column {
                x: list.contentInset
                onHeightChanged: Qt.callLater(list.keepTop)
                width: list.rowWidth
                spacing: AppTheme.spacingL
                bottomPadding: 0

                RowLayout {
                    width: parent.width
                    spacing: AppTheme.spacingL
                    UsageSummaryCard {
                        objectName: "totalCostCard"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        title: "Total Cost"
                        value: DisplayFormat.spendTotal(page.controller.totalCost,
                                                        page.controller.totalSplit.estimated || 0,
                                                        page.controller.totalSplit.unpriced || 0, 4)
                        tip: (page.controller.totalSplit.estimated || 0) > 0
                             ? "≈: part of it is estimated (see the breakdown below)"
                             : ""
                        glyph: "\ue227" // attach_money
                        glyphColor: "#66BB6A"
                    }
                    UsageSummaryCard {
                        objectName: "totalTokensCard"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        title: "Total Tokens"
                        value: DisplayFormat.count(page.controller.totalTokens)
                        glyph: "\uea25" // token
                        glyphColor: "#42A5F5"
                    }
                    UsageSummaryCard {
                        objectName: "totalMessagesCard"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        title: "Total Messages"
                        value: DisplayFormat.count(page.controller.itemCount)
                        glyph: "\ue0bf" // forum
                        glyphColor: "#AB47BC"
                    }
                }

                RowLayout {
                    width: parent.width
                    spacing: AppTheme.spacingL
                    visible: page.controller.costByProvider.length > 0 || page.controller.costByModel.length > 0
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        implicitHeight: providerShare.visible ? providerShare.implicitHeight : 0
                        UsageShareCard {
                            id: providerShare
                            objectName: "providerShare"
                            width: parent.width
                            visible: entries.length > 0
                            title: "Cost by Provider"
                            entries: page.controller.costByProvider
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        implicitHeight: modelShare.visible ? modelShare.implicitHeight : 0
                        UsageShareCard {
                            id: modelShare
                            objectName: "modelShare"
                            width: parent.width
                            visible: entries.length > 0
                            title: "Cost by Model"
                            entries: page.controller.costByModel
                        }
                    }
                }

                UsageBreakdownCard {
                    objectName: "breakdownCard"
                    width: parent.width
                    visible: page.controller.itemCount > 0 || page.controller.log.count > 0
                    parts: page.controller.costParts
                    split: page.controller.totalSplit
                }

                UsageDailyChart {
                    objectName: "dailyChart"
                    width: parent.width
                    visible: page.controller.dailyCost.length > 0
                    days: page.controller.dailyCost
                }

                // The top of the log card; its rows follow as list delegates.
                Item {
                    width: parent.width
                    height: logTitle.implicitHeight + 2 * AppTheme.spacingL
                    Rectangle {
                        anchors.fill: parent
                        anchors.bottomMargin: -radius
                        radius: AppTheme.radiusM
                        color: AppTheme.surfaceContainer
                    }
                    Text {
                        id: logTitle
                        anchors.left: parent.left
                        anchors.leftMargin: AppTheme.spacingL
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Detailed Log"
                        font: AppTheme.titleMedium
                        color: AppTheme.onSurface
                    }
                }
            }

            delegate: UsageLogRow {
                objectName: "logRow"
                required property int index
                required property string preview
                required property string providerId
                required property string modelId
                required property var sentAt
                required property double costValue
                required property var model
                x: list.contentInset
                width: list.rowWidth
                content: preview
                chatTitle: model.chatTitle !== undefined ? model.chatTitle : ""
                providerName: page.providerLabel(providerId)
                modelName: modelId
                timestamp: sentAt
                cost: costValue
                tokens: model.tokens !== undefined ? model.tokens : 0
                cachedTokens: model.cachedTokens !== undefined ? model.cachedTokens : 0
                fromUser: model.fromUser !== undefined ? model.fromUser : false
                costKind: model.costKind !== undefined ? model.costKind : ""
                showDivider: index < list.count - 1
                openable: (model.sessionId || 0) > 0 && (model.messageId || 0) > 0
                onOpened: page.messageChosen(model.sessionId, model.messageId)
            }

            footer: Item {
                x: list.contentInset
                width: list.rowWidth
                height: AppTheme.spacingL + AppTheme.spacingXl
                Rectangle {
                    width: parent.width
                    height: AppTheme.spacingL
                    radius: AppTheme.radiusM
                    color: AppTheme.surfaceContainer
                    Rectangle {
                        width: parent.width
                        height: parent.radius
                        color: parent.color
                    }
                }
            }
        }
    }

    // Built the first time it opens: most visits to the history keep the whole range.
    Loader {
        id: pickerLoader

        objectName: "dateRangePickerLoader"
        active: false
        sourceComponent: Component {
            DateRangePicker {
                onRangeChosen: (start, end) => page.controller.load(start, end, page.controller.providers)
            }
        }
    }

    // Loaded by address, so the file dialogs' module is read only when the log is first exported.
    Loader {
        id: exportLoader

        objectName: "usageExportLoader"
        active: false
        source: "UsageExportDialog.qml"
        onLoaded: item.controller = page.controller
    }

    Connections {
        target: exportLoader.item
        ignoreUnknownSignals: true

        function onExported(error) {
            snackbar.show(error !== "" ? error : "Exported the log as CSV", "")
        }
    }

    ChatSnackbar {
        id: snackbar
    }
}
