#include "presentation/highlight/code_highlighter.h"

#include <gtest/gtest.h>

#include <QString>

namespace orvanto {
namespace {

// A highlighter over a QString, read in small pieces the way a document hands out its lines.
struct Block
{
    explicit Block(const QString &language, QString initial = {})
        : text(std::move(initial)),
          highlighter(language, [this](qsizetype at) { return text.mid(at, 7); })
    {
        highlighter.reset(text.size());
    }

    HighlightRange append(const QString &more)
    {
        const qsizetype at = text.size();
        text += more;
        return highlighter.edit(at, 0, more.size());
    }

    // The class of the first occurrence of `word`, checked to cover all of it.
    QString classOf(const QString &word) const
    {
        const qsizetype at = text.indexOf(word);
        if (at < 0)
            return QStringLiteral("<missing>");
        for (const HighlightSpan &span : highlighter.spans(0, text.size())) {
            if (span.start <= at && at < span.start + span.length) {
                if (at + word.size() > span.start + span.length)
                    return QStringLiteral("<split>");
                return highlightClassName(span.cls);
            }
        }
        return QStringLiteral("plain");
    }

    QString text;
    CodeHighlighter highlighter;
};

struct Case
{
    const char *language;
    const char *code;
    std::vector<std::pair<const char *, const char *>> expected; // word, class
};

TEST(CodeHighlighter, ColoursTheTokensOfEachLanguage)
{
    const std::vector<Case> cases = {
            {"c",
             "#include <stdio.h>\nint main(void) { return 42; } // done\n",
             {{"#include", "keyword"},
              {"int", "type"},
              {"main", "function"},
              {"return", "keyword"},
              {"42", "number"},
              {"// done", "comment"}}},
            {"c++",
             "template <typename T> class Box { std::string name = \"box\"; };\n",
             {{"template", "keyword"}, {"class", "keyword"}, {"\"box\"", "string"}}},
            {"cs",
             "public class Greeter { string Hello() => \"hi\"; }\n",
             {{"public", "keyword"}, {"Greeter", "type"}, {"\"hi\"", "string"}}},
            {"golang",
             "package main\nfunc add(a int) int { return a + 1 }\n",
             {{"package", "keyword"}, {"func", "keyword"}, {"add", "function"}, {"1", "number"}}},
            {"java",
             "class A { void run() { System.out.println(\"x\"); } }\n",
             {{"class", "keyword"}, {"void", "type"}, {"\"x\"", "string"}}},
            {"js",
             "const f = async (x) => { return `v${x}`; }; // note\n",
             {{"const", "keyword"}, {"async", "keyword"}, {"// note", "comment"}}},
            {"ts",
             "interface Point { x: number }\nlet p: Point = { x: 1 };\n",
             {{"interface", "keyword"}, {"number", "type"}, {"let", "keyword"}}},
            {"json",
             "{\"name\": \"orvanto\", \"count\": 3, \"ok\": true}",
             {{"\"name\"", "property"},
              {"\"orvanto\"", "string"},
              {"3", "number"},
              {"true", "number"}}},
            {"py",
             "def greet(name):\n    return f\"hi {name}\"  # say hi\n",
             {{"def", "keyword"},
              {"greet", "function"},
              {"return", "keyword"},
              {"# say hi", "comment"}}},
            {"rs",
             "fn main() { let v: Vec<u8> = vec![1]; }\n",
             {{"fn", "keyword"}, {"main", "function"}, {"let", "keyword"}, {"u8", "type"}}},
            {"bash",
             "for f in *.txt; do echo \"$f\"; done # loop\n",
             {{"for", "keyword"}, {"echo", "function"}, {"# loop", "comment"}}},
            {"sql",
             "SELECT name FROM users WHERE id = 1;\n",
             {{"SELECT", "keyword"}, {"FROM", "keyword"}, {"1", "number"}}},
            {"html",
             "<div class=\"wide\">hi</div>\n",
             {{"div", "tag"}, {"class", "attribute"}, {"wide", "string"}}},
            {"css",
             ".box { color: red; margin: 4px; }\n",
             {{"color", "property"}, {"4", "number"}}},
            {"yml", "name: orvanto\ncount: 3\n", {{"name", "property"}, {"3", "number"}}},
            {"md", "# Title\n\n- item\n", {{"Title", "heading"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        const Block block(QString::fromLatin1(c.language), QString::fromUtf8(c.code));
        ASSERT_TRUE(block.highlighter.isActive());
        for (const auto &[word, cls] : c.expected)
            EXPECT_EQ(block.classOf(QString::fromUtf8(word)).toStdString(), cls) << word;
    }
}

TEST(CodeHighlighter, NamesItsGrammarsByTheirUsualFenceWords)
{
    const std::vector<std::pair<const char *, const char *>> names = {
            {"cpp", "cpp"},        {"C++", "cpp"},     {"cc", "cpp"},
            {"js", "javascript"},  {"tsx", "tsx"},     {"typescript", "tsx"},
            {"py", "python"},      {"zsh", "bash"},    {"shell", "bash"},
            {"yml", "yaml"},       {"md", "markdown"}, {"csharp", "c_sharp"},
            {"htm", "html"},       {"golang", "go"},   {"rs", "rust"},
            {"language-go", "go"}, {"brainfuck", ""},  {"", ""},
    };
    for (const auto &[word, grammar] : names)
        EXPECT_EQ(CodeHighlighter::grammarFor(QString::fromLatin1(word)).toStdString(), grammar)
                << word;
    // Every grammar's query compiles against it.
    for (const QString &grammar : CodeHighlighter::grammars()) {
        const Block block(grammar, QStringLiteral("x\n"));
        EXPECT_TRUE(block.highlighter.isActive()) << grammar.toStdString();
    }
}

TEST(CodeHighlighter, UnknownLanguageStaysPlain)
{
    Block block(QStringLiteral("cobol-ish"), QStringLiteral("int main() { return 0; }\n"));
    EXPECT_FALSE(block.highlighter.isActive());
    EXPECT_TRUE(block.highlighter.spans(0, block.text.size()).empty());
    EXPECT_TRUE(block.append(QStringLiteral("// more\n")).isEmpty());
    EXPECT_TRUE(block.highlighter.spans(0, block.text.size()).empty());
}

TEST(CodeHighlighter, StreamedFragmentByFragmentEqualsTheWholeBlock)
{
    const std::vector<std::pair<const char *, QString>> sources = {
            {"cpp",
             QStringLiteral("/* a comment\n   over lines */\nint main() {\n"
                            "    const char *s = \"text with \\\" quote\";\n"
                            "    return s[0] == 'x' ? 1 : 0; // end\n}\n")},
            {"python",
             QStringLiteral("def f(x):\n    \"\"\"Doc\n    string.\"\"\"\n"
                            "    return [i * 2 for i in range(x)]  # twice\n")},
            {"html", QStringLiteral("<ul>\n  <li class=\"a\">one</li>\n  <!-- note -->\n</ul>\n")},
    };
    for (const auto &[language, source] : sources) {
        SCOPED_TRACE(language);
        const Block whole(QString::fromLatin1(language), source);
        // Fragments of a few characters, each followed by the streaming cursor that the next one
        // replaces, as the view is fed while an answer streams.
        Block streamed(QString::fromLatin1(language));
        const QString cursor = QStringLiteral(" \u2588");
        qsizetype shown = 0;
        for (qsizetype at = 0; at < source.size(); at += 3) {
            const QString piece = source.mid(at, 3);
            streamed.text.chop(shown > 0 ? cursor.size() : 0);
            const qsizetype position = streamed.text.size();
            streamed.text += piece + cursor;
            const HighlightRange range = streamed.highlighter.edit(
                    position, shown > 0 ? cursor.size() : 0, piece.size() + cursor.size());
            EXPECT_LE(range.start, position);
            EXPECT_GE(range.end, position + piece.size());
            shown += piece.size();
        }
        streamed.text.chop(cursor.size());
        streamed.highlighter.edit(streamed.text.size(), cursor.size(), 0);
        ASSERT_EQ(streamed.text, source);
        EXPECT_EQ(streamed.highlighter.spans(0, source.size()),
                  whole.highlighter.spans(0, source.size()));
    }
}

TEST(CodeHighlighter, ALongStreamedBlockIsReparsedOnlyNearItsEnd)
{
    // Each fragment re-parses only the part after what has settled, so the work per fragment
    // does not grow with the block; the colours are those of the block parsed whole.
    for (const auto &[language, line] : std::vector<std::pair<const char *, const char *>>{
                 {"cpp", "int x%1 = f(%1, \"s\"); // c\n"},
                 {"python", "x%1 = f(%1, \"s\")  # c\n"},
                 {"rust", "fn f%1() { g(%1, \"s\"); } // c\n"},
                 {"go", "var x%1 = f(%1) // c\n"},
                 // One value spanning the block: it settles between its parts.
                 {"yaml", "k%1: v # c\n"},
                 {"markdown", "- item %1 with `code`\n"}}) {
        SCOPED_TRACE(language);
        const bool python = QLatin1String(language) == QLatin1String("python");
        QString source;
        Block streamed(QString::fromLatin1(language));
        const QString cursor = QStringLiteral(" \u2588");
        for (int n = 0; n < 2000; ++n) {
            const QString piece = QString::fromLatin1(line).arg(n);
            source += piece;
            const qsizetype removed = n > 0 ? cursor.size() : 0;
            streamed.text.chop(removed);
            const qsizetype position = streamed.text.size();
            streamed.text += piece + cursor;
            streamed.highlighter.edit(position, removed, piece.size() + cursor.size());
            ASSERT_LE(streamed.text.size() - streamed.highlighter.parsedFrom(),
                      2 * CodeHighlighter::kSegmentChars);
        }
        streamed.text.chop(cursor.size());
        streamed.highlighter.edit(streamed.text.size(), cursor.size(), 0);
        EXPECT_GT(streamed.highlighter.parsedFrom(), source.size() / 2);
        const Block whole(QString::fromLatin1(language), source);
        ASSERT_TRUE(whole.highlighter.parsedWithoutErrors());
        EXPECT_EQ(streamed.highlighter.spans(0, source.size()),
                  whole.highlighter.spans(0, source.size()));
        // An edit inside the settled part parses everything again, and still colours right.
        if (QLatin1String(language) == QLatin1String("markdown"))
            continue;
        const QString top = python || QLatin1String(language) == QLatin1String("yaml")
                ? QStringLiteral("# top\n")
                : QStringLiteral("// top\n");
        streamed.text.insert(0, top);
        streamed.highlighter.edit(0, 0, top.size());
        const Block edited(QString::fromLatin1(language), top + source);
        EXPECT_EQ(streamed.highlighter.spans(0, streamed.text.size()),
                  edited.highlighter.spans(0, streamed.text.size()));
        EXPECT_EQ(streamed.classOf(top.trimmed()).toStdString(), "comment");
    }
}

TEST(CodeHighlighter, AnEditReportsTheLinesItRecoloursFurtherOn)
{
    // Opening a block comment turns the lines after it into comment: the range says so.
    Block block(QStringLiteral("c"), QStringLiteral("int a;\nint b;\nint c; */\n"));
    block.text.insert(0, QStringLiteral("/*"));
    const HighlightRange range = block.highlighter.edit(0, 0, 2);
    EXPECT_EQ(range.start, 0);
    EXPECT_GE(range.end, block.text.indexOf(QStringLiteral("int c")));
    EXPECT_EQ(block.classOf(QStringLiteral("int c")).toStdString(), "comment");
}

TEST(CodeHighlighter, HostileBlocksStayPlainAndBounded)
{
    // Past the size limit nothing is coloured; back under it, it is again.
    Block big(QStringLiteral("json"));
    big.highlighter.setLimits(1000, CodeHighlighter::kParseBudgetMs);
    big.append(QStringLiteral("[1, 2, 3]\n"));
    ASSERT_TRUE(big.highlighter.isActive());
    const HighlightRange grown = big.append(QString(2000, QLatin1Char('[')));
    EXPECT_FALSE(big.highlighter.isActive());
    EXPECT_EQ(grown, (HighlightRange{0, big.text.size()}));
    EXPECT_TRUE(big.highlighter.spans(0, big.text.size()).empty());
    big.text.chop(2000);
    big.highlighter.edit(big.text.size(), 2000, 0);
    EXPECT_TRUE(big.highlighter.isActive());

    // A parse that runs out of time is given up: a zero budget abandons any real parse.
    Block slow(QStringLiteral("cpp"));
    slow.highlighter.setLimits(CodeHighlighter::kMaxChars, 0);
    QString nested;
    for (int i = 0; i < 5000; ++i)
        nested += QStringLiteral("f((a<b>(");
    slow.append(nested);
    EXPECT_FALSE(slow.highlighter.isActive());
    EXPECT_TRUE(slow.highlighter.spans(0, slow.text.size()).empty());
}

} // namespace
} // namespace orvanto
