#include "presentation/bridge/usage_log_model.h"

#include "presentation/markdown/markdown_plain_text.h"

#include <QDate>

namespace orvanto {

namespace {

const QString &unknown()
{
    static const QString text = QStringLiteral("unknown");
    return text;
}

QString costKindName(CostKind kind)
{
    switch (kind) {
    case CostKind::Billed:
        return QStringLiteral("billed");
    case CostKind::Estimated:
        return QStringLiteral("estimated");
    case CostKind::Unpriced:
        return QStringLiteral("unpriced");
    case CostKind::None:
        break;
    }
    return {};
}

bool sameRow(const MessageSummary &a, const MessageSummary &b)
{
    return a.sessionId == b.sessionId && a.timestampMs == b.timestampMs
            && a.estimatedCost == b.estimatedCost && a.estimatedTokens == b.estimatedTokens
            && a.billedCost == b.billedCost && a.billedTokens == b.billedTokens
            && a.cachedTokens == b.cachedTokens && a.fromUser == b.fromUser;
}

// Previews kept for rows shown; a list scrolled end to end does not keep them all.
constexpr qsizetype kKeptPreviews = 2000;

QVariant ledgerData(const SpendLedgerEntity &entry, int role)
{
    switch (role) {
    case UsageLogModel::MessageIdRole:
        return QVariant::fromValue(qint64(0));
    case UsageLogModel::PreviewRole:
    case Qt::DisplayRole:
        return entry.messages == 1
                ? QStringLiteral("%1 · 1 message").arg(entry.reason)
                : QStringLiteral("%1 · %2 messages").arg(entry.reason).arg(entry.messages);
    case UsageLogModel::ProviderRole:
        return entry.provider.isEmpty() ? unknown() : entry.provider;
    case UsageLogModel::ModelRole:
        return entry.model.isEmpty() ? unknown() : entry.model;
    case UsageLogModel::SentAtRole:
        return QDate::fromString(entry.day, QStringLiteral("yyyy-MM-dd")).startOfDay();
    case UsageLogModel::CostRole:
        return entry.cost;
    case UsageLogModel::TokensRole:
        return QVariant::fromValue(qint64(entry.tokens));
    case UsageLogModel::ChatTitleRole:
        return QString();
    case UsageLogModel::CostKindRole:
        return QStringLiteral("removed");
    case UsageLogModel::FromUserRole:
        return false;
    case UsageLogModel::CachedTokensRole:
    case UsageLogModel::SessionIdRole:
        return QVariant::fromValue(qint64(0));
    default:
        return {};
    }
}

} // namespace

int UsageLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size() + std::size_t(m_ledger.size()));
}

QVariant UsageLogModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (std::size_t(index.row()) >= m_rows.size())
        return ledgerData(m_ledger.at(qsizetype(std::size_t(index.row()) - m_rows.size())), role);
    const MessageSummary &message = *m_rows[std::size_t(index.row())];
    const auto session = m_sessions.constFind(message.sessionId);
    const bool hasSession = message.sessionId != 0 && session != m_sessions.constEnd();
    switch (role) {
    case MessageIdRole:
        return QVariant::fromValue(qint64(message.id));
    case PreviewRole:
    case Qt::DisplayRole:
        return previewFor(message.id);
    case ProviderRole:
        return hasSession && !session->provider.isEmpty() ? session->provider : unknown();
    case ModelRole:
        return hasSession && !session->model.isEmpty() ? session->model : unknown();
    case SentAtRole:
        return QDateTime::fromMSecsSinceEpoch(message.timestampMs);
    case CostRole:
        return effectiveCost(message);
    case TokensRole:
        return QVariant::fromValue(qint64(effectiveTokens(message)));
    case ChatTitleRole:
        return hasSession ? session->title : QString();
    case CostKindRole:
        return costKindName(costKind(message));
    case FromUserRole:
        return message.fromUser;
    case CachedTokensRole:
        return QVariant::fromValue(qint64(message.cachedTokens.value_or(0)));
    case SessionIdRole:
        return QVariant::fromValue(qint64(hasSession ? message.sessionId : 0));
    default:
        return {};
    }
}

