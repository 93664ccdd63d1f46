#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvanto {

// One stored message as the chat area shows it.
struct MessageRow
{
    qint64 id = 0;
    QString content;
    QString role;
    std::optional<qint64> estimatedTokens;
    std::optional<double> estimatedCost;
    QString finishNote; // why an answer ended early; empty for most messages
    std::optional<qint64> billedTokens;
    std::optional<double> billedCost;
    std::optional<qint64> cachedTokens;
    std::optional<qint64> reasoningTokens;
    // Where the failure text ("Error: ...") begins in `content`; -1 for an answer that did not
    // fail.
    qsizetype errorStart = -1;
    std::optional<qint64> cacheWriteTokens;
    // The files sent with a question, each a map: sha256, fileName, mimeType, sizeText, isImage,
    // width, height. Images are shown from "image://attachment/<sha256>".
    QVariantList attachments;
    // How many alternatives the message has in its place (itself included: 1 for none) and which
    // of them it is, from 1: what the "‹ 2/3 ›" switcher shows.
    int alternatives = 1;
    int alternativePosition = 1;
    QString thinking; // the model's reasoning; empty for most messages
    std::optional<qint64> thinkingMs;
    std::optional<qint64> firstTokenMs;
    std::optional<qint64> durationMs;

    friend bool operator==(const MessageRow &, const MessageRow &) = default;
};

// The messages of the branch shown, plus one trailing row for the answer that is streaming into
// it. A fragment changes only that row's content; stored messages arrive as row inserts, and a
// switch to another branch replaces only the rows after the part both branches share.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by ChatController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(bool streaming READ isStreaming NOTIFY streamingChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        ContentRole,
        RoleRole,
        StreamingRole,
        EstimatedTokensRole,
        EstimatedCostRole,
        FinishNoteRole,
        BilledTokensRole,
        BilledCostRole,
        CachedTokensRole,
        ReasoningTokensRole,
        // The answer without its failure text: what the Markdown view shows.
        AnswerTextRole,
        // The service's failure message (after "Error: "), shown as plain text; empty without one.
        ErrorTextRole,
        // The user stopped the answer.
        StoppedRole,
        CacheWriteTokensRole,
        AttachmentsRole,
        AlternativesRole,
        AlternativePositionRole,
        // The model's reasoning, for the Markdown view of the Thinking block; "" without one.
        ThinkingRole,
        HasThinkingRole,
        // How long the model thought before its text began; unset while it still thinks.
        ThinkingMsRole,
        FirstTokenMsRole,
        DurationMsRole,
        // The streaming row: when its request went out (milliseconds since the epoch).
        StartedAtRole,
        // The streaming row: its model reasons without streaming what it thinks.
        HiddenReasoningRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Shows `messages` of session `sessionId`. Another session replaces every row; the same
    // session gains the messages that are new, and a finished answer takes over the streaming row.
    void showMessages(qint64 sessionId, const QList<MessageRow> &messages);
    // Replaces every row: another session is shown.
    void showSession(qint64 sessionId, const QList<MessageRow> &messages);
    // Messages stored after the ones shown. A stored answer takes over the streaming row.
    void appendMessages(const QList<MessageRow> &messages);
    // A shown stored message whose figures changed (an exchange's question once its billed cost is
    // known). Rows out of range are ignored.
    void updateStored(qsizetype row, const MessageRow &message);
    // Drops the stored rows from `count` on (a branch that goes on differently from there).
    void truncateStored(qsizetype count);
    // The texts of a shown stored message read again from the store: equal texts in new strings.
    // The row takes them over, so one copy of each text is kept however often the session is
    // read. A row out of range or with other texts is left as it is.
    void shareTexts(qsizetype row, const QString &content, const QString &role);
    // The answer streaming into the shown session: on with its text so far, or off.
    void showStreaming(bool streaming, const QString &partial);
    // The streaming answer's reasoning so far and its timing; taken by the streaming row now, or
    // by the next one to appear.
    void showStreamingThinking(const QString &thinking, std::optional<qint64> thinkingMs,
                               qint64 startedAtMs);
    // Whether the shown session's model reasons without streaming its reasoning.
    void setHiddenReasoning(bool hidden) { m_hiddenReasoning = hidden; }
    // No session shown.
    void clear();

    [[nodiscard]] qint64 sessionId() const { return m_sessionId; }
    [[nodiscard]] bool isStreaming() const { return m_streaming; }
    [[nodiscard]] qsizetype storedCount() const { return m_messages.size(); }
    [[nodiscard]] const MessageRow &storedAt(qsizetype row) const { return m_messages.at(row); }
    [[nodiscard]] qint64 lastStoredId() const
    {
        return m_messages.isEmpty() ? 0 : m_messages.last().id;
    }
    // The row of a stored message; -1 when it is not shown.
    [[nodiscard]] int rowOf(qint64 messageId) const;
    // The newest question shown (for editing it); -1 without one.
    [[nodiscard]] Q_INVOKABLE int lastQuestionRow() const;
    // The Markdown source of the newest stored answer (any role but "user"); nothing without one.
    [[nodiscard]] std::optional<QString> lastAnswer() const;
    // The Markdown source of a row, for the copy button.
    [[nodiscard]] Q_INVOKABLE QString contentAt(int row) const;

Q_SIGNALS:
    void countChanged();
    void streamingChanged();

private:
    void appendStored(const QList<MessageRow> &messages, qsizetype from);
    void clearStreamingThinking();

    qint64 m_sessionId = -1;
    QList<MessageRow> m_messages;
    bool m_streaming = false;
    QString m_partial;
    QString m_partialThinking;
    std::optional<qint64> m_partialThinkingMs;
    qint64 m_startedAtMs = 0;
    bool m_hiddenReasoning = false;
};

} // namespace orvanto
