#include "presentation/blocs/usage_state.h"

#include <QStringList>

namespace orvanto {

void CostTable::add(const QString &key, double cost)
{
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd()) {
        m_entries[*found].second += cost;
        return;
    }
    m_index.insert(key, m_entries.size());
    m_entries.append({key, 0.0 + cost});
}

qsizetype CostTable::rowOf(const QString &key)
{
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd())
        return *found;
    m_index.insert(key, m_entries.size());
    m_entries.append({key, 0.0});
    return m_entries.size() - 1;
}

QStringList CostTable::keys() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        result.append(entry.first);
    return result;
}

double CostTable::value(const QString &key) const
{
    const auto found = m_index.constFind(key);
    return found == m_index.constEnd() ? 0.0 : m_entries.at(*found).second;
}

double CostTable::total() const
{
    double sum = 0.0;
    for (const auto &entry : m_entries)
        sum += entry.second;
    return sum;
}

void SpendSplit::add(const MessageSummary &message)
{
    ++messages;
    switch (costKind(message)) {
    case CostKind::Billed:
        billed += *message.billedCost;
        break;
    case CostKind::Estimated:
        estimated += *message.estimatedCost;
        break;
    case CostKind::Unpriced:
        ++unpriced;
        break;
    case CostKind::None:
        break;
    }
}

void SpendSplit::addRemoved(const SpendLedgerEntity &entry)
{
    removed += entry.cost;
    messages += entry.messages;
}

UsageState UsageState::copyWith(Update update) const
{
    UsageState next = *this;
    next.m_isLoading = update.isLoading;
    if (update.items)
        next.m_items = std::move(*update.items);
    if (update.ledger)
        next.m_ledger = std::move(*update.ledger);
    if (update.items || update.ledger) {
        next.m_totalTokens = 0;
        for (const MessageSummary &item : next.m_items)
            next.m_totalTokens += effectiveTokens(item);
        for (const SpendLedgerEntity &entry : next.m_ledger)
            next.m_totalTokens += entry.tokens;
    }
    if (update.sessions)
        next.m_sessions = std::move(*update.sessions);
    if (update.costByProvider)
        next.m_costByProvider = std::move(*update.costByProvider);
    if (update.costByModel)
        next.m_costByModel = std::move(*update.costByModel);
    if (update.dailyCost)
        next.m_dailyCost = std::move(*update.dailyCost);
    if (update.providerSplits)
        next.m_providerSplits = std::move(*update.providerSplits);
    if (update.modelSplits)
        next.m_modelSplits = std::move(*update.modelSplits);
    if (update.totalSplit)
        next.m_totalSplit = *update.totalSplit;
    if (update.parts)
        next.m_parts = *update.parts;
    if (update.filters)
        next.m_filters = std::move(*update.filters);
    next.m_error = std::move(update.error);
    return next;
}

} // namespace orvanto
