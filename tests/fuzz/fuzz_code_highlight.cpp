// Any text in any of the highlighter's languages, streamed in pieces (each followed by the
// streaming cursor that the next piece replaces) or edited in the middle, colours within the
// text: runs in order, not overlapping, inside what was asked for, and each edit's range inside
// the text. Streamed, the text ends with the same colours as the whole text parsed at once. A
// text over the size limit stays plain.
#include "fuzz_check.h"

#include "presentation/highlight/code_highlighter.h"

#include <QString>

namespace {

using orvanto::CodeHighlighter;
using orvanto::HighlightRange;
using orvanto::HighlightSpan;

struct Source
{
    QString text;
    CodeHighlighter::Reader reader()
    {
        return [this](qsizetype at) { return text.mid(at, 61); };
    }
};

void checkSpans(const CodeHighlighter &highlighter, qsizetype from, qsizetype to)
{
    qsizetype end = from;
    for (const HighlightSpan &span : highlighter.spans(from, to)) {
        FUZZ_CHECK(span.length > 0);
        FUZZ_CHECK(span.start >= end);
        end = span.start + span.length;
        FUZZ_CHECK(end <= to);
    }
}

void checkRange(const HighlightRange &range, qsizetype length)
{
    FUZZ_CHECK(range.start >= 0);
    FUZZ_CHECK(range.isEmpty() || range.end <= length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const QStringList grammars = CodeHighlighter::grammars();
    const QString grammar = grammars.at(data[0] % grammars.size());
    const bool smallLimit = data[1] & 1;
    const qsizetype maxChars = smallLimit ? 64 : CodeHighlighter::kMaxChars;
    // Small settled parts, so that short inputs are set aside part by part as they stream.
    const qsizetype segmentChars = data[1] & 2 ? 32 : CodeHighlighter::kSegmentChars;
    orvanto::fuzz::Splitter split(data[1] | (data[2] << 8));
    const QString input
            = QString::fromUtf8(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));

    Source whole{input};
    CodeHighlighter reference(grammar, whole.reader());
    reference.setLimits(maxChars, CodeHighlighter::kParseBudgetMs, segmentChars);
    checkRange(reference.reset(input.size()), input.size());
    checkSpans(reference, 0, input.size());
    FUZZ_CHECK(input.size() <= maxChars || !reference.isActive());

    const QString cursor = QStringLiteral(" \u2588");
    Source streamed;
    CodeHighlighter highlighter(grammar, streamed.reader());
    highlighter.setLimits(maxChars, CodeHighlighter::kParseBudgetMs, segmentChars);
    highlighter.reset(0);
    for (qsizetype at = 0; at < input.size();) {
        const qsizetype piece = qsizetype(split.next(std::size_t(input.size() - at)));
        const qsizetype removed = at > 0 ? cursor.size() : 0;
        streamed.text.chop(removed);
        const qsizetype position = streamed.text.size();
        streamed.text += input.mid(at, piece) + cursor;
        const HighlightRange range
                = highlighter.edit(position, removed, streamed.text.size() - position);
        checkRange(range, streamed.text.size());
        checkSpans(highlighter, std::max<qsizetype>(0, position - 5), streamed.text.size());
        at += piece;
    }
    if (!input.isEmpty()) {
        streamed.text.chop(cursor.size());
        highlighter.edit(streamed.text.size(), cursor.size(), 0);
    }
    FUZZ_CHECK(streamed.text == input);
    FUZZ_CHECK(highlighter.length() == input.size());
    // Sound text ends with the same colours either way (a parse cut short by its time budget may
    // leave one of them plain).
    if (highlighter.isActive() && reference.parsedWithoutErrors())
        FUZZ_CHECK(highlighter.spans(0, input.size()) == reference.spans(0, input.size()));

    // An edit in the middle: a piece taken out and put back elsewhere.
    if (input.size() > 4) {
        const qsizetype from = input.size() / 3;
        const qsizetype count = std::min<qsizetype>(input.size() / 4, 9);
        const QString taken = streamed.text.mid(from, count);
        streamed.text.remove(from, count);
        checkRange(highlighter.edit(from, count, 0), streamed.text.size());
        streamed.text.insert(1, taken);
        checkRange(highlighter.edit(1, 0, count), streamed.text.size());
        checkSpans(highlighter, 0, streamed.text.size());
    }
    return 0;
}
