#include "presentation/markdown/markdown_document.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace orvanto {

// Readable failure output for block comparisons; found by GoogleTest through the namespace.
void PrintTo(const MarkdownBlock &block, std::ostream *os)
{
    *os << markdownBlockKindName(block.kind).toStdString() << " indent=" << block.indent
        << " marker=" << block.marker.toStdString() << " text=" << block.text.toStdString()
        << " code=" << block.code.toStdString() << " children=" << block.children.size();
}

namespace {

using Kind = MarkdownBlockKind;

std::vector<MarkdownBlock> parse(const QString &text, const QString &suffix = {})
{
    MarkdownDocument document;
    document.setSuffix(suffix);
    document.setText(text);
    return document.blocks();
}

// A long answer with every kind of block, written the way models write them.
const QString kSampleAnswer = QStringLiteral(
        "# Setting up the cache\n"
        "\n"
        "Here is how it works.\n"
        "It spans *two* lines and has `inline code`, a [link](https://example.com) and ~~old~~.\n"
        "\n"
        "## Steps\n"
        "\n"
        "1. Install the package\n"
        "2. Configure it:\n"
        "   - set `size`\n"
        "   - set **ttl**\n"
        "\n"
        "     with a second paragraph\n"
        "3. Restart\n"
        "\n"
        "- [ ] write tests\n"
        "- [x] ship it\n"
        "\n"
        "> A quote with **bold**\n"
        "> > and a nested one\n"
        "\n"
        "```python\n"
        "def cache(size=128):\n"
        "\n"
        "    return {k: v for k, v in items[1:]}  # a very long line that goes on and on and on\n"
        "```\n"
        "\n"
        "| Option | Default | Meaning |\n"
        "|:-------|:-------:|--------:|\n"
        "| size   | 128     | entries |\n"
        "| ttl    | 60      | seconds |\n"
        "\n"
        "***\n"
        "\n"
        "Setext heading\n"
        "--------------\n"
        "\n"
        "    indented code\n"
        "\n"
        "<div>raw <b>html</b></div>\n"
        "\n"
        "Done, see www.example.org.\n");

TEST(MarkdownDocument, RendersEachKindOfBlock)
{
    const auto blocks = parse(kSampleAnswer);
    QStringList kinds;
    for (const auto &block : blocks)
        kinds << markdownBlockKindName(block.kind);
    EXPECT_EQ(kinds.join(QLatin1Char(' ')).toStdString(),
              "heading paragraph heading listItem listItem listItem listItem paragraph "
              "listItem listItem listItem quote code table rule heading code paragraph paragraph");

    EXPECT_EQ(blocks[0].level, 1);
    EXPECT_EQ(blocks[2].level, 2);
    EXPECT_EQ(blocks[15].level, 2);

    // Ordered items, a nested bullet list one level deeper, its item's second paragraph below it.
    EXPECT_EQ(blocks[3].marker, QStringLiteral("1."));
    EXPECT_EQ(blocks[4].marker, QStringLiteral("2."));
    EXPECT_EQ(blocks[5].indent, 1);
    EXPECT_EQ(blocks[5].marker, QStringLiteral("\u25E6"));
    EXPECT_EQ(blocks[7].kind, Kind::Paragraph);
    EXPECT_EQ(blocks[7].indent, 2);
    EXPECT_EQ(blocks[8].marker, QStringLiteral("3."));

    EXPECT_EQ(blocks[9].task, MarkdownTaskState::Open);
    EXPECT_EQ(blocks[9].text, QStringLiteral("write tests"));
    EXPECT_EQ(blocks[10].task, MarkdownTaskState::Done);

    const MarkdownBlock &quote = blocks[11];
    ASSERT_EQ(quote.children.size(), 2u);
    EXPECT_EQ(quote.children[0].text, QStringLiteral("A quote with <b>bold</b>"));
    EXPECT_EQ(quote.children[1].kind, Kind::Quote);

    EXPECT_EQ(blocks[12].language, QStringLiteral("python"));
    EXPECT_EQ(blocks[12].code,
              QStringLiteral("def cache(size=128):\n\n    return {k: v for k, v in items[1:]}  # a "
                             "very long line that goes on and on and on"));
    EXPECT_EQ(blocks[16].code, QStringLiteral("indented code"));
    EXPECT_TRUE(blocks[16].language.isEmpty());
}

TEST(MarkdownDocument, TableKeepsCellsAndAlignments)
{
    const auto blocks = parse(QStringLiteral("| A | *B* | C | D |\n"
                                             "|:--|:-:|--:|---|\n"
                                             "| 1 | 2 |\n"
                                             "| `x` | y | z | w |\n"));
    ASSERT_EQ(blocks.size(), 1u);
    const MarkdownBlock &table = blocks[0];
    EXPECT_EQ(table.kind, Kind::Table);
    EXPECT_EQ(table.alignments, QStringList({"left", "center", "right", ""}));
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0], QStringList({"A", "<i>B</i>", "C", "D"}));
    // A short row is padded to the column count.
    EXPECT_EQ(table.rows[1], QStringList({"1", "2", "", ""}));
    EXPECT_TRUE(table.rows[2][0].contains(QStringLiteral(">x</span>")));
}

