#include "presentation/markdown/markdown_renderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace orvanto {

QString markdownBlockKindName(MarkdownBlockKind kind)
{
    switch (kind) {
    case MarkdownBlockKind::Paragraph:
        return QStringLiteral("paragraph");
    case MarkdownBlockKind::Heading:
        return QStringLiteral("heading");
    case MarkdownBlockKind::ListItem:
        return QStringLiteral("listItem");
    case MarkdownBlockKind::Quote:
        return QStringLiteral("quote");
    case MarkdownBlockKind::Table:
        return QStringLiteral("table");
    case MarkdownBlockKind::Rule:
        return QStringLiteral("rule");
    case MarkdownBlockKind::Code:
        return QStringLiteral("code");
    case MarkdownBlockKind::Footnote:
        return QStringLiteral("footnote");
    case MarkdownBlockKind::Notice:
        return QStringLiteral("notice");
    }
    return QStringLiteral("paragraph");
}

namespace {

constexpr int kParseOptions = CMARK_OPT_FOOTNOTES | CMARK_OPT_SOURCEPOS;

void registerExtensions()
{
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

bool isType(cmark_node *node, const char *name)
{
    return std::strcmp(cmark_node_get_type_string(node), name) == 0;
}

QString literal(cmark_node *node)
{
    const char *text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

QString escaped(cmark_node *node)
{
    return literal(node).toHtmlEscaped();
}

QString linkSpan(const MarkdownStyle &style, const QString &inner)
{
    return QStringLiteral("<span style=\"color:%1; text-decoration:underline;\">%2</span>")
            .arg(style.linkColor, inner);
}

bool isBlockNode(cmark_node *node)
{
    return (cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
}

// The text of a node's inlines, without markup. Walks the tree with an iterator: emphasis may nest
// as deep as the text is long.
QString plainInlineText(cmark_node *node, bool hardBreaks)
{
    QString text;
    cmark_iter *iter = cmark_iter_new(node);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iter)) {
        if (event != CMARK_EVENT_ENTER)
            continue;
        cmark_node *current = cmark_iter_get_node(iter);
        switch (cmark_node_get_type(current)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            text += literal(current);
            break;
        case CMARK_NODE_SOFTBREAK:
            text += hardBreaks ? QLatin1Char('\n') : QLatin1Char(' ');
            break;
        case CMARK_NODE_LINEBREAK:
            text += QLatin1Char('\n');
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iter);
    return text;
}

// Everything a block holds, its blocks one per line: what a block nested too deep shows.
QString flatText(cmark_node *node)
{
    QString text;
    const auto endLine = [&text] {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
    };
    cmark_iter *iter = cmark_iter_new(node);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iter)) {
        cmark_node *current = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_EXIT) {
            if (isBlockNode(current))
                endLine();
            continue;
        }
        switch (cmark_node_get_type(current)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            text += literal(current);
            break;
        case CMARK_NODE_SOFTBREAK:
            text += QLatin1Char(' ');
            break;
        case CMARK_NODE_LINEBREAK:
            text += QLatin1Char('\n');
            break;
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
            endLine();
            text += literal(current);
            endLine();
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iter);
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QString plainToRich(const QString &plain)
{
    return plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
}

// Pieces of at most `size` characters, broken after a line break or a space near the end of each
// piece when there is one, never inside a surrogate pair.
QStringList splitPlain(const QString &plain, int size)
{
    QStringList pieces;
    qsizetype at = 0;
    while (at < plain.size()) {
        qsizetype end = std::min(plain.size(), at + qsizetype(size));
        if (end < plain.size()) {
            const qsizetype floor = end - qsizetype(size) / 4;
            qsizetype brk = plain.lastIndexOf(QLatin1Char('\n'), end - 1);
            if (brk < floor)
                brk = plain.lastIndexOf(QLatin1Char(' '), end - 1);
            if (brk >= floor && brk > at)
                end = brk + 1;
            else if (plain.at(end).isLowSurrogate())
                --end;
        }
        QString piece = plain.mid(at, end - at);
        while (piece.endsWith(QLatin1Char('\n')))
            piece.chop(1);
        pieces.append(piece);
        at = end;
    }
    return pieces;
}

// Inlines as Qt rich text. Iterative, and bounded: markup nested deeper than the limit, or past the
// block's number of formatted runs, adds no tags, only the text inside it.
void renderInlines(cmark_node *parent, const MarkdownStyle &style, const MarkdownLimits &limits,
                   QString &out)
{
    std::vector<QString> closers; // per open inline container; empty when it added no tag
    int spans = 0;
    cmark_iter *iter = cmark_iter_new(parent);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iter)) {
        cmark_node *node = cmark_iter_get_node(iter);
        if (node == parent)
            continue;
        if (event == CMARK_EVENT_EXIT) {
            if (!closers.empty()) {
                out += closers.back();
                closers.pop_back();
            }
            continue;
        }
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE: // markup in a message is shown, never interpreted
            out += escaped(node);
            continue;
        case CMARK_NODE_SOFTBREAK:
            out += style.hardBreaks ? QStringLiteral("<br/>") : QStringLiteral(" ");
            continue;
        case CMARK_NODE_LINEBREAK:
            out += QStringLiteral("<br/>");
            continue;
        case CMARK_NODE_CODE:
            if (spans++ >= limits.spansPerBlock) {
                out += escaped(node);
                continue;
            }
            // The thin spaces pad the shaded area; they stay in the text font so they stay thin.
            out += QStringLiteral("<span style=\"background-color:%1; color:%2;\">&#8201;<span "
                                  "style=\"font-family:'%3';\">%4</span>&#8201;</span>")
                           .arg(style.inlineCodeBackground, style.inlineCodeColor,
                                style.monoFontFamily, escaped(node));
            continue;
        case CMARK_NODE_IMAGE: {
            // Images are never loaded; the alt text stands in for them.
            QString alt = plainInlineText(node, false).trimmed();
            if (alt.isEmpty())
                alt = QStringLiteral("image");
            out += spans++ < limits.spansPerBlock ? linkSpan(style, alt.toHtmlEscaped())
                                                  : alt.toHtmlEscaped();
            cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
            continue;
        }
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            out += spans++ < limits.spansPerBlock ? QStringLiteral("<sup>")
                            + linkSpan(style, escaped(node)) + QStringLiteral("</sup>")
                                                  : escaped(node);
            // It has an exit of its own, which closes nothing.
            closers.emplace_back();
            continue;
        default:
            break;
        }
        // An inline that holds inlines: its exit closes what its entry opened.
        QString opener;
        QString closer;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_EMPH:
            opener = QStringLiteral("<i>");
            closer = QStringLiteral("</i>");
            break;
        case CMARK_NODE_STRONG:
            opener = QStringLiteral("<b>");
            closer = QStringLiteral("</b>");
            break;
        case CMARK_NODE_LINK:
            // Looks like a link but carries no address: clicking it can never open anything.
            opener = QStringLiteral("<span style=\"color:%1; text-decoration:underline;\">")
                             .arg(style.linkColor);
            closer = QStringLiteral("</span>");
            break;
        default:
            if (isType(node, "strikethrough")) {
                opener = QStringLiteral("<s>");
                closer = QStringLiteral("</s>");
            }
        }
        const bool marked = !opener.isEmpty() && int(closers.size()) < limits.inlineNesting
                && spans < limits.spansPerBlock;
        if (marked) {
            ++spans;
            out += opener;
            closers.push_back(closer);
        } else {
            closers.emplace_back();
        }
    }
    cmark_iter_free(iter);
}
QString listMarker(cmark_node *list, int index, int depth)
{
    if (cmark_node_get_list_type(list) == CMARK_ORDERED_LIST) {
        const QChar delimiter = cmark_node_get_list_delim(list) == CMARK_PAREN_DELIM
                ? QLatin1Char(')')
                : QLatin1Char('.');
        return QString::number(cmark_node_get_list_start(list) + index) + delimiter;
    }
    static const QString bullets[]
            = {QStringLiteral("\u2022"), QStringLiteral("\u25E6"), QStringLiteral("\u25AA")};
    return bullets[depth % 3];
}

