/*
 * Stores chats, messages, settings, prices, endpoints and a ledger of spend as encoded values in
 * LMDB tables, keyed by object id. Box and ObjectBoxStore pass their calls on to one StoreCore,
 * which owns the environment, the table handles and the encode buffer. Reads run in a transaction
 * of their own; changes go through StoreCore::write(), which may run its body again after growing
 * the map, so callers' objects are updated after the commit. A separate index table lists the
 * messages of each session and has to change together with the message table. When messages are
 * removed, their spend is added to the ledger in the same transaction.
 */
#include "infrastructure/storage/objectbox_store.h"

#include "infrastructure/storage/objectbox_codec.h"
#include "infrastructure/storage/objectbox_data_file.h"
#include "infrastructure/storage/objectbox_data_folder.h"
#include "infrastructure/storage/objectbox_disk_room.h"
#include "infrastructure/storage/objectbox_environment.h"
#include "infrastructure/storage/objectbox_lmdb.h"
#include "infrastructure/storage/objectbox_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace orvanto {

namespace {

// Flushes at once, so that the line is visible even when standard output is buffered and the
// program ends early afterwards.
void printLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Tells a handle that was never given a store from one whose store is gone. Both fail to lock, but
// an expired handle still refers to its old owner and so is ordered differently from an empty one;
// two handles of which neither comes before the other have the same owner, or none.
bool isUnset(const std::weak_ptr<detail::StoreCore> &handle)
{
    const std::weak_ptr<detail::StoreCore> unset;
    return !handle.owner_before(unset) && !unset.owner_before(handle);
}

// Turns the weak handle of an object into a strong one, with a separate error for each of the two
// ways it can fail. The returned pointer keeps the store open until the caller lets go of it, so a
// read that has started cannot lose its environment.
std::shared_ptr<detail::StoreCore> lockStore(const std::weak_ptr<detail::StoreCore> &handle,
                                             const char *what)
{
    if (isUnset(handle))
        throw StoreError(std::string("Cannot read ") + what
                         + ": the object was neither read from nor put into a store");
    std::shared_ptr<detail::StoreCore> store = handle.lock();
    if (!store)
        throw StoreError(std::string("Cannot read ") + what + ": the store has been closed");
    return store;
}

// LMDB allows one environment per folder and process; a second one would corrupt the lock table.
class OpenFolders
{
public:
    // Takes a folder for this process, or returns false when it is taken. The text is compared as
    // it is, so callers pass the canonical path; otherwise a link to the same folder would count
    // as another one. Each successful claim needs one release().
    bool claim(const QString &folder)
    {
        const std::lock_guard lock(m_mutex);
        if (m_folders.contains(folder))
            return false;
        m_folders.insert(folder);
        return true;
    }
    void release(const QString &folder)
    {
        const std::lock_guard lock(m_mutex);
        m_folders.remove(folder);
    }

private:
    std::mutex m_mutex;
    QSet<QString> m_folders;
};

OpenFolders &openFolders()
{
    static OpenFolders folders;
    return folders;
}

// 2 to the power of 40 bytes, or 1 TiB. growMap() stops doubling once the map has reached this
// size.
constexpr std::size_t maxMapSize = std::size_t(1) << 40;

// What a message cost, as kept in the ledger when the message is removed: what the service billed
// when it said, else the estimate, the same figure the totals counted while the message was stored.
double spendOf(const MessageSummary &summary)
{
    return effectiveCost(summary);
}

// A key of the main table as a reader can tell it apart: printable ASCII as it is, other bytes
// as \xNN, long keys shortened.
std::string describeKey(const MDB_val &key)
{
    // A quote inside the key is written as \x22, so the quotes around the result stay unambiguous.
    // A byte of 0x0a gives \x0a: the high half picks the first digit, the low half the second.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const auto *bytes = static_cast<const unsigned char *>(key.mv_data);
    for (std::size_t i = 0; i < key.mv_size && i < 40; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7f && bytes[i] != '"') {
            text += char(bytes[i]);
        } else {
            text += "\\x";
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 0xf];
        }
    }
    if (key.mv_size > 40)
        text += "...";
    return '"' + text + '"';
}

// Used both as the name of a table and as the key inside that table. It is an array, so sizeof
// counts the closing zero byte; the key is built with sizeof - 1, which is 5 bytes.
const char kModelKey[] = "model";

} // namespace

namespace detail {

// Carries the assigned ids out of the write transaction. The caller's session is not touched until
// apply() reads this after the commit, so a rolled back attempt leaves it unchanged.
struct SessionPutResult
{
    std::uint64_t id = 0;
    bool wasNew = false;
    QList<std::uint64_t> messageIds; // of the pending messages, in order
};

struct MessagePutResult
{
    std::uint64_t id = 0;
    std::uint64_t sessionId = 0;
    std::optional<SessionPutResult> target; // when an unsaved session was stored with it
};

// The open database behind all boxes. Objects read from it hold weak pointers to it, made by
// weak_from_this(), so it has to be owned by a shared_ptr, and those objects do not keep the
// database open. Its members are not guarded by a lock, so calls on one store must not overlap
// between threads.
class StoreCore : public std::enable_shared_from_this<StoreCore>
{
public:
    StoreCore(const QString &directory, const StoreOptions &options);
    ~StoreCore();
    StoreCore(const StoreCore &) = delete;
    StoreCore &operator=(const StoreCore &) = delete;

    [[nodiscard]] const QString &directory() const { return m_directory; }
    [[nodiscard]] bool isReadOnly() const { return m_readOnly; }

    [[nodiscard]] std::uint64_t lastWriteId() const
    {
        // Read from the data file's header pages, which every program's commits update.
        MDB_envinfo info{};
        lmdb::check(mdb_env_info(m_env, &info), "Cannot read the database's state");
        return static_cast<std::uint64_t>(info.me_last_txnid);
    }

    template<class T> std::optional<T> get(std::uint64_t id)
    {
        lmdb::Txn txn(m_env, false, m_openReaders);
        codec::AlignedBytes aligned;
        return getIn<T>(txn, id, aligned);
    }

    // Returns the objects in rising id order, because the keys are big-endian. An object that
    // cannot be decoded ends the whole call with StoreError.
    template<class T> QList<T> getAll()
    {
        QList<T> objects;
        lmdb::Txn txn(m_env, false, m_openReaders);
        objects.reserve(static_cast<qsizetype>(entries(txn, dbiOf<T>())));
        codec::AlignedBytes aligned;
        lmdb::Cursor cursor(txn, dbiOf<T>());
        MDB_val key{}, data{};
        for (bool more = cursor.get(key, data, MDB_FIRST); more;
             more = cursor.get(key, data, MDB_NEXT))
            objects.append(decode<T>(aligned.align(data.mv_data, data.mv_size), keyId<T>(key)));
        return objects;
    }

    // Ids that are not stored are left out, so the result can be shorter than the request and
    // positions need not match. Asking for 5, 9 and 5 when 9 is missing gives object 5 twice. One
    // transaction serves the whole list, so the objects belong to the same state of the database.
    template<class T> QList<T> getMany(const QList<std::uint64_t> &ids)
    {
        QList<T> objects;
        objects.reserve(ids.size());
        lmdb::Txn txn(m_env, false, m_openReaders);
        codec::AlignedBytes aligned;
        for (const std::uint64_t id : ids) {
            if (std::optional<T> object = getIn<T>(txn, id, aligned))
                objects.append(std::move(*object));
        }
        return objects;
    }

