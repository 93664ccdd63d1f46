#include "presentation/bridge/message_list_model.h"

#include "core/providers/finish_note.h"

namespace orvanto {

namespace {

template<typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

bool samePrefix(const QList<MessageRow> &shown, const QList<MessageRow> &incoming)
{
    // Stored messages never change once written, so matching ends are enough to recognise a list
    // that only grew; the check stays O(1) however long the history is.
    if (incoming.size() < shown.size())
        return false;
    if (shown.isEmpty())
        return true;
    return shown.first().id == incoming.first().id
            && shown.last().id == incoming.at(shown.size() - 1).id;
}

// The text that arrived before a failure, without the blank lines that led up to the error.
QString answerPart(const QString &content, qsizetype errorStart)
{
    qsizetype end = errorStart;
    while (end > 0 && content.at(end - 1).isSpace())
        --end;
    return content.left(end);
}

QString errorPart(const QString &content, qsizetype errorStart)
{
    static const qsizetype markerLength = QStringLiteral("Error: ").size();
    return content.mid(errorStart + markerLength).trimmed();
}

} // namespace

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_messages.size()) + (m_streaming ? 1 : 0);
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (index.row() == m_messages.size()) {
        switch (role) {
        case MessageIdRole:
            return qint64(-1);
        case Qt::DisplayRole:
        case ContentRole:
        case AnswerTextRole:
            return m_partial;
        case RoleRole:
            return QStringLiteral("assistant");
        case StreamingRole:
            return true;
        case FinishNoteRole:
        case ErrorTextRole:
            return QString();
        case StoppedRole:
            return false;
        case AlternativesRole:
        case AlternativePositionRole:
            return 1;
        case ThinkingRole:
            return m_partialThinking;
        case HasThinkingRole:
            return !m_partialThinking.isEmpty();
        case ThinkingMsRole:
            return optionalValue(m_partialThinkingMs);
        case StartedAtRole:
            return m_startedAtMs;
        case HiddenReasoningRole:
            return m_hiddenReasoning;
        default:
            return {};
        }
    }
    const MessageRow &row = m_messages.at(index.row());
    switch (role) {
    case MessageIdRole:
        return row.id;
    case Qt::DisplayRole:
    case ContentRole:
        return row.content;
    case RoleRole:
        return row.role;
    case StreamingRole:
        return false;
    case EstimatedTokensRole:
        return optionalValue(row.estimatedTokens);
    case EstimatedCostRole:
        return optionalValue(row.estimatedCost);
    case FinishNoteRole:
        return row.finishNote;
    case BilledTokensRole:
        return optionalValue(row.billedTokens);
    case BilledCostRole:
        return optionalValue(row.billedCost);
    case CachedTokensRole:
        return optionalValue(row.cachedTokens);
    case ReasoningTokensRole:
        return optionalValue(row.reasoningTokens);
    case AnswerTextRole:
        return row.errorStart < 0 ? row.content : answerPart(row.content, row.errorStart);
    case ErrorTextRole:
        return row.errorStart < 0 ? QString() : errorPart(row.content, row.errorStart);
    case StoppedRole:
        return row.finishNote == stoppedNote();
    case CacheWriteTokensRole:
        return optionalValue(row.cacheWriteTokens);
    case AttachmentsRole:
        return row.attachments;
    case AlternativesRole:
        return row.alternatives;
    case AlternativePositionRole:
        return row.alternativePosition;
    case ThinkingRole:
        return row.thinking;
    case HasThinkingRole:
        return !row.thinking.isEmpty();
    case ThinkingMsRole:
        return optionalValue(row.thinkingMs);
    case FirstTokenMsRole:
        return optionalValue(row.firstTokenMs);
    case DurationMsRole:
        return optionalValue(row.durationMs);
    case HiddenReasoningRole:
        return false;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{MessageIdRole, "messageId"},
            {ContentRole, "content"},
            {RoleRole, "role"},
            {StreamingRole, "isStreaming"},
            {EstimatedTokensRole, "estimatedTokens"},
            {EstimatedCostRole, "estimatedCost"},
            {FinishNoteRole, "finishNote"},
            {BilledTokensRole, "billedTokens"},
            {BilledCostRole, "billedCost"},
            {CachedTokensRole, "cachedTokens"},
            {ReasoningTokensRole, "reasoningTokens"},
            {AnswerTextRole, "answerText"},
            {ErrorTextRole, "errorText"},
            {StoppedRole, "stopped"},
            {CacheWriteTokensRole, "cacheWriteTokens"},
            {AttachmentsRole, "attachments"},
            {AlternativesRole, "alternatives"},
            {AlternativePositionRole, "alternativePosition"},
            {ThinkingRole, "thinking"},
            {HasThinkingRole, "hasThinking"},
            {ThinkingMsRole, "thinkingMs"},
            {FirstTokenMsRole, "firstTokenMs"},
            {DurationMsRole, "durationMs"},
            {StartedAtRole, "startedAt"},
            {HiddenReasoningRole, "hiddenReasoning"}};
}

QString MessageListModel::contentAt(int row) const
{
    if (row >= 0 && row < m_messages.size())
        return m_messages.at(row).content;
    if (m_streaming && row == m_messages.size())
        return m_partial;
    return {};
}