QString alignmentName(uint8_t alignment)
{
    switch (alignment) {
    case 'l':
        return QStringLiteral("left");
    case 'c':
        return QStringLiteral("center");
    case 'r':
        return QStringLiteral("right");
    default:
        return QString();
    }
}

} // namespace

MarkdownTree::MarkdownTree(const QByteArray &utf8)
{
    registerExtensions();
    cmark_parser *parser = cmark_parser_new(kParseOptions);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    m_root = cmark_parser_finish(parser);
    cmark_parser_free(parser);
}

MarkdownTree::~MarkdownTree()
{
    if (m_root)
        cmark_node_free(m_root);
}

std::vector<cmark_node *> MarkdownTree::topLevelNodes() const
{
    std::vector<cmark_node *> nodes;
    for (cmark_node *node = cmark_node_first_child(m_root); node; node = cmark_node_next(node))
        nodes.push_back(node);
    return nodes;
}

int markdownStartLine(cmark_node *node)
{
    return cmark_node_get_start_line(node);
}

MarkdownBlock markdownNotice(const QString &text)
{
    MarkdownBlock block;
    block.kind = MarkdownBlockKind::Notice;
    block.text = text.toHtmlEscaped();
    return block;
}

QString markdownSizeText(qsizetype bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 kB").arg(std::max<qsizetype>(1, (bytes + 1023) / 1024));
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

MarkdownRenderer::MarkdownRenderer(const MarkdownStyle &style, const MarkdownLimits &limits,
                                   int itemsLeft)
    : m_style(style), m_limits(limits), m_itemsLeft(itemsLeft)
{ }

bool MarkdownRenderer::take(int items)
{
    if (m_itemsLeft < items) {
        m_itemsLeft = 0;
        m_dropped = true;
        return false;
    }
    m_itemsLeft -= items;
    if (m_inContainer > 0)
        m_containerItemsLeft -= items;
    return true;
}

void MarkdownRenderer::renderTopLevel(cmark_node *node, std::vector<MarkdownBlock> &out)
{
    renderBlock(node, 0, 0, out);
}

QStringList MarkdownRenderer::textPieces(cmark_node *node)
{
    const QString plain = plainInlineText(node, m_style.hardBreaks);
    if (plain.size() <= m_limits.blockChars) {
        QString rich;
        renderInlines(node, m_style, m_limits, rich);
        return {rich};
    }
    QStringList pieces = splitPlain(plain, m_limits.blockChars);
    for (QString &piece : pieces)
        piece = plainToRich(piece);
    return pieces;
}

void MarkdownRenderer::appendPieces(const QStringList &pieces, int indent,
                                    std::vector<MarkdownBlock> &out)
{
    for (const QString &piece : pieces) {
        if (!take())
            return;
        MarkdownBlock block;
        block.indent = indent;
        block.text = piece;
        out.push_back(std::move(block));
    }
}

void MarkdownRenderer::renderFlat(cmark_node *node, int indent, std::vector<MarkdownBlock> &out)
{
    QStringList pieces = splitPlain(flatText(node), m_limits.blockChars);
    for (QString &piece : pieces)
        piece = plainToRich(piece);
    appendPieces(pieces, indent, out);
}

void MarkdownRenderer::renderChildren(cmark_node *container, int depth,
                                      std::vector<MarkdownBlock> &out)
{
    if (m_inContainer++ == 0)
        m_containerItemsLeft = m_limits.itemsPerBlock;
    for (cmark_node *child = cmark_node_first_child(container); child;
         child = cmark_node_next(child)) {
        if (containerSpent()) {
            renderRestFlat(child, 0, out);
            break;
        }
        renderBlock(child, 0, depth, out);
    }
    --m_inContainer;
}

void MarkdownRenderer::renderRestFlat(cmark_node *first, int indent,
                                      std::vector<MarkdownBlock> &out)
{
    QString text;
    for (cmark_node *node = first; node; node = cmark_node_next(node)) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += flatText(node);
    }
    QStringList pieces = splitPlain(text, m_limits.blockChars);
    for (QString &piece : pieces)
        piece = plainToRich(piece);
    appendPieces(pieces, indent, out);
}

