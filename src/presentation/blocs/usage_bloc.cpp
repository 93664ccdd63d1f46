#include "presentation/blocs/usage_bloc.h"

#include "core/utils/model_prices.h"
#include "core/utils/usage_cost.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/user_prices.h"

#include <algorithm>

#include <exception>
#include <limits>

namespace orvanto {

namespace {

const QString &unknownKey()
{
    static const QString key = QStringLiteral("unknown");
    return key;
}

// Rows of the daily table. Messages mostly come in time order, so the row of the last day is
// kept, and the local day of a timestamp is worked out only when it leaves that day: one time-zone
// conversion per day of messages rather than one per message.
class DayRows
{
public:
    explicit DayRows(CostTable &table) : m_table(table) { }

    qsizetype rowFor(std::int64_t ms)
    {
        if (ms < m_dayStart || ms >= m_dayEnd) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
            m_dayStart = day.startOfDay().toMSecsSinceEpoch();
            m_dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch();
            m_row = m_table.rowOf(day.toString(QStringLiteral("yyyy-MM-dd")));
        }
        return m_row;
    }

private:
    CostTable &m_table;
    std::int64_t m_dayStart = 0;
    std::int64_t m_dayEnd = 0;
    qsizetype m_row = -1;
};

// A session as the load sees it: its names, whether it passes the provider filter, and its rows
// in the provider and model tables once it has a counted message.
struct SessionRows
{
    UsageSession names;
    bool passes = true;
    qsizetype providerRow = -1;
    qsizetype modelRow = -1;
    std::optional<ResolvedPrice> price; // resolved at the first question that needs it
};

// The part of a question's money that paid for the prompt tokens read from the service's cache.
// The store keeps the question's whole input money and the cached count; the split follows the
// model's cached and plain input prices, or the token counts when the model has no price now.
double cachedShare(const MessageSummary &question, const ResolvedPrice *price)
{
    const std::int64_t prompt = effectiveTokens(question);
    const std::int64_t cached
            = std::clamp<std::int64_t>(question.cachedTokens.value_or(0), 0, prompt);
    if (cached <= 0)
        return 0.0;
    if (price && price->isKnown()) {
        const PerMillionPrice &rates = price->forPrompt(prompt);
        const double cachedMoney = perMillionCost(cached, rates.cachedInputOrInput());
        const double plainMoney = perMillionCost(prompt - cached, rates.input);
        if (cachedMoney + plainMoney > 0.0)
            return cachedMoney / (cachedMoney + plainMoney);
    }
    return double(cached) / double(prompt);
}

// The split rows that go with a table's rows, made as the table grows.
SpendSplit &splitAt(QList<SpendSplit> &splits, qsizetype row)
{
    if (splits.size() <= row)
        splits.resize(row + 1);
    return splits[row];
}

} // namespace

UsageBloc::UsageBloc(ObjectBoxStore &store, QObject *parent)
    : Bloc(QStringLiteral("UsageBloc"), UsageState{}, parent), m_store(store)
{
    on<LoadUsage>(&UsageBloc::onLoadUsage);
}

UsageBloc::~UsageBloc()
{
    beginTeardown();
}

