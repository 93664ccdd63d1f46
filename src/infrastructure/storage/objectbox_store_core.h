// The store's core, shared by the files that implement its parts (opening, transactions, and one
// file per kind of entity). Private to the storage library.
#pragma once

#include "infrastructure/storage/objectbox_codec.h"
#include "infrastructure/storage/objectbox_disk_room.h"
#include "infrastructure/storage/objectbox_lmdb.h"
#include "infrastructure/storage/objectbox_model.h"
#include "infrastructure/storage/objectbox_store.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>

namespace orvanto::detail {

// Carries what putSession() decided out of the transaction. The caller's session stays unchanged
// until apply() runs after the commit, so an attempt that fails or is run again leaves no
// half-assigned ids in it.
struct SessionPutResult
{
    std::uint64_t id = 0;
    // True when the session came in with id 0. apply() then marks its message list as loaded,
    // because no stored message can belong to it yet.
    bool wasNew = false;
    QList<std::uint64_t> messageIds; // of the pending messages, in order
};

// The same arrangement for a message: putMessageWithLinks() fills it inside the transaction, and
// apply() copies it into the caller's object afterwards.
struct MessagePutResult
{
    std::uint64_t id = 0;
    // 0 when the message belongs to no session.
    std::uint64_t sessionId = 0;
    std::optional<SessionPutResult> target; // when an unsaved session was stored with it
};

// Must be owned by a shared_ptr: decoded entities receive weak_from_this() as their way back to
// the store, and that would be empty for an object held in any other way. The references are weak
// so that an entity kept by a caller does not keep the store open.
class StoreCore : public std::enable_shared_from_this<StoreCore>
{
public:
    StoreCore(const QString &directory, const StoreOptions &options);
    ~StoreCore();
    // A copy would hold the same LMDB environment pointer as the original, leaving two owners for
    // one handle.
    StoreCore(const StoreCore &) = delete;
    StoreCore &operator=(const StoreCore &) = delete;

    [[nodiscard]] const QString &directory() const { return m_directory; }
    [[nodiscard]] bool isReadOnly() const { return m_readOnly; }

    // Two equal readings mean that no changes were committed between them, by this program or
    // another one.
    [[nodiscard]] std::uint64_t lastWriteId() const
    {
        // Read from the data file's header pages, which every program's commits update.
        MDB_envinfo info{};
        lmdb::check(mdb_env_info(m_env, &info), "Cannot read the database's state");
        return static_cast<std::uint64_t>(info.me_last_txnid);
    }

    // Gives nothing for id 0, for an id without an entry and for a missing table. The object is
    // decoded while the transaction is open, because LMDB's data pointers are no longer valid once
    // it ends.
    template<class T> std::optional<T> get(std::uint64_t id)
    {
        if (isMissing<T>())
            return std::nullopt;
        lmdb::Txn txn(m_env, false, m_openReaders);
        // FlatBuffers reads its fields at aligned addresses, which LMDB does not promise for a
        // stored value, so values pass through this helper before they are decoded.
        codec::AlignedBytes aligned;
        return getIn<T>(txn, id, aligned);
    }

