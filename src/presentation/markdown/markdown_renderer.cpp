#include "presentation/markdown/markdown_renderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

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

// The text an image would stand for: its alt text, flattened.
QString plainText(cmark_node *node)
{
    QString text;
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            text += literal(child);
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text += QLatin1Char(' ');
            break;
        default:
            text += plainText(child);
        }
    }
    return text;
}

void renderInlines(cmark_node *parent, const MarkdownStyle &style, QString &out)
{
    for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE: // markup in a message is shown, never interpreted
            out += escaped(node);
            break;
        case CMARK_NODE_SOFTBREAK:
            out += style.hardBreaks ? QStringLiteral("<br/>") : QStringLiteral(" ");
            break;
        case CMARK_NODE_LINEBREAK:
            out += QStringLiteral("<br/>");
            break;
        case CMARK_NODE_CODE:
            // The thin spaces pad the shaded area; they stay in the text font so they stay thin.
            out += QStringLiteral("<span style=\"background-color:%1; color:%2;\">&#8201;<span "
                                  "style=\"font-family:'%3';\">%4</span>&#8201;</span>")
                           .arg(style.inlineCodeBackground, style.inlineCodeColor,
                                style.monoFontFamily, escaped(node));
            break;
        case CMARK_NODE_EMPH:
            out += QStringLiteral("<i>");
            renderInlines(node, style, out);
            out += QStringLiteral("</i>");
            break;
        case CMARK_NODE_STRONG:
            out += QStringLiteral("<b>");
            renderInlines(node, style, out);
            out += QStringLiteral("</b>");
            break;
        case CMARK_NODE_LINK: {
            // Looks like a link but carries no address: clicking it can never open anything.
            QString inner;
            renderInlines(node, style, inner);
            out += linkSpan(style, inner);
            break;
        }
        case CMARK_NODE_IMAGE: {
            // Images are never loaded; the alt text stands in for them.
            QString alt = plainText(node).trimmed();
            if (alt.isEmpty())
                alt = QStringLiteral("image");
            out += linkSpan(style, alt.toHtmlEscaped());
            break;
        }
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            out += QStringLiteral("<sup>") + linkSpan(style, escaped(node))
                    + QStringLiteral("</sup>");
            break;
        default:
            if (isType(node, "strikethrough")) {
                out += QStringLiteral("<s>");
                renderInlines(node, style, out);
                out += QStringLiteral("</s>");
            } else {
                renderInlines(node, style, out);
            }
        }
    }
}

QString inlineText(cmark_node *node, const MarkdownStyle &style)
{
    QString out;
    renderInlines(node, style, out);
    return out;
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

void renderList(cmark_node *list, const MarkdownStyle &style, int indent,
                std::vector<MarkdownBlock> &out)
{
    int index = 0;
    for (cmark_node *item = cmark_node_first_child(list); item;
         item = cmark_node_next(item), ++index) {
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
        if (child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
            block.text = inlineText(child, style);
            child = cmark_node_next(child);
        }
        out.push_back(std::move(block));
        for (; child; child = cmark_node_next(child))
            renderMarkdownBlock(child, style, indent + 1, out);
    }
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

MarkdownBlock renderTable(cmark_node *table, const MarkdownStyle &style, int indent)
{
    MarkdownBlock block;
    block.kind = MarkdownBlockKind::Table;
    block.indent = indent;
    const int columns = cmark_gfm_extensions_get_table_columns(table);
    const uint8_t *alignments = cmark_gfm_extensions_get_table_alignments(table);
    for (int column = 0; column < columns; ++column)
        block.alignments.append(alignments ? alignmentName(alignments[column]) : QString());
    for (cmark_node *row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
        QStringList cells;
        for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
            cells.append(inlineText(cell, style));
        while (cells.size() < columns)
            cells.append(QString());
        block.rows.push_back(std::move(cells));
    }
    return block;
}

std::vector<MarkdownBlock> renderChildren(cmark_node *container, const MarkdownStyle &style)
{
    std::vector<MarkdownBlock> children;
    for (cmark_node *child = cmark_node_first_child(container); child;
         child = cmark_node_next(child))
        renderMarkdownBlock(child, style, 0, children);
    return children;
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

void renderMarkdownBlock(cmark_node *node, const MarkdownStyle &style, int indent,
                         std::vector<MarkdownBlock> &out)
{
    MarkdownBlock block;
    block.indent = indent;
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
        block.kind = MarkdownBlockKind::Paragraph;
        block.text = inlineText(node, style);
        break;
    case CMARK_NODE_HEADING:
        block.kind = MarkdownBlockKind::Heading;
        block.level = cmark_node_get_heading_level(node);
        block.text = inlineText(node, style);
        break;
    case CMARK_NODE_CODE_BLOCK: {
        block.kind = MarkdownBlockKind::Code;
        block.code = literal(node);
        if (block.code.endsWith(QLatin1Char('\n')))
            block.code.chop(1);
        const QString info = QString::fromUtf8(cmark_node_get_fence_info(node)).trimmed();
        block.language = info.section(QLatin1Char(' '), 0, 0);
        break;
    }
    case CMARK_NODE_HTML_BLOCK: {
        // Shown as the text it is, line by line.
        QString source = literal(node);
        while (source.endsWith(QLatin1Char('\n')))
            source.chop(1);
        block.kind = MarkdownBlockKind::Paragraph;
        block.text = source.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        break;
    }
    case CMARK_NODE_THEMATIC_BREAK:
        block.kind = MarkdownBlockKind::Rule;
        break;
    case CMARK_NODE_BLOCK_QUOTE:
        block.kind = MarkdownBlockKind::Quote;
        block.children = renderChildren(node, style);
        break;
    case CMARK_NODE_LIST:
        renderList(node, style, indent, out);
        return;
    case CMARK_NODE_FOOTNOTE_DEFINITION:
        block.kind = MarkdownBlockKind::Footnote;
        block.children = renderChildren(node, style);
        break;
    default:
        if (isType(node, "table")) {
            out.push_back(renderTable(node, style, indent));
            return;
        }
        // Anything else that holds blocks: show what is inside.
        for (cmark_node *child = cmark_node_first_child(node); child;
             child = cmark_node_next(child))
            renderMarkdownBlock(child, style, indent, out);
        return;
    }
    out.push_back(std::move(block));
}

} // namespace orvanto
