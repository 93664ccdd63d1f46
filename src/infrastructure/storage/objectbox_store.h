#pragma once

#include "infrastructure/storage/attachment_files.h"
#include "infrastructure/storage/objectbox_entities.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <QList>
#include <QString>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace orvanto {

struct ObjectBoxModel;

// The numbers of one stored message, read without decoding its texts.
struct MessageSummary
{
    std::uint64_t id = 0;
    std::uint64_t sessionId = 0;  // 0 when the message belongs to no session
    std::int64_t timestampMs = 0; // milliseconds since the Unix epoch, UTC
    std::optional<std::int64_t> estimatedTokens;
    std::optional<double> estimatedCost;
    std::optional<std::int64_t> billedTokens;
    std::optional<double> billedCost;
    std::optional<std::int64_t> cachedTokens;
    std::optional<std::int64_t> reasoningTokens;
    // A question carries the prompt side of its exchange (input tokens and money), an answer the
    // output side.
    bool fromUser = false;
};

[[nodiscard]] inline double effectiveCost(const MessageSummary &summary)
{
    return effectiveCost(summary.billedCost, summary.estimatedCost);
}

[[nodiscard]] inline std::int64_t effectiveTokens(const MessageSummary &summary)
{
    return effectiveTokens(summary.billedTokens, summary.estimatedTokens);
}

[[nodiscard]] inline CostKind costKind(const MessageSummary &summary)
{
    return costKind(summary.billedCost, summary.estimatedCost, summary.billedTokens,
                    summary.estimatedTokens);
}

// A stored message's text as a scan reads it: the content stays UTF-8 in the database's memory
// and is valid only during the callback that receives it.
struct MessageText
{
    std::uint64_t id = 0;
    std::uint64_t sessionId = 0;
    std::int64_t timestampMs = 0;
    std::string_view content;
};

// The stored objects of one entity type. Every call is synchronous and runs in its own
// transaction; every failure is a StoreError. A box belongs to its store and must not outlive it.
template<class T> class Box
{
public:
    // The object with that id, or nothing.
    [[nodiscard]] std::optional<T> get(std::uint64_t id) const;

    // Every object, in ascending id order (the order in which they were first stored).
    [[nodiscard]] QList<T> getAll() const;

    // The objects with the given ids, in the given order; ids that name nothing are left out.
    [[nodiscard]] QList<T> getMany(const QList<std::uint64_t> &ids) const;

    [[nodiscard]] std::uint64_t count() const;

    // Inserts an object with id 0 under a new id (greater than every id this box ever used) or
    // replaces the stored one, and writes the id back. Linked objects go into the same write
    // transaction: a message's unsaved session target, a session's pending messages (which get
    // increasing ids in the order they were added). Returns the object's id. Nothing is written
    // back into the object when the put fails. An assistant whose name another one has (ignoring
    // case and surrounding blanks) is refused with a StoreError.
    std::uint64_t put(T &object);

    // Deletes the object with that id; false when there was none. Nothing else changes: sessions
    // that name a removed endpoint, and messages priced with a removed price, keep their costs.
    bool remove(std::uint64_t id) requires(
            std::same_as<
                    T,
                    CustomEndpointEntity> || std::same_as<T, ModelPriceEntity> || std::same_as<T, AssistantEntity>);

    // Puts every object in one write transaction: all of them are stored, or (on a StoreError)
    // none. Ids are written back only when all were stored.
    void putAll(QList<T> &objects) requires std::same_as<T, AssistantEntity>;

    // Calls fn for every stored message in ascending id order, inside one read transaction,
    // reading only the numbers. fn must not put into the store. A damaged message throws
    // StoreError, unless `damaged` is given: it is then skipped and counted there.
    void forEachSummary(const std::function<void(const MessageSummary &)> &fn,
                        std::size_t *damaged
                        = nullptr) const requires std::same_as<T, ChatMessageEntity>;

    // Calls fn for stored messages in descending id order (newest first), starting below
    // `beforeId` (0: with the newest), and stops after `limit` messages or when fn returns false.
    // One read transaction; nothing is decoded into QStrings. Returns the id to continue below,
    // or 0 when the oldest message has been passed. A damaged message is skipped. fn must not put
    // into the store.
    std::uint64_t scanTexts(std::uint64_t beforeId, std::size_t limit,
                            const std::function<bool(const MessageText &)> &fn)
            const requires std::same_as<T, ChatMessageEntity>;

    // The sum of the effective cost (billed, else estimated) over all stored messages.
    [[nodiscard]] double sumCost() const requires std::same_as<T, ChatMessageEntity>;

    // The same over the messages of one session, found through the session index.
    [[nodiscard]] double sumCost(
            std::uint64_t sessionId) const requires std::same_as<T, ChatMessageEntity>;

private:
    friend class ObjectBoxStore;
    explicit Box(detail::StoreCore &core) : m_core(core) { }

    detail::StoreCore &m_core;
};

