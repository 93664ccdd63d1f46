#include "presentation/blocs/usage_bloc.h"

#include "infrastructure/storage/objectbox_store.h"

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
};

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
        QHash<std::uint64_t, SessionRows> sessions;
        for (const ChatSessionEntity &session : m_store.box<ChatSessionEntity>().getAll()) {
            sessions.insert(session.id,
                            {{session.selectedProvider, session.selectedModel},
                             !event.provider || session.selectedProvider == *event.provider});
        }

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
        if (!event.start && !event.end && !event.provider)
            items.reserve(qsizetype(m_store.box<ChatMessageEntity>().count()));
        QHash<std::uint64_t, UsageSession> keptSessions;
        CostTable byProvider;
        CostTable byModel;
        CostTable daily;
        DayRows days(daily);
        qsizetype unknownProviderRow = -1;
        qsizetype unknownModelRow = -1;
        m_store.box<ChatMessageEntity>().forEachSummary([&](const MessageSummary &summary) {
            if (summary.timestampMs < lower || summary.timestampMs >= upper)
                return;
            SessionRows *session = nullptr;
            if (summary.sessionId != 0) {
                if (const auto found = sessions.find(summary.sessionId); found != sessions.end())
                    session = &*found;
            }
            if (event.provider && (!session || !session->passes))
                return;
            items.append(summary);
            const double cost = effectiveCost(summary);
            if (session) {
                if (session->providerRow < 0) {
                    session->providerRow = byProvider.rowOf(session->names.provider);
                    session->modelRow = byModel.rowOf(session->names.model);
                    keptSessions.insert(summary.sessionId, session->names);
                }
                byProvider.addAt(session->providerRow, cost);
                byModel.addAt(session->modelRow, cost);
            } else {
                if (unknownProviderRow < 0) {
                    unknownProviderRow = byProvider.rowOf(unknownKey());
                    unknownModelRow = byModel.rowOf(unknownKey());
                }
                byProvider.addAt(unknownProviderRow, cost);
                byModel.addAt(unknownModelRow, cost);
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
            if (event.provider && entry.provider != *event.provider)
                continue;
            byProvider.add(entry.provider.isEmpty() ? unknownKey() : entry.provider, entry.cost);
            byModel.add(entry.model.isEmpty() ? unknownKey() : entry.model, entry.cost);
            daily.add(entry.day, entry.cost);
            ledger.append(entry);
        }

        emitState(state().copyWith(
                {.isLoading = false,
                 .items = std::move(items),
                 .sessions = std::move(keptSessions),
                 .ledger = std::move(ledger),
                 .costByProvider = std::move(byProvider),
                 .costByModel = std::move(byModel),
                 .dailyCost = std::move(daily),
                 .filters = UsageState::Filters{event.start, event.end, event.provider}}));
    } catch (const std::exception &error) {
        emitState(state().copyWith({.isLoading = false, .error = QString::fromUtf8(error.what())}));
    }
    co_return;
}

} // namespace orvanto
