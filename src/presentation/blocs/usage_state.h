#pragma once

#include "infrastructure/storage/objectbox_entities.h"
#include "infrastructure/storage/objectbox_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvanto {

// Sums by key, in the order in which the keys first appeared.
class CostTable
{
public:
    void add(const QString &key, double cost);
    // The row of `key`, made (at 0) when it is not there yet; addAt() adds to a row. Together
    // they cost one lookup per key instead of one per addition.
    [[nodiscard]] qsizetype rowOf(const QString &key);
    void addAt(qsizetype row, double cost) { m_entries[row].second += cost; }
    [[nodiscard]] const QList<QPair<QString, double>> &entries() const { return m_entries; }
    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] bool contains(const QString &key) const { return m_index.contains(key); }
    // 0 for a key that is not there.
    [[nodiscard]] double value(const QString &key) const;
    [[nodiscard]] double total() const;

private:
    QList<QPair<QString, double>> m_entries;
    QHash<QString, qsizetype> m_index;
};

// Provider and model of a session, for the rows of the usage list.
struct UsageSession
{
    QString provider;
    QString model;
};

// The usage controller's state.
class UsageState
{
public:
    // Fields to replace in copyWith. `isLoading` is given every time; `error` is cleared unless
    // given; every other field keeps its value unless given. The filter fields are replaced
    // together (`filters`), so an absent bound in a new load clears the old one.
    struct Filters
    {
        std::optional<QDateTime> start{};
        std::optional<QDateTime> end{};
        std::optional<QString> provider{};
    };
    struct Update
    {
        bool isLoading = false;
        std::optional<QList<MessageSummary>> items{};
        std::optional<QHash<std::uint64_t, UsageSession>> sessions{};
        std::optional<QList<SpendLedgerEntity>> ledger{};
        std::optional<CostTable> costByProvider{};
        std::optional<CostTable> costByModel{};
        std::optional<CostTable> dailyCost{};
        std::optional<Filters> filters{};
        std::optional<QString> error{};
    };

    [[nodiscard]] UsageState copyWith(Update update) const;

    // The messages that passed the filters of the last successful load, in ascending id order:
    // their numbers only. A load reads no message text; whoever shows one reads it by its id.
    [[nodiscard]] const QList<MessageSummary> &items() const { return m_items; }
    // Provider and model of the sessions of `items`, by session id; a message whose session is
    // gone has no entry (it counts as "unknown").
    [[nodiscard]] const QHash<std::uint64_t, UsageSession> &sessions() const { return m_sessions; }
    // Spend of removed messages (deleted chats, replaced answers) that passed the filters; it
    // counts in the sums like the messages do.
    [[nodiscard]] const QList<SpendLedgerEntity> &ledger() const { return m_ledger; }
    [[nodiscard]] const CostTable &costByProvider() const { return m_costByProvider; }
    [[nodiscard]] const CostTable &costByModel() const { return m_costByModel; }
    // Keys "yyyy-MM-dd" in local time.
    [[nodiscard]] const CostTable &dailyCost() const { return m_dailyCost; }
    [[nodiscard]] double totalCost() const { return m_costByProvider.total(); }
    [[nodiscard]] std::int64_t totalTokens() const { return m_totalTokens; }
    [[nodiscard]] const std::optional<QDateTime> &start() const { return m_filters.start; }
    [[nodiscard]] const std::optional<QDateTime> &end() const { return m_filters.end; }
    [[nodiscard]] const std::optional<QString> &provider() const { return m_filters.provider; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

private:
    QList<MessageSummary> m_items;
    QHash<std::uint64_t, UsageSession> m_sessions;
    QList<SpendLedgerEntity> m_ledger;
    CostTable m_costByProvider;
    CostTable m_costByModel;
    CostTable m_dailyCost;
    std::int64_t m_totalTokens = 0;
    Filters m_filters;
    bool m_isLoading = false;
    std::optional<QString> m_error;
};

} // namespace orvanto
