/*
 * Keeps the cost and tokens of messages countable after the messages are gone or replaced. A
 * SpendFold sums them by day in memory, and writeFold() then merges those sums into the stored
 * ledger entries with the same day, provider, model and reason. Everything happens inside the
 * caller's write transaction, so the spend moves together with the removal or not at all. The
 * order matters: set the session, fold the messages while they are still stored, and write the
 * fold last.
 */
#include "infrastructure/storage/objectbox_store_core.h"

#include <QDateTime>

#include <algorithm>

namespace orvanto {

namespace {

// What a message cost, as kept in the ledger when the message is removed: what the service billed
// when it said, else the estimate, the same figure the totals counted while the message was stored.
double spendOf(const MessageSummary &summary)
{
    return effectiveCost(summary);
}

} // namespace

namespace detail {

// Two messages of one day costing 0.02 and 0.03 and one of the next day give two entries, the
// first with cost 0.05 and two messages.
void StoreCore::SpendFold::add(const MessageSummary &summary, Count count)
{
    // The day is taken in local time, so a message sent near midnight counts for the user's
    // calendar day.
    const QString day = QDateTime::fromMSecsSinceEpoch(summary.timestampMs)
                                .date()
                                .toString(QStringLiteral("yyyy-MM-dd"));
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const SpendLedgerEntity &e) { return e.day == day; });
    if (found == m_entries.end()) {
        SpendLedgerEntity entry;
        entry.day = day;
        entry.provider = m_provider;
        entry.model = m_model;
        entry.reason = m_reason;
        m_entries.append(entry);
        // Appending can move the list's memory, so the earlier iterator is replaced by one to the
        // new entry.
        found = std::prev(m_entries.end());
    }
    found->cost += spendOf(summary);
    found->tokens += effectiveTokens(summary);
    if (count == Count::message)
        found->messages += 1;
}

void StoreCore::recordSpend(std::uint64_t sessionId, const QString &reason, std::int64_t tokens,
                            double cost)
{
    write([&](lmdb::Txn &txn) {
        codec::AlignedBytes aligned;
        SpendFold fold(reason);
        fold.setSession(sessionOrNothing(txn, sessionId, aligned));
        // Dressed up as a message summary of this moment so that it goes through the same add() as
        // real messages. Only the estimates are set, and they count because no billed figure is
        // given.
        MessageSummary spent;
        spent.timestampMs = QDateTime::currentMSecsSinceEpoch();
        spent.estimatedTokens = tokens;
        spent.estimatedCost = cost;
        fold.add(spent, SpendFold::Count::spendOnly);
        writeFold(txn, fold);
        // write() keeps the body's result in a variable, so the body has to return something.
        return true;
    });
}

std::optional<ChatSessionEntity> StoreCore::sessionOrNothing(const lmdb::Txn &txn,
                                                             std::uint64_t sessionId,
                                                             codec::AlignedBytes &aligned)
{
    MDB_val data{};
    // Having no session is an ordinary case here, since the spend must be kept even when its
    // session is gone.
    if (sessionId == 0 || !lookup(txn, m_sessions, sessionId, data))
        return std::nullopt;
    try {
        return codec::decodeSession(aligned.align(data.mv_data, data.mv_size), sessionId);
    } catch (const StoreError &) {
        return std::nullopt; // its spend is kept under "unknown"
    }
}

void StoreCore::foldMessage(const lmdb::Txn &txn, std::uint64_t messageId, SpendFold &fold,
                            codec::AlignedBytes &aligned, SpendFold::Count count)
{
    // Reads the message from the table again, so it has to be called before the message is deleted
    // or overwritten; a message that is absent adds nothing.
    MDB_val data{};
    if (!lookup(txn, m_messages, messageId, data))
        return;
    try {
        fold.add(codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size), messageId),
                 count);
    } catch (const StoreError &) {
        // A damaged message has no readable spend; removing it must still be possible.
    }
}

void StoreCore::writeFold(const lmdb::Txn &txn, const SpendFold &fold)
{
    if (fold.entries().isEmpty())
        return;
    // The block closes the cursor before the loop below writes to the same table. The list is read
    // once, which is enough because the fold's entries differ in their day and cannot match the
    // same stored entry.
    QList<SpendLedgerEntity> ledger;
    {
        codec::AlignedBytes aligned;
        lmdb::Cursor cursor(txn, m_ledger);
        MDB_val key{}, data{};
        for (bool more = cursor.get(key, data, MDB_FIRST); more;
             more = cursor.get(key, data, MDB_NEXT))
            ledger.append(codec::decodeLedger(aligned.align(data.mv_data, data.mv_size),
                                              keyId<SpendLedgerEntity>(key)));
    }
    for (const SpendLedgerEntity &entry : fold.entries()) {
        SpendLedgerEntity merged = entry;
        for (const SpendLedgerEntity &stored : std::as_const(ledger)) {
            if (stored.day == entry.day && stored.provider == entry.provider
                && stored.model == entry.model && stored.reason == entry.reason) {
                // Taking the stored id makes the put below replace that entry. A stored cost of
                // 1.20 for 3 messages and a fold of 0.05 for 2 become 1.25 for 5.
                merged.id = stored.id;
                merged.cost += stored.cost;
                merged.tokens += stored.tokens;
                merged.messages += stored.messages;
                break;
            }
        }
        // Without a match the id is still 0, and the entry gets a new one.
        const std::uint64_t id = assignId<SpendLedgerEntity>(txn, merged.id);
        codec::encode(m_fbb, merged, id);
        putValue(txn, m_ledger, id);
    }
}

} // namespace detail

} // namespace orvanto