TEST(MarkdownDocument, InlineTextIsSafeAndLooksRight)
{
    struct Case
    {
        const char *name;
        QString markdown;
        QStringList contains;
        QStringList excludes;
    };
    const Case cases[] = {
            {"soft break is a space", QStringLiteral("two\nwords"), {"two words"}, {"<br"}},
            {"hard break breaks", QStringLiteral("two  \nlines"), {"two<br/>lines"}, {}},
            {"inline html is text",
             QStringLiteral("a <b onclick=\"x()\">bold</b> <img src=\"http://example.com/t.png\">"),
             {"&lt;b onclick=&quot;x()&quot;&gt;bold&lt;/b&gt;", "&lt;img src="},
             {"<b", "<img"}},
            {"html block is text",
             QStringLiteral("<div>\n<script>alert(1)</script>\n</div>"),
             {"&lt;div&gt;<br/>&lt;script&gt;alert(1)&lt;/script&gt;<br/>&lt;/div&gt;"},
             {"<script", "<div"}},
            {"entities stay escaped",
             QStringLiteral("&lt;tag&gt; & 1 < 2"),
             {"&lt;tag&gt; &amp; 1 &lt; 2"},
             {"<tag>"}},
            {"image shows alt text only",
             QStringLiteral("![a *chart*](http://example.com/c.png)"),
             {"text-decoration:underline;\">a chart</span>"},
             {"<img", "example.com", "src"}},
            {"image without alt",
             QStringLiteral("![](http://example.com/c.png)"),
             {">image</span>"},
             {"example.com"}},
            {"link looks like a link and goes nowhere",
             QStringLiteral("[docs](https://example.com/x)"),
             {"color:#BAC3FF; text-decoration:underline;\">docs</span>"},
             {"href", "<a", "example.com"}},
            {"autolink",
             QStringLiteral("see www.example.com now"),
             {"underline;\">www.example.com</span> now"},
             {"href"}},
            {"strikethrough", QStringLiteral("~~gone~~"), {"<s>gone</s>"}, {}},
            {"emphasis",
             QStringLiteral("*a* **b** ***c***"),
             {"<i>a</i> <b>b</b> <i><b>c</b></i>"},
             {}},
            {"inline code is escaped", QStringLiteral("`<b>`"), {"&lt;b&gt;"}, {"<b>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocks = parse(c.markdown);
        ASSERT_EQ(blocks.size(), 1u);
        for (const QString &part : c.contains)
            EXPECT_TRUE(blocks[0].text.contains(part)) << blocks[0].text.toStdString();
        for (const QString &part : c.excludes)
            EXPECT_FALSE(blocks[0].text.contains(part)) << blocks[0].text.toStdString();
    }
}

TEST(MarkdownDocument, HardBreaksKeepTypedLinesButLeaveCodeAlone)
{
    MarkdownStyle typed;
    typed.hardBreaks = true;
    MarkdownDocument document(typed);
    document.setText(QStringLiteral("first line\nsecond line\n\n```\nint a;\nint b;\n```\n"));
    const std::vector<MarkdownBlock> &blocks = document.blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].text, QStringLiteral("first line<br/>second line"));
    EXPECT_EQ(blocks[1].code, QStringLiteral("int a;\nint b;"));

    // Switching the style back re-renders what is there: the paragraph flows again.
    document.setStyle(MarkdownStyle{});
    EXPECT_EQ(document.blocks()[0].text, QStringLiteral("first line second line"));
}

