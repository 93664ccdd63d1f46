#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TSParser;
struct TSTree;
struct TSQueryCursor;
struct TSPoint;

namespace orvanto {

// What a piece of code is, as far as its colour goes.
enum class HighlightClass : std::uint8_t {
    // Text that keeps the block's plain colour, also inside a coloured outer node.
    Plain,
    Keyword,
    String,
    Escape,
    Number,
    Comment,
    Function,
    Type,
    Builtin,
    Property,
    Operator,
    Punctuation,
    Tag,
    Attribute,
    Heading,
    Link,
    Special,
};

[[nodiscard]] QString highlightClassName(HighlightClass cls);

// A run of characters (UTF-16 code units) of one class.
struct HighlightSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    HighlightClass cls = HighlightClass::Plain;

    bool operator==(const HighlightSpan &) const = default;
};

// Characters [start, end) whose colours may differ from what they were.
struct HighlightRange
{
    qsizetype start = 0;
    qsizetype end = 0;

    [[nodiscard]] bool isEmpty() const { return end <= start; }
    bool operator==(const HighlightRange &) const = default;
};

// The syntax tree of one code block, kept up to date edit by edit so that a block that grows
// while an answer streams is parsed again only around what changed (tree-sitter reuses the rest
// of the old tree), and colours are asked for one line at a time.
//
// The text is not copied: the highlighter reads it through `read`, which gives the text from a
// position on (any non-empty piece of it; empty at the end). A code block lives in a text
// document of the view, which hands out its text a line at a time.
//
// Hostile input is bounded: a block longer than `maxChars` is not highlighted, and a parse that
// takes longer than `parseBudgetMs` is abandoned, leaving the block plain.
class CodeHighlighter
{
public:
    using Reader = std::function<QString(qsizetype position)>;

    static constexpr qsizetype kMaxChars = 128 * 1024;
    static constexpr int kParseBudgetMs = 100;
    // While a block grows, the part of it that can no longer change how it parses is set aside
    // once the part still parsed passes this size: a fragment then re-parses only what follows.
    static constexpr qsizetype kSegmentChars = 4096;

    // `language` is a fence's info-string word ("cpp", "py", "shell", ...); an unknown one gives
    // a highlighter that colours nothing.
    explicit CodeHighlighter(const QString &language, Reader read);
    ~CodeHighlighter();
    CodeHighlighter(const CodeHighlighter &) = delete;
    CodeHighlighter &operator=(const CodeHighlighter &) = delete;

    // The grammar a fence's language word names ("cpp" for "c++", "cc", "hpp"...), or "" when
    // none does.
    [[nodiscard]] static QString grammarFor(const QString &language);
    [[nodiscard]] static QStringList grammars();

    // True while the block is coloured: a known language, within the limits, parsed in time.
    [[nodiscard]] bool isActive() const { return m_tree != nullptr; }
    [[nodiscard]] QString grammar() const { return m_grammar; }
    [[nodiscard]] qsizetype length() const { return m_length; }

    // Parses the whole text again; `length` is its size now. Returns the range to repaint.
    HighlightRange reset(qsizetype length);
    // Characters [position, position + removed) were replaced by `added` new ones (the reader
    // already gives the new text). Returns the range whose colours may have changed: the new
    // text and whatever the parse changed around it.
    HighlightRange edit(qsizetype position, qsizetype removed, qsizetype added);

    // The coloured runs that overlap [from, to), clipped to it, in order and not overlapping.
    [[nodiscard]] std::vector<HighlightSpan> spans(qsizetype from, qsizetype to) const;

    // Settings for tests and the fuzz target.
    void setLimits(qsizetype maxChars, int parseBudgetMs, qsizetype segmentChars = kSegmentChars);
    // True when the text parsed without a syntax error. Error recovery may take another path when
    // it re-parses a part than when it parses the whole; sound text parses the same either way.
    [[nodiscard]] bool parsedWithoutErrors() const;
    // Where the text still parsed on each edit starts; for tests and benchmarks.
    [[nodiscard]] qsizetype parsedFrom() const { return m_base; }

    // A compiled grammar and its query; shared by every block of that language.
    struct Grammar;

private:
    // A settled part of the text [start, end) and the tree it was parsed in.
    struct Segment
    {
        qsizetype start;
        qsizetype end;
        TSTree *tree;
    };
    struct Capture
    {
        qsizetype start;
        qsizetype end;
        std::uint32_t pattern;
        HighlightClass cls;
    };

    // Parses [m_base, end) against the (edited) old tree when there is one; false when abandoned
    // or over limits.
    bool parse(TSTree *old);
    void clearTrees();
    // Sets aside the settled part of the text parsed on each edit, when it has grown long.
    void freezeSettledPart();
    // The captures of one tree (its text starting at `base`) within [from, to).
    void collect(TSTree *tree, qsizetype base, qsizetype from, qsizetype to,
                 std::vector<Capture> &captures) const;
    [[nodiscard]] TSPoint pointOf(qsizetype position) const;
    // The runs the captures give [from, to), inner nodes over outer ones.
    [[nodiscard]] std::vector<HighlightSpan> paint(std::vector<Capture> &captures, qsizetype from,
                                                   qsizetype to) const;
    // Whether the text from m_base on, parsed alone, has the colours it had in `before`'s tree.
    [[nodiscard]] bool sameColours(const Segment &before) const;
    [[nodiscard]] QString textOf(qsizetype from, qsizetype to) const;
    void rebuildLines();
    [[nodiscard]] std::uint32_t rowOf(qsizetype position) const;

    QString m_grammar;
    const Grammar *m_language = nullptr;
    Reader m_read;
    TSParser *m_parser = nullptr;
    // The tree of the text from m_base on, re-parsed on each edit; the settled parts before it.
    TSTree *m_tree = nullptr;
    qsizetype m_base = 0;
    std::vector<Segment> m_frozen;
    // Below this length no settled part is looked for again (the last look found none).
    qsizetype m_nextFreezeAt = 0;
    TSQueryCursor *m_cursor = nullptr;
    qsizetype m_length = 0;
    // Where each line starts, for the row and column tree-sitter keeps beside each offset.
    std::vector<qsizetype> m_lineStarts;
    qsizetype m_maxChars = kMaxChars;
    int m_parseBudgetMs = kParseBudgetMs;
    qsizetype m_segmentChars = kSegmentChars;
    // The piece handed to the parser last: it must stay valid until the next read.
    QString m_chunk;
};

} // namespace orvanto
