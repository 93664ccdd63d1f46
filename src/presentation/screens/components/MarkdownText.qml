import QtQuick
import Orvanto

// Selectable rich text of one block. The text is produced by MarkdownBlockModel, where every piece
// of the message is escaped: nothing in it is markup the message wrote, and links lead nowhere.
TextEdit {
    id: body

    property string richText
    // Found by the view's selection layer, which selects across blocks.
    readonly property bool selectionLayerText: true
    // Baseline of the first line, for markers placed beside it.
    readonly property real firstBaseline: baselineOffset
    // The width of the text on one line, however wide the block is.
    readonly property real naturalWidth: implicitWidth
    // In a Markdown view: the block model's row this text shows. While that block only grows, its
    // new text comes from there in C++, not through `richText`.
    property alias feedModel: feed.model
    property alias feedRow: feed.row

    text: richText
    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    wrapMode: TextEdit.Wrap
    color: AppTheme.onSurface
    selectionColor: AppTheme.primaryContainer
    selectedTextColor: AppTheme.onPrimaryContainer
    font: AppTheme.bodyLarge

    RoleTextFeed {
        id: feed

        role: "richText"
        target: body
    }
}
