#pragma once

#include "core/providers/base_ai_provider.h"

#include <QString>
#include <QStringView>

namespace orvanto {

// Parts a streamed answer whose start is a reasoning section, "<think>…</think>" (as servers of
// open reasoning models send it in the content itself), into the reasoning and the answer. The
// tags may arrive cut anywhere across fragments; only white space may come before the opening tag
// (it stays the answer's), and the white space after the closing one is dropped. A text that does
// not start so is the answer unchanged, unless it turns out to be reasoning whose opening tag was
// in the server's prompt template (see startedOver()). Each piece costs its own length, whatever
// came before.
class ThinkTagSplitter
{
public:
    // Takes the next piece of the text: its reasoning goes to `thinking`, the answer part is
    // returned (empty while the splitter holds back what may still turn out to be a tag).
    [[nodiscard]] QString feed(QStringView piece, ThinkingText &thinking);
    // The text ended: what was held back, as reasoning inside an unclosed section, else as answer.
    [[nodiscard]] QString finish(ThinkingText &thinking);
    // True once, after the feed that met a closing tag with no opening one: all the answer that
    // earlier feeds and this one's earlier pieces returned was reasoning, now in `thinking`; the
    // answer starts over with what this feed returned.
    [[nodiscard]] bool takeStartedOver();

    // How much unopened text is watched for a closing tag; past it the text is the answer.
    static constexpr qsizetype kMaxUnopenedReasoning = 1 << 20;

private:
    enum class State { Start, Inside, AfterClose, Unopened, Answer };
    [[nodiscard]] QString inside(QString text, ThinkingText &thinking);
    [[nodiscard]] QString afterClose(QStringView text);
    [[nodiscard]] QString unopened(QString text, ThinkingText &thinking);

    State m_state = State::Start;
    QString m_held;
    // While Start or Unopened: everything returned as answer so far, which a lone closing tag
    // turns into reasoning.
    QString m_given;
    bool m_startedOver = false;
};

} // namespace orvanto
