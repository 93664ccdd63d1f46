import QtQuick
import Orvanto

// Renders Markdown (GitHub-flavoured) as selectable blocks. Set `text` for a whole text; a text
// that only grows (a streamed answer) is parsed fragment by fragment, and only the last block is
// rebuilt. A trailing streaming cursor " █" is handled the same way: it is kept apart from the text
// and appended when the tail is parsed, so it lands inside an open code block too.
Item {
    id: view

    property string text
    // True while the text is still arriving: shows the cursor after the text.
    property bool streaming: false
    // Line breaks inside a paragraph break the line, as in text a person typed.
    property bool hardBreaks: false
    readonly property alias blocks: blockModel
    readonly property alias count: blockModel.count
    // The width the content would take without wrapping, capped at the available width.
    readonly property real contentWidth: Math.min(width > 0 ? width : Infinity, widest)

    property real widest: 0

    function appendText(fragment) {
        blockModel.appendText(fragment)
    }

    implicitHeight: column.implicitHeight
    implicitWidth: widest

    readonly property string _cursor: " \u2588"

    onTextChanged: _update()
    onStreamingChanged: _update()
    Component.onCompleted: _update()

    function _update() {
        let source = view.text
        let suffix = view.streaming ? view._cursor : ""
        if (!view.streaming && source.endsWith(view._cursor)) {
            source = source.slice(0, source.length - view._cursor.length)
            suffix = view._cursor
        }
        blockModel.suffix = suffix
        blockModel.text = source
    }

    function _measure() {
        let widest = 0
        for (let i = 0; i < repeater.count; ++i) {
            const item = repeater.itemAt(i)
            if (item)
                widest = Math.max(widest, item.naturalWidth)
        }
        view.widest = widest
    }

    MarkdownBlockModel {
        id: blockModel

        linkColor: AppTheme.link
        inlineCodeBackground: AppTheme.surfaceContainerHighest
        inlineCodeColor: AppTheme.onSurface
        monoFontFamily: AppTheme.monoFontFamily
        hardBreaks: view.hardBreaks
        onRowsRemoved: Qt.callLater(view._measure)
        onModelReset: Qt.callLater(view._measure)
    }

    Column {
        id: column

        width: view.width

        Repeater {
            id: repeater

            objectName: "markdownBlocks"
            model: blockModel
            delegate: MarkdownBlockItem {
                width: column.width
                data_: model.block
                first: index === 0
                onNaturalWidthChanged: view.widest = Math.max(view.widest, naturalWidth)
            }
        }
    }
}
