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

    readonly property bool filtered: controller.start !== null || controller.provider !== ""

    function chooseProvider(value) {
        page.controller.load(page.controller.start, page.controller.end, value === "all" ? "" : value)
    }
    function openDatePicker() {
        pickerLoader.active = true
        pickerLoader.item.openWith(page.controller.start, page.controller.end)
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

            Text {
                text: "\ue152" // filter_list
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 20
                color: AppTheme.onSurfaceVariant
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
                active: page.controller.provider !== ""
                text: page.controller.provider.startsWith("custom-")
                      ? page.controller.providerName(page.controller.provider)
                      : DisplayFormat.providerLabel(page.controller.provider)
                onClicked: providerMenu.popup(providerChip, 0, providerChip.height + AppTheme.spacingXs)
                ToolTip.visible: hovered && !providerMenu.visible
                ToolTip.text: "Filter by Provider"
                ToolTip.delay: 400

                AppMenu {
                    id: providerMenu
                    objectName: "providerMenu"
                    Repeater {
                        model: [
                            { label: "All Providers", value: "all" },
                            { label: "OpenAI", value: "openai" },
                            { label: "Gemini", value: "gemini" },
                            { label: "Claude", value: "anthropic" }
                        ].concat(page.controller.endpointFilters)
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "providerEntry-" + modelData.value
                            text: modelData.label
                            checkable: true
                            checked: modelData.value === page.controller.provider
                                     || (modelData.value === "all" && page.controller.provider === "")
                            onTriggered: page.chooseProvider(modelData.value)
                        }
                    }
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
                text: page.controller.itemCount + " items found"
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
                        title: "Total Estimated Cost"
                        value: "$" + DisplayFormat.fixed(page.controller.totalCost, 4)
                        glyph: "\ue227" // attach_money
                        glyphColor: "#66BB6A"
                    }
                    UsageSummaryCard {
                        objectName: "totalTokensCard"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        title: "Total Tokens"
                        value: DisplayFormat.fixed(page.controller.totalTokens, 0)
                        glyph: "\uea25" // token
                        glyphColor: "#42A5F5"
                    }
                    UsageSummaryCard {
                        objectName: "totalMessagesCard"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        title: "Total Messages"
                        value: String(page.controller.itemCount)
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
                required property int index
                required property string preview
                required property string providerId
                required property string modelId
                required property var sentAt
                required property double costValue
                x: list.contentInset
                width: list.rowWidth
                content: preview
                providerName: page.controller.providerName(providerId)
                modelName: modelId
                timestamp: sentAt
                cost: costValue
                showDivider: index < list.count - 1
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
                onRangeChosen: (start, end) => page.controller.load(start, end, page.controller.provider)
            }
        }
    }
}
