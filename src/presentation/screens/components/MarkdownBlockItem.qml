import QtQuick
import QtQuick.Controls
import Orvanto

// One Markdown block: paragraph, heading, list item, quote, table, rule, code block or footnote.
// `data_` is the block as MarkdownBlockModel hands it out; quotes and footnotes hold blocks of
// their own, drawn by this same component.
Item {
    id: blockRoot

    property var data_: ({})
    // In a Markdown view's list of blocks: the block model and this block's row in it, from which
    // the text of a growing last block is kept current (a quote's or footnote's own blocks have
    // none).
    property var feedModel: null
    property int feedRow: -1
    // The block, never undefined, also while the delegate is being set up or torn down.
    readonly property var block: data_ || ({})
    property color textColor: AppTheme.onSurface
    property font textFont: AppTheme.bodyLarge
    readonly property string kind: block.kind || "paragraph"
    readonly property int indentWidth: 24
    readonly property real leftInset: (block.indent || 0) * indentWidth
    readonly property real naturalWidth: leftInset + (loader.item ? loader.item.naturalWidth : 0)

    // Room beside the block that a top-level code block or table may grow into, centred on the
    // text column as far as the room on each side allows.
    property real wideLeft: 0
    property real wideRight: 0
    readonly property bool mayWiden: (kind === "code" || kind === "table") && leftInset === 0
    readonly property real textWidth: Math.max(0, width - leftInset)
    readonly property real widened: !mayWiden || !loader.item ? 0
        : Math.max(0, Math.min(loader.item.naturalWidth, textWidth + wideLeft + wideRight) - textWidth)
    readonly property real shiftLeft: Math.min(wideLeft, Math.max(widened / 2, widened - wideRight))

    // The first block of a view or a quote sits at its top edge.
    property bool first: false
    // False while the block is scrolled far out of sight: it keeps its size, but draws nothing.
    property bool shown: true
    // Space above the block: items of a list and what continues them stay close together,
    // headings stand apart from what precedes them.
    readonly property real topGap: first ? 0
        : kind === "heading" ? AppTheme.spacingL + AppTheme.spacingXs
        : kind === "listItem" || (block.indent || 0) > 0 ? AppTheme.spacingXs + AppTheme.spacingXxs
        : AppTheme.spacingM

    implicitHeight: loader.item ? loader.item.implicitHeight + topGap : 0

    Loader {
        id: loader

        // Tells the view's selection that this content is hidden only while off screen.
        readonly property bool culled: !blockRoot.shown

        objectName: "blockContent"
        visible: blockRoot.shown
        x: blockRoot.leftInset - blockRoot.shiftLeft
        y: blockRoot.topGap
        width: blockRoot.textWidth + blockRoot.widened
        sourceComponent: {
            switch (blockRoot.kind) {
            case "heading": return heading
            case "listItem": return listItem
            case "quote": return quote
            case "table": return table
            case "rule": return rule
            case "code": return code
            case "footnote": return footnote
            case "notice": return notice
            default: return paragraph
            }
        }
    }

    function headingFont(level) {
        const sizes = [0, 24, 20, 18, 16, 15, 14]
        return Qt.font({ family: AppTheme.fontFamily, pixelSize: sizes[Math.min(6, Math.max(1, level))],
                         weight: Font.DemiBold })
    }

    Component {
        id: paragraph

        MarkdownText {
            objectName: "paragraphText"
            richText: blockRoot.block.richText || ""
            feedModel: blockRoot.feedModel
            feedRow: blockRoot.feedRow
            color: blockRoot.textColor
            font: blockRoot.textFont
        }
    }

    // Says what of a long text is not shown.
    Component {
        id: notice

        MarkdownText {
            objectName: "noticeText"
            richText: blockRoot.block.richText || ""
            feedModel: blockRoot.feedModel
            feedRow: blockRoot.feedRow
            color: AppTheme.onSurfaceVariant
            font.family: blockRoot.textFont.family
            font.pixelSize: blockRoot.textFont.pixelSize
            font.italic: true
        }
    }

    Component {
        id: heading

        MarkdownText {
            objectName: "headingText"
            richText: blockRoot.block.richText || ""
            feedModel: blockRoot.feedModel
            feedRow: blockRoot.feedRow
            font: blockRoot.headingFont(blockRoot.block.level || 1)
            color: blockRoot.textColor
        }
    }

    Component {
        id: listItem

        Item {
            readonly property real markerWidth: blockRoot.indentWidth
            readonly property real naturalWidth: markerWidth + body.naturalWidth
            readonly property bool isTask: blockRoot.block.task === "open" || blockRoot.block.task === "done"

            implicitHeight: Math.max(body.implicitHeight, marker.height)

            // The bullet or number sits on the baseline of the item's first line.
            Text {
                id: marker

                objectName: "listMarker"
                width: parent.markerWidth - 6
                y: body.y + body.firstBaseline - baselineOffset
                visible: !parent.isTask
                text: blockRoot.block.marker || ""
                color: AppTheme.onSurfaceVariant
                font: blockRoot.textFont
                horizontalAlignment: Text.AlignRight
                rightPadding: 4
            }
            MaterialIcon {
                visible: parent.isTask
                width: parent.markerWidth - 4
                height: 18
                y: body.y + body.firstBaseline - 15
                name: blockRoot.block.task === "done" ? "\ue834" : "\ue835"
                size: 18
                color: blockRoot.block.task === "done" ? AppTheme.primary : AppTheme.onSurfaceVariant
            }
            MarkdownText {
                id: body

                objectName: "listBody"
                x: parent.markerWidth
                width: parent.width - parent.markerWidth
                richText: blockRoot.block.richText || ""
                feedModel: blockRoot.feedModel
                feedRow: blockRoot.feedRow
                color: blockRoot.textColor
                font: blockRoot.textFont
            }
        }
    }

    Component {
        id: quote

        Item {
            readonly property real naturalWidth: 16 + children_.widest

            implicitHeight: children_.implicitHeight

            Rectangle {
                width: 3
                height: parent.height
                radius: 1.5
                color: AppTheme.outlineVariant
            }
            MarkdownChildren {
                id: children_

                x: 16
                width: parent.width - 16
                blocks: blockRoot.block.children || []
                textColor: AppTheme.onSurfaceVariant
            }
        }
    }

    Component {
        id: footnote

        Item {
            readonly property real naturalWidth: 28 + children_.widest
            readonly property bool first: blockRoot.block.marker === "1"

            implicitHeight: children_.y + children_.implicitHeight

            Rectangle {
                visible: parent.first
                width: Math.min(parent.width, 160)
                height: 1
                color: AppTheme.outlineVariant
            }
            Text {
                id: number

                y: children_.y + 1
                width: 24
                text: (blockRoot.block.marker || "") + "."
                color: AppTheme.link
                font: AppTheme.bodySmall
                horizontalAlignment: Text.AlignRight
            }
            MarkdownChildren {
                id: children_

                x: 28
                y: parent.first ? AppTheme.spacingM : 0
                width: parent.width - 28
                blocks: blockRoot.block.children || []
                textFont: AppTheme.bodyMedium
                textColor: AppTheme.onSurfaceVariant
            }
        }
    }

    Component {
        id: rule

        Item {
            readonly property real naturalWidth: 0

            implicitHeight: AppTheme.spacingS * 2 + 1

            Rectangle {
                y: AppTheme.spacingS
                width: parent.width
                height: 1
                color: AppTheme.outlineVariant
            }
        }
    }

    Component {
        id: code

        CodeBlock {
            code: blockRoot.block.code || ""
            language: blockRoot.block.language || ""
            feedModel: blockRoot.feedModel
            feedRow: blockRoot.feedRow
        }
    }

    Component {
        id: table

        MarkdownTable {
            rows: blockRoot.block.rows || []
            alignments: blockRoot.block.alignments || []
        }
    }
}
