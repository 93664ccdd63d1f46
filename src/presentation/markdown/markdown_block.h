#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace orvanto {

// Colours and fonts that end up inside the rich text of a block (links, inline code). Block-level
// looks (headings, code blocks, tables) are left to the view.
struct MarkdownStyle
{
    QString linkColor = QStringLiteral("#BAC3FF");
    QString inlineCodeBackground = QStringLiteral("#29292F");
    QString inlineCodeColor = QStringLiteral("#E4E1E9");
    QString monoFontFamily = QStringLiteral("DejaVu Sans Mono");
    // A line break inside a paragraph breaks the line instead of reading as a space: what a
    // person typed keeps its lines, while a model's Markdown flows as Markdown does.
    bool hardBreaks = false;

    bool operator==(const MarkdownStyle &) const = default;
};

// How much of a text the view is given. A message is stored before it is shown, so whatever a
// service sends must render within these: past them the text shows plainer or not at all (a
// notice says how much is left out; copying and exporting the message still give all of it).
struct MarkdownLimits
{
    // Quotes, lists and footnotes inside each other; deeper ones show as their text.
    int nesting = 8;
    // Emphasis, links and strikethrough inside each other; deeper ones add no markup.
    int inlineNesting = 16;
    // Formatted runs in one block's text; later ones add no markup.
    int spansPerBlock = 500;
    // Characters of text in one block: a longer paragraph shows as plain text in pieces of this
    // size, a longer heading, list item or cell is cut.
    int blockChars = 8000;
    // Characters of one code block; the rest is left out.
    int codeChars = 32 * 1024;
    // A table shows its header and this many rows, and this many columns.
    int tableRows = 100;
    int tableColumns = 16;
    // Blocks and table cells of the whole text; the view builds an item or more for each.
    int items = 4000;
    // Blocks and table cells inside one quote or footnote, which the view builds all at once;
    // what follows shows as its text.
    int itemsPerBlock = 100;
    // Bytes of the text that are read as Markdown at all.
    qsizetype shownBytes = 256 * 1024;

    bool operator==(const MarkdownLimits &) const = default;
};

enum class MarkdownBlockKind {
    Paragraph,
    Heading,
    ListItem,
    Quote,
    Table,
    Rule,
    Code,
    Footnote,
    // Says what of the text is not shown.
    Notice,
};

enum class MarkdownTaskState {
    None,
    Open,
    Done,
};

// One block of the flat list the view draws. Inline content is Qt rich text in which every piece
// of the source is HTML-escaped, so nothing in a message can add markup of its own.
struct MarkdownBlock
{
    MarkdownBlockKind kind = MarkdownBlockKind::Paragraph;
    QString text;   // rich text: paragraph, heading, first paragraph of a list item
    int level = 0;  // heading level 1..6
    int indent = 0; // how many list levels the block sits in
    QString marker; // list bullet or number, footnote number
    MarkdownTaskState task = MarkdownTaskState::None;
    QString code;                        // code block: its lines, without the final line break
    QString language;                    // code block: first word of the fence's info string
    std::vector<QStringList> rows;       // table: rich-text cells, the first row is the header
    QStringList alignments;              // table: "left", "center", "right" or "" per column
    std::vector<MarkdownBlock> children; // quote, footnote: their own blocks

    bool operator==(const MarkdownBlock &) const = default;
};

[[nodiscard]] QString markdownBlockKindName(MarkdownBlockKind kind);

} // namespace orvanto
