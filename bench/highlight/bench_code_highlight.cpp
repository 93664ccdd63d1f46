// What the code highlighter spends on one streamed fragment of a 2,000-line code block, per
// language: the edit (the re-parse after it and the range whose colours changed) and the colours
// of that range, as the view asks for them. Each fragment is a line followed by the streaming
// cursor, which the next fragment replaces. The first and the last 500 lines side by side show
// whether a fragment costs more as the block grows; then a whole block of the same 2,000 lines
// opened at once.
#include "presentation/highlight/code_highlighter.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using orvanto::CodeHighlighter;
using orvanto::HighlightRange;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * values.size()))];
}

void run(const char *language, const char *line, const char *opening = "")
{
    QString text;
    CodeHighlighter highlighter(QString::fromLatin1(language),
                                [&](qsizetype at) { return text.mid(at, 256); });
    highlighter.reset(0);
    const QString cursor = QStringLiteral(" \u2588");
    std::vector<double> micros;
    if (*opening) {
        text = QString::fromLatin1(opening) + cursor;
        highlighter.reset(text.size());
    }
    for (int n = 0; n < 2000; ++n) {
        const QString piece = QString::fromLatin1(line).arg(n % 100) + QLatin1Char('\n');
        QElapsedTimer timer;
        timer.start();
        const qsizetype removed = n > 0 || *opening ? cursor.size() : 0;
        text.chop(removed);
        const qsizetype position = text.size();
        text += piece + cursor;
        const HighlightRange range
                = highlighter.edit(position, removed, piece.size() + cursor.size());
        static_cast<void>(highlighter.spans(range.start, range.end));
        micros.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    const std::vector<double> first(micros.begin(), micros.begin() + 500);
    const std::vector<double> last(micros.end() - 500, micros.end());

    const QString whole = text;
    QElapsedTimer timer;
    timer.start();
    CodeHighlighter opened(QString::fromLatin1(language),
                           [&](qsizetype at) { return whole.mid(at, 256); });
    opened.reset(whole.size());
    static_cast<void>(opened.spans(0, whole.size()));
    const double openMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("%-10s fragment: lines 1-500 median %7.1f us p95 %7.1f us | lines 1501-2000 "
                "median %7.1f us p95 %7.1f us | %s | whole block %6.1f ms\n",
                language, median(first), percentile(first, 0.95), median(last),
                percentile(last, 0.95), highlighter.isActive() ? "coloured" : "plain", openMs);
}

} // namespace

int main()
{
    run("cpp", "f(%1, \"s\"); // c");
    run("c", "int v%1 = %1; // c");
    run("csharp", "class C%1 { int F() => %1; } // c");
    run("go", "var x%1 = f(%1) // c");
    run("java", "class C%1 { int f() { return %1; } } // c");
    run("js", "const a%1 = f(%1, \"s\"); // c");
    run("ts", "let a%1: number = f(%1); // c");
    run("python", "x%1 = f(%1, \"s\")  # c");
    run("rust", "fn f%1() { g(%1, \"s\"); } // c");
    run("bash", "echo \"line %1\" | grep x # c");
    run("sql", "SELECT a, b FROM t WHERE id = %1; -- c");
    run("html", "<p class=\"x\">line %1</p>");
    run("css", ".c%1 { margin: %1px; }");
    run("markdown", "- item %1 with `code`");
    // One value spanning the block: its parts settle.
    run("json", "  {\"k\": %1, \"s\": \"v\"},", "[\n");
    run("yaml", "k%1: v # c");
    return 0;
}
