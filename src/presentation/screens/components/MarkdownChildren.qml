import QtQuick
import Orvanto

// The blocks inside a quote or a footnote, one under the other.
Column {
    id: list

    property var blocks: []
    property font textFont: AppTheme.bodyLarge
    property color textColor: AppTheme.onSurface
    property real widest: 0

    Repeater {
        model: list.blocks

        delegate: Loader {
            required property var modelData
            required property int index

            width: list.width
            // Loaded by URL: the block component contains this one.
            source: Qt.resolvedUrl("MarkdownBlockItem.qml")
            onLoaded: {
                item.data_ = Qt.binding(() => modelData)
                item.first = Qt.binding(() => index === 0)
                item.textColor = Qt.binding(() => list.textColor)
                item.textFont = Qt.binding(() => list.textFont)
                list.widest = Math.max(list.widest, item.naturalWidth)
            }
        }
    }
}