QCoro::Task<> UsageBloc::onLoadUsage(LoadUsage event)
{
    emitState(state().copyWith({.isLoading = true}));
    try {
        const bool filterByProvider = !event.providers.isEmpty();
        QHash<std::uint64_t, SessionRows> sessions;
        for (const ChatSessionEntity &session : m_store.box<ChatSessionEntity>().getAll()) {
            sessions.insert(
                    session.id,
                    {.names = {session.selectedProvider, session.selectedModel, session.title},
                     .passes
                     = !filterByProvider || event.providers.contains(session.selectedProvider),
                     .providerRow = -1,
                     .modelRow = -1,
                     .price = std::nullopt});
        }
        const PriceBook prices = UserPrices(m_store).priceBook();

        // Whole local days: from the first day's midnight up to the midnight after the last day.
        std::int64_t lower = std::numeric_limits<std::int64_t>::min();
        std::int64_t upper = std::numeric_limits<std::int64_t>::max();
        if (event.start)
            lower = event.start->toLocalTime().date().startOfDay().toMSecsSinceEpoch();
        if (event.end)
            upper = event.end->toLocalTime().date().addDays(1).startOfDay().toMSecsSinceEpoch();

        // The numbers are enough to filter, sum and list; no message text is read.
        QList<MessageSummary> items;
        // Unfiltered, every stored message is listed: one allocation instead of a dozen
        // regrowths, each copying what came before into fresh pages.
        if (!event.start && !event.end && !filterByProvider)
            items.reserve(qsizetype(m_store.box<ChatMessageEntity>().count()));
        QHash<std::uint64_t, UsageSession> keptSessions;
        CostTable byProvider;
        CostTable byModel;
        CostTable daily;
        DayRows days(daily);
        qsizetype unknownProviderRow = -1;
        qsizetype unknownModelRow = -1;
        QList<SpendSplit> providerSplits;
        QList<SpendSplit> modelSplits;
        SpendSplit totalSplit;
        CostParts parts;
        m_store.box<ChatMessageEntity>().forEachSummary([&](const MessageSummary &summary) {
            if (summary.timestampMs < lower || summary.timestampMs >= upper)
                return;
            SessionRows *session = nullptr;
            if (summary.sessionId != 0) {
                if (const auto found = sessions.find(summary.sessionId); found != sessions.end())
                    session = &*found;
            }
            if (filterByProvider && (!session || !session->passes))
                return;
            items.append(summary);
            const double cost = effectiveCost(summary);
            if (summary.fromUser) {
                const ResolvedPrice *price = nullptr;
                if (session && summary.cachedTokens.value_or(0) > 0) {
                    if (!session->price)
                        session->price
                                = prices.resolve(session->names.provider, session->names.model);
                    price = &*session->price;
                }
                const double cached = cost * cachedShare(summary, price);
                parts.cachedInput += cached;
                parts.input += cost - cached;
            } else {
                parts.output += cost;
            }
            totalSplit.add(summary);
            if (session) {
                if (session->providerRow < 0) {
                    session->providerRow = byProvider.rowOf(session->names.provider);
                    session->modelRow = byModel.rowOf(session->names.model);
                    keptSessions.insert(summary.sessionId, session->names);
                }
                byProvider.addAt(session->providerRow, cost);
                byModel.addAt(session->modelRow, cost);
                splitAt(providerSplits, session->providerRow).add(summary);
                splitAt(modelSplits, session->modelRow).add(summary);
            } else {
                if (unknownProviderRow < 0) {
                    unknownProviderRow = byProvider.rowOf(unknownKey());
                    unknownModelRow = byModel.rowOf(unknownKey());
                }
                byProvider.addAt(unknownProviderRow, cost);
                byModel.addAt(unknownModelRow, cost);
                splitAt(providerSplits, unknownProviderRow).add(summary);
                splitAt(modelSplits, unknownModelRow).add(summary);
            }
            daily.addAt(days.rowFor(summary.timestampMs), cost);
        });

        // Removed messages still count, on their day, under their provider and model.
        QList<SpendLedgerEntity> ledger;
        for (const SpendLedgerEntity &entry : m_store.box<SpendLedgerEntity>().getAll()) {
            const QDate day = QDate::fromString(entry.day, QStringLiteral("yyyy-MM-dd"));
            const std::int64_t dayStart = day.isValid() ? day.startOfDay().toMSecsSinceEpoch() : 0;
            if (dayStart < lower || dayStart >= upper)
                continue;
            if (filterByProvider && !event.providers.contains(entry.provider))
                continue;
            const qsizetype providerRow
                    = byProvider.rowOf(entry.provider.isEmpty() ? unknownKey() : entry.provider);
            const qsizetype modelRow
                    = byModel.rowOf(entry.model.isEmpty() ? unknownKey() : entry.model);
            byProvider.addAt(providerRow, entry.cost);
            byModel.addAt(modelRow, entry.cost);
            splitAt(providerSplits, providerRow).addRemoved(entry);
            splitAt(modelSplits, modelRow).addRemoved(entry);
            totalSplit.addRemoved(entry);
            parts.removed += entry.cost;
            daily.add(entry.day, entry.cost);
            ledger.append(entry);
        }

        providerSplits.resize(byProvider.size());
        modelSplits.resize(byModel.size());
        emitState(state().copyWith(
                {.isLoading = false,
                 .items = std::move(items),
                 .sessions = std::move(keptSessions),
                 .ledger = std::move(ledger),
                 .costByProvider = std::move(byProvider),
                 .costByModel = std::move(byModel),
                 .dailyCost = std::move(daily),
                 .providerSplits = std::move(providerSplits),
                 .modelSplits = std::move(modelSplits),
                 .totalSplit = totalSplit,
                 .parts = parts,
                 .filters = UsageState::Filters{event.start, event.end, event.providers}}));
    } catch (const std::exception &error) {
        emitState(state().copyWith({.isLoading = false, .error = QString::fromUtf8(error.what())}));
    }
    co_return;
}

} // namespace orvanto