TEST(MarkdownDocument, FootnotesComeLastAndNumberedByFirstReference)
{
    const auto blocks = parse(QStringLiteral("Alpha[^b] and beta[^a].\n"
                                             "\n"
                                             "[^a]: First defined.\n"
                                             "\n"
                                             "[^b]: Referenced first.\n"
                                             "    With more.\n"
                                             "\n"
                                             "After the notes.\n"
                                             "\n"
                                             "[^unused]: Never referenced.\n"));
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_TRUE(blocks[0].text.contains(QStringLiteral("Alpha<sup>")));
    EXPECT_TRUE(blocks[0].text.contains(QStringLiteral(">1</span></sup> and beta<sup>")));
    EXPECT_EQ(blocks[1].text, QStringLiteral("After the notes."));
    EXPECT_EQ(blocks[2].kind, Kind::Footnote);
    EXPECT_EQ(blocks[2].marker, QStringLiteral("1"));
    ASSERT_EQ(blocks[2].children.size(), 1u);
    EXPECT_EQ(blocks[2].children[0].text, QStringLiteral("Referenced first. With more."));
    EXPECT_EQ(blocks[3].marker, QStringLiteral("2"));
    EXPECT_EQ(blocks[3].children[0].text, QStringLiteral("First defined."));
}

TEST(MarkdownDocument, CursorInsideAnOpenFenceIsPartOfTheCode)
{
    MarkdownDocument document;
    document.setSuffix(QStringLiteral(" \u2588"));
    document.appendText(QStringLiteral("Here:\n\n```cpp\nint main() {\n"));
    document.appendText(QStringLiteral("    return 0;"));
    ASSERT_EQ(document.blocks().size(), 2u);
    EXPECT_EQ(document.blocks()[1].kind, Kind::Code);
    EXPECT_EQ(document.blocks()[1].code, QStringLiteral("int main() {\n    return 0; \u2588"));

    // After a paragraph the cursor follows its last word.
    document.appendText(QStringLiteral("\n}\n```\n\nAll done"));
    EXPECT_EQ(document.blocks()[1].code, QStringLiteral("int main() {\n    return 0;\n}"));
    EXPECT_EQ(document.blocks().back().text, QStringLiteral("All done \u2588"));

    document.setSuffix({});
    EXPECT_EQ(document.blocks().back().text, QStringLiteral("All done"));
}

TEST(MarkdownDocument, StreamingKeepsFinishedBlocksAndReparsesOnlyTheTail)
{
    MarkdownDocument document;
    QString text;
    for (int i = 0; i < 200; ++i) {
        const QString paragraph = QStringLiteral("Paragraph %1 has a few words.\n\n").arg(i);
        for (const QChar c : paragraph)
            document.appendText(QString(c));
        text += paragraph;
    }
    document.appendText(QStringLiteral("```\nopen code"));
    EXPECT_EQ(document.blocks().size(), 201u);
    EXPECT_FALSE(document.reparsesWholeText());
    // What is re-parsed per fragment is the open code block alone.
    EXPECT_EQ(document.tailStart(), text.toUtf8().size());
}

// Streams `text` in fragments of `step` characters and checks, after every fragment, that the
// blocks equal a fresh parse of the text so far, and that the reported changes, replayed on a copy
// of the previous blocks, give exactly the new blocks.
void expectStreamingMatchesFullParse(const QString &text, int step, const QString &suffix,
                                     const MarkdownLimits &limits = {})
{
    MarkdownDocument streamed({}, limits);
    streamed.setSuffix(suffix);
    std::vector<MarkdownBlock> mirror = streamed.blocks();
    for (qsizetype cut = 0; cut < text.size(); cut += step) {
        const MarkdownBlockChange change = streamed.appendText(text.mid(cut, step));
        const qsizetype end = std::min(text.size(), cut + step);
        MarkdownDocument whole({}, limits);
        whole.setSuffix(suffix);
        whole.setText(text.left(end));
        const auto expected = whole.blocks();
        ASSERT_EQ(streamed.blocks(), expected) << "after " << end << " characters, step " << step;

        ASSERT_LE(change.from + change.removed, int(mirror.size()));
        mirror.erase(mirror.begin() + change.from, mirror.begin() + change.from + change.removed);
        mirror.insert(mirror.begin() + change.from, expected.begin() + change.from,
                      expected.begin() + change.from + change.inserted);
        ASSERT_EQ(mirror, expected) << "change replay after " << end << " characters";
    }
}