    template<class T> std::uint64_t count()
    {
        lmdb::Txn txn(m_env, false, m_openReaders);
        return entries(txn, dbiOf<T>());
    }

    // Stores the message, and an unsaved session it points at, in one transaction. The object gets
    // its id and its link to the store after the commit, so it stays as it was when write()
    // throws.
    std::uint64_t put(ChatMessageEntity &object)
    {
        const MessagePutResult result
                = write([&](lmdb::Txn &txn) { return putMessageWithLinks(txn, object); });
        apply(object, result);
        return result.id;
    }

    std::uint64_t put(ChatSessionEntity &object)
    {
        const SessionPutResult result
                = write([&](lmdb::Txn &txn) { return putSession(txn, object); });
        apply(object, result);
        return result.id;
    }

    // An endpoint without a providerId gets one made from its new id, such as custom-3 for id 3.
    // The id is known inside the transaction at the earliest, so the change is made on a copy; if
    // the body runs again, it starts from the caller's unchanged object.
    std::uint64_t put(CustomEndpointEntity &object)
    {
        QString providerId = object.providerId;
        const std::uint64_t id = write([&](lmdb::Txn &txn) {
            const std::uint64_t newId = assignId<CustomEndpointEntity>(txn, object.id);
            CustomEndpointEntity stored = object;
            if (stored.providerId.isEmpty())
                stored.providerId = QStringLiteral("custom-%1").arg(newId);
            providerId = stored.providerId;
            codec::encode(m_fbb, stored, newId);
            putValue(txn, m_endpoints, newId);
            return newId;
        });
        object.id = id;
        object.providerId = providerId;
        return id;
    }

    // Entities without links or derived fields: one encoded value under its id.
    template<class T>
    requires std::same_as<T, ModelPriceEntity> || std::same_as<
            T, AppSettingsEntity> || std::same_as<T, SpendLedgerEntity>
            std::uint64_t put(T &object)
    {
        // The caller's object is read here but not changed. On a second run its id is still 0 for
        // a new object, and a fresh id is assigned in the new transaction.
        const std::uint64_t id = write([&](lmdb::Txn &txn) {
            const std::uint64_t newId = assignId<T>(txn, object.id);
            codec::encode(m_fbb, object, newId);
            putValue(txn, dbiOf<T>(), newId);
            return newId;
        });
        object.id = id;
        return id;
    }

    // Removes a session with its messages and index entries, and moves their spend to the ledger.
    // All of it commits together, so a cost is found either in a message or in the ledger. Returns
    // false when the session is not stored.
    bool removeSession(std::uint64_t sessionId)
    {
        return write([&](lmdb::Txn &txn) {
            MDB_val data{};
            if (sessionId == 0 || !lookup(txn, m_sessions, sessionId, data))
                return false;
            codec::AlignedBytes aligned;
            SpendFold fold(spendreason::deletedChat);
            // Read before anything is deleted: the session supplies the provider and model under
            // which the spend is booked.
            fold.setSession(sessionOrNothing(txn, sessionId, aligned));
            // The ids come as a finished list, so no cursor is open on the index while its entries
            // are deleted. Each message is folded before its value goes, since foldMessage() reads
            // it from the table.
            for (const std::uint64_t id : messageIdsOf(txn, sessionId)) {
                foldMessage(txn, id, fold, aligned);
                deleteKey(txn, m_messages, lmdb::idKey(id));
                deleteKey(txn, m_index, lmdb::indexKey(sessionId, id));
            }
            deleteKey(txn, m_sessions, lmdb::idKey(sessionId));
            writeFold(txn, fold);
            return true;
        });
    }

