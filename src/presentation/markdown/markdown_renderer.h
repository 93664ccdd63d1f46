#pragma once

#include "presentation/markdown/markdown_block.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

struct cmark_node;

namespace orvanto {

// Owns one parsed cmark-gfm tree (GitHub-flavoured: tables, task lists, strikethrough, autolinks,
// footnotes).
class MarkdownTree
{
public:
    explicit MarkdownTree(const QByteArray &utf8);
    ~MarkdownTree();
    MarkdownTree(const MarkdownTree &) = delete;
    MarkdownTree &operator=(const MarkdownTree &) = delete;

    [[nodiscard]] cmark_node *root() const { return m_root; }
    // Top-level blocks in source order.
    [[nodiscard]] std::vector<cmark_node *> topLevelNodes() const;

private:
    cmark_node *m_root = nullptr;
};

[[nodiscard]] int markdownStartLine(cmark_node *node);

// One text turned into blocks within the limits, spending the text's item budget as it goes. What
// goes past a limit still shows, only plainer: deeper blocks as their text, a long paragraph as
// plain text in pieces, markup beyond its depth as the text inside it. Nothing here recurses
// deeper than `limits.nesting`, whatever the text.
class MarkdownRenderer
{
public:
    MarkdownRenderer(const MarkdownStyle &style, const MarkdownLimits &limits, int itemsLeft);

    // Turns one top-level block node (and everything inside it) into view blocks, appended to
    // `out`. Once the budget is spent, nodes add nothing.
    void renderTopLevel(cmark_node *node, std::vector<MarkdownBlock> &out);

    [[nodiscard]] int itemsLeft() const { return m_itemsLeft; }
    // True once something was left out for want of budget.
    [[nodiscard]] bool dropped() const { return m_dropped; }

private:
    void renderBlock(cmark_node *node, int indent, int depth, std::vector<MarkdownBlock> &out);
    void renderList(cmark_node *list, int indent, int depth, std::vector<MarkdownBlock> &out);
    void renderTable(cmark_node *table, int indent, std::vector<MarkdownBlock> &out);
    void renderFlat(cmark_node *node, int indent, std::vector<MarkdownBlock> &out);
    // The blocks of a quote or footnote, within its share of items.
    void renderChildren(cmark_node *container, int depth, std::vector<MarkdownBlock> &out);
    // `first` and the siblings after it as one text: a quote or footnote's share is spent.
    void renderRestFlat(cmark_node *first, int indent, std::vector<MarkdownBlock> &out);
    [[nodiscard]] bool containerSpent() const
    {
        return m_inContainer > 0 && m_containerItemsLeft <= 0;
    }
    // A node's inlines as rich text; when their text is longer than a block, as plain text in
    // pieces of a block's length.
    [[nodiscard]] QStringList textPieces(cmark_node *node);
    // Each piece as a paragraph of its own.
    void appendPieces(const QStringList &pieces, int indent, std::vector<MarkdownBlock> &out);
    [[nodiscard]] bool take(int items = 1);

    const MarkdownStyle &m_style;
    const MarkdownLimits &m_limits;
    int m_itemsLeft = 0;
    bool m_dropped = false;
    // Inside a quote or footnote of the top level: how deep, and what is left of its share.
    int m_inContainer = 0;
    int m_containerItemsLeft = 0;
};

// The notice that stands in for what is not shown.
[[nodiscard]] MarkdownBlock markdownNotice(const QString &text);
// "3.8 MB", "12 kB": how much of a text is left out.
[[nodiscard]] QString markdownSizeText(qsizetype bytes);

} // namespace orvanto