int MessageListModel::rowOf(qint64 messageId) const
{
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages.at(i).id == messageId)
            return int(i);
    }
    return -1;
}

int MessageListModel::lastQuestionRow() const
{
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i) {
        if (m_messages.at(i).role == QLatin1String("user"))
            return int(i);
    }
    return -1;
}

void MessageListModel::truncateStored(qsizetype count)
{
    if (count < 0 || count >= m_messages.size())
        return;
    beginRemoveRows({}, static_cast<int>(count), static_cast<int>(m_messages.size() - 1));
    m_messages.resize(count);
    endRemoveRows();
    Q_EMIT countChanged();
}

std::optional<QString> MessageListModel::lastAnswer() const
{
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (it->role != QLatin1String("user"))
            return it->content;
    }
    return std::nullopt;
}

void MessageListModel::updateStored(qsizetype row, const MessageRow &message)
{
    if (row < 0 || row >= m_messages.size() || m_messages.at(row) == message)
        return;
    m_messages[row] = message;
    const QModelIndex changed = index(static_cast<int>(row));
    Q_EMIT dataChanged(changed, changed);
}

void MessageListModel::shareTexts(qsizetype row, const QString &content, const QString &role)
{
    if (row < 0 || row >= m_messages.size())
        return;
    MessageRow &shown = m_messages[row];
    if (shown.content == content)
        shown.content = content;
    if (shown.role == role)
        shown.role = role;
}

void MessageListModel::clear()
{
    showSession(-1, {});
}

void MessageListModel::showSession(qint64 sessionId, const QList<MessageRow> &messages)
{
    // Only a switch to another session replaces the rows: the view starts that session afresh.
    beginResetModel();
    m_sessionId = sessionId;
    m_messages = messages;
    const bool wasStreaming = m_streaming;
    m_streaming = false;
    m_partial.clear();
    clearStreamingThinking();
    endResetModel();
    Q_EMIT countChanged();
    if (wasStreaming)
        Q_EMIT streamingChanged();
}

void MessageListModel::showMessages(qint64 sessionId, const QList<MessageRow> &messages)
{
    if (sessionId != m_sessionId) {
        showSession(sessionId, messages);
        return;
    }
    if (!samePrefix(m_messages, messages)) {
        showSession(sessionId, messages);
        return;
    }
    if (messages.size() > m_messages.size())
        appendStored(messages, m_messages.size());
}

void MessageListModel::appendMessages(const QList<MessageRow> &messages)
{
    if (!messages.isEmpty())
        appendStored(messages, 0);
}

void MessageListModel::appendStored(const QList<MessageRow> &messages, qsizetype from)
{
    qsizetype next = from;
    if (m_streaming && messages.at(next).role != QLatin1String("user")) {
        // The stored answer takes the streaming row's place, so its delegate and height carry
        // over instead of one row vanishing and another appearing.
        m_messages.append(messages.at(next));
        m_streaming = false;
        m_partial.clear();
        clearStreamingThinking();
        const QModelIndex row = index(static_cast<int>(m_messages.size() - 1));
        Q_EMIT dataChanged(row, row);
        Q_EMIT streamingChanged();
        ++next;
    }
    if (next < messages.size()) {
        const int first = static_cast<int>(m_messages.size());
        const int last = first + static_cast<int>(messages.size() - next) - 1;
        beginInsertRows({}, first, last);
        m_messages.append(messages.mid(next));
        endInsertRows();
    }
    Q_EMIT countChanged();
}

void MessageListModel::showStreaming(bool streaming, const QString &partial)
{
    const int row = static_cast<int>(m_messages.size());
    if (streaming == m_streaming) {
        if (streaming && partial != m_partial) {
            m_partial = partial;
            const QModelIndex changed = index(row);
            Q_EMIT dataChanged(changed, changed, {ContentRole, AnswerTextRole, Qt::DisplayRole});
        }
        return;
    }
    if (streaming) {
        beginInsertRows({}, row, row);
        m_streaming = true;
        m_partial = partial;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        m_streaming = false;
        m_partial.clear();
        clearStreamingThinking();
        endRemoveRows();
    }
    Q_EMIT countChanged();
    Q_EMIT streamingChanged();
}

void MessageListModel::showStreamingThinking(const QString &thinking,
                                             std::optional<qint64> thinkingMs, qint64 startedAtMs)
{
    const bool grew = thinking != m_partialThinking;
    const bool timed = thinkingMs != m_partialThinkingMs;
    m_partialThinking = thinking;
    m_partialThinkingMs = thinkingMs;
    m_startedAtMs = startedAtMs;
    if (!m_streaming || (!grew && !timed))
        return;
    QList<int> roles;
    if (grew)
        roles << ThinkingRole << HasThinkingRole;
    if (timed)
        roles << ThinkingMsRole;
    const QModelIndex changed = index(static_cast<int>(m_messages.size()));
    Q_EMIT dataChanged(changed, changed, roles);
}

void MessageListModel::clearStreamingThinking()
{
    m_partialThinking.clear();
    m_partialThinkingMs.reset();
    m_startedAtMs = 0;
}

} // namespace orvanto