    // Removes one message and books its spend under the given reason. A damaged message can be
    // removed as well: its session id stays 0, which books under "unknown" and skips the index
    // deletion below, because dropIndexEntries() has done that already.
    bool removeMessage(std::uint64_t messageId, const QString &reason)
    {
        return write([&](lmdb::Txn &txn) {
            MDB_val data{};
            if (messageId == 0 || !lookup(txn, m_messages, messageId, data))
                return false;
            codec::AlignedBytes aligned;
            SpendFold fold(reason);
            std::uint64_t sessionId = 0;
            try {
                sessionId = codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size),
                                                        messageId)
                                    .sessionId;
            } catch (const StoreError &) {
                // Damaged: its spend cannot be read, and its index entry is found the slow way.
                dropIndexEntries(txn, messageId);
            }
            fold.setSession(sessionOrNothing(txn, sessionId, aligned));
            foldMessage(txn, messageId, fold, aligned);
            deleteKey(txn, m_messages, lmdb::idKey(messageId));
            if (sessionId != 0)
                deleteKey(txn, m_index, lmdb::indexKey(sessionId, messageId));
            writeFold(txn, fold);
            return true;
        });
    }

    // Books a cost for which no message is stored. It goes through the same fold as removed
    // messages, under today's date, and leaves the message count of the ledger entry alone.
    void recordSpend(std::uint64_t sessionId, const QString &reason, std::int64_t tokens,
                     double cost)
    {
        write([&](lmdb::Txn &txn) {
            codec::AlignedBytes aligned;
            SpendFold fold(reason);
            fold.setSession(sessionOrNothing(txn, sessionId, aligned));
            MessageSummary spent;
            spent.timestampMs = QDateTime::currentMSecsSinceEpoch();
            spent.estimatedTokens = tokens;
            spent.estimatedCost = cost;
            fold.add(spent, SpendFold::Count::spendOnly);
            writeFold(txn, fold);
            // write() keeps the result of its body in a variable, so the body has to return
            // something even when there is nothing to report.
            return true;
        });
    }

    // Deletes an answer and writes the question anew, moving the spend of both to the ledger.
    // Returns false without a change when either is not stored. An answer that cannot be decoded
    // throws here, and the transaction is dropped.
    bool replaceAnswer(std::uint64_t answerId, const ChatMessageEntity &question)
    {
        return write([&](lmdb::Txn &txn) {
            MDB_val data{};
            // The order of the two lookups matters. Both fill the same variable, and the session
            // id below is read from the answer, so the answer has to be looked up last.
            if (answerId == 0 || question.id == 0 || !lookup(txn, m_messages, question.id, data))
                return false;
            if (!lookup(txn, m_messages, answerId, data))
                return false;
            codec::AlignedBytes aligned;
            const std::uint64_t sessionId
                    = codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size),
                                                  answerId)
                              .sessionId;
            SpendFold fold(spendreason::replacedAnswer);
            fold.setSession(sessionOrNothing(txn, sessionId, aligned));
            foldMessage(txn, answerId, fold, aligned);
            // The question stays; only the spend of its first sending moves.
            foldMessage(txn, question.id, fold, aligned, SpendFold::Count::spendOnly);
            deleteKey(txn, m_messages, lmdb::idKey(answerId));
            deleteKey(txn, m_index, lmdb::indexKey(sessionId, answerId));
            // Overwrites the stored question, so it must follow the fold above, which still needs
            // the old cost. The question is filed under the answer's session, whatever its own
            // link says.
            putMessage(txn, question, sessionId);
            writeFold(txn, fold);
            return true;
        });
    }

    // Deletes a single value by id and returns false when there was none. It knows nothing of the
    // index or the ledger, so it suits entities that have neither; Box::remove() limits it to
    // endpoints and prices.
    bool remove(MDB_dbi dbi, std::uint64_t id)
    {
        return write([&](lmdb::Txn &txn) {
            lmdb::IdKey keyBytes = lmdb::idKey(id);
            MDB_val key = lmdb::value(keyBytes);
            const int rc = mdb_del(txn.get(), dbi, &key, nullptr);
            if (rc == MDB_NOTFOUND)
                return false;
            lmdb::check(rc, "Cannot delete from the database");
            return true;
        });
    }

    // Maps an entity type to its table. The last branch takes every type not named before it, so a
    // further entity needs a branch of its own here, in entityIdOf(), entityNameOf() and decode(),
    // or it would be handled as an endpoint.
    template<class T> [[nodiscard]] MDB_dbi dbiOf() const
    {
        if constexpr (std::same_as<T, ChatMessageEntity>)
            return m_messages;
        else if constexpr (std::same_as<T, ChatSessionEntity>)
            return m_sessions;
        else if constexpr (std::same_as<T, AppSettingsEntity>)
            return m_settings;
        else if constexpr (std::same_as<T, ModelPriceEntity>)
            return m_prices;
        else if constexpr (std::same_as<T, SpendLedgerEntity>)
            return m_ledger;
        else
            return m_endpoints;
    }

    // Calls fn for each message in id order. With a damaged counter, messages that cannot be read
    // are counted and skipped; without one the first of them throws. fn runs while the read
    // transaction is open, so a write made from it fails in growMap() if it needs a larger map.
    void forEachSummary(const std::function<void(const MessageSummary &)> &fn, std::size_t *damaged)
    {
        lmdb::Txn txn(m_env, false, m_openReaders);
        codec::AlignedBytes aligned;
        lmdb::Cursor cursor(txn, m_messages);
        MDB_val key{}, data{};
        for (bool more = cursor.get(key, data, MDB_FIRST); more;
             more = cursor.get(key, data, MDB_NEXT)) {
            MessageSummary summary;
            try {
                summary = codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size),
                                                      keyId<ChatMessageEntity>(key));
            } catch (const StoreError &) {
                if (!damaged)
                    throw;
                ++*damaged;
                continue;
            }
            fn(summary);
        }
    }

    // Walks from newer to older messages in pages. Returns 0 when the start was reached, otherwise
    // the id to pass as beforeId for the next page. With ids 1 to 5 and a limit of 2, the first
    // call visits 5 and 4 and returns 4, the next visits 3 and 2 and returns 2, the last visits 1
    // and returns 0. When fn returns false the scan stops, and the id just shown is returned.
    std::uint64_t scanTexts(std::uint64_t beforeId, std::size_t limit,
                            const std::function<bool(const MessageText &)> &fn)
    {
        lmdb::Txn txn(m_env, false, m_openReaders);
        codec::AlignedBytes aligned;
        lmdb::Cursor cursor(txn, m_messages);
        MDB_val key{}, data{};
        bool more = false;
        if (beforeId == 0) {
            more = cursor.get(key, data, MDB_LAST);
        } else {
            lmdb::IdKey start = lmdb::idKey(beforeId);
            key = lmdb::value(start);
            // The first key at or after beforeId, then one back: the newest below it.
            more = cursor.get(key, data, MDB_SET_RANGE);
            // If there is no key at or after beforeId, all keys are smaller and the last one is
            // the place to start.
            more = more ? cursor.get(key, data, MDB_PREV) : cursor.get(key, data, MDB_LAST);
        }
        std::size_t seen = 0;
        std::uint64_t last = 0;
        for (; more; more = cursor.get(key, data, MDB_PREV)) {
            // Tested when a further message exists, so a page that ends exactly at the oldest
            // message returns 0 and spares the caller an empty page.
            if (seen == limit)
                return last;
            const std::uint64_t id = keyId<ChatMessageEntity>(key);
            // Damaged messages count towards the limit too, which bounds the work of one call even
            // if many values cannot be read.
            ++seen;
            last = id;
            MessageText text;
            try {
                text = codec::decodeMessageText(aligned.align(data.mv_data, data.mv_size), id);
            } catch (const StoreError &) {
                continue; // damaged: there is nothing to find in it
            }
            if (!fn(text))
                return id;
        }
        return 0;
    }

    // Finds the session's messages through the index and adds up their costs. An index entry
    // without a message is passed over, but a damaged message throws, so a sum is not returned
    // with a part silently missing.
    double sumCost(std::uint64_t sessionId)
    {
        lmdb::Txn txn(m_env, false, m_openReaders);
        codec::AlignedBytes aligned;
        double sum = 0.0;
        for (const std::uint64_t id : messageIdsOf(txn, sessionId)) {
            MDB_val data{};
            if (!lookup(txn, m_messages, id, data))
                continue;
            sum += effectiveCost(
                    codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size), id));
        }
        return sum;
    }

    // Messages come in rising id order, which the index gives without sorting. Ids without a
    // stored message are skipped.
    QList<ChatMessageEntity> messagesOf(std::uint64_t sessionId)
    {
        lmdb::Txn txn(m_env, false, m_openReaders);
        const QList<std::uint64_t> ids = messageIdsOf(txn, sessionId);
        QList<ChatMessageEntity> messages;
        messages.reserve(ids.size());
        codec::AlignedBytes aligned;
        for (const std::uint64_t id : ids) {
            if (std::optional<ChatMessageEntity> message
                = getIn<ChatMessageEntity>(txn, id, aligned))
                messages.append(std::move(*message));
        }
        return messages;
    }

