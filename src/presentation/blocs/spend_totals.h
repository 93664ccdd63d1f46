#pragma once

#include <QDateTime>
#include <QHash>

#include <cstdint>
#include <functional>

namespace orvanto {

class ObjectBoxStore;
struct MessageSummary;

// What a sum of money leaves out or only estimates: messages without a price are in no sum.
struct SpendMarks
{
    bool estimated = false;    // part of the sum is an estimate
    std::int64_t unpriced = 0; // messages with tokens but no price
};

// The spend as the chat screen and the budget count it: each stored message at its billed cost
// when the service reported one, else at its estimate, plus the spend kept for removed messages.
struct SpendTotals
{
    QHash<std::uint64_t, double> bySession; // stored messages only; no entry without messages
    double total = 0.0;
    double month = 0.0; // from monthStart (local time) up to the next month's start
    SpendMarks monthMarks;
    QDateTime monthStart;
    // Stored messages left out because they are damaged (only when the caller asked to skip
    // them); their cost cannot be known.
    std::size_t damagedMessages = 0;
};

// Reads the totals in one pass over the stored figures, without decoding any message text; each
// summary is also handed to `alsoVisit` when given, so a caller that needs more from them needs no
// second pass. The month is the local calendar month that `now` falls in. Throws StoreError, also
// for a damaged message unless `skipDamaged`.
[[nodiscard]] SpendTotals loadSpendTotals(
        ObjectBoxStore &store, const QDateTime &now,
        const std::function<void(const MessageSummary &)> &alsoVisit = {},
        bool skipDamaged = false);

} // namespace orvanto