QHash<int, QByteArray> UsageLogModel::roleNames() const
{
    return {
            {MessageIdRole, "messageId"},
            {PreviewRole, "preview"},
            {ProviderRole, "providerId"},
            {ModelRole, "modelId"},
            {SentAtRole, "sentAt"},
            {CostRole, "costValue"},
            {TokensRole, "tokens"},
            {ChatTitleRole, "chatTitle"},
            {CostKindRole, "costKind"},
            {FromUserRole, "fromUser"},
            {CachedTokensRole, "cachedTokens"},
            {SessionIdRole, "sessionId"},
    };
}

void UsageLogModel::setPreviewSource(PreviewSource source)
{
    m_previewSource = std::move(source);
    m_previews.clear();
}

QString UsageLogModel::previewFor(std::uint64_t messageId) const
{
    const auto kept = m_previews.constFind(messageId);
    if (kept != m_previews.constEnd())
        return *kept;
    const QString preview = m_previewSource
            ? markdownPlainText(m_previewSource(messageId), previewLength)
            : QString();
    if (m_previews.size() >= kKeptPreviews)
        m_previews.clear();
    m_previews.insert(messageId, preview);
    return preview;
}

void UsageLogModel::sync(const QList<MessageSummary> &items,
                         const QHash<std::uint64_t, UsageSession> &sessions,
                         const QList<SpendLedgerEntity> &ledger)
{
    const int countBefore = rowCount();
    syncMessages(items, sessions);
    if (!ledger.isSharedWith(m_ledger) && !(ledger.isEmpty() && m_ledger.isEmpty())) {
        const int first = int(m_rows.size());
        if (!m_ledger.isEmpty()) {
            beginRemoveRows({}, first, first + int(m_ledger.size()) - 1);
            m_ledger.clear();
            endRemoveRows();
        }
        if (!ledger.isEmpty()) {
            beginInsertRows({}, first, first + int(ledger.size()) - 1);
            m_ledger = ledger;
            endInsertRows();
        }
    }
    if (rowCount() != countBefore)
        Q_EMIT countChanged();
}

void UsageLogModel::syncMessages(const QList<MessageSummary> &items,
                                 const QHash<std::uint64_t, UsageSession> &sessions)
{
    if (items.isSharedWith(m_items)) {
        if (!sessions.isSharedWith(m_sessions) && !m_rows.empty()) {
            m_sessions = sessions;
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                               {ProviderRole, ModelRole, ChatTitleRole});
        }
        return;
    }

    // Both lists stay alive until the merge is done: rows not reached yet still point into the old
    // one. The new list is only read through const access, so it never detaches from the state's.
    const QList<MessageSummary> previous = m_items;
    m_items = items;
    m_sessions = sessions;
    // A new load reads texts afresh: a stored answer may have been replaced meanwhile.
    m_previews.clear();

    std::size_t row = 0;
    qsizetype next = 0;
    const qsizetype total = m_items.size();
    while (row < m_rows.size() || next < total) {
        if (row < m_rows.size() && (next >= total || m_rows[row]->id < m_items.at(next).id)) {
            std::size_t last = row;
            while (last + 1 < m_rows.size()
                   && (next >= total || m_rows[last + 1]->id < m_items.at(next).id))
                ++last;
            beginRemoveRows({}, int(row), int(last));
            m_rows.erase(m_rows.begin() + qsizetype(row), m_rows.begin() + qsizetype(last) + 1);
            endRemoveRows();
        } else if (next < total
                   && (row >= m_rows.size() || m_items.at(next).id < m_rows[row]->id)) {
            qsizetype last = next;
            while (last + 1 < total
                   && (row >= m_rows.size() || m_items.at(last + 1).id < m_rows[row]->id))
                ++last;
            const qsizetype count = last - next + 1;
            beginInsertRows({}, int(row), int(row + std::size_t(count) - 1));
            std::vector<const MessageSummary *> inserted;
            inserted.reserve(std::size_t(count));
            for (qsizetype i = next; i <= last; ++i)
                inserted.push_back(&m_items.at(i));
            m_rows.insert(m_rows.begin() + qsizetype(row), inserted.begin(), inserted.end());
            endInsertRows();
            row += std::size_t(count);
            next = last + 1;
        } else {
            const MessageSummary *old = m_rows[row];
            m_rows[row] = &m_items.at(next);
            if (!sameRow(*old, m_items.at(next))) {
                const QModelIndex at = index(int(row));
                Q_EMIT dataChanged(at, at);
            }
            ++row;
            ++next;
        }
    }
    Q_UNUSED(previous);
    // Rows whose numbers stayed show their text again from the store, which may have changed.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {PreviewRole, Qt::DisplayRole});
}

} // namespace orvanto