private:
    // The spend of removed messages, summed by ledger key while they are removed.
    class SpendFold
    {
    public:
        explicit SpendFold(const QString &reason) : m_reason(reason) { }

        // Has to run before add(), which copies provider and model into the entries it creates.
        // Without a session both become "unknown", so the spend is still booked.
        void setSession(const std::optional<ChatSessionEntity> &session)
        {
            m_provider = session ? session->selectedProvider : QStringLiteral("unknown");
            m_model = session ? session->selectedModel : QStringLiteral("unknown");
        }

        // spendOnly adds cost and tokens but no message, for spend whose message stays stored or
        // never was stored.
        enum class Count { message, spendOnly };

        // Sums by day, taken from the message's time in the local time zone. Two messages of 0.02
        // and 0.03 on one day make one entry with cost 0.05 and 2 messages; one before and one
        // after midnight make two entries.
        void add(const MessageSummary &summary, Count count = Count::message)
        {
            const QString day = QDateTime::fromMSecsSinceEpoch(summary.timestampMs)
                                        .date()
                                        .toString(QStringLiteral("yyyy-MM-dd"));
            // Comparing the day is enough, since provider, model and reason are set once for the
            // fold and are the same in each entry.
            auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                      [&](const SpendLedgerEntity &e) { return e.day == day; });
            if (found == m_entries.end()) {
                SpendLedgerEntity entry;
                entry.day = day;
                entry.provider = m_provider;
                entry.model = m_model;
                entry.reason = m_reason;
                m_entries.append(entry);
                // Appending may move the list in memory, so the iterator is taken again before it
                // is used.
                found = std::prev(m_entries.end());
            }
            found->cost += spendOf(summary);
            found->tokens += effectiveTokens(summary);
            if (count == Count::message)
                found->messages += 1;
        }

        [[nodiscard]] const QList<SpendLedgerEntity> &entries() const { return m_entries; }

    private:
        QString m_reason;
        QString m_provider;
        QString m_model;
        QList<SpendLedgerEntity> m_entries;
    };

    // Returns the session for its provider and model, and nothing for id 0, a missing session or a
    // damaged one. It does not connect the session's message list to the store, so the result is
    // meant for reading plain fields.
    std::optional<ChatSessionEntity> sessionOrNothing(const lmdb::Txn &txn, std::uint64_t sessionId,
                                                      codec::AlignedBytes &aligned)
    {
        MDB_val data{};
        if (sessionId == 0 || !lookup(txn, m_sessions, sessionId, data))
            return std::nullopt;
        try {
            return codec::decodeSession(aligned.align(data.mv_data, data.mv_size), sessionId);
        } catch (const StoreError &) {
            return std::nullopt; // its spend is kept under "unknown"
        }
    }

    // Adds a stored message to the fold. It reads the value from the table, so it has to come
    // before the deletion or replacement of that message; a message that is not there adds
    // nothing.
    void foldMessage(const lmdb::Txn &txn, std::uint64_t messageId, SpendFold &fold,
                     codec::AlignedBytes &aligned,
                     SpendFold::Count count = SpendFold::Count::message)
    {
        MDB_val data{};
        if (!lookup(txn, m_messages, messageId, data))
            return;
        try {
            fold.add(codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size),
                                                 messageId),
                     count);
        } catch (const StoreError &) {
            // A damaged message has no readable spend; removing it must still be possible.
        }
    }

    // Adds the folded spend to the ledger entries with the same key, or stores new ones.
    void writeFold(const lmdb::Txn &txn, const SpendFold &fold)
    {
        if (fold.entries().isEmpty())
            return;
        // The whole ledger is read once and then searched in memory. The inner block ends the
        // cursor before the loop below writes to the same table. An entry that cannot be decoded
        // throws and so stops the removal too.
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
            // If no stored entry has the same four key fields, the id stays 0 and assignId() hands
            // out a new one. If one has, its id is taken over and the sums replace it: 0.05 folded
            // onto a stored 1.20 is written as 1.25. Entries of one fold differ in their day, so
            // none of them has to see what an earlier round wrote.
            SpendLedgerEntity merged = entry;
            for (const SpendLedgerEntity &stored : std::as_const(ledger)) {
                if (stored.day == entry.day && stored.provider == entry.provider
                    && stored.model == entry.model && stored.reason == entry.reason) {
                    merged.id = stored.id;
                    merged.cost += stored.cost;
                    merged.tokens += stored.tokens;
                    merged.messages += stored.messages;
                    break;
                }
            }
            const std::uint64_t id = assignId<SpendLedgerEntity>(txn, merged.id);
            codec::encode(m_fbb, merged, id);
            putValue(txn, m_ledger, id);
        }
    }

    template<std::size_t N>
    static void deleteKey(const lmdb::Txn &txn, MDB_dbi dbi, std::array<std::uint8_t, N> keyBytes)
    {
        // keyBytes is passed by value because the MDB_val needs writable bytes that last until
        // mdb_del() has returned.
        MDB_val key = lmdb::value(keyBytes);
        const int rc = mdb_del(txn.get(), dbi, &key, nullptr);
        // A key that is already gone is accepted, so a message whose index entry is missing can
        // still be removed.
        if (rc != MDB_NOTFOUND)
            lmdb::check(rc, "Cannot remove from the database");
    }

    // The numbers are the entity ids of the compiled model and serve as keys in the sequence
    // table. Changing one would make the entity go on counting from another entity's last id.
    template<class T> static constexpr std::uint32_t entityIdOf()
    {
        if constexpr (std::same_as<T, ChatMessageEntity>)
            return 1;
        else if constexpr (std::same_as<T, ChatSessionEntity>)
            return 2;
        else if constexpr (std::same_as<T, AppSettingsEntity>)
            return 3;
        else if constexpr (std::same_as<T, ModelPriceEntity>)
            return 4;
        else if constexpr (std::same_as<T, SpendLedgerEntity>)
            return 5;
        else
            return 6;
    }

    template<class T> static const char *entityNameOf()
    {
        if constexpr (std::same_as<T, ChatMessageEntity>)
            return "ChatMessageEntity";
        else if constexpr (std::same_as<T, ChatSessionEntity>)
            return "ChatSessionEntity";
        else if constexpr (std::same_as<T, AppSettingsEntity>)
            return "AppSettingsEntity";
        else if constexpr (std::same_as<T, ModelPriceEntity>)
            return "ModelPriceEntity";
        else if constexpr (std::same_as<T, SpendLedgerEntity>)
            return "SpendLedgerEntity";
        else
            return "CustomEndpointEntity";
    }

    // Checks the length before eight bytes are read, so a key of another size is reported as
    // damage and not read past its end.
    template<class T> static std::uint64_t keyId(const MDB_val &key)
    {
        if (key.mv_size != sizeof(std::uint64_t))
            throw StoreError(std::string("The database of ") + entityNameOf<T>()
                             + " is damaged (a key of " + std::to_string(key.mv_size) + " bytes)");
        return lmdb::readBigEndian(key.mv_data);
    }

    // Turns stored bytes into an object and connects its links to this store. The links hold weak
    // pointers and fetch their data when asked, so reading a message does not read its session,
    // and reading a session does not read its messages.
    template<class T> T decode(std::span<const std::uint8_t> bytes, std::uint64_t id)
    {
        if constexpr (std::same_as<T, ChatMessageEntity>) {
            ChatMessageEntity message = codec::decodeMessage(bytes, id);
            message.session.m_store = weak_from_this();
            return message;
        } else if constexpr (std::same_as<T, ChatSessionEntity>) {
            ChatSessionEntity session = codec::decodeSession(bytes, id);
            attachMessages(session);
            return session;
        } else if constexpr (std::same_as<T, AppSettingsEntity>) {
            return codec::decodeSettings(bytes, id);
        } else if constexpr (std::same_as<T, ModelPriceEntity>) {
            return codec::decodePrice(bytes, id);
        } else if constexpr (std::same_as<T, SpendLedgerEntity>) {
            return codec::decodeLedger(bytes, id);
        } else {
            return codec::decodeEndpoint(bytes, id);
        }
    }

    // Gives the session a message list that knows its owner and store but holds nothing yet;
    // ToMany::load() fills it with these two values.
    void attachMessages(ChatSessionEntity &session)
    {
        session.messages.m_state = std::make_shared<ToMany<ChatMessageEntity>::State>();
        session.messages.m_state->ownerId = session.id;
        session.messages.m_state->store = weak_from_this();
    }

    static std::uint64_t entries(const lmdb::Txn &txn, MDB_dbi dbi)
    {
        MDB_stat stat{};
        lmdb::check(mdb_stat(txn.get(), dbi, &stat), "Cannot read the database");
        return stat.ms_entries;
    }

    // On success data points into LMDB's own memory. It stays valid until the next change in a
    // write transaction, or until the transaction ends, so callers decode it before they write.
    static bool lookup(const lmdb::Txn &txn, MDB_dbi dbi, std::uint64_t id, MDB_val &data)
    {
        lmdb::IdKey keyBytes = lmdb::idKey(id);
        MDB_val key = lmdb::value(keyBytes);
        const int rc = mdb_get(txn.get(), dbi, &key, &data);
        if (rc == MDB_NOTFOUND)
            return false;
        lmdb::check(rc, "Cannot read the database");
        return true;
    }

    template<class T>
    std::optional<T> getIn(const lmdb::Txn &txn, std::uint64_t id, codec::AlignedBytes &aligned)
    {
        MDB_val data{};
        // Id 0 stands for an object not yet stored, so it is answered without a lookup.
        if (id == 0 || !lookup(txn, dbiOf<T>(), id, data))
            return std::nullopt;
        return decode<T>(aligned.align(data.mv_data, data.mv_size), id);
    }

    QList<std::uint64_t> messageIdsOf(const lmdb::Txn &txn, std::uint64_t sessionId)
    {
        QList<std::uint64_t> ids;
        if (sessionId == 0)
            return ids;
        lmdb::Cursor cursor(txn, m_index);
        // Index keys are the session id followed by the message id, so a session's entries lie
        // together. With keys (4,9), (5,2), (5,7) and (6,1), the search for session 5 starts at
        // (5,0), lands on (5,2), collects 2 and 7 and stops at (6,1).
        lmdb::IndexKey start = lmdb::indexKey(sessionId, 0);
        MDB_val key = lmdb::value(start);
        MDB_val data{};
        for (bool more = cursor.get(key, data, MDB_SET_RANGE); more;
             more = cursor.get(key, data, MDB_NEXT)) {
            // Both halves are read from the key below, which needs all 16 bytes.
            if (key.mv_size != start.size())
                throw StoreError("The session index of the database is damaged");
            if (lmdb::readBigEndian(key.mv_data) != sessionId)
                break;
            ids.append(lmdb::readBigEndian(static_cast<const std::uint8_t *>(key.mv_data) + 8));
        }
        return ids;
    }

    // Runs one write transaction; when the map is full, grows it and runs the whole transaction
    // again, so a put either commits completely or not at all.
    template<class F> std::invoke_result_t<F &, lmdb::Txn &> write(F body)
    {
        // Every change passes through here, so this one test protects a read-only store, and it
        // comes before a transaction is begun.
        if (m_readOnly)
            throw StoreError("the data folder "
                             + QDir::toNativeSeparators(m_directory).toStdString()
                             + " can only be read (its files are not writable), so nothing was "
                               "changed");
        for (;;) {
            try {
                // The transaction lives inside the try block, so it has been aborted by the time a
                // handler runs. growMap() depends on that, as LMDB does not allow the map to be
                // resized while this process has a transaction open.
                lmdb::Txn txn(m_env, true, m_openReaders);
                // The body can run more than once. It must hand its outcome back as the return
                // value, or set captured variables anew on each run, and leave the caller's
                // objects alone.
                auto result = body(txn);
                txn.commit();
                return result;
            } catch (const lmdb::MapFull &) {
                // After the map has grown, the loop starts again with a new transaction. If it
                // cannot grow, the StoreError thrown there leaves write().
                growMap();
            } catch (const lmdb::SystemFailure &failure) {
                // A system error that means lack of disk space becomes StoreFullError, with the
                // detail found for the data file; other system errors are passed on unchanged.
                const std::optional<QString> room = describeLackOfRoom(
                        failure.code(), m_directory + QStringLiteral("/data.mdb"));
                if (room)
                    throw StoreFullError(
                            QStringLiteral("the disk is full (%1)").arg(*room).toStdString());
                throw;
            }
        }
    }

    void growMap()
    {
        // Read transactions are counted in m_openReaders. The count is above zero when a write is
        // made from a callback of forEachSummary() or scanTexts().
        if (m_openReaders > 0)
            throw StoreError("The database is full and cannot grow while it is being read");
        MDB_envinfo info{};
        lmdb::check(mdb_env_info(m_env, &info), "Cannot read the database size");
        if (info.me_mapsize >= maxMapSize)
            throw StoreError("The database has reached its largest size");
        // Doubling keeps the number of repeated transactions small: going from 64 MiB to 1 GiB
        // takes four steps.
        lmdb::check(mdb_env_set_mapsize(m_env, info.me_mapsize * 2), "Cannot grow the database");
    }

    // Writes whatever m_fbb holds, so it belongs directly after codec::encode() and before the
    // next object is encoded. An existing value under the id is replaced.
    void putValue(const lmdb::Txn &txn, MDB_dbi dbi, std::uint64_t id)
    {
        lmdb::IdKey keyBytes = lmdb::idKey(id);
        MDB_val key = lmdb::value(keyBytes);
        MDB_val data{m_fbb.GetSize(), m_fbb.GetBufferPointer()};
        lmdb::check(mdb_put(txn.get(), dbi, &key, &data, 0), "Cannot write to the database");
    }

    // Returns the highest id handed out for an entity, or 0 when there is no entry, which makes 1
    // the first id.
    std::uint64_t lastSequence(const lmdb::Txn &txn, std::uint32_t entityId)
    {
        lmdb::IdKey keyBytes = lmdb::idKey(entityId);
        MDB_val key = lmdb::value(keyBytes);
        MDB_val data{};
        const int rc = mdb_get(txn.get(), m_sequence, &key, &data);
        if (rc == MDB_NOTFOUND)
            return 0;
        lmdb::check(rc, "Cannot read the id sequence");
        if (data.mv_size != sizeof(std::uint64_t))
            throw StoreError("The id sequence of the database is damaged");
        return lmdb::readBigEndian(data.mv_data);
    }

    void setSequence(const lmdb::Txn &txn, std::uint32_t entityId, std::uint64_t last)
    {
        lmdb::IdKey keyBytes = lmdb::idKey(entityId);
        lmdb::IdKey valueBytes = lmdb::idKey(last);
        MDB_val key = lmdb::value(keyBytes);
        MDB_val data = lmdb::value(valueBytes);
        lmdb::check(mdb_put(txn.get(), m_sequence, &key, &data, 0), "Cannot write the id sequence");
    }

    // A new id is above the last one ever assigned and above every stored key, so ids are never
    // reused even if the sequence entry were lost.
    template<class T> std::uint64_t assignId(const lmdb::Txn &txn, std::uint64_t currentId)
    {
        const std::uint32_t entityId = entityIdOf<T>();
        const std::uint64_t last = lastSequence(txn, entityId);
        // An object that brings its own id keeps it. With a last id of 10, storing id 25 raises
        // the sequence to 25 and the next new object gets 26, while storing id 7 leaves the
        // sequence alone.
        if (currentId != 0) {
            if (currentId > last)
                setSequence(txn, entityId, currentId);
            return currentId;
        }
        // Takes the larger of the sequence and the highest stored key: a sequence of 10 beside a
        // stored key 12 gives the new id 13.
        std::uint64_t highest = last;
        lmdb::Cursor cursor(txn, dbiOf<T>());
        MDB_val key{}, data{};
        if (cursor.get(key, data, MDB_LAST))
            highest = std::max(highest, keyId<T>(key));
        // One more would wrap to 0, the value that marks an unsaved object.
        if (highest == UINT64_MAX)
            throw StoreError(std::string("No ids left for ") + entityNameOf<T>());
        setSequence(txn, entityId, highest + 1);
        return highest + 1;
    }

    // The session id a stored message points at; nothing when the message is not stored.
    std::optional<std::uint64_t> storedSessionId(const lmdb::Txn &txn, std::uint64_t messageId)
    {
        // Throws when the message is stored but cannot be decoded. putMessage() tells that case
        // from a missing message and cleans the index in another way.
        MDB_val data{};
        if (!lookup(txn, m_messages, messageId, data))
            return std::nullopt;
        codec::AlignedBytes aligned;
        return codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size), messageId)
                .sessionId;
    }

    void dropIndexEntries(const lmdb::Txn &txn, std::uint64_t messageId)
    {
        // The session id comes first in an index key, so without it the whole index has to be
        // searched for the message id in the second half. Matching keys are collected first and
        // deleted after the cursor is closed.
        QList<lmdb::IndexKey> stale;
        {
            lmdb::Cursor cursor(txn, m_index);
            MDB_val key{}, data{};
            for (bool more = cursor.get(key, data, MDB_FIRST); more;
                 more = cursor.get(key, data, MDB_NEXT)) {
                if (key.mv_size == sizeof(lmdb::IndexKey)
                    && lmdb::readBigEndian(static_cast<const std::uint8_t *>(key.mv_data) + 8)
                            == messageId) {
                    // The bytes are copied because the key points into LMDB's memory, which the
                    // deletions below may change.
                    lmdb::IndexKey copy;
                    std::memcpy(copy.data(), key.mv_data, copy.size());
                    stale.append(copy);
                }
            }
        }
        for (lmdb::IndexKey &keyBytes : stale) {
            MDB_val key = lmdb::value(keyBytes);
            lmdb::check(mdb_del(txn.get(), m_index, &key, nullptr),
                        "Cannot update the session index");
        }
    }

    // Stores one message under sessionId and keeps the index in step. The session is a parameter
    // because the message's own link may not yet know the id of a session saved in the same
    // transaction.
    std::uint64_t putMessage(const lmdb::Txn &txn, const ChatMessageEntity &message,
                             std::uint64_t sessionId)
    {
        std::optional<std::uint64_t> previousSession;
        if (message.id != 0) {
            try {
                // Read before the new value is written, since afterwards the old session id could
                // no longer be found.
                previousSession = storedSessionId(txn, message.id);
            } catch (const StoreError &) {
                // The stored object is damaged; replacing it is how it gets repaired, so find its
                // index entries the slow way.
                dropIndexEntries(txn, message.id);
            }
        }
        const std::uint64_t id = assignId<ChatMessageEntity>(txn, message.id);
        codec::encode(m_fbb, message, id, sessionId);
        putValue(txn, m_messages, id);

        // A message that moves from session 3 to session 5 loses the entry (3, id) here and gains
        // (5, id) below. Without this step it would be listed in both sessions.
        if (previousSession && *previousSession != 0 && *previousSession != sessionId) {
            lmdb::IndexKey keyBytes = lmdb::indexKey(*previousSession, id);
            MDB_val key = lmdb::value(keyBytes);
            const int rc = mdb_del(txn.get(), m_index, &key, nullptr);
            if (rc != MDB_NOTFOUND)
                lmdb::check(rc, "Cannot update the session index");
        }
        // Messages without a session get no index entry, which fits messageIdsOf() returning
        // nothing for session 0.
        if (sessionId != 0) {
            lmdb::IndexKey keyBytes = lmdb::indexKey(sessionId, id);
            MDB_val key = lmdb::value(keyBytes);
            // The key already says everything, so the entry has an empty value. Writing it again
            // for an unchanged session does no harm.
            MDB_val empty{0, nullptr};
            lmdb::check(mdb_put(txn.get(), m_index, &key, &empty, 0),
                        "Cannot update the session index");
        }
        return id;
    }

    // Stores the session and then its pending messages, which need the id assigned here. The
    // session value must be written before the loop, because putMessage() encodes into the same
    // buffer.
    SessionPutResult putSession(const lmdb::Txn &txn, const ChatSessionEntity &session)
    {
        SessionPutResult result;
        result.wasNew = session.id == 0;
        result.id = assignId<ChatSessionEntity>(txn, session.id);
        codec::encode(m_fbb, session, result.id);
        putValue(txn, m_sessions, result.id);

        const auto &state = session.messages.m_state;
        if (state && state->pending > 0) {
            const qsizetype total = state->items.size();
            // Pending messages are the last ones in the list: with 5 items and 2 pending, those at
            // positions 3 and 4 are stored. Changes to the items before them are not written here.
            for (qsizetype i = total - state->pending; i < total; ++i)
                result.messageIds.append(putMessage(txn, state->items.at(i), result.id));
        }
        return result;
    }

    MessagePutResult putMessageWithLinks(const lmdb::Txn &txn, const ChatMessageEntity &message)
    {
        MessagePutResult result;
        result.sessionId = message.session.m_targetId;
        const auto &target = message.session.m_target;
        // A linked session is stored along with the message if it has no id yet. One that has an
        // id is used by that id alone, and changes made to the linked object are not saved.
        if (target && target->id == 0) {
            result.target = putSession(txn, *target);
            result.sessionId = result.target->id;
        }
        result.id = putMessage(txn, message, result.sessionId);
        return result;
    }

    // Brings the caller's session in line with what was committed: ids, links to the store and the
    // state of its message list.
    void apply(ChatSessionEntity &session, const SessionPutResult &result)
    {
        session.id = result.id;
        ToMany<ChatMessageEntity> &messages = session.messages;
        // The state is held through a shared pointer, so detach() comes before the reference is
        // taken and the state is changed through it.
        messages.detach();
        auto &state = *messages.m_state;
        state.ownerId = result.id;
        state.store = weak_from_this();
        // The same range as in putSession(), so the k-th id belongs to the k-th pending message.
        const qsizetype first = state.items.size() - state.pending;
        for (qsizetype k = 0; k < result.messageIds.size(); ++k) {
            ChatMessageEntity &message = state.items[first + k];
            message.id = result.messageIds.at(k);
            message.session.m_targetId = result.id;
            // From here on the session is found by its id in the store, and an older copy of it is
            // not kept in the message.
            message.session.m_target.reset();
            message.session.m_store = weak_from_this();
        }
        state.pending = 0;
        // A list that was not loaded holds nothing but the messages just stored. Left in place,
        // they would be appended again behind the stored ones by load() and appear twice.
        if (result.wasNew)
            state.loaded = true; // nothing else can point at an id that did not exist
        else if (!state.loaded)
            state.items.clear(); // the next access loads them with the stored ones
    }

    // Gives the message its id and session id after the commit. If its session was stored with it,
    // the linked object is copied, updated and put in place of the old one, so others that share
    // the old object do not see it change.
    void apply(ChatMessageEntity &message, const MessagePutResult &result)
    {
        message.id = result.id;
        message.session.m_targetId = result.sessionId;
        message.session.m_store = weak_from_this();
        if (result.target) {
            auto target = std::make_shared<ChatSessionEntity>(*message.session.m_target);
            apply(*target, *result.target);
            message.session.m_target = std::move(target);
        }
    }

    void refuseForeignData(const lmdb::Txn &txn);
    void checkModel(const ObjectBoxModel &declared);
    void openTables(const lmdb::Txn &txn, bool create);
    [[nodiscard]] std::optional<ObjectBoxModel> storedModel(const lmdb::Txn &txn);

    // The canonical path, which is also the text under which the folder was claimed and has to be
    // released.
    QString m_directory;
    bool m_readOnly = false;
    MDB_env *m_env = nullptr;
    // The table handles are filled by openTables() and stay usable once that transaction has been
    // committed.
    MDB_dbi m_messages = 0;
    MDB_dbi m_sessions = 0;
    MDB_dbi m_settings = 0;
    MDB_dbi m_endpoints = 0;
    MDB_dbi m_prices = 0;
    MDB_dbi m_ledger = 0;
    // Keys are session id and message id, 16 bytes together, with empty values.
    MDB_dbi m_index = 0;
    MDB_dbi m_model = 0;
    MDB_dbi m_sequence = 0;
    // Passed by reference to each transaction; growMap() refuses to resize while it is above zero.
    int m_openReaders = 0;
    // Shared by all puts to reuse its memory. It holds one encoded object at a time.
    flatbuffers::FlatBufferBuilder m_fbb{1024};
};

