import QtQuick
import QtQuick.Layouts
import Orvanto

// The share of the cost per key (provider or model): a legend with percentages and one bar split
// by whole cents. `entries` is a list of {key, value} in the controller's order.
Rectangle {
    id: card

    property string title
    property var entries: []
    readonly property double total: {
        let sum = 0.0
        for (let i = 0; i < entries.length; ++i)
            sum += entries[i].value
        return sum
    }
    readonly property double totalWeight: {
        let sum = 0
        for (let i = 0; i < entries.length; ++i)
            sum += DisplayFormat.centsWeight(entries[i].value)
        return sum
    }

    // Blue, green, orange, purple, red; the sixth entry starts over.
    readonly property var palette: ["#42A5F5", "#66BB6A", "#FFA726", "#AB47BC", "#EF5350"]

    function colorAt(position) {
        return palette[DisplayFormat.paletteIndex(position)]
    }

    implicitHeight: column.implicitHeight + 2 * AppTheme.spacingL
    radius: AppTheme.radiusM
    color: AppTheme.surfaceContainer
    border.width: 1
    border.color: AppTheme.outlineVariant

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: AppTheme.spacingL
        spacing: AppTheme.spacingS

        Text {
            text: card.title
            font: AppTheme.titleMedium
            color: AppTheme.onSurface
            Layout.bottomMargin: AppTheme.spacingXs
        }

        Repeater {
            objectName: "legend"
            model: card.entries
            delegate: RowLayout {
                required property var modelData
                required property int index
                objectName: "legendRow"
                property color swatch: card.colorAt(index)
                property string share: DisplayFormat.sharePercent(modelData.value, card.total)
                Layout.fillWidth: true
                spacing: AppTheme.spacingS

                Rectangle {
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    radius: 3
                    color: parent.swatch
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData.label !== undefined ? modelData.label : modelData.key
                    font: AppTheme.bodyMedium
                    color: AppTheme.onSurface
                    elide: Text.ElideRight
                }
                Text {
                    text: parent.share
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: AppTheme.onSurface
                }
            }
        }

        // The bar: one segment per entry, widths in proportion to whole cents.
        Rectangle {
            id: track
            objectName: "shareBar"
            Layout.fillWidth: true
            Layout.topMargin: AppTheme.spacingS
            Layout.preferredHeight: 10
            radius: 4
            color: AppTheme.surfaceContainerHighest

            Row {
                anchors.fill: parent
                Repeater {
                    model: card.entries
                    delegate: Item {
                        required property var modelData
                        required property int index
                        readonly property double weight: DisplayFormat.centsWeight(modelData.value)
                        readonly property bool first: {
                            for (let i = 0; i < index; ++i)
                                if (DisplayFormat.centsWeight(card.entries[i].value) > 0)
                                    return false
                            return true
                        }
                        readonly property bool last: {
                            for (let i = index + 1; i < card.entries.length; ++i)
                                if (DisplayFormat.centsWeight(card.entries[i].value) > 0)
                                    return false
                            return true
                        }
                        objectName: "shareSegment"
                        height: track.height
                        width: card.totalWeight > 0 ? track.width * weight / card.totalWeight : 0
                        visible: width > 0
                        clip: true

                        // Only the outer ends of the bar are rounded.
                        Rectangle {
                            x: parent.first ? 0 : -radius
                            width: parent.width + (parent.first ? 0 : radius) + (parent.last ? 0 : radius)
                            height: parent.height
                            radius: 4
                            color: card.colorAt(parent.index)
                        }
                    }
                }
            }
        }
    }
}
