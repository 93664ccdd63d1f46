#include "infrastructure/net/think_tags.h"

#include <algorithm>
#include <utility>

namespace orvanto {

namespace {

const QString kOpen = QStringLiteral("<think>");
const QString kClose = QStringLiteral("</think>");

QStringView withoutLeadingSpace(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.sliced(i);
}

// Whether a closing tag that follows `before` (with no opening tag in it) ends reasoning whose
// opening tag the server put into its prompt template, rather than being part of an answer that
// shows or quotes the tag. These models end their reasoning with the tag on a line of its own. An
// answer quotes the tag in code (a fenced block, or inline code, which never starts a line) or in
// prose in the middle of a line. So only a tag at the start of a line, outside an open fence,
// counts: a mistaken split would hide answer text and keep it from the next request, a missed
// one leaves the text as the service sent it.
bool endsUnopenedReasoning(QStringView before)
{
    const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
    if (!before.sliced(lineStart).trimmed().isEmpty())
        return false;
    QChar fence; // the character of the open fence; null outside one
    for (qsizetype at = 0; at < lineStart;) {
        const qsizetype end = before.indexOf(u'\n', at);
        const QStringView line = before.sliced(at, end - at).trimmed();
        at = end + 1;
        if (!line.startsWith(u"```") && !line.startsWith(u"~~~"))
            continue;
        if (fence.isNull()) {
            fence = line.front();
        } else if (line.front() == fence) {
            // A closing fence carries no info string.
            if (std::all_of(line.begin(), line.end(), [&](QChar c) { return c == fence; }))
                fence = QChar();
        }
    }
    return fence.isNull();
}

} // namespace

QString ThinkTagSplitter::feed(QStringView piece, ThinkingText &thinking)
{
    switch (m_state) {
    case State::Answer:
        return piece.toString();
    case State::AfterClose:
        return afterClose(piece);
    case State::Inside:
        return inside(m_held + piece.toString(), thinking);
    case State::Unopened:
        return unopened(piece.toString(), thinking);
    case State::Start:
        break;
    }
    // White space before the tag is the answer's and goes on at once: only what may still turn
    // out to be the tag waits.
    m_held += piece;
    const QStringView start = withoutLeadingSpace(m_held);
    const QString space = m_held.first(m_held.size() - start.size());
    if (start.size() < kOpen.size() && QStringView(kOpen).startsWith(start)) {
        m_held = start.toString();
        m_given += space;
        return space;
    }
    if (start.startsWith(kOpen)) {
        m_state = State::Inside;
        m_given.clear();
        const QString rest = start.sliced(kOpen.size()).toString();
        return space + inside(rest, thinking);
    }
    m_state = State::Unopened;
    return unopened(std::exchange(m_held, QString()), thinking);
}

QString ThinkTagSplitter::inside(QString text, ThinkingText &thinking)
{
    m_held.clear();
    if (const qsizetype close = text.indexOf(kClose); close >= 0) {
        thinking.append(QStringView(text).first(close));
        m_state = State::AfterClose;
        return afterClose(QStringView(text).sliced(close + kClose.size()));
    }
    // The end may hold the start of the closing tag; it waits for the next piece.
    qsizetype keep = std::min(text.size(), kClose.size() - 1);
    while (keep > 0 && !QStringView(kClose).startsWith(QStringView(text).last(keep)))
        --keep;
    thinking.append(QStringView(text).first(text.size() - keep));
    m_held = text.last(keep);
    return {};
}

QString ThinkTagSplitter::unopened(QString text, ThinkingText &thinking)
{
    const auto asAnswer = [&] {
        m_state = State::Answer;
        m_given.clear();
        return text;
    };
    // Reasoning that came in a field of its own is never looked for again in the answer.
    if (!thinking.isEmpty())
        return asAnswer();
    // A tag may have begun at the end of the text before.
    const qsizetype from = std::max<qsizetype>(0, m_given.size() - (kClose.size() - 1));
    m_given += text;
    const qsizetype close = m_given.indexOf(kClose, from);
    const qsizetype open = m_given.indexOf(kOpen, from);
    if (open >= 0 && (close < 0 || open < close))
        return asAnswer(); // tags the answer writes about, in that order
    if (close < 0)
        return m_given.size() > kMaxUnopenedReasoning ? asAnswer() : text;
    if (!endsUnopenedReasoning(QStringView(m_given).first(close)))
        return asAnswer(); // only the first closing tag is weighed
    thinking.append(QStringView(m_given).first(close));
    m_startedOver = true;
    m_state = State::AfterClose;
    const QString rest = m_given.sliced(close + kClose.size());
    m_given.clear();
    return afterClose(rest);
}

QString ThinkTagSplitter::afterClose(QStringView text)
{
    const QStringView answer = withoutLeadingSpace(text);
    if (answer.isEmpty())
        return {};
    m_state = State::Answer;
    return answer.toString();
}

QString ThinkTagSplitter::finish(ThinkingText &thinking)
{
    const State state = std::exchange(m_state, State::Answer);
    QString held = std::exchange(m_held, QString());
    m_given.clear();
    if (state == State::Inside) {
        thinking.append(held);
        return {};
    }
    return state == State::Start ? held : QString();
}

bool ThinkTagSplitter::takeStartedOver()
{
    return std::exchange(m_startedOver, false);
}

} // namespace orvanto