StoreCore::StoreCore(const QString &directory, const StoreOptions &options)
{
    const QFileInfo folder(directory);
    if (!folder.isDir())
        throw StoreError("The database folder " + QDir::toNativeSeparators(directory).toStdString()
                         + " does not exist or is not a folder");
    // Resolves links and relative parts, which works for an existing folder; hence the test above.
    // Two spellings of one folder then give the same claim.
    m_directory = folder.canonicalFilePath();
    // Stands before the try block, so a failed claim does not reach the handler below, which would
    // release the folder for the store that really has it open.
    if (!openFolders().claim(m_directory))
        throw StoreError("The database in " + QDir::toNativeSeparators(m_directory).toStdString()
                         + " is already open in this program");

    try {
        const lmdb::DataFilesAccess access = lmdb::prepareDataFiles(m_directory);
        // The store is read-only when the files demand it or when the caller asks for it.
        m_readOnly = access.readOnly || options.readOnly;
        lmdb::checkDataFile(QDir(m_directory).filePath(QStringLiteral("data.mdb")));
        // Without a usable lock file nothing else can be writing either: the files are read-only.
        const unsigned int flags
                = MDB_NOTLS | (m_readOnly ? MDB_RDONLY : 0) | (access.withoutLock ? MDB_NOLOCK : 0);
        // MDB_NOTLS ties a reader slot to its transaction and not to the thread, so one thread may
        // have several read transactions open, as happens when a callback reads from the store
        // again.
        m_env = lmdb::openEnvironment(m_directory,
                                      {.mapSize = options.initialMapSize, .flags = flags});

        checkModel(options.model ? *options.model : ObjectBoxModel::compiled());
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the environment
        // and the claim are given back here. m_env is still null if the failure came before it was
        // opened.
        if (m_env)
            mdb_env_close(m_env);
        openFolders().release(m_directory);
        throw;
    }
}