void MarkdownRenderer::renderList(cmark_node *list, int indent, int depth,
                                  std::vector<MarkdownBlock> &out)
{
    int index = 0;
    for (cmark_node *item = cmark_node_first_child(list); item;
         item = cmark_node_next(item), ++index) {
        if (containerSpent()) {
            renderRestFlat(item, indent, out);
            return;
        }
        if (!take())
            return;
        MarkdownBlock block;
        block.kind = MarkdownBlockKind::ListItem;
        block.indent = indent;
        block.marker = listMarker(list, index, indent);
        if (isType(item, "tasklist")) {
            block.task = cmark_gfm_extensions_get_tasklist_item_checked(item)
                    ? MarkdownTaskState::Done
                    : MarkdownTaskState::Open;
        }
        cmark_node *child = cmark_node_first_child(item);
        // The first paragraph shares its line with the marker; the rest sits below, indented.
        QStringList rest;
        if (child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
            rest = textPieces(child);
            block.text = rest.takeFirst();
            child = cmark_node_next(child);
        }
        out.push_back(std::move(block));
        appendPieces(rest, indent + 1, out);
        for (; child; child = cmark_node_next(child)) {
            if (containerSpent()) {
                renderRestFlat(child, indent + 1, out);
                break;
            }
            renderBlock(child, indent + 1, depth + 1, out);
        }
    }
}