    // Lists the objects in ascending id order, since the keys are big-endian and LMDB sorts them
    // by their bytes. An entry that cannot be decoded makes the whole call throw; forEachSummary()
    // is the one that can skip such entries.
    template<class T> QList<T> getAll()
    {
        QList<T> objects;
        if (isMissing<T>())
            return objects;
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

    // Keeps the order of the ids, skips those without an entry and repeats duplicates: for 7, 3, 7
    // with 3 not stored, the result is two copies of object 7.
    template<class T> QList<T> getMany(const QList<std::uint64_t> &ids)
    {
        QList<T> objects;
        if (isMissing<T>())
            return objects;
        objects.reserve(ids.size());
        // One transaction covers the whole list, so the objects come from the same state of the
        // data even if another program commits in the meantime.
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
        if (isMissing<T>())
            return 0;
        lmdb::Txn txn(m_env, false, m_openReaders);
        return entries(txn, dbiOf<T>());
    }

    // Also stores the message's session when that has no id yet. The new ids are written into the
    // object once the commit has succeeded.
    std::uint64_t put(ChatMessageEntity &object);

    // Stores the session and its pending messages together; messages that are already stored are
    // not written again.
    std::uint64_t put(ChatSessionEntity &object);

    std::uint64_t put(CustomEndpointEntity &object);

    std::uint64_t put(AssistantEntity &object);

    void putAll(QList<AssistantEntity> &objects);

    // Entities without links or derived fields: one encoded value under its id.
    template<class T>
    requires std::same_as<T, ModelPriceEntity> || std::same_as<
            T, AppSettingsEntity> || std::same_as<T, SpendLedgerEntity>
            std::uint64_t put(T &object)
    {
        // The id is chosen inside the transaction, so a run repeated after the map has grown
        // chooses it afresh. The object gets it only after write() returns, and keeps its old id
        // when write() throws.
        const std::uint64_t id = write([&](lmdb::Txn &txn) {
            const std::uint64_t newId = assignId<T>(txn, object.id);
            codec::encode(m_fbb, object, newId);
            putValue(txn, dbiOf<T>(), newId);
            return newId;
        });
        object.id = id;
        return id;
    }

    // Removes the messages with the session and moves their spend to the ledger. False when there
    // is no such session.
    bool removeSession(std::uint64_t sessionId);

    bool removeMessage(std::uint64_t messageId, const QString &reason);

    // Removes the listed messages that belong to the session and makes leafId its current leaf.
    // False, with nothing changed, when none of them could be removed.
    bool removeBranch(std::uint64_t sessionId, const QList<std::uint64_t> &messageIds,
                      std::uint64_t leafId);

    // Adds spend to the ledger that belongs to no stored message; the message count of the entry
    // stays as it was.
    void recordSpend(std::uint64_t sessionId, const QString &reason, std::int64_t tokens,
                     double cost);

    // Removes the answer and stores the question anew, in one transaction. Both must already be
    // stored, otherwise the result is false.
    bool replaceAnswer(std::uint64_t answerId, const ChatMessageEntity &question);

    // Stores the question anew and makes it the session's current leaf, without removing any
    // message.
    bool askAgain(const ChatMessageEntity &question);

    bool remove(MDB_dbi dbi, std::uint64_t id);

    // The final branch takes whatever type is not named above it. A new entity type therefore
    // needs its own branch here and in entityIdOf(), entityNameOf() and decode(); without one it
    // would be treated as an endpoint and share that table.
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
        else if constexpr (std::same_as<T, AttachmentEntity>)
            return m_attachments;
        else if constexpr (std::same_as<T, AssistantEntity>)
            return m_assistants;
        else
            return m_endpoints;
    }

    // A table that a store written before it existed lacks, and that cannot be added because the
    // store is read-only: it reads as empty.
    template<class T> [[nodiscard]] bool isMissing() const
    {
        // Readers ask this before they use dbiOf(), because a missing table has no usable handle.
        // Writers need no such check: write() refuses a read-only store first.
        return (std::same_as<T, AssistantEntity> && m_assistantsMissing)
                || (std::same_as<T, AttachmentEntity> && m_attachmentsMissing);
    }

    // With `damaged` null, the first unreadable message throws; otherwise unreadable ones are
    // added to *damaged and skipped. `fn` runs while the read transaction is open.
    void forEachSummary(const std::function<void(const MessageSummary &)> &fn,
                        std::size_t *damaged);

    // Goes from newer to older messages. The result is the beforeId for the next call, or 0 when
    // the oldest message has been passed. `fn` returns false to stop early.
    std::uint64_t scanTexts(std::uint64_t beforeId, std::size_t limit,
                            const std::function<bool(const MessageText &)> &fn);

    double sumCost(std::uint64_t sessionId);

    QList<ChatMessageEntity> messagesOf(std::uint64_t sessionId);

    // Puts the session with its pending messages and the attachments of the last of them, in one
    // write transaction.
    std::uint64_t putWithAttachments(ChatSessionEntity &session,
                                     QList<AttachmentEntity> &attachments);

    std::uint64_t put(AttachmentEntity &object);