TEST(MarkdownDocument, StreamingGivesTheSameBlocksAsAFullParseAtEveryCut)
{
    const QString footnoted
            = kSampleAnswer.left(600)
            + QStringLiteral(
                      "\nA claim[^1] and [a ref][r].\n\n[^1]: The source.\n\n[r]: /x\n\nEnd.");
    const QString crlf = QStringLiteral("line one\r\nline two\r\n\r\n- item\r\n");
    // The table takes the paragraph's last line as its header row.
    const QString tableAfterText
            = QStringLiteral("Intro\nfirst | second\n--- | --:\n1 | 2\n\nAfter.\n\nEnd.");
    // A label may span lines; its definition then turns the earlier "[r\n]" into a link.
    const QString labelOverLines = QStringLiteral("[r\n]c\n\n[r\n]:e");
    for (const QString &suffix : {QString(), QStringLiteral(" \u2588")}) {
        for (const int step : {1, 3, 17}) {
            SCOPED_TRACE(step);
            expectStreamingMatchesFullParse(labelOverLines, step, suffix);
            expectStreamingMatchesFullParse(kSampleAnswer, step, suffix);
            expectStreamingMatchesFullParse(footnoted, step, suffix);
            expectStreamingMatchesFullParse(crlf, step, suffix);
            expectStreamingMatchesFullParse(tableAfterText, step, suffix);
        }
    }
}

// How deep blocks sit inside each other, and the items (blocks and table cells) they make.
int nestingOf(const std::vector<MarkdownBlock> &blocks)
{
    int deepest = 0;
    for (const MarkdownBlock &block : blocks)
        deepest = std::max({deepest, block.indent, 1 + nestingOf(block.children)});
    return blocks.empty() ? 0 : deepest;
}

int itemsOf(const std::vector<MarkdownBlock> &blocks)
{
    int items = 0;
    for (const MarkdownBlock &block : blocks) {
        items += 1 + itemsOf(block.children);
        for (const QStringList &row : block.rows)
            items += int(row.size());
    }
    return items;
}

// The characters a rich text shows: tags dropped, each entity one character.
qsizetype shownLength(QString rich)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entities(QStringLiteral("&[#a-zA-Z0-9]+;"));
    return rich.remove(tags).replace(entities, QStringLiteral("x")).size();
}

