#pragma once

#include <QDateTime>
#include <QHash>

#include <cstdint>

namespace orvanto {
class ObjectBoxStore;
}

namespace orvanto::cli {

// What a sum of stored messages leaves unsure: whether part of it is an estimate, and how many
// messages have no price and so are not in it at all.
struct SpendMarks
{
    bool estimated = false;
    std::int64_t unpriced = 0;
};

struct SpendMarksTotals
{
    QHash<std::uint64_t, SpendMarks> bySession;
    SpendMarks month; // the local calendar month `now` falls in, as the budget counts it
    SpendMarks total;
};

// One pass over the stored figures, no message text read. Throws StoreError.
[[nodiscard]] SpendMarksTotals readSpendMarks(ObjectBoxStore &store, const QDateTime &now);

} // namespace orvanto::cli