struct StoreOptions
{
    // Size of the memory map at open; it doubles whenever the database is full.
    std::size_t initialMapSize = std::size_t(64) << 20;
    // The model to declare; null means this program's model. Tests use a changed one.
    const ObjectBoxModel *model = nullptr;
    // Open for reading only, as when the folder's files cannot be written: every write throws.
    bool readOnly = false;
};

// The program's handle on the open object database. Opened once at start-up and kept for the
// whole run; closing it (destroying it) is safe once no box reference is used any more. Objects
// read from it keep only weak handles: a lazy link read after the store is gone throws StoreError.
class ObjectBoxStore
{
public:
    // Opens the store in "orvanto_data" inside the user's documents folder, creating the folder
    // (private to the user) with its parents; a folder there that is a link or another user's is
    // refused. Prints "Opening ObjectBox at: <path>"; when opening fails prints
    // "ObjectBox initialization failed: <reason>" and rethrows.
    static std::unique_ptr<ObjectBoxStore> create();

    // Opens (and on first use creates) the database in an existing folder, which may be a link or
    // another user's: the caller named it. Throws StoreError.
    static std::unique_ptr<ObjectBoxStore> openStore(const QString &directory,
                                                     const StoreOptions &options = {});

    ~ObjectBoxStore();
    ObjectBoxStore(const ObjectBoxStore &) = delete;
    ObjectBoxStore &operator=(const ObjectBoxStore &) = delete;

    [[nodiscard]] QString directory() const;
    // True when the store can only be read (its files are not writable, or StoreOptions asked for
    // it): reads work, and every write throws StoreError saying so.
    [[nodiscard]] bool isReadOnly() const;
    // A number that grows with every write to the store by any program (this one or the command
    // line): two equal readings mean nothing was written in between. Costs no transaction.
    [[nodiscard]] std::uint64_t lastWriteId() const;

    // Removes a session, its messages and their index entries in one write transaction. The spend
    // of the messages moves into the ledger (reason "deleted chat") in the same transaction, so
    // totals stay as they were. False when no session has that id.
    bool removeSession(std::uint64_t sessionId);

    // Removes one message and its index entry, moving its spend into the ledger under `reason`,
    // in one write transaction. False when no message has that id.
    bool removeMessage(std::uint64_t messageId, const QString &reason);

    // Removes messages of one session (a message with the branches below it) and points the
    // session at `leafId` as its branch on screen, in one write transaction. Their spend moves
    // into the ledger (reason "deleted message"), so totals stay as they were. Ids that name
    // nothing, or another session's message, are passed over. False, with nothing changed, when
    // the session is gone or none of the messages was there.
    bool removeBranch(std::uint64_t sessionId, const QList<std::uint64_t> &messageIds,
                      std::uint64_t leafId);

