#include "presentation/markdown/markdown_document.h"

#include "presentation/markdown/markdown_renderer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmark-gfm.h>
#include <cstring>
#include <string_view>
#include <utility>

namespace orvanto {

namespace {

// Carriage returns are dropped so that lines are counted the same way here and in the parser.
QByteArray sourceBytes(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', QByteArray());
    return bytes;
}

// A line that may define a link reference or a footnote: "[label]: ...", also inside quotes and
// list items. Deliberately generous: a false hit only costs speed.
bool mayHoldDefinition(QByteArrayView line)
{
    static const QRegularExpression pattern(
            QStringLiteral(R"(^[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+)*\[[^\]]+\]:)"));
    if (pattern.match(QString::fromUtf8(line)).hasMatch())
        return true;
    // A label may span lines ("[a\nb]: ..."): a "]:" with no "[" before it on its line may end one.
    const std::string_view text(line.data(), size_t(line.size()));
    const size_t close = text.find("]:");
    return close != std::string_view::npos
            && text.substr(0, close).find('[') == std::string_view::npos;
}

// Finds where lines start, walking forward only, so a pass over every block of a text stays linear.
class LineCursor
{
public:
    explicit LineCursor(const QByteArray &text) : m_text(text) { }

    // Byte offset where `line` (1-based, not before the previous call's) starts; -1 past the end.
    qsizetype startOf(int line)
    {
        while (m_line < line && m_offset >= 0) {
            const qsizetype newline = m_text.indexOf('\n', m_offset);
            m_offset = newline < 0 ? -1 : newline + 1;
            ++m_line;
        }
        return m_offset;
    }

private:
    const QByteArray &m_text;
    int m_line = 1;
    qsizetype m_offset = 0;
};

// Where the part of the text read as Markdown ends: the whole text up to the limit, then the end
// of the last line within it (or the limit itself, on a whole character, when that line is long).
// It depends only on the text up to the limit, so the part stays put while the text grows.
qsizetype shownEndOf(const QByteArray &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.size();
    const qsizetype newline = text.lastIndexOf('\n', limit - 1);
    if (newline >= limit / 2)
        return newline + 1;
    qsizetype end = limit;
    while (end > 0 && (uchar(text.at(end)) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

MarkdownDocument::MarkdownDocument(MarkdownStyle style, MarkdownLimits limits)
    : m_style(std::move(style)), m_limits(limits)
{ }

MarkdownBlockChange MarkdownDocument::setText(const QString &text)
{
    m_source = sourceBytes(text);
    m_tailStart = 0;
    m_committedBlocks = 0;
    m_committedItems = 0;
    m_committedDropped = false;
    m_definitionScanFrom = 0;
    m_hasDefinitions = false;
    m_cutAt = -1;
    scanForDefinitions();
    return reparseTail();
}

MarkdownBlockChange MarkdownDocument::appendText(const QString &fragment)
{
    if (fragment.isEmpty())
        return {};
    m_source += sourceBytes(fragment);
    scanForDefinitions();
    return reparseTail();
}

MarkdownBlockChange MarkdownDocument::setSuffix(const QString &suffix)
{
    if (suffix == m_suffix)
        return {};
    m_suffix = suffix;
    m_suffixUtf8 = suffix.toUtf8();
    return reparseTail();
}

MarkdownBlockChange MarkdownDocument::setStyle(const MarkdownStyle &style)
{
    if (style == m_style)
        return {};
    m_style = style;
    return setText(text());
}

void MarkdownDocument::scanForDefinitions()
{
    // Whole lines are checked once they are complete; the last line again on every fragment.
    while (!m_hasDefinitions && m_definitionScanFrom < m_source.size()) {
        const qsizetype newline = m_source.indexOf('\n', m_definitionScanFrom);
        const qsizetype end = newline < 0 ? m_source.size() : newline;
        const QByteArrayView line(m_source.constData() + m_definitionScanFrom,
                                  end - m_definitionScanFrom);
        if (line.contains(']') && mayHoldDefinition(line))
            m_hasDefinitions = true;
        if (newline < 0)
            break;
        m_definitionScanFrom = newline + 1;
    }
}

MarkdownBlock MarkdownDocument::cutNotice(qsizetype shownEnd) const
{
    const QString rest = shownEnd < m_source.size()
            ? QStringLiteral(" (%1)").arg(markdownSizeText(m_source.size() - shownEnd))
            : QString();
    return markdownNotice(QStringLiteral("\u2026 The rest of this message%1 is too long to show "
                                         "here; copying or exporting the message gives all of it.")
                                  .arg(rest));
}

MarkdownBlockChange MarkdownDocument::reparseTail()
{
    const qsizetype shownEnd = shownEndOf(m_source, m_limits.shownBytes);
    const bool cut = shownEnd < m_source.size();
    // Text added past the shown part changes only the size the notice gives: a long answer
    // still streaming would otherwise parse the whole shown part again for each fragment.
    if (cut && shownEnd == m_cutAt && !m_blocks.empty()
        && m_blocks.back().kind == MarkdownBlockKind::Notice) {
        MarkdownBlock notice = cutNotice(shownEnd);
        if (notice == m_blocks.back())
            return {};
        m_blocks.back() = std::move(notice);
        return {int(m_blocks.size()) - 1, 1, 1};
    }
    m_cutAt = cut ? shownEnd : -1;
    if (m_hasDefinitions) {
        m_tailStart = 0;
        m_committedBlocks = 0;
        m_committedItems = 0;
        m_committedDropped = false;
    }
    // Past the shown part the text is not parsed at all, so no fragment costs more than that part.
    const QByteArray tail = m_source.mid(m_tailStart, shownEnd - m_tailStart);
    // The cursor stands after the text; in a text that is cut the notice stands there instead.
    const MarkdownTree tree(cut ? tail : tail + m_suffixUtf8);
    const std::vector<cmark_node *> nodes = tree.topLevelNodes();

    std::vector<MarkdownBlock> tailBlocks;
    MarkdownRenderer renderer(m_style, m_limits, m_limits.items - m_committedItems);
    int committedBlocks = 0;
    int committedItems = 0;
    bool committedDropped = false;
    qsizetype nextTailStart = 0;
    int footnotes = 0;
    LineCursor lines(tail);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const size_t before = tailBlocks.size();
        renderer.renderTopLevel(nodes[i], tailBlocks);
        if (tailBlocks.size() > before && tailBlocks.back().kind == MarkdownBlockKind::Footnote)
            tailBlocks.back().marker = QString::number(++footnotes);
        if (m_hasDefinitions || i + 1 == nodes.size())
            continue;
        // A table made from the last lines of a paragraph does not report the line it starts on,
        // and the paragraph may not either: the block before a table is kept only together with
        // the table.
        if (std::strcmp(cmark_node_get_type_string(nodes[i + 1]), "table") == 0)
            continue;
        // Keep this block if the next one starts on a line that has ended.
        const qsizetype next = lines.startOf(markdownStartLine(nodes[i + 1]));
        if (next < 0 || next <= nextTailStart || tail.indexOf('\n', next) < 0)
            continue;
        committedBlocks = int(tailBlocks.size());
        committedItems = m_limits.items - m_committedItems - renderer.itemsLeft();
        committedDropped = renderer.dropped();
        nextTailStart = next;
    }
    if (cut || m_committedDropped || renderer.dropped())
        tailBlocks.push_back(cutNotice(shownEnd));

    // The rows that may differ: from the first uncommitted block to the end, old against new.
    const int windowStart = m_committedBlocks;
    const int oldCount = int(m_blocks.size()) - windowStart;
    std::vector<MarkdownBlock> oldWindow(std::make_move_iterator(m_blocks.begin() + windowStart),
                                         std::make_move_iterator(m_blocks.end()));
    m_blocks.erase(m_blocks.begin() + windowStart, m_blocks.end());
    m_blocks.insert(m_blocks.end(), std::make_move_iterator(tailBlocks.begin()),
                    std::make_move_iterator(tailBlocks.end()));
    m_committedBlocks += committedBlocks;
    m_committedItems += committedItems;
    m_committedDropped = m_committedDropped || committedDropped;
    m_tailStart += nextTailStart;

    const int newCount = int(m_blocks.size()) - windowStart;
    int prefix = 0;
    while (prefix < oldCount && prefix < newCount
           && oldWindow[size_t(prefix)] == m_blocks[size_t(windowStart + prefix)])
        ++prefix;
    int suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && oldWindow[size_t(oldCount - 1 - suffix)]
                   == m_blocks[size_t(windowStart + newCount - 1 - suffix)])
        ++suffix;
    return {windowStart + prefix, oldCount - prefix - suffix, newCount - prefix - suffix};
}

} // namespace orvanto
