#include "presentation/markdown/markdown_plain_text.h"

#include "presentation/markdown/markdown_renderer.h"

#include <cmark-gfm.h>

#include <cstring>

namespace orvanto {

namespace {

// Inline containers whose ends must not part the words around them ("**a**b" reads "ab").
bool joinsWords(cmark_node *node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE:
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_CUSTOM_INLINE:
        return true;
    default:
        return std::strcmp(cmark_node_get_type_string(node), "strikethrough") == 0;
    }
}

void appendSpace(QString &out)
{
    if (!out.isEmpty() && !out.back().isSpace())
        out += QLatin1Char(' ');
}

} // namespace

QString markdownPlainText(const QString &markdown, qsizetype maxLength)
{
    if (maxLength <= 0)
        return {};
    // Marks take room too; four times the excerpt is source enough for all but texts made mostly
    // of markup, and it keeps a 100 kB answer from being parsed for a one-line row.
    const MarkdownTree tree(markdown.left(maxLength * 4 + 64).toUtf8());
    QString out;
    cmark_iter *iter = cmark_iter_new(tree.root());
    for (cmark_event_type event = cmark_iter_next(iter);
         event != CMARK_EVENT_DONE && out.size() < maxLength * 2; event = cmark_iter_next(iter)) {
        cmark_node *node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_EXIT) {
            if (!joinsWords(node))
                appendSpace(out);
            continue;
        }
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            if (const char *text = cmark_node_get_literal(node))
                out += QString::fromUtf8(text);
            break;
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
            appendSpace(out);
            if (const char *text = cmark_node_get_literal(node))
                out += QString::fromUtf8(text);
            appendSpace(out);
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
        case CMARK_NODE_THEMATIC_BREAK:
            appendSpace(out);
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iter);
    return out.simplified().left(maxLength);
}

} // namespace orvanto
