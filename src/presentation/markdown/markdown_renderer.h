#pragma once

#include "presentation/markdown/markdown_block.h"

#include <QByteArray>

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

// Turns one block node (and everything inside it) into view blocks, appended to `out`.
void renderMarkdownBlock(cmark_node *node, const MarkdownStyle &style, int indent,
                         std::vector<MarkdownBlock> &out);

} // namespace orvanto
