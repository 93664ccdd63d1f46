/*
 * Hides the parts of a text that give away an API key. Two passes over the same unchanged text
 * collect ranges: the first finds pieces of the key itself, the second finds tokens that show one
 * of its ends beside a mask. The ranges are then sorted, merged and replaced in one copy, so the
 * passes may overlap freely.
 */
#include "infrastructure/net/key_redaction.h"

#include <QList>

#include <algorithm>

namespace orvanto {
namespace {

constexpr qsizetype kMinRun = 8; // shorter runs of key characters occur by chance in prose
// One visible character beside a mask matches by chance too easily: "s***" is not taken for an
// echo.
constexpr qsizetype kMinEchoEnd = 2;

// Half-open: `end` is the position after the last character to hide.
struct Range
{
    qsizetype begin;
    qsizetype end;
};

bool isMaskChar(QChar c)
{
    return c == u'*' || c == u'.' || c == u'\u2026' || c == u'\u2022';
}

bool isTokenChar(QChar c)
{
    return !c.isSpace() && c != u'"' && c != u'\'' && c != u',' && c != u'(' && c != u')'
            && c != u'[' && c != u']' && c != u'{' && c != u'}' && c != u'<' && c != u'>'
            && c != u'`';
}

// A token such as "sk-ab***...wxyz": key characters at one or both ends around a mask.
bool isMaskedEcho(QStringView token, const QString &key)
{
    qsizetype maskBegin = -1;
    qsizetype maskEnd = -1;
    for (qsizetype i = 0; i < token.size(); ++i) {
        // A single dot does not open a mask, or host names and version numbers would; three dots
        // do. Once the mask is open, isMaskChar() lets single dots extend it. In "sk-ab***...wxyz"
        // the mask spans 5 to 11, leaving "sk-ab" and "wxyz".
        if (token[i] == u'*' || token[i] == u'\u2026' || token[i] == u'\u2022'
            || token.sliced(i).startsWith(u"...")) {
            maskBegin = i;
            break;
        }
    }
    if (maskBegin < 0)
        return false;
    maskEnd = maskBegin;
    while (maskEnd < token.size() && isMaskChar(token[maskEnd]))
        ++maskEnd;
    const QStringView head = token.first(maskBegin);
    const QStringView tail = token.sliced(maskEnd);
    const bool headMatches = head.size() >= kMinEchoEnd && key.startsWith(head);
    const bool tailMatches = tail.size() >= kMinEchoEnd && key.endsWith(tail);
    return headMatches || tailMatches;
}

} // namespace

QString redactKey(const QString &text, const QString &key)
{
    // An empty key would give an empty probe, which matches at every position.
    if (key.isEmpty() || text.isEmpty())
        return text;

    QList<Range> ranges;

    // Runs of key characters: the whole key, or a long enough piece of it.
    const qsizetype run = std::min(kMinRun, key.size());
    // A key of 20 characters gives 13 probes, starting at 0 to 12. A key shorter than eight
    // characters is its own single probe.
    for (qsizetype start = 0; start + run <= key.size(); ++start) {
        const QStringView probe = QStringView(key).sliced(start, run);
        qsizetype at = 0;
        while ((at = text.indexOf(probe, at)) >= 0) {
            // Grow the hit in both directions while it keeps matching the key.
            qsizetype b = at;
            qsizetype k = start;
            while (b > 0 && k > 0 && text[b - 1] == key[k - 1]) {
                --b;
                --k;
            }
            qsizetype e = at + run;
            k = start + run;
            while (e < text.size() && k < key.size() && text[e] == key[k]) {
                ++e;
                ++k;
            }
            ranges.append({b, e});
            // Step by one, not by the run length, so that overlapping hits are found too. The
            // duplicates this yields are merged below.
            at += 1;
        }
    }

    // Masked echoes.
    for (qsizetype i = 0; i < text.size();) {
        if (!isTokenChar(text[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && isTokenChar(text[j]))
            ++j;
        // Sentence punctuation after the token is not part of it.
        qsizetype end = j;
        while (end > i + 1
               && (text[end - 1] == u'.' || text[end - 1] == u':' || text[end - 1] == u';'))
            --end;
        if (isMaskedEcho(QStringView(text).sliced(i, end - i), key))
            ranges.append({i, end});
        i = j;
    }

    if (ranges.isEmpty())
        return text;
    std::sort(ranges.begin(), ranges.end(),
              [](const Range &a, const Range &b) { return a.begin < b.begin; });
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    for (qsizetype r = 0; r < ranges.size();) {
        qsizetype begin = ranges[r].begin;
        qsizetype end = ranges[r].end;
        ++r;
        // Touching ranges join as well: 3-11 and 11-15 leave one mark, not two. The maximum is
        // needed because a range that starts later may end earlier.
        while (r < ranges.size() && ranges[r].begin <= end) {
            end = std::max(end, ranges[r].end);
            ++r;
        }
        out += QStringView(text).sliced(pos, begin - pos);
        out += QLatin1String(kRedacted);
        pos = end;
    }
    out += QStringView(text).sliced(pos);
    return out;
}

} // namespace orvanto
