import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// Cost per day as bars over a value axis with round steps. `days` is a list of {day:
// "yyyy-MM-dd", value} with every day of the range, in date order (days without spend at 0). The
// bars share the card's width; when there are too many to fit, the bars scroll sideways under a
// fixed axis.
Rectangle {
    id: card

    property var days: []
    readonly property double maximum: {
        let max = 0.0
        for (let i = 0; i < days.length; ++i)
            max = Math.max(max, days[i].value)
        return max
    }
    readonly property var ticks: {
        const list = DisplayFormat.axisTicks(maximum)
        const ticks = []
        for (let i = 0; i < list.length; ++i)
            ticks.push(list[i])
        return ticks
    }
    readonly property double axisTop: ticks.length > 1 ? ticks[ticks.length - 1] : 0
    readonly property double step: ticks.length > 1 ? ticks[1] : 0
    readonly property int minimumSlot: 28
    // The plot: bars are at most this high, above a row of day labels.
    readonly property real plotHeight: 120
    readonly property real labelRow: 22
    // Labels every few days once there are too many to read.
    readonly property int labelEvery: Math.max(1, Math.ceil(36 / Math.max(1, flick.slot)))

    implicitHeight: column.implicitHeight + 2 * AppTheme.spacingL
    radius: AppTheme.radiusM
    color: AppTheme.surfaceContainer
    border.width: 1
    border.color: AppTheme.outlineVariant

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: AppTheme.spacingL
        spacing: AppTheme.spacingM

        Text {
            text: "Daily Cost (USD)"
            font: AppTheme.titleMedium
            color: AppTheme.onSurface
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: card.plotHeight + card.labelRow + (scrollBar.visible ? 10 : 0) + AppTheme.spacingS

            // The value axis: a label and a grid line per step.
            Item {
                id: axis
                objectName: "valueAxis"
                width: axisWidth.width + AppTheme.spacingS
                height: parent.height
                TextMetrics {
                    id: axisWidth
                    font: AppTheme.labelSmall
                    text: card.ticks.length > 1 ? DisplayFormat.axisLabel(card.axisTop, card.step) : "$0.00"
                }
                Repeater {
                    model: card.ticks.length > 1 ? card.ticks : []
                    delegate: Text {
                        required property var modelData
                        objectName: "axisLabel"
                        anchors.right: parent.right
                        anchors.rightMargin: AppTheme.spacingS
                        y: AppTheme.spacingS + card.plotHeight * (1 - modelData / card.axisTop) - height / 2
                        text: DisplayFormat.axisLabel(modelData, card.step)
                        font: AppTheme.labelSmall
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }
            Repeater {
                model: card.ticks.length > 1 ? card.ticks : []
                delegate: Rectangle {
                    required property var modelData
                    x: axis.width
                    width: parent.width - axis.width
                    y: AppTheme.spacingS + Math.round(card.plotHeight * (1 - modelData / card.axisTop))
                    height: 1
                    color: modelData === 0 ? AppTheme.outline : AppTheme.outlineVariant
                    opacity: modelData === 0 ? 1 : 0.6
                }
            }

            Flickable {
                id: flick
                objectName: "dailyFlick"
                readonly property real slot: card.days.length > 0
                                             ? Math.max(card.minimumSlot, width / card.days.length) : 0
                x: axis.width
                width: parent.width - axis.width
                height: parent.height
                contentWidth: slot * card.days.length
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                interactive: contentWidth > width
                ScrollBar.horizontal: ScrollBar {
                    id: scrollBar
                    policy: flick.contentWidth > flick.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                // A range that does not fit opens at its latest days.
                onContentWidthChanged: if (contentWidth > width) contentX = contentWidth - width

                Row {
                    y: AppTheme.spacingS
                    height: card.plotHeight + card.labelRow
                    Repeater {
                        model: card.days
                        delegate: Item {
                            required property var modelData
                            required property int index
                            objectName: "dayBar"
                            readonly property real barHeight: DisplayFormat.barHeight(modelData.value, card.axisTop)
                            width: flick.slot
                            height: card.plotHeight + card.labelRow

                            Rectangle {
                                id: bar
                                objectName: "bar"
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: card.plotHeight - height
                                width: Math.min(20, Math.max(6, flick.slot - 8))
                                height: card.plotHeight * parent.barHeight / 100
                                radius: Math.min(4, width / 2)
                                color: hover.hovered ? AppTheme.onPrimaryContainer : AppTheme.primary
                            }
                            // The whole column answers the pointer, so an empty day has a tip too.
                            HoverHandler {
                                id: hover
                            }
                            ToolTip.visible: hover.hovered
                            ToolTip.text: DisplayFormat.dayLabel(modelData.day) + "  $" + DisplayFormat.fixed(modelData.value, 4)
                            Text {
                                id: dayLabel
                                objectName: "dayLabel"
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: parent.bottom
                                visible: parent.index % card.labelEvery === 0
                                text: DisplayFormat.dayOfMonth(modelData.day)
                                font: AppTheme.labelSmall
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
    }
}