    // The attachments of each of the messages that has any, in the order they were added.
    QHash<std::uint64_t, QList<AttachmentEntity>> attachmentsOf(
            const QList<std::uint64_t> &messageIds);

    QSet<QString> attachmentChecksums();

    // The checksums of files that the last removal left without any message.
    QStringList takeReleased() { return std::exchange(m_released, {}); }

private:
    std::uint64_t putAttachment(const lmdb::Txn &txn, const AttachmentEntity &attachment,
                                std::uint64_t messageId);

    QList<std::uint64_t> attachmentIdsOf(const lmdb::Txn &txn, std::uint64_t messageId);

    // Removes the attachments of a message and their index entries; returns their checksums.
    QStringList dropAttachmentsOf(const lmdb::Txn &txn, std::uint64_t messageId);

    QSet<QString> checksumsIn(const lmdb::Txn &txn);

    QStringList unreferencedOf(const lmdb::Txn &txn, const QStringList &candidates);

    // The spend of removed messages, summed by ledger key while they are removed.
    class SpendFold
    {
    public:
        explicit SpendFold(const QString &reason) : m_reason(reason) { }

        // Call it once, before the first add(): an entry takes its provider and model when it is
        // created, and later additions find it by day alone. One fold therefore serves one session
        // and one reason.
        void setSession(const std::optional<ChatSessionEntity> &session)
        {
            m_provider = session ? session->selectedProvider : QStringLiteral("unknown");
            m_model = session ? session->selectedModel : QStringLiteral("unknown");
        }

        // With spendOnly, cost and tokens are added but the number of messages is not, for
        // messages that stay stored and for spend that never had one.
        enum class Count { message, spendOnly };

        void add(const MessageSummary &summary, Count count = Count::message);

        [[nodiscard]] const QList<SpendLedgerEntity> &entries() const { return m_entries; }

    private:
        QString m_reason;
        QString m_provider;
        QString m_model;
        QList<SpendLedgerEntity> m_entries;
    };

    std::optional<ChatSessionEntity> sessionOrNothing(const lmdb::Txn &txn, std::uint64_t sessionId,
                                                      codec::AlignedBytes &aligned);

    void foldMessage(const lmdb::Txn &txn, std::uint64_t messageId, SpendFold &fold,
                     codec::AlignedBytes &aligned,
                     SpendFold::Count count = SpendFold::Count::message);

    // Adds the folded spend to the ledger entries with the same key, or stores new ones.
    void writeFold(const lmdb::Txn &txn, const SpendFold &fold);

    // A key that is not there is no error, so index entries already dropped by another path do not
    // stop a removal. The key bytes are taken by value because MDB_val only points at them, and
    // they must live until mdb_del returns.
    template<std::size_t N>
    static void deleteKey(const lmdb::Txn &txn, MDB_dbi dbi, std::array<std::uint8_t, N> keyBytes)
    {
        MDB_val key = lmdb::value(keyBytes);
        const int rc = mdb_del(txn.get(), dbi, &key, nullptr);
        if (rc != MDB_NOTFOUND)
            lmdb::check(rc, "Cannot remove from the database");
    }

    // These numbers select the id sequence of each type, so they must stay distinct and unchanged.
    // With a different number, assignId() would continue from another type's sequence. They do not
    // follow the order of the branches.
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
        else if constexpr (std::same_as<T, AttachmentEntity>)
            return 8;
        else if constexpr (std::same_as<T, AssistantEntity>)
            return 7;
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
        else if constexpr (std::same_as<T, AttachmentEntity>)
            return "AttachmentEntity";
        else if constexpr (std::same_as<T, AssistantEntity>)
            return "AssistantEntity";
        else
            return "CustomEndpointEntity";
    }

    // The size is checked first, since reading eight bytes from a shorter key would run past its
    // end. Big-endian keeps byte order equal to number order: 255 ends in 00 FF and 256 in 01 00,
    // so 256 sorts after 255.
    template<class T> static std::uint64_t keyId(const MDB_val &key)
    {
        if (key.mv_size != sizeof(std::uint64_t))
            throw StoreError(std::string("The database of ") + entityNameOf<T>()
                             + " is damaged (a key of " + std::to_string(key.mv_size) + " bytes)");
        return lmdb::readBigEndian(key.mv_data);
    }