int markupDepthOf(const QString &rich)
{
    int depth = 0;
    int deepest = 0;
    static const QRegularExpression tag(QStringLiteral("<(/?)(b|i|s|span|sup)\\b"));
    for (auto it = tag.globalMatch(rich); it.hasNext();) {
        depth += it.next().captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

void expectWithinLimits(const std::vector<MarkdownBlock> &blocks, const MarkdownLimits &limits)
{
    for (const MarkdownBlock &block : blocks) {
        EXPECT_LE(shownLength(block.text), limits.blockChars + 1);
        EXPECT_LE(markupDepthOf(block.text), limits.inlineNesting + 2);
        EXPECT_LE(block.code.size(), limits.codeChars);
        EXPECT_LE(block.rows.size(), size_t(limits.tableRows + 1));
        EXPECT_LE(block.alignments.size(), limits.tableColumns);
        expectWithinLimits(block.children, limits);
    }
}

struct HostileCase
{
    const char *name;
    QString text;
    bool leavesSomethingOut;
};

// Answers a service could send to take the window down: each renders within the limits, the way
// the view is given it, and says when something is not shown.
TEST(MarkdownDocument, HostileTextsRenderWithinTheLimits)
{
    const QString tableHeader = QStringLiteral("| a | b |\n|---|---|\n");
    QString wideTable;
    for (int i = 0; i < 100; ++i)
        wideTable += QStringLiteral("| c%1 ").arg(i);
    wideTable += QStringLiteral("|\n") + QStringLiteral("|---").repeated(100)
            + QStringLiteral("|\n") + QStringLiteral("| x ").repeated(100) + QStringLiteral("|\n");
    const HostileCase cases[] = {
            {"20,000 nested quotes", QStringLiteral(">").repeated(20000) + QStringLiteral(" deep"),
             false},
            {"20,000 nested list items", QStringLiteral("- ").repeated(20000) + QStringLiteral("x"),
             false},
            {"nested list items over lines",
             [] {
                 QString text;
                 for (int i = 0; i < 200; ++i)
                     text += QString(2 * i, QLatin1Char(' ')) + QStringLiteral("- item\n");
                 return text;
             }(),
             false},
            {"50,000 stars around a word",
             QStringLiteral("*").repeated(25000) + QStringLiteral("a")
                     + QStringLiteral("*").repeated(25000),
             false},
            {"25,000 nested links",
             QStringLiteral("[").repeated(25000) + QStringLiteral("x")
                     + QStringLiteral("](y)").repeated(25000),
             false},
            {"a table of 20,000 rows", tableHeader + QStringLiteral("| 1 | 2 |\n").repeated(20000),
             true},
            {"a table of 100 columns", wideTable, true},
            {"one 2 MB line", QStringLiteral("word ").repeated(400000), true},
            {"100,000 links", QStringLiteral("[a](https://e.x/) ").repeated(100000), true},
            {"mixed quote and list lines",
             QStringLiteral("> - a\n- > b\n> > - c\n").repeated(20000), true},
            {"a code block of 200,000 lines",
             QStringLiteral("```\n") + QStringLiteral("x = 1\n").repeated(200000), true},
            {"a paragraph of 100,000 characters", QStringLiteral("ab ").repeated(33000), false},
    };
    const MarkdownLimits limits;
    for (const HostileCase &hostile : cases) {
        SCOPED_TRACE(hostile.name);
        const auto blocks = parse(hostile.text);
        ASSERT_FALSE(blocks.empty());
        EXPECT_LE(nestingOf(blocks), limits.nesting + 1);
        // The notice may come on top of a spent budget.
        EXPECT_LE(itemsOf(blocks), limits.items + 2);
        expectWithinLimits(blocks, limits);
        EXPECT_EQ(blocks.back().kind == Kind::Notice, hostile.leavesSomethingOut);
    }
}

TEST(MarkdownDocument, PastTheNestingLimitBlocksShowAsTheirText)
{
    MarkdownLimits limits;
    limits.nesting = 3;
    MarkdownDocument document({}, limits);
    document.setText(QStringLiteral("> a\n> > b\n> > > c\n> > > > *d*\n> > > > > e\n"));
    const auto &blocks = document.blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const MarkdownBlock *level = &blocks[0];
    for (int depth = 1; depth < 3; ++depth) {
        ASSERT_EQ(level->kind, Kind::Quote);
        ASSERT_EQ(level->children.size(), 2u) << depth;
        level = &level->children[1];
    }
    // In the third quote the fourth is one paragraph of its text, the fifth's line included.
    ASSERT_EQ(level->kind, Kind::Quote);
    ASSERT_EQ(level->children.size(), 2u);
    EXPECT_EQ(level->children[1].kind, Kind::Paragraph);
    EXPECT_EQ(level->children[1].text, QStringLiteral("d<br/>e"));

    document.setText(QStringLiteral("- a\n  - b\n    - c\n      - d\n        - e\n"));
    EXPECT_EQ(nestingOf(document.blocks()), 3);
    EXPECT_EQ(document.blocks().back().kind, Kind::Paragraph);
    EXPECT_EQ(document.blocks().back().text, QStringLiteral("d<br/>e"));
}

TEST(MarkdownDocument, StreamingWithinTheLimitsGivesTheSameBlocksAsAFullParse)
{
    MarkdownLimits small;
    small.nesting = 2;
    small.inlineNesting = 2;
    small.spansPerBlock = 3;
    small.blockChars = 40;
    small.codeChars = 30;
    small.tableRows = 2;
    small.tableColumns = 2;
    small.items = 25;
    small.shownBytes = 600;
    const QString text = QStringLiteral(
            "Some *very **deep [link `x` and] more** text* and `a` `b` `c` `d`.\n\n"
            "> > > three quotes deep\n\n"
            "| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n| 7 | 8 | 9 |\n\n"
            "A paragraph that is a good deal longer than forty characters, in pieces.\n\n"
            "```\nline one\nline two\nline three\nline four\n```\n\n"
            "- a\n  - b\n    - c\n\n");
    for (const QString &suffix : {QString(), QStringLiteral(" \u2588")}) {
        for (const int step : {1, 7}) {
            SCOPED_TRACE(step);
            // The budget runs out, and later the text passes the shown part.
            expectStreamingMatchesFullParse(text + text + text, step, suffix, small);
        }
    }
}

TEST(MarkdownDocument, ReplacingTheTextReportsTheWholeRange)
{
    MarkdownDocument document;
    document.setText(QStringLiteral("a\n\nb\n\nc"));
    const MarkdownBlockChange change = document.setText(QStringLiteral("a\n\nx"));
    EXPECT_EQ(change, (MarkdownBlockChange{1, 2, 1}));
    EXPECT_EQ(document.setText(QString()), (MarkdownBlockChange{0, 2, 0}));
    EXPECT_TRUE(document.blocks().empty());
}

} // namespace
} // namespace orvanto
