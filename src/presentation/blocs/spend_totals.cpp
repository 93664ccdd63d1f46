#include "presentation/blocs/spend_totals.h"

#include "core/utils/budget_period.h"
#include "core/utils/message_cost.h"
#include "infrastructure/storage/objectbox_store.h"

namespace orvanto {

SpendTotals loadSpendTotals(ObjectBoxStore &store, const QDateTime &now,
                            const std::function<void(const MessageSummary &)> &alsoVisit,
                            bool skipDamaged)
{
    SpendTotals totals;
    totals.monthStart = monthStart(now);
    const std::int64_t startMs = totals.monthStart.toMSecsSinceEpoch();
    const std::int64_t endMs = nextMonthStart(now).toMSecsSinceEpoch();
    store.box<ChatMessageEntity>().forEachSummary(
            [&](const MessageSummary &summary) {
                const double cost = effectiveCost(summary);
                totals.total += cost;
                if (summary.timestampMs >= startMs && summary.timestampMs < endMs) {
                    totals.month += cost;
                    switch (costKind(summary.billedCost, summary.estimatedCost,
                                     summary.billedTokens, summary.estimatedTokens)) {
                    case CostKind::Estimated:
                        totals.monthMarks.estimated = true;
                        break;
                    case CostKind::Unpriced:
                        ++totals.monthMarks.unpriced;
                        break;
                    case CostKind::Billed:
                    case CostKind::None:
                        break;
                    }
                }
                if (summary.sessionId != 0)
                    totals.bySession[summary.sessionId] += cost;
                if (alsoVisit)
                    alsoVisit(summary);
            },
            skipDamaged ? &totals.damagedMessages : nullptr);
    // Money spent on removed messages stays spent, in the month of the day it was spent on (the
    // ledger keeps local days, so the month start's local date names the month).
    const QDate month = totals.monthStart.date();
    for (const SpendLedgerEntity &entry : store.box<SpendLedgerEntity>().getAll()) {
        totals.total += entry.cost;
        const QDate day = QDate::fromString(entry.day, Qt::ISODate);
        if (day.year() == month.year() && day.month() == month.month())
            totals.month += entry.cost;
    }
    return totals;
}

} // namespace orvanto
