#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace orvanto {

// The growing answer of one exchange. Every state of the exchange holds a snapshot: a length into
// one append-only buffer that all snapshots share. Appending to the latest snapshot costs only the
// fragment, so a long answer does not get copied once per fragment.
class StreamingText
{
public:
    StreamingText() = default;
    explicit StreamingText(const QString &text);

    [[nodiscard]] qsizetype size() const { return m_size; }
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }

    // A copy of this snapshot's text. Costs the whole length: meant for storing, not per fragment.
    [[nodiscard]] QString toString() const;

    // This snapshot's text, or the part after `offset` (what arrived since a snapshot of that
    // size). The view is valid until the exchange appends its next fragment.
    [[nodiscard]] QStringView view() const;
    [[nodiscard]] QStringView since(qsizetype offset) const;

    // A new snapshot with the fragment appended. Appending to a snapshot that is not the latest
    // one copies its text into a new buffer, so older snapshots never change.
    [[nodiscard]] StreamingText appended(QStringView fragment) const;

private:
    std::shared_ptr<QString> m_buffer;
    qsizetype m_size = 0;
};

} // namespace orvanto