StoreCore::~StoreCore()
{
    // The environment is closed first. Releasing the folder earlier would let another store of
    // this process open it while this one is still open.
    mdb_env_close(m_env);
    openFolders().release(m_directory);
}

// Data that holds no model of ours was written by another program. Adding our tables to it would
// change someone else's file and show the user an empty history, so only a brand-new environment
// (nothing in its main table) becomes ours.
void StoreCore::refuseForeignData(const lmdb::Txn &txn)
{
    // Named tables appear as keys in the unnamed main table, so the number of its entries tells
    // whether something has been stored there before.
    MDB_dbi main = 0;
    lmdb::check(mdb_dbi_open(txn.get(), nullptr, 0, &main), "Cannot read the database");
    const std::uint64_t count = entries(txn, main);
    if (count == 0)
        return;
    MDB_dbi model = 0;
    // Opened without MDB_CREATE, so looking for our table does not add it. Having the table is not
    // enough: the key inside it must exist as well.
    int rc = mdb_dbi_open(txn.get(), kModelKey, 0, &model);
    if (rc == MDB_SUCCESS) {
        MDB_val key{sizeof(kModelKey) - 1, const_cast<char *>(kModelKey)};
        MDB_val data{};
        rc = mdb_get(txn.get(), model, &key, &data);
        if (rc == MDB_SUCCESS)
            return;
    }
    // These two codes mean that the table or its key is absent, or that "model" is something other
    // than a table of this kind. Other codes are real read failures and are reported as such.
    if (rc != MDB_NOTFOUND && rc != MDB_INCOMPATIBLE)
        lmdb::check(rc, "Cannot read the stored data model");

    std::string names;
    std::uint64_t named = 0;
    lmdb::Cursor cursor(txn, main);
    MDB_val key{}, data{};
    // Names at most five keys for the error text. With 8 entries it lists five and adds "and 3
    // more".
    for (bool more = cursor.get(key, data, MDB_FIRST); more && named < 5;
         more = cursor.get(key, data, MDB_NEXT), ++named)
        names += (named ? ", " : "") + describeKey(key);
    if (count > named)
        names += " and " + std::to_string(count - named) + " more";
    throw StoreError("the folder " + QDir::toNativeSeparators(m_directory).toStdString()
                     + " holds a database that this program did not write (its main table holds "
                     + names + "); it was left unchanged");
}

