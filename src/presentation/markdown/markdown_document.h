#pragma once

#include "presentation/markdown/markdown_block.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace orvanto {

// Rows [from, from + removed) of the previous block list were replaced by rows
// [from, from + inserted) of the new one; everything outside that range is unchanged.
struct MarkdownBlockChange
{
    int from = 0;
    int removed = 0;
    int inserted = 0;

    [[nodiscard]] bool isEmpty() const { return removed == 0 && inserted == 0; }
    bool operator==(const MarkdownBlockChange &) const = default;
};

// A Markdown text turned into view blocks, built for text that arrives in fragments.
//
// Top-level blocks that can no longer change are kept; each fragment re-parses only the tail after
// the last such block, so its cost follows the size of the open block, not of the whole text. A
// top-level block is final once the next top-level block has started on a complete line: the
// parser never reopens a closed block, and an incomplete last line may still change what it is.
//
// Reference-style link and footnote definitions are the exception: they change how text before
// them reads. Once a line that may hold one has arrived, every fragment re-parses the whole text.
//
// What is shown is bounded by MarkdownLimits: only the text's first `shownBytes` are parsed, and
// the blocks made from them spend one budget of items. A notice as the last block says when
// something was left out.
class MarkdownDocument
{
public:
    explicit MarkdownDocument(MarkdownStyle style = {}, MarkdownLimits limits = {});

    MarkdownBlockChange setText(const QString &text);
    MarkdownBlockChange appendText(const QString &fragment);
    // Text appended to the source when it is parsed, without becoming part of it (the streaming
    // cursor): it lands wherever the text ends, inside an open code block too.
    MarkdownBlockChange setSuffix(const QString &suffix);
    MarkdownBlockChange setStyle(const MarkdownStyle &style);

    [[nodiscard]] const std::vector<MarkdownBlock> &blocks() const { return m_blocks; }
    [[nodiscard]] QString text() const { return QString::fromUtf8(m_source); }
    [[nodiscard]] const QString &suffix() const { return m_suffix; }
    [[nodiscard]] const MarkdownStyle &style() const { return m_style; }
    [[nodiscard]] const MarkdownLimits &limits() const { return m_limits; }
    // Where the re-parsed tail starts, in bytes of UTF-8; for tests and benchmarks.
    [[nodiscard]] qsizetype tailStart() const { return m_tailStart; }
    [[nodiscard]] bool reparsesWholeText() const { return m_hasDefinitions; }

private:
    MarkdownBlockChange reparseTail();
    // The notice at the end of a text that is cut at `shownEnd` or has blocks left out.
    [[nodiscard]] MarkdownBlock cutNotice(qsizetype shownEnd) const;
    void scanForDefinitions();

    MarkdownStyle m_style;
    MarkdownLimits m_limits;
    QByteArray m_source; // UTF-8
    QString m_suffix;
    QByteArray m_suffixUtf8;
    std::vector<MarkdownBlock> m_blocks;
    qsizetype m_tailStart = 0;
    int m_committedBlocks = 0;
    // What the kept blocks took of the limits' item budget, and whether they left anything out.
    int m_committedItems = 0;
    bool m_committedDropped = false;
    qsizetype m_definitionScanFrom = 0;
    bool m_hasDefinitions = false;
    // Where the shown part of a cut text ended at the last parse; -1 while the text is whole.
    qsizetype m_cutAt = -1;
};

} // namespace orvanto