    // The id comes from the key and is passed in beside the bytes. Links get only a reference to
    // the store here; what they point at is not read.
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
        } else if constexpr (std::same_as<T, AttachmentEntity>) {
            AttachmentEntity attachment = codec::decodeAttachment(bytes, id);
            attachment.message.m_store = weak_from_this();
            return attachment;
        } else if constexpr (std::same_as<T, AssistantEntity>) {
            return codec::decodeAssistant(bytes, id);
        } else {
            return codec::decodeEndpoint(bytes, id);
        }
    }

    void attachMessages(ChatSessionEntity &session);

    static std::uint64_t entries(const lmdb::Txn &txn, MDB_dbi dbi);

    // False when the table has no entry under the id. Otherwise `data` points into LMDB's memory
    // and holds only until the next write in the transaction or its end, so decode it before
    // changing anything.
    static bool lookup(const lmdb::Txn &txn, MDB_dbi dbi, std::uint64_t id, MDB_val &data);

    // For use inside a transaction that is already open. The caller passes `aligned` in so that a
    // loop can reuse one helper for all its objects.
    template<class T>
    std::optional<T> getIn(const lmdb::Txn &txn, std::uint64_t id, codec::AlignedBytes &aligned)
    {
        MDB_val data{};
        if (id == 0 || !lookup(txn, dbiOf<T>(), id, data))
            return std::nullopt;
        return decode<T>(aligned.align(data.mv_data, data.mv_size), id);
    }

    QList<std::uint64_t> messageIdsOf(const lmdb::Txn &txn, std::uint64_t sessionId);

    // Runs one write transaction; when the map is full, grows it and runs the whole transaction
    // again, so a put either commits completely or not at all.
    template<class F> std::invoke_result_t<F &, lmdb::Txn &> write(F body)
    {
        // Refused before a transaction is opened, so every path that goes through write() gets
        // this same error on a read-only store.
        if (m_readOnly)
            throw StoreError("the data folder "
                             + QDir::toNativeSeparators(m_directory).toStdString()
                             + " can only be read (its files are not writable), so nothing was "
                               "changed");
        // The body can run more than once, so whatever it sets outside the transaction must be
        // overwritten by a second run, not added to. The removals follow this by assigning
        // m_released instead of appending to it.
        for (;;) {
            try {
                // Declared inside the try block so that it is destroyed before a handler runs;
                // growMap() would otherwise be called with this transaction still open.
                lmdb::Txn txn(m_env, true, m_openReaders);
                // A body that returns false is committed like any other, so it may return false
                // only while it has changed nothing.
                auto result = body(txn);
                txn.commit();
                return result;
            } catch (const lmdb::MapFull &) {
                growMap();
            } catch (const lmdb::SystemFailure &failure) {
                // Only a failure that describeLackOfRoom() can put into words becomes a
                // StoreFullError; other system failures go on to the caller unchanged.
                const std::optional<QString> room = describeLackOfRoom(
                        failure.code(), m_directory + QStringLiteral("/data.mdb"));
                if (room)
                    throw StoreFullError(
                            QStringLiteral("the disk is full (%1)").arg(*room).toStdString());
                throw;
            }
        }
    }

    // LMDB allows the map size to be changed only while this process has no transaction open on
    // the environment.
    void growMap();

    // The bytes come from m_fbb, not from a parameter, so the matching codec::encode() has to come
    // directly before, with no other encode() in between.
    void putValue(const lmdb::Txn &txn, MDB_dbi dbi, std::uint64_t id);

    // The ids an (owner, id) index holds under one owner, in ascending order. `damaged` names the
    // index in the error thrown when one of its keys has the wrong size.
    QList<std::uint64_t> idsUnder(const lmdb::Txn &txn, MDB_dbi index, std::uint64_t ownerId,
                                  const char *damaged);

    std::uint64_t lastSequence(const lmdb::Txn &txn, std::uint32_t entityId);

    void setSequence(const lmdb::Txn &txn, std::uint32_t entityId, std::uint64_t last);

    // A new id is above the last one ever assigned and above every stored key, so ids are never
    // reused even if the sequence entry were lost.
    template<class T> std::uint64_t assignId(const lmdb::Txn &txn, std::uint64_t currentId)
    {
        const std::uint32_t entityId = entityIdOf<T>();
        const std::uint64_t last = lastSequence(txn, entityId);
        // An object that has an id keeps it, and the sequence is raised when that id is beyond it.
        // With the last id at 5, storing id 9 moves the sequence to 9 and the next new object gets
        // 10; storing id 3 leaves it at 5.
        if (currentId != 0) {
            if (currentId > last)
                setSequence(txn, entityId, currentId);
            return currentId;
        }
        // The larger of the two sources wins. If the sequence says 5 but the last key is 9, the
        // new id is 10; if object 9 was removed while the sequence says 9, it is 10 as well.
        std::uint64_t highest = last;
        lmdb::Cursor cursor(txn, dbiOf<T>());
        MDB_val key{}, data{};
        if (cursor.get(key, data, MDB_LAST))
            highest = std::max(highest, keyId<T>(key));
        // Adding one here would wrap to 0, the id that means "not stored".
        if (highest == UINT64_MAX)
            throw StoreError(std::string("No ids left for ") + entityNameOf<T>());
        // Written in the same transaction as the object, so a put that is rolled back does not use
        // up an id.
        setSequence(txn, entityId, highest + 1);
        return highest + 1;
    }

    // The session id a stored message points at; nothing when the message is not stored.
    std::optional<std::uint64_t> storedSessionId(const lmdb::Txn &txn, std::uint64_t messageId);

    void dropIndexEntries(const lmdb::Txn &txn, std::uint64_t messageId);

    std::uint64_t putMessage(const lmdb::Txn &txn, const ChatMessageEntity &message,
                             std::uint64_t sessionId);

    // Names are compared as people read them: "Writer" and " writer" are one assistant.
    std::uint64_t putAssistant(const lmdb::Txn &txn, const AssistantEntity &object,
                               const QList<AssistantEntity> &earlier);

    SessionPutResult putSession(const lmdb::Txn &txn, const ChatSessionEntity &session);

    MessagePutResult putMessageWithLinks(const lmdb::Txn &txn, const ChatMessageEntity &message);

    // Run these only after write() has returned, as they mark the caller's objects as stored.
    void apply(ChatSessionEntity &session, const SessionPutResult &result);

    void apply(ChatMessageEntity &message, const MessagePutResult &result);

    void refuseForeignData(const lmdb::Txn &txn);
    void checkModel(const ObjectBoxModel &declared);
    void openTables(const lmdb::Txn &txn, bool create);
    [[nodiscard]] std::optional<ObjectBoxModel> storedModel(const lmdb::Txn &txn);

    QString m_directory;
    bool m_readOnly = false;
    MDB_env *m_env = nullptr;
    // The entity tables have the 8-byte big-endian id as key and the encoded object as value.
    MDB_dbi m_messages = 0;
    MDB_dbi m_sessions = 0;
    MDB_dbi m_settings = 0;
    MDB_dbi m_endpoints = 0;
    MDB_dbi m_prices = 0;
    MDB_dbi m_ledger = 0;
    MDB_dbi m_assistants = 0;
    bool m_assistantsMissing = false;
    bool m_attachmentsMissing = false;
    // Holds one key per message that has a session, made of the session id followed by the message
    // id, with an empty value. Messages of one session thus lie side by side in id order.
    MDB_dbi m_index = 0;
    MDB_dbi m_attachments = 0;
    MDB_dbi m_attachmentIndex = 0;
    // Replaced by each removal that succeeds, so take the list before the next removal.
    QStringList m_released;
    MDB_dbi m_model = 0;
    MDB_dbi m_sequence = 0;
    // Handed to the transactions opened here, both reading and writing ones.
    int m_openReaders = 0;
    // One buffer reused for all encoding; 1024 is its starting size and it grows when needed. It
    // is filled inside write transactions, of which LMDB permits one at a time.
    flatbuffers::FlatBufferBuilder m_fbb{1024};
};

} // namespace orvanto::detail
