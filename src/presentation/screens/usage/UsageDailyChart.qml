import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// Cost per day as bars. `days` is a list of {day: "yyyy-MM-dd", value} sorted by day. The bars
// share the card's width; when there are too many to fit, the row scrolls sideways.
Rectangle {
    id: card

    property var days: []
    readonly property double maximum: {
        let max = 0.0
        for (let i = 0; i < days.length; ++i)
            max = Math.max(max, days[i].value)
        return max
    }
    readonly property int minimumSlot: 28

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

        Flickable {
            id: flick
            objectName: "dailyFlick"
            readonly property real slot: card.days.length > 0
                                         ? Math.max(card.minimumSlot, width / card.days.length) : 0
            Layout.fillWidth: true
            Layout.preferredHeight: 150 + (scrollBar.visible ? 10 : 0)
            contentWidth: slot * card.days.length
            contentHeight: 150
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            interactive: contentWidth > width
            ScrollBar.horizontal: ScrollBar {
                id: scrollBar
                policy: flick.contentWidth > flick.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Row {
                height: 150
                Repeater {
                    model: card.days
                    delegate: Item {
                        required property var modelData
                        objectName: "dayBar"
                        readonly property real barHeight: DisplayFormat.barHeight(modelData.value, card.maximum)
                        width: flick.slot
                        height: 150

                        Rectangle {
                            id: bar
                            objectName: "bar"
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: dayLabel.top
                            anchors.bottomMargin: AppTheme.spacingXs
                            width: 20
                            height: parent.barHeight
                            radius: 4
                            color: hover.hovered ? AppTheme.onPrimaryContainer : AppTheme.primary
                            HoverHandler {
                                id: hover
                            }
                            ToolTip.visible: hover.hovered
                            ToolTip.text: modelData.day + "  $" + DisplayFormat.fixed(modelData.value, 4)
                        }
                        Text {
                            id: dayLabel
                            objectName: "dayLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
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
