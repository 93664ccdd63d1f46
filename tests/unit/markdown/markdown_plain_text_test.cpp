#include "presentation/markdown/markdown_plain_text.h"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// The log shows a message's words: the marks of its Markdown would read as noise ("**", "#",
// fences), and the blocks must not run their words together.
TEST(MarkdownPlainText, DropsTheMarksAndKeepsTheWords)
{
    const struct
    {
        const char *markdown;
        const char *plain;
    } cases[] = {
            {"# Title\n\nSome **bold** and *soft* `code`.", "Title Some bold and soft code."},
            {"- one\n- two\n  1. nested", "one two nested"},
            {"> quoted\n> on two lines", "quoted on two lines"},
            {"See [the docs](https://example.com) or ![a chart](x.png).",
             "See the docs or a chart."},
            {"Sure:\n```python\nprint('hi')\nx = 1\n```\nDone.", "Sure: print('hi') x = 1 Done."},
            {"| a | b |\n|---|---|\n| 1 | 2 |", "a b 1 2"},
            {"~~gone~~now\n\n---\n\nafter", "gonenow after"},
            {"<b>raw</b> html stays text", "<b>raw</b> html stays text"},
            {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(markdownPlainText(QString::fromUtf8(c.markdown), 240), QString::fromUtf8(c.plain))
                << c.markdown;
}

TEST(MarkdownPlainText, AnExcerptOfALongTextIsCutToItsLength)
{
    const QString longText = QStringLiteral("**word** ").repeated(100000);
    const QString plain = markdownPlainText(longText, 50);
    EXPECT_EQ(plain.size(), 50);
    EXPECT_TRUE(plain.startsWith(QStringLiteral("word word ")));
    EXPECT_EQ(markdownPlainText(QStringLiteral("```\nunclosed fence"), 240), "unclosed fence");
    EXPECT_EQ(markdownPlainText(QStringLiteral("text"), 0), "");
}

} // namespace
} // namespace orvanto
