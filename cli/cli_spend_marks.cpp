#include "cli_spend_marks.h"

#include "core/utils/budget_period.h"
#include "infrastructure/storage/objectbox_store.h"

namespace orvanto::cli {

namespace {

void mark(SpendMarks &marks, CostKind kind)
{
    if (kind == CostKind::Estimated)
        marks.estimated = true;
    else if (kind == CostKind::Unpriced)
        ++marks.unpriced;
}

} // namespace

SpendMarksTotals readSpendMarks(ObjectBoxStore &store, const QDateTime &now)
{
    SpendMarksTotals totals;
    const std::int64_t startMs = monthStart(now).toMSecsSinceEpoch();
    const std::int64_t endMs = nextMonthStart(now).toMSecsSinceEpoch();
    // A damaged message is left out here as in the session list's totals; reading its chat says
    // what is wrong with it.
    std::size_t damaged = 0;
    store.box<ChatMessageEntity>().forEachSummary(
            [&](const MessageSummary &summary) {
                const CostKind kind = costKind(summary);
                if (kind != CostKind::Estimated && kind != CostKind::Unpriced)
                    return;
                mark(totals.total, kind);
                if (summary.timestampMs >= startMs && summary.timestampMs < endMs)
                    mark(totals.month, kind);
                if (summary.sessionId != 0)
                    mark(totals.bySession[summary.sessionId], kind);
            },
            &damaged);
    return totals;
}

} // namespace orvanto::cli