void MarkdownRenderer::renderTable(cmark_node *table, int indent, std::vector<MarkdownBlock> &out)
{
    MarkdownBlock block;
    block.kind = MarkdownBlockKind::Table;
    block.indent = indent;
    const int columns = cmark_gfm_extensions_get_table_columns(table);
    const int shownColumns = std::min(columns, m_limits.tableColumns);
    const uint8_t *alignments = cmark_gfm_extensions_get_table_alignments(table);
    for (int column = 0; column < shownColumns; ++column)
        block.alignments.append(alignments ? alignmentName(alignments[column]) : QString());
    int rows = 0;
    int hiddenRows = 0;
    for (cmark_node *row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
        // The header and the rows up to the limit, while the budget lasts; the header pays for
        // the table's own item too.
        if (rows > m_limits.tableRows || !take(shownColumns + (rows == 0 ? 1 : 0))) {
            ++hiddenRows;
            continue;
        }
        QStringList cells;
        for (cmark_node *cell = cmark_node_first_child(row); cell && cells.size() < shownColumns;
             cell = cmark_node_next(cell)) {
            const QStringList pieces = textPieces(cell);
            cells.append(pieces.size() == 1 ? pieces.constFirst()
                                            : pieces.constFirst() + QStringLiteral("\u2026"));
        }
        while (cells.size() < shownColumns)
            cells.append(QString());
        block.rows.push_back(std::move(cells));
        ++rows;
    }
    if (rows == 0)
        return;
    out.push_back(std::move(block));
    QStringList hidden;
    if (hiddenRows > 0)
        hidden.append(hiddenRows == 1 ? QStringLiteral("1 more row")
                                      : QStringLiteral("%1 more rows").arg(hiddenRows));
    if (columns > shownColumns)
        hidden.append(QStringLiteral("%1 more columns").arg(columns - shownColumns));
    if (!hidden.isEmpty() && take()) {
        out.push_back(markdownNotice(QStringLiteral("\u2026 %1 of this table not shown")
                                             .arg(hidden.join(QStringLiteral(" and ")))));
        out.back().indent = indent;
    }
}