    // Takes an answer out for the one asked for again, in one write transaction: removes the
    // answer and its index entry and puts `question` (stored, with the figures of its new
    // sending). The spend of both as stored so far moves into the ledger (reason "replaced
    // answer"; the question is not counted as a removed message). False, with nothing changed,
    // when either message is gone.
    bool replaceAnswer(std::uint64_t answerId, const ChatMessageEntity &question);

    // Sets a question up to be sent again for another answer, in one write transaction: puts
    // `question` (stored, with the figures of its new sending), moves the spend of its sending so
    // far into the ledger (reason "question asked again"; not counted as a removed message) and
    // points its session at it as the end of the branch on screen, so the answers it has stay
    // as alternatives. False, with nothing changed, when the question or its session is gone.
    bool askAgain(const ChatMessageEntity &question);

    // Puts spend that no stored message carries into the ledger under `reason`, with the
    // session's provider and model and today's date: a request that was sent and then stopped
    // before any answer came, which the service may still bill.
    void recordSpend(std::uint64_t sessionId, const QString &reason, std::int64_t tokens,
                     double cost);

    // Puts the session with its pending messages, the last of which gets the attachments, in one
    // write transaction; writes the ids back into both. The attachments' files must be in
    // attachmentFiles() already: a message never names a file that is not complete on disk.
    std::uint64_t putWithAttachments(ChatSessionEntity &session,
                                     QList<AttachmentEntity> &attachments);

    // The attachments of each given message that has any, in the order the user added them.
    [[nodiscard]] QHash<std::uint64_t, QList<AttachmentEntity>> attachmentsOf(
            const QList<std::uint64_t> &messageIds);

    // The checksums of every file some stored attachment names.
    [[nodiscard]] QSet<QString> attachmentChecksums();

    // The files of the attachments, in the "attachments" folder beside the database.
    [[nodiscard]] AttachmentFiles &attachmentFiles() { return m_files; }

    // Removes the attachment files that no message names and that are older than `startedAt`
    // (the start of this run): what a stop between writing a file and storing its message, or
    // between a removal and its files' deletion, left behind. Returns how many went.
    int sweepAttachmentFiles(const QDateTime &startedAt);

    // The spend of every removed message (the sum of the ledger).
    [[nodiscard]] double ledgerTotal();

    // The box of an entity type, created on first request and reused afterwards.
    template<class T> Box<T> &box()
    {
        std::unique_ptr<Box<T>> &slot = boxSlot<T>();
        if (!slot)
            slot.reset(new Box<T>(*m_core));
        return *slot;
    }

private:
    explicit ObjectBoxStore(std::shared_ptr<detail::StoreCore> core);

    template<class T> std::unique_ptr<Box<T>> &boxSlot()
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
        else {
            static_assert(std::same_as<T, CustomEndpointEntity>, "not an entity of this store");
            return m_endpoints;
        }
    }

    // Deletes the files that the last removal left without a message.
    void releaseFiles();

    std::shared_ptr<detail::StoreCore> m_core;
    AttachmentFiles m_files;
    std::unique_ptr<Box<AttachmentEntity>> m_attachments;
    std::unique_ptr<Box<ChatMessageEntity>> m_messages;
    std::unique_ptr<Box<ChatSessionEntity>> m_sessions;
    std::unique_ptr<Box<AppSettingsEntity>> m_settings;
    std::unique_ptr<Box<CustomEndpointEntity>> m_endpoints;
    std::unique_ptr<Box<ModelPriceEntity>> m_prices;
    std::unique_ptr<Box<SpendLedgerEntity>> m_ledger;
    std::unique_ptr<Box<AssistantEntity>> m_assistants;
};

extern template class Box<ChatMessageEntity>;
extern template class Box<ChatSessionEntity>;
extern template class Box<AppSettingsEntity>;
extern template class Box<CustomEndpointEntity>;
extern template class Box<ModelPriceEntity>;
extern template class Box<SpendLedgerEntity>;
extern template class Box<AttachmentEntity>;
extern template class Box<AssistantEntity>;

} // namespace orvanto
