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

// Day keys in local time. Messages mostly come in time order, so the key of the last day is kept
// and a new one is made only when a timestamp leaves that day.
class DayKeys
{
public:
    const QString &keyFor(std::int64_t ms)
    {
        if (ms < m_dayStart || ms >= m_dayEnd) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
            m_dayStart = day.startOfDay().toMSecsSinceEpoch();
            m_dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch();
            m_key = day.toString(QStringLiteral("yyyy-MM-dd"));
        }
        return m_key;
    }

private:
    std::int64_t m_dayStart = 0;
    std::int64_t m_dayEnd = 0;
    QString m_key;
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
        QHash<std::uint64_t, UsageSession> sessions;
        for (const ChatSessionEntity &session : m_store.box<ChatSessionEntity>().getAll())
            sessions.insert(session.id, {session.selectedProvider, session.selectedModel});

        // Whole local days: from the first day's midnight up to the midnight after the last day.
        std::int64_t lower = std::numeric_limits<std::int64_t>::min();
        std::int64_t upper = std::numeric_limits<std::int64_t>::max();
        if (event.start)
            lower = event.start->toLocalTime().date().startOfDay().toMSecsSinceEpoch();
        if (event.end)
            upper = event.end->toLocalTime().date().addDays(1).startOfDay().toMSecsSinceEpoch();

        // The numbers are enough to filter and sum; only the kept messages are read whole.
        QList<std::uint64_t> kept;
        QHash<std::uint64_t, UsageSession> keptSessions;
        CostTable byProvider;
        CostTable byModel;
        CostTable daily;
        DayKeys dayKeys;
        m_store.box<ChatMessageEntity>().forEachSummary([&](const MessageSummary &summary) {
            if (summary.timestampMs < lower || summary.timestampMs >= upper)
                return;
            const auto session = summary.sessionId == 0 ? sessions.constEnd()
                                                        : sessions.constFind(summary.sessionId);
            const bool hasSession = session != sessions.constEnd();
            if (event.provider && (!hasSession || session->provider != *event.provider))
                return;
            kept.append(summary.id);
            const double cost = summary.estimatedCost.value_or(0.0);
            if (hasSession) {
                byProvider.add(session->provider, cost);
                byModel.add(session->model, cost);
                if (!keptSessions.contains(summary.sessionId))
                    keptSessions.insert(summary.sessionId, *session);
            } else {
                byProvider.add(unknownKey(), cost);
                byModel.add(unknownKey(), cost);
            }
            daily.add(dayKeys.keyFor(summary.timestampMs), cost);
        });
        QList<ChatMessageEntity> items = m_store.box<ChatMessageEntity>().getMany(kept);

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