void MarkdownRenderer::renderBlock(cmark_node *node, int indent, int depth,
                                   std::vector<MarkdownBlock> &out)
{
    if (m_itemsLeft <= 0) {
        m_dropped = true;
        return;
    }
    const cmark_node_type type = cmark_node_get_type(node);
    // Past the depth a block and all it holds is one text: the view's items for a block hold
    // those of the blocks inside it, and neither side may nest as deep as the text does.
    if (depth >= m_limits.nesting && cmark_node_first_child(node)
        && (type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_LIST
            || type == CMARK_NODE_FOOTNOTE_DEFINITION || type == CMARK_NODE_ITEM
            || type == CMARK_NODE_CUSTOM_BLOCK || isType(node, "table"))) {
        renderFlat(node, indent, out);
        return;
    }
    MarkdownBlock block;
    block.indent = indent;
    switch (type) {
    case CMARK_NODE_PARAGRAPH:
        appendPieces(textPieces(node), indent, out);
        return;
    case CMARK_NODE_HEADING: {
        QStringList pieces = textPieces(node);
        if (!take())
            return;
        block.kind = MarkdownBlockKind::Heading;
        block.level = cmark_node_get_heading_level(node);
        block.text = pieces.takeFirst();
        out.push_back(std::move(block));
        appendPieces(pieces, indent, out);
        return;
    }
    case CMARK_NODE_CODE_BLOCK: {
        if (!take())
            return;
        block.kind = MarkdownBlockKind::Code;
        block.code = literal(node);
        if (block.code.endsWith(QLatin1Char('\n')))
            block.code.chop(1);
        const QString info = QString::fromUtf8(cmark_node_get_fence_info(node)).trimmed();
        block.language = info.section(QLatin1Char(' '), 0, 0);
        const qsizetype hidden = block.code.size() - m_limits.codeChars;
        if (hidden > 0) {
            qsizetype keep = m_limits.codeChars;
            if (block.code.at(keep).isLowSurrogate())
                --keep;
            const qsizetype lineEnd = block.code.lastIndexOf(QLatin1Char('\n'), keep);
            block.code.truncate(lineEnd > keep / 2 ? lineEnd : keep);
        }
        out.push_back(std::move(block));
        if (hidden > 0 && take()) {
            out.push_back(markdownNotice(
                    QStringLiteral("\u2026 %1 more characters of this code not shown")
                            .arg(hidden)));
            out.back().indent = indent;
        }
        return;
    }
    case CMARK_NODE_HTML_BLOCK: {
        // Shown as the text it is, line by line.
        QString source = literal(node);
        while (source.endsWith(QLatin1Char('\n')))
            source.chop(1);
        QStringList pieces = splitPlain(source, m_limits.blockChars);
        for (QString &piece : pieces)
            piece = plainToRich(piece);
        appendPieces(pieces, indent, out);
        return;
    }
    case CMARK_NODE_THEMATIC_BREAK:
        if (!take())
            return;
        block.kind = MarkdownBlockKind::Rule;
        break;
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_FOOTNOTE_DEFINITION:
        if (!take())
            return;
        block.kind = type == CMARK_NODE_BLOCK_QUOTE ? MarkdownBlockKind::Quote
                                                    : MarkdownBlockKind::Footnote;
        renderChildren(node, depth + 1, block.children);
        break;
    case CMARK_NODE_LIST:
        renderList(node, indent, depth, out);
        return;
    default:
        if (isType(node, "table")) {
            renderTable(node, indent, out);
            return;
        }
        // Anything else that holds blocks: show what is inside.
        for (cmark_node *child = cmark_node_first_child(node); child;
             child = cmark_node_next(child))
            renderBlock(child, indent, depth + 1, out);
        return;
    }
    out.push_back(std::move(block));
}

} // namespace orvanto