// Opens every table the store works with. With create, missing ones are added, which needs a write
// transaction; without it, a missing table is an error, as nothing may be added to a read-only
// store.
void StoreCore::openTables(const lmdb::Txn &txn, bool create)
{
    const auto openDb = [&](const char *name, MDB_dbi &dbi) {
        const int rc = mdb_dbi_open(txn.get(), name, create ? MDB_CREATE : 0, &dbi);
        if (rc == MDB_NOTFOUND)
            throw StoreError("the store in " + QDir::toNativeSeparators(m_directory).toStdString()
                             + " was written by an older version and lacks the table " + name
                             + ", which cannot be added while its files are read-only");
        lmdb::check(rc, (std::string("Cannot open the database table ") + name).c_str());
    };
    openDb("ChatMessageEntity", m_messages);
    openDb("ChatSessionEntity", m_sessions);
    openDb("AppSettingsEntity", m_settings);
    openDb("CustomEndpointEntity", m_endpoints);
    openDb("ModelPriceEntity", m_prices);
    openDb("SpendLedgerEntity", m_ledger);
    openDb("ChatMessageEntity.sessionId", m_index);
    openDb("model", m_model);
    openDb("sequence", m_sequence);
}

// Needs m_model, so openTables() has to come first in the same transaction. A missing key means a
// store that has just been created.
std::optional<ObjectBoxModel> StoreCore::storedModel(const lmdb::Txn &txn)
{
    MDB_val key{sizeof(kModelKey) - 1, const_cast<char *>(kModelKey)};
    MDB_val data{};
    const int rc = mdb_get(txn.get(), m_model, &key, &data);
    if (rc == MDB_NOTFOUND)
        return std::nullopt;
    lmdb::check(rc, "Cannot read the stored data model");
    return ObjectBoxModel::parse(
            std::string(static_cast<const char *>(data.mv_data), data.mv_size));
}

// The last step of opening: makes sure the data is ours, opens the tables, and compares the stored
// model with the declared one. A writable store also gets its model written if it has none or if
// the declared one has changed in a compatible way.
void StoreCore::checkModel(const ObjectBoxModel &declared)
{
    if (m_readOnly) {
        // Read as it is: a model that would have to be stored first cannot be.
        lmdb::Txn txn(m_env, false, m_openReaders);
        refuseForeignData(txn);
        openTables(txn, false);
        const std::optional<ObjectBoxModel> stored = storedModel(txn);
        if (!stored)
            throw StoreError("the store in " + QDir::toNativeSeparators(m_directory).toStdString()
                             + " holds no data model and cannot get one while its files are "
                               "read-only");
        ObjectBoxModel::checkCompatible(*stored, declared);
        txn.commit(); // keeps the tables' handles for the later transactions
        return;
    }
    write([&](lmdb::Txn &txn) {
        // Must come before the tables are created. They would show up in the main table, and a
        // brand-new database would then be taken for foreign data.
        refuseForeignData(txn);
        openTables(txn, true);
        // If both models are equal there is nothing to write, but the transaction is still
        // committed, which keeps the table handles.
        if (const std::optional<ObjectBoxModel> stored = storedModel(txn)) {
            ObjectBoxModel::checkCompatible(*stored, declared);
            if (*stored == declared)
                return 0;
        }
        MDB_val key{sizeof(kModelKey) - 1, const_cast<char *>(kModelKey)};
        std::string text = declared.serialize();
        MDB_val value{text.size(), text.data()};
        // Replaces an older model. From then on, a program that does not know the added entities
        // or properties is refused by checkCompatible().
        lmdb::check(mdb_put(txn.get(), m_model, &key, &value, 0), "Cannot store the data model");
        return 0;
    });
}

} // namespace detail

