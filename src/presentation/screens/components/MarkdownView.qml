import QtQuick
import Orvanto

// Renders Markdown (GitHub-flavoured) as selectable blocks. Set `text` for a whole text; a text
// that only grows (a streamed answer) is parsed fragment by fragment, and only the last block is
// rebuilt. A trailing streaming cursor " █" is handled the same way: it is kept apart from the text
// and appended when the tail is parsed, so it lands inside an open code block too.
//
// Selection works across blocks: a layer over them turns a drag into a selection in each block
// from where it started to where it is, in reading order, and Ctrl+C copies it as plain text
// (code with its lines, table cells separated by tabs). The blocks stay separate items.
Item {
    id: view

    // Both go straight to the block model, which keeps the cursor apart from the text: a long
    // streamed answer is never copied into the script engine fragment by fragment.
    property alias text: blockModel.markdown
    // True while the text is still arriving: shows the cursor after the text.
    property alias streaming: blockModel.streaming
    // True while there is no text yet.
    readonly property alias empty: blockModel.empty
    // Inside a list: the row of a list model whose "content" is the text (instead of `text`).
    property alias sourceModel: blockModel.sourceModel
    property alias sourceRow: blockModel.sourceRow
    // The role of that row that holds the text.
    property alias sourceRole: blockModel.sourceRole
    // Line breaks inside a paragraph break the line, as in text a person typed.
    property bool hardBreaks: false
    // Room beside the view, left and right, that a code block or table wider than the view may
    // take: text keeps its reading width while wide content uses the space around it.
    property real wideLeft: 0
    property real wideRight: 0
    readonly property alias blocks: blockModel
    readonly property alias count: blockModel.count
    // The width the content would take without wrapping, capped at the available width.
    readonly property real contentWidth: Math.min(width > 0 ? width : Infinity, widest)

    property real widest: 0

    // The part of the view that can be seen, in the view's own coordinates (a list around it sets
    // this). Blocks wholly outside it and a margin are kept out of the scene: a long answer would
    // otherwise be drawn in full on every frame, however little of it is on screen.
    property real visibleTop: -Infinity
    property real visibleBottom: Infinity
    // Rounded outwards to whole steps, so scrolling re-checks the blocks once per step, not per
    // pixel.
    readonly property real _shownTop: Math.floor((visibleTop - _cullMargin) / _cullStep) * _cullStep
    readonly property real _shownBottom: Math.ceil((visibleBottom + _cullMargin) / _cullStep) * _cullStep
    readonly property real _cullStep: 256
    readonly property real _cullMargin: 512

    function appendText(fragment) {
        blockModel.appendText(fragment)
    }

    // The selected text in reading order; "" without a selection.
    function selectedText() {
        const texts = _selectableTexts()
        let out = ""
        let previous = null
        for (let i = 0; i < texts.length; ++i) {
            const t = texts[i]
            if (t.selectedText.length === 0)
                continue
            if (previous)
                out += _separator(previous, t)
            // Rich text reports its paragraph and line breaks as Unicode separators.
            out += t.selectedText.replace(/[\u2028\u2029]/g, "\n")
            previous = t
        }
        return out
    }
    function clearSelection() {
        const texts = _selectableTexts()
        for (let i = 0; i < texts.length; ++i)
            texts[i].deselect()
    }
    function selectAllBlocks() {
        const texts = _selectableTexts()
        for (let i = 0; i < texts.length; ++i)
            texts[i].selectAll()
    }
    // Copies the selection to the clipboard; false when nothing is selected.
    function copySelection() {
        const text = selectedText()
        if (text.length === 0)
            return false
        clipboardHelper.text = text
        clipboardHelper.selectAll()
        clipboardHelper.copy()
        clipboardHelper.text = ""
        return true
    }

    // Every selectable text item below `item`, depth first: children are in reading order. Blocks
    // scrolled out of sight are hidden, yet still part of what a selection spans.
    function _collect(item, into, property, offScreen) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            const culled = offScreen === true || child.culled === true
            if (!child.visible && !culled)
                continue
            if (child[property] === true)
                into.push(child)
            _collect(child, into, property, culled)
        }
        return into
    }
    function _selectableTexts() {
        return _collect(column, [], "selectionLayerText")
    }
    function _passThroughAt(x, y) {
        const items = _collect(column, [], "selectionLayerPassThrough")
        for (let i = 0; i < items.length; ++i) {
            const p = items[i].mapFromItem(selectionLayer, x, y)
            if (p.x >= 0 && p.y >= 0 && p.x <= items[i].width && p.y <= items[i].height)
                return true
        }
        return false
    }
    // Two texts side by side (cells of one table row) are joined by a tab, list items and lines
    // by a line break, other blocks by an empty line.
    function _separator(a, b) {
        const pa = a.mapToItem(column, 0, 0)
        const pb = b.mapToItem(column, 0, 0)
        if (Math.abs(pa.y - pb.y) < 1)
            return "\t"
        const bothListItems = a.objectName === "listBody" && b.objectName === "listBody"
        const sameTable = a.parent && b.parent && a.parent.parent === b.parent.parent
                && a.parent.parent && a.parent.parent.objectName === "tableGrid"
        if (bothListItems || sameTable)
            return "\n"
        return "\n\n"
    }
    // The text under a point of the layer and the character there. Between blocks the point
    // belongs to the start of the next one; past the end to the end of the last.
    function _hitTest(texts, x, y) {
        for (let i = 0; i < texts.length; ++i) {
            const t = texts[i]
            const p = t.mapFromItem(selectionLayer, x, y)
            if (p.y < 0)
                return { index: i, position: 0 }
            if (p.y <= t.height) {
                // A cell to the right in the same row takes points right of this one.
                const next = texts[i + 1]
                if (next && p.x > t.width) {
                    const q = next.mapFromItem(selectionLayer, x, y)
                    if (q.y >= 0 && q.y <= next.height)
                        continue
                }
                return { index: i, position: t.positionAt(p.x, p.y) }
            }
        }
        if (texts.length === 0)
            return null
        const last = texts[texts.length - 1]
        return { index: texts.length - 1, position: last.length }
    }
    function _selectRange(texts, fromIndex, fromPos, toIndex, toPos) {
        let si = fromIndex, sp = fromPos, ei = toIndex, ep = toPos
        if (toIndex < fromIndex || (toIndex === fromIndex && toPos < fromPos)) {
            si = toIndex; sp = toPos; ei = fromIndex; ep = fromPos
        }
        for (let i = 0; i < texts.length; ++i) {
            const t = texts[i]
            if (i < si || i > ei)
                t.deselect()
            else if (si === ei)
                t.select(sp, ep)
            else if (i === si)
                t.select(sp, t.length)
            else if (i === ei)
                t.select(0, ep)
            else
                t.selectAll()
        }
    }

    implicitHeight: column.implicitHeight
    implicitWidth: widest

    function _measure() {
        let widest = 0
        for (let i = 0; i < repeater.count; ++i) {
            const item = repeater.itemAt(i)
            if (item)
                widest = Math.max(widest, item.naturalWidth)
        }
        view.widest = widest
    }

    onActiveFocusChanged: if (!activeFocus) clearSelection()
    Keys.onPressed: event => {
        if (event.matches(StandardKey.Copy)) {
            event.accepted = view.copySelection()
        } else if (event.matches(StandardKey.SelectAll)) {
            view.selectAllBlocks()
            event.accepted = true
        }
    }

    // Holds text on its way to the clipboard.
    TextEdit {
        id: clipboardHelper
        visible: false
        textFormat: TextEdit.PlainText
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
                shown: y + height >= view._shownTop && y <= view._shownBottom
                data_: model.block
                feedModel: blockModel
                feedRow: index
                first: index === 0
                wideLeft: view.wideLeft
                wideRight: view.wideRight
                onNaturalWidthChanged: view.widest = Math.max(view.widest, naturalWidth)
            }
        }
    }

    MouseArea {
        id: selectionLayer

        property var texts: []
        property int anchorIndex: -1
        property int anchorPosition: 0

        objectName: "selectionLayer"
        anchors.fill: column
        acceptedButtons: Qt.LeftButton
        // A drag selects; the list around must not take it over to scroll.
        preventStealing: true
        cursorShape: Qt.IBeamCursor

        onPressed: mouse => {
            if (view._passThroughAt(mouse.x, mouse.y)) {
                mouse.accepted = false
                return
            }
            texts = view._selectableTexts()
            view.clearSelection()
            const hit = view._hitTest(texts, mouse.x, mouse.y)
            anchorIndex = hit ? hit.index : -1
            anchorPosition = hit ? hit.position : 0
            view.forceActiveFocus()
        }
        onPositionChanged: mouse => {
            if (!pressed || anchorIndex < 0)
                return
            const hit = view._hitTest(texts, mouse.x, mouse.y)
            if (hit)
                view._selectRange(texts, anchorIndex, anchorPosition, hit.index, hit.position)
        }
        onDoubleClicked: mouse => {
            const hit = view._hitTest(view._selectableTexts(), mouse.x, mouse.y)
            if (!hit)
                return
            const t = view._selectableTexts()[hit.index]
            t.cursorPosition = hit.position
            t.selectWord()
        }
    }

    // Declared last: QML completes what it built in the reverse order, so the model has parsed
    // its text (once all its properties are set) before the blocks' repeater and column complete,
    // and a view built with a text has its blocks laid out when it is complete.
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
}
