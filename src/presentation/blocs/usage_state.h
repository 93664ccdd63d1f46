#pragma once

#include "infrastructure/storage/objectbox_entities.h"
#include "infrastructure/storage/objectbox_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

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

// Provider, model and title of a session, for the rows of the usage list.
struct UsageSession
{
    QString provider;
    QString model;
    QString title;
};

// What a sum of money is made of, so that a total can say how sure it is: what the services
// billed, what is estimated, what removed messages cost (their sum is kept without that
// distinction), and how many messages have no price and so are in no sum at all.
struct SpendSplit
{
    double billed = 0.0;
    double estimated = 0.0;
    double removed = 0.0;
    std::int64_t unpriced = 0;
    std::int64_t messages = 0;

    [[nodiscard]] double total() const { return billed + estimated + removed; }
    void add(const MessageSummary &message);
    void addRemoved(const SpendLedgerEntity &entry);

    friend bool operator==(const SpendSplit &, const SpendSplit &) = default;
};

// The money of a range by what it paid for: prompts (without the part read from a cache), cached
// prompt tokens, answers, and removed messages, whose sums do not keep that split.
struct CostParts
{
    double input = 0.0;
    double cachedInput = 0.0;
    double output = 0.0;
    double removed = 0.0;

    friend bool operator==(const CostParts &, const CostParts &) = default;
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
        // Empty: every provider.
        QStringList providers{};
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
        // In the rows of costByProvider and costByModel.
        std::optional<QList<SpendSplit>> providerSplits{};
        std::optional<QList<SpendSplit>> modelSplits{};
        std::optional<SpendSplit> totalSplit{};
        std::optional<CostParts> parts{};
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
    [[nodiscard]] const QStringList &providers() const { return m_filters.providers; }
    // How the money of each row of costByProvider and costByModel is known, in the same order.
    [[nodiscard]] const QList<SpendSplit> &providerSplits() const { return m_providerSplits; }
    [[nodiscard]] const QList<SpendSplit> &modelSplits() const { return m_modelSplits; }
    [[nodiscard]] const SpendSplit &totalSplit() const { return m_totalSplit; }
    [[nodiscard]] const CostParts &parts() const { return m_parts; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

private:
    QList<MessageSummary> m_items;
    QHash<std::uint64_t, UsageSession> m_sessions;
    QList<SpendLedgerEntity> m_ledger;
    CostTable m_costByProvider;
    CostTable m_costByModel;
    CostTable m_dailyCost;
    QList<SpendSplit> m_providerSplits;
    QList<SpendSplit> m_modelSplits;
    SpendSplit m_totalSplit;
    CostParts m_parts;
    std::int64_t m_totalTokens = 0;
    Filters m_filters;
    bool m_isLoading = false;
    std::optional<QString> m_error;
};

} // namespace orvanto