// --- links -------------------------------------------------------------------------------------

template<> std::optional<ChatSessionEntity> ToOne<ChatSessionEntity>::target() const
{
    // Without an id, the link is empty or points at an unsaved session, which is returned as a
    // copy.
    if (m_targetId == 0)
        return m_target ? std::optional<ChatSessionEntity>(*m_target) : std::nullopt;
    // A link with an id and an object but no store was set by the caller, so that object is the
    // best answer. Once a store is known the session is read from it, which gives its present
    // state, or nothing if it has been removed.
    if (m_target && isUnset(m_store))
        return *m_target;
    return lockStore(m_store, "the session of a message")->get<ChatSessionEntity>(m_targetId);
}

// Fetches the stored messages at first access. It throws if the store has been closed or was never
// set.
template<> void ToMany<ChatMessageEntity>::load() const
{
    State &state = *m_state;
    if (state.ownerId == 0)
        return; // an unsaved session: only the pending messages exist
    QList<ChatMessageEntity> stored
            = lockStore(state.store, "the messages of a session")->messagesOf(state.ownerId);
    // Pending messages go behind the stored ones. putSession() and apply() rely on this, as they
    // take the pending ones from the end of the list.
    stored.append(state.items);
    state.items = std::move(stored);
    state.loaded = true;
}

// --- boxes -------------------------------------------------------------------------------------

template<class T> std::optional<T> Box<T>::get(std::uint64_t id) const
{
    return m_core.get<T>(id);
}

template<class T> QList<T> Box<T>::getAll() const
{
    return m_core.getAll<T>();
}

template<class T> QList<T> Box<T>::getMany(const QList<std::uint64_t> &ids) const
{
    return m_core.getMany<T>(ids);
}

template<class T> std::uint64_t Box<T>::count() const
{
    return m_core.count<T>();
}

template<class T> std::uint64_t Box<T>::put(T &object)
{
    return m_core.put(object);
}

template<class T>
bool Box<T>::remove(std::uint64_t id) requires(
        std::same_as<T, CustomEndpointEntity> || std::same_as<T, ModelPriceEntity>)
{
    // Messages and sessions are excluded by the constraint, since removing them has to update the
    // index and the ledger; ObjectBoxStore has methods of its own for that.
    return m_core.remove(m_core.dbiOf<T>(), id);
}

template<class T>
void Box<T>::forEachSummary(const std::function<void(const MessageSummary &)> &fn,
                            std::size_t *damaged) const requires std::same_as<T, ChatMessageEntity>
{
    m_core.forEachSummary(fn, damaged);
}

template<class T>
std::uint64_t Box<T>::scanTexts(std::uint64_t beforeId, std::size_t limit,
                                const std::function<bool(const MessageText &)> &fn)
        const requires std::same_as<T, ChatMessageEntity>
{
    return m_core.scanTexts(beforeId, limit, fn);
}

template<class T> double Box<T>::sumCost() const requires std::same_as<T, ChatMessageEntity>
{
    double sum = 0.0;
    // Passing no counter makes a damaged message throw, so the total is not returned with messages
    // missing.
    m_core.forEachSummary([&sum](const MessageSummary &summary) { sum += effectiveCost(summary); },
                          nullptr);
    return sum;
}

template<class T>
double Box<T>::sumCost(std::uint64_t sessionId) const requires std::same_as<T, ChatMessageEntity>
{
    return m_core.sumCost(sessionId);
}

// The members of Box are defined in this source file, so each entity type has to be instantiated
// here for other files to link against it.
template class Box<ChatMessageEntity>;
template class Box<ChatSessionEntity>;
template class Box<AppSettingsEntity>;
template class Box<CustomEndpointEntity>;
template class Box<ModelPriceEntity>;
template class Box<SpendLedgerEntity>;

// --- store -------------------------------------------------------------------------------------

ObjectBoxStore::ObjectBoxStore(std::shared_ptr<detail::StoreCore> core)
    : m_core(std::move(core)) { }

ObjectBoxStore::~ObjectBoxStore() = default;

QString ObjectBoxStore::directory() const
{
    return m_core->directory();
}

bool ObjectBoxStore::isReadOnly() const
{
    return m_core->isReadOnly();
}

std::uint64_t ObjectBoxStore::lastWriteId() const
{
    return m_core->lastWriteId();
}

bool ObjectBoxStore::removeSession(std::uint64_t sessionId)
{
    return m_core->removeSession(sessionId);
}

bool ObjectBoxStore::removeMessage(std::uint64_t messageId, const QString &reason)
{
    return m_core->removeMessage(messageId, reason);
}

void ObjectBoxStore::recordSpend(std::uint64_t sessionId, const QString &reason,
                                 std::int64_t tokens, double cost)
{
    m_core->recordSpend(sessionId, reason, tokens, cost);
}

bool ObjectBoxStore::replaceAnswer(std::uint64_t answerId, const ChatMessageEntity &question)
{
    return m_core->replaceAnswer(answerId, question);
}

// Adds up the cost of all ledger entries, that is, the spend no longer held by stored messages.
double ObjectBoxStore::ledgerTotal()
{
    double total = 0.0;
    for (const SpendLedgerEntity &entry : box<SpendLedgerEntity>().getAll())
        total += entry.cost;
    return total;
}

std::unique_ptr<ObjectBoxStore> ObjectBoxStore::openStore(const QString &directory,
                                                          const StoreOptions &options)
{
    // Must be a shared_ptr: the links given to objects come from weak_from_this(), which would be
    // empty otherwise.
    auto core = std::make_shared<detail::StoreCore>(directory, options);
    return std::unique_ptr<ObjectBoxStore>(new ObjectBoxStore(std::move(core)));
}

// Opens the store in its usual place, a folder inside the user's documents. The folder has to be
// created first, because StoreCore refuses one that does not exist.
std::unique_ptr<ObjectBoxStore> ObjectBoxStore::create()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        throw StoreError("The documents folder cannot be determined");
    const QString path = QDir(documents).filePath(QStringLiteral("orvanto_data"));
    printLine(QStringLiteral("Opening ObjectBox at: ") + QDir::toNativeSeparators(path));
    // A returned text is the reason for a failure; no value means that the folder can be used.
    if (const std::optional<QString> reason = lmdb::createDataFolder(path))
        throw StoreError("Cannot create the data folder "
                         + QDir::toNativeSeparators(path).toStdString() + ": "
                         + reason->toStdString());
    lmdb::checkDefaultDataFolder(path);
    try {
        return openStore(path);
    } catch (const std::exception &error) {
        // The error is printed and then passed on with its original type, so callers can still
        // tell a StoreError from others.
        printLine(QStringLiteral("ObjectBox initialization failed: ")
                  + QString::fromUtf8(error.what()));
        throw;
    }
}

} // namespace orvanto
