#include "infrastructure/net/think_tags.h"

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
        return space;
    }
    if (start.startsWith(kOpen)) {
        m_state = State::Inside;
        const QString rest = start.sliced(kOpen.size()).toString();
        return space + inside(rest, thinking);
    }
    m_state = State::Answer;
    return std::exchange(m_held, QString());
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
    if (state == State::Inside) {
        thinking.append(held);
        return {};
    }
    return state == State::Start ? held : QString();
}

} // namespace orvanto
