// Any Markdown, under any limits, renders within them: blocks nest no deeper than the limit, the
// text spends no more than its budget of items, a block's text is no longer than a block may be,
// and Qt lays every block's rich text out (as the view's text items do). Streamed piece by piece,
// the text ends as the same blocks as the whole text rendered at once.
#include "fuzz_check.h"

#include "presentation/markdown/markdown_document.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextDocument>

#include <utility>
#include <vector>

namespace {

void ensureApplication()
{
    // Kept for the whole run and never destroyed: Qt's own statics are gone by then.
    static QGuiApplication *app = nullptr;
    if (app)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_markdown_render";
    static char *argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
}

// Small limits, drawn from one byte, so that short inputs reach every one of them.
orvanto::MarkdownLimits limitsFrom(std::uint8_t seed)
{
    orvanto::MarkdownLimits limits;
    limits.nesting = 1 + seed % 4;
    limits.inlineNesting = 1 + (seed >> 2) % 4;
    limits.spansPerBlock = 1 + (seed >> 4) % 8;
    limits.blockChars = 16 << ((seed >> 1) % 5);
    limits.codeChars = 8 << ((seed >> 3) % 5);
    limits.tableRows = 1 + (seed >> 5) % 4;
    limits.tableColumns = 1 + (seed >> 6);
    limits.items = 4 + seed % 61;
    limits.shownBytes = 64 << ((seed >> 2) % 6);
    return limits;
}

// The characters of a block's text as shown, without the thin spaces that pad inline code.
qsizetype shownLength(QString rich)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entities(QStringLiteral("&[#a-zA-Z0-9]+;"));
    return rich.remove(tags)
            .remove(QStringLiteral("&#8201;"))
            .replace(entities, QStringLiteral("x"))
            .size();
}

void checkAndLayOut(const std::vector<orvanto::MarkdownBlock> &top,
                    const orvanto::MarkdownLimits &limits)
{
    // Walked with a stack of its own: a fault in the nesting limit must show as a broken
    // property, not as this check running out of stack.
    std::vector<std::pair<const orvanto::MarkdownBlock *, int>> pending;
    for (const auto &block : top)
        pending.emplace_back(&block, 1);
    int items = 0;
    QTextDocument layout;
    layout.setTextWidth(240);
    while (!pending.empty()) {
        const auto [block, depth] = pending.back();
        pending.pop_back();
        ++items;
        FUZZ_CHECK(depth <= limits.nesting + 1);
        FUZZ_CHECK(block->indent <= limits.nesting);
        FUZZ_CHECK(block->kind == orvanto::MarkdownBlockKind::Notice
                   || shownLength(block->text) <= limits.blockChars + 1);
        FUZZ_CHECK(block->code.size() <= limits.codeChars);
        FUZZ_CHECK(block->rows.size() <= size_t(limits.tableRows + 1));
        FUZZ_CHECK(block->alignments.size() <= limits.tableColumns);
        for (const QStringList &row : block->rows) {
            FUZZ_CHECK(row.size() == block->alignments.size());
            items += int(row.size());
            for (const QString &cell : row) {
                FUZZ_CHECK(shownLength(cell) <= limits.blockChars + 1);
                layout.setHtml(cell);
                FUZZ_CHECK(layout.size().height() > 0);
            }
        }
        if (!block->text.isEmpty()) {
            layout.setHtml(block->text);
            FUZZ_CHECK(layout.size().height() > 0);
        }
        for (const auto &child : block->children)
            pending.emplace_back(&child, depth + 1);
    }
    // Each notice may come after a spent budget.
    FUZZ_CHECK(items <= limits.items + 2);
}

} // namespace

// The font configuration Qt loads for the layouts lives as long as the process; the leak check at
// exit would report its caches.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2 || size > 16384)
        return 0;
    ensureApplication();
    orvanto::fuzz::Splitter splitter(data[0]);
    const orvanto::MarkdownLimits limits = limitsFrom(data[1]);
    const QString text
            = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    orvanto::MarkdownDocument whole({}, limits);
    whole.setText(text);
    checkAndLayOut(whole.blocks(), limits);

    orvanto::MarkdownDocument streamed({}, limits);
    streamed.setSuffix(QStringLiteral(" \u2588"));
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at + qsizetype(splitter.next(std::size_t(text.size() - at)));
        if (end < text.size() && text.at(end).isLowSurrogate())
            ++end;
        streamed.appendText(text.mid(at, end - at));
        checkAndLayOut(streamed.blocks(), limits);
        at = end;
    }
    streamed.setSuffix(QString());
    FUZZ_CHECK(streamed.blocks() == whole.blocks());
    return 0;
}
