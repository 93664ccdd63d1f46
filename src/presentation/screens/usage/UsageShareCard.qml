import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The share of the cost per key (provider or model): a legend with the money, the exact share and
// how the money is known, and one bar split in proportion to the money. `entries` is a list of
// {key, label, value, billed, estimated, removed, unpriced} in the controller's order. Each key
// keeps its colour wherever it is shown, filtered or not.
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
    // A segment narrower than this could not be seen, so a share above zero never is.
    readonly property real minimumSegment: 4
    readonly property var widths: {
        const values = []
        for (let i = 0; i < entries.length; ++i)
            values.push(entries[i].value)
        return DisplayFormat.shareWidths(values, track.width, minimumSegment)
    }

    function colorOf(entry) {
        return DisplayFormat.seriesColor(entry.key)
    }
    // "billed $0.0120 · ≈ $0.2500 estimated · 3 unpriced", or "" when all of it was billed.
    function splitText(entry) {
        const parts = []
        const estimated = entry.estimated || 0
        const removed = entry.removed || 0
        const unpriced = entry.unpriced || 0
        if (estimated <= 0 && removed <= 0 && unpriced <= 0)
            return ""
        if ((entry.billed || 0) > 0)
            parts.push("$" + DisplayFormat.fixed(entry.billed, 4) + " billed")
        if (estimated > 0)
            parts.push("≈ $" + DisplayFormat.fixed(estimated, 4) + " estimated")
        if (removed > 0)
            parts.push("$" + DisplayFormat.fixed(removed, 4) + " removed chats")
        if (unpriced > 0)
            parts.push(unpriced + (unpriced === 1 ? " message" : " messages") + " unpriced")
        return parts.join(" · ")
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
            delegate: ColumnLayout {
                required property var modelData
                required property int index
                objectName: "legendRow"
                property color swatch: card.colorOf(modelData)
                property string share: DisplayFormat.sharePercent(modelData.value, card.total)
                // A key whose messages all lack a price has no money to show, only that.
                property string money: modelData.value === 0 && (modelData.unpriced || 0) > 0
                                       ? "no price"
                                       : DisplayFormat.spendTotal(modelData.value, modelData.estimated || 0, 0, 4)
                property string split: card.splitText(modelData)
                Layout.fillWidth: true
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    spacing: AppTheme.spacingS

                    Rectangle {
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                        radius: 3
                        color: parent.parent.swatch
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.label !== undefined ? modelData.label : modelData.key
                        font: AppTheme.bodyMedium
                        color: AppTheme.onSurface
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "legendMoney"
                        text: parent.parent.money
                        font: AppTheme.bodyMedium
                        color: AppTheme.onSurfaceVariant
                    }
                    Text {
                        Layout.minimumWidth: 56
                        horizontalAlignment: Text.AlignRight
                        text: parent.parent.share
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: AppTheme.onSurface
                    }
                }
                Text {
                    objectName: "legendSplit"
                    visible: text !== ""
                    Layout.fillWidth: true
                    Layout.leftMargin: 12 + AppTheme.spacingS
                    text: parent.split
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }
        }

        // The bar: one segment per entry, widths in proportion to the money.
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
                        readonly property bool first: {
                            for (let i = 0; i < index; ++i)
                                if ((card.widths[i] || 0) > 0)
                                    return false
                            return true
                        }
                        readonly property bool last: {
                            for (let i = index + 1; i < card.entries.length; ++i)
                                if ((card.widths[i] || 0) > 0)
                                    return false
                            return true
                        }
                        objectName: "shareSegment"
                        height: track.height
                        width: card.widths[index] || 0
                        visible: width > 0
                        clip: true

                        // Only the outer ends of the bar are rounded.
                        Rectangle {
                            x: parent.first ? 0 : -radius
                            width: parent.width + (parent.first ? 0 : radius) + (parent.last ? 0 : radius)
                            height: parent.height
                            radius: 4
                            color: card.colorOf(parent.modelData)
                        }
                        // A thin gap keeps neighbours apart where two colours are alike.
                        Rectangle {
                            visible: !parent.last
                            anchors.right: parent.right
                            width: 1
                            height: parent.height
                            color: AppTheme.surfaceContainer
                        }
                    }
                }
            }
        }
    }
}
