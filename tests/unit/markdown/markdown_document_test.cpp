#include "presentation/markdown/markdown_document.h"

#include <gtest/gtest.h>

#include <QStringList>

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
void expectStreamingMatchesFullParse(const QString &text, int step, const QString &suffix)
{
    MarkdownDocument streamed;
    streamed.setSuffix(suffix);
    std::vector<MarkdownBlock> mirror = streamed.blocks();
    for (qsizetype cut = 0; cut < text.size(); cut += step) {
        const MarkdownBlockChange change = streamed.appendText(text.mid(cut, step));
        const qsizetype end = std::min(text.size(), cut + step);
        const auto expected = parse(text.left(end), suffix);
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
