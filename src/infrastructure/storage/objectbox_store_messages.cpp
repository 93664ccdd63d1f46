/*
 * Stores, reads and removes chats and their messages, keeping the message table, the session
 * index, the attachments and the spend ledger in step. Each change runs as one body inside
 * write(), and results reach the caller's objects through apply() after the commit. Removals share
 * one order: read the session, fold each message's spend, drop its attachments, delete it and its
 * index entry, then write the ledger. Reads open one transaction and go either through the index
 * of a session or along the whole message table.
 */
#include "infrastructure/storage/objectbox_store_core.h"

#include <cstring>

namespace orvanto {

namespace detail {

std::uint64_t StoreCore::put(ChatMessageEntity &object)
{
    // The body leaves `object` alone, since it may run twice; its ids are filled in by apply()
    // below.
    const MessagePutResult result
            = write([&](lmdb::Txn &txn) { return putMessageWithLinks(txn, object); });
    apply(object, result);
    return result.id;
}

std::uint64_t StoreCore::put(ChatSessionEntity &object)
{
    const SessionPutResult result = write([&](lmdb::Txn &txn) { return putSession(txn, object); });
    apply(object, result);
    return result.id;
}

bool StoreCore::removeSession(std::uint64_t sessionId)
{
    return write([&](lmdb::Txn &txn) {
        MDB_val data{};
        // Looked up apart from decoding, so that a session whose data is damaged still counts as
        // present and can be removed.
        if (sessionId == 0 || !lookup(txn, m_sessions, sessionId, data))
            return false;
        codec::AlignedBytes aligned;
        SpendFold fold(spendreason::deletedChat);
        fold.setSession(sessionOrNothing(txn, sessionId, aligned));
        QStringList released;
        // The ids are collected into a list first, so no cursor is standing on the index while its
        // entries are deleted.
        for (const std::uint64_t id : messageIdsOf(txn, sessionId)) {
            // Comes before the deletion, after which the cost could no longer be read.
            foldMessage(txn, id, fold, aligned);
            released += dropAttachmentsOf(txn, id);
            deleteKey(txn, m_messages, lmdb::idKey(id));
            deleteKey(txn, m_index, lmdb::indexKey(sessionId, id));
        }
        // Asked only after all messages have lost their attachments. If two messages of this chat
        // share a file, it would still look used while the second one holds it.
        m_released = unreferencedOf(txn, released);
        deleteKey(txn, m_sessions, lmdb::idKey(sessionId));
        writeFold(txn, fold);
        return true;
    });
}

bool StoreCore::removeMessage(std::uint64_t messageId, const QString &reason)
{
    return write([&](lmdb::Txn &txn) {
        MDB_val data{};
        if (messageId == 0 || !lookup(txn, m_messages, messageId, data))
            return false;
        codec::AlignedBytes aligned;
        SpendFold fold(reason);
        // Stays 0 when the message has no session or cannot be decoded; the fold is then kept
        // under "unknown".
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
        // The attachments are dropped first, as the inner call, so this message no longer counts
        // as a user of its own files.
        m_released = unreferencedOf(txn, dropAttachmentsOf(txn, messageId));
        deleteKey(txn, m_messages, lmdb::idKey(messageId));
        // A message without a session has no index entry, and those of a damaged one were dropped
        // above.
        if (sessionId != 0)
            deleteKey(txn, m_index, lmdb::indexKey(sessionId, messageId));
        writeFold(txn, fold);
        return true;
    });
}

bool StoreCore::removeBranch(std::uint64_t sessionId, const QList<std::uint64_t> &messageIds,
                             std::uint64_t leafId)
{
    return write([&](lmdb::Txn &txn) {
        MDB_val data{};
        if (sessionId == 0 || !lookup(txn, m_sessions, sessionId, data))
            return false;
        codec::AlignedBytes aligned;
        // Not caught, unlike in removeSession(): the session is written back below, which needs
        // all its fields, so a damaged one ends the call before anything is changed.
        ChatSessionEntity session
                = codec::decodeSession(aligned.align(data.mv_data, data.mv_size), sessionId);
        SpendFold fold(spendreason::deletedMessage);
        fold.setSession(session);
        bool removed = false;
        QStringList released;
        for (const std::uint64_t id : messageIds) {
            // Ids that are not stored are passed over, which also covers an id listed twice: the
            // second time it is already gone.
            if (id == 0 || !lookup(txn, m_messages, id, data))
                continue;
            std::uint64_t owner = 0;
            try {
                owner = codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size), id)
                                .sessionId;
            } catch (const StoreError &) {
                // The owner of a damaged message cannot be read, so the caller's word is taken
                // that it belongs to this session. Its index entries are dropped by message id,
                // whichever session they are under.
                dropIndexEntries(txn, id);
                owner = sessionId;
            }
            if (owner != sessionId)
                continue; // another chat's message is not this branch's
            foldMessage(txn, id, fold, aligned);
            released += dropAttachmentsOf(txn, id);
            deleteKey(txn, m_messages, lmdb::idKey(id));
            deleteKey(txn, m_index, lmdb::indexKey(sessionId, id));
            removed = true;
        }
        // Nothing has been written at this point, so the current leaf stays as it was.
        if (!removed)
            return false;
        m_released = unreferencedOf(txn, released);
        // Only the session's own record is rewritten here; its remaining messages are not touched.
        session.currentLeafId = leafId;
        codec::encode(m_fbb, session, sessionId);
        putValue(txn, m_sessions, sessionId);
        writeFold(txn, fold);
        return true;
    });
}

bool StoreCore::replaceAnswer(std::uint64_t answerId, const ChatMessageEntity &question)
{
    return write([&](lmdb::Txn &txn) {
        MDB_val data{};
        if (answerId == 0 || question.id == 0 || !lookup(txn, m_messages, question.id, data))
            return false;
        // Looked up after the question so that `data` holds the answer, which is decoded below.
        if (!lookup(txn, m_messages, answerId, data))
            return false;
        codec::AlignedBytes aligned;
        const std::uint64_t sessionId
                = codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size), answerId)
                          .sessionId;
        SpendFold fold(spendreason::replacedAnswer);
        fold.setSession(sessionOrNothing(txn, sessionId, aligned));
        // The answer is counted as a removed message; the question adds its cost and tokens alone.
        foldMessage(txn, answerId, fold, aligned);
        // The question stays; only the spend of its first sending moves.
        foldMessage(txn, question.id, fold, aligned, SpendFold::Count::spendOnly);
        m_released = unreferencedOf(txn, dropAttachmentsOf(txn, answerId));
        deleteKey(txn, m_messages, lmdb::idKey(answerId));
        deleteKey(txn, m_index, lmdb::indexKey(sessionId, answerId));
        // Must follow the folding, which reads the question as it was stored; this overwrites
        // those figures. The question is stored under the answer's session, whatever its own link
        // says.
        putMessage(txn, question, sessionId);
        writeFold(txn, fold);
        return true;
    });
}

bool StoreCore::askAgain(const ChatMessageEntity &question)
{
    return write([&](lmdb::Txn &txn) {
        MDB_val data{};
        if (question.id == 0 || !lookup(txn, m_messages, question.id, data))
            return false;
        codec::AlignedBytes aligned;
        const std::uint64_t sessionId
                = codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size),
                                              question.id)
                          .sessionId;
        // A question without a stored session is refused, because there would be no current leaf
        // to set.
        if (sessionId == 0 || !lookup(txn, m_sessions, sessionId, data))
            return false;
        ChatSessionEntity session
                = codec::decodeSession(aligned.align(data.mv_data, data.mv_size), sessionId);
        SpendFold fold(spendreason::askedAgain);
        fold.setSession(session);
        // Keeps the cost of the earlier sending, which the put below overwrites. The message
        // itself stays, so it is not counted as removed.
        foldMessage(txn, question.id, fold, aligned, SpendFold::Count::spendOnly);
        putMessage(txn, question, sessionId);
        // The chat continues from the question again. Earlier answers to it remain stored.
        session.currentLeafId = question.id;
        codec::encode(m_fbb, session, sessionId);
        putValue(txn, m_sessions, sessionId);
        writeFold(txn, fold);
        return true;
    });
}

void StoreCore::forEachSummary(const std::function<void(const MessageSummary &)> &fn,
                               std::size_t *damaged)
{
    lmdb::Txn txn(m_env, false, m_openReaders);
    codec::AlignedBytes aligned;
    lmdb::Cursor cursor(txn, m_messages);
    MDB_val key{}, data{};
    for (bool more = cursor.get(key, data, MDB_FIRST); more;
         more = cursor.get(key, data, MDB_NEXT)) {
        MessageSummary summary;
        // Reading the key is inside the try as well, so a key of the wrong size is treated like a
        // damaged message.
        try {
            summary = codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size),
                                                  keyId<ChatMessageEntity>(key));
        } catch (const StoreError &) {
            if (!damaged)
                throw;
            // Adds to the caller's number without resetting it, so start it at 0 for a count of
            // this pass alone.
            ++*damaged;
            continue;
        }
        // Outside the try, so that a StoreError thrown by `fn` reaches the caller and is not taken
        // for a damaged message.
        fn(summary);
    }
}

// With messages 1 to 5 and a limit of 2, the first call (beforeId 0) visits 5 and 4 and returns 4;
// passing 4 visits 3 and 2 and returns 2; passing 2 visits 1 and returns 0.
std::uint64_t StoreCore::scanTexts(std::uint64_t beforeId, std::size_t limit,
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
        // Needs a name of its own because `key` only points at these bytes while the cursor
        // searches.
        lmdb::IdKey start = lmdb::idKey(beforeId);
        key = lmdb::value(start);
        // The first key at or after beforeId, then one back: the newest below it.
        more = cursor.get(key, data, MDB_SET_RANGE);
        // When no key is at or after beforeId, all of them are below it and the last one is where
        // to start. The message beforeId need not exist any more.
        more = more ? cursor.get(key, data, MDB_PREV) : cursor.get(key, data, MDB_LAST);
    }
    std::size_t seen = 0;
    std::uint64_t last = 0;
    for (; more; more = cursor.get(key, data, MDB_PREV)) {
        // Tested only when a further message is there, so a table with exactly `limit` messages
        // left gives 0 and not one more, empty, round.
        if (seen == limit)
            return last;
        const std::uint64_t id = keyId<ChatMessageEntity>(key);
        // Damaged messages count towards the limit too, which keeps the work of one call bounded.
        ++seen;
        last = id;
        MessageText text;
        try {
            text = codec::decodeMessageText(aligned.align(data.mv_data, data.mv_size), id);
        } catch (const StoreError &) {
            continue; // damaged: there is nothing to find in it
        }
        // The message just shown counts as visited, so the next call continues below it.
        if (!fn(text))
            return id;
    }
    return 0;
}

double StoreCore::sumCost(std::uint64_t sessionId)
{
    lmdb::Txn txn(m_env, false, m_openReaders);
    codec::AlignedBytes aligned;
    double sum = 0.0;
    for (const std::uint64_t id : messageIdsOf(txn, sessionId)) {
        MDB_val data{};
        // An index entry whose message is gone adds nothing, but a damaged message makes the call
        // throw instead of giving a sum that is too low.
        if (!lookup(txn, m_messages, id, data))
            continue;
        sum += effectiveCost(
                codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size), id));
    }
    return sum;
}

// The index is read in the same transaction as the messages, so both show the same state. The
// messages come in ascending id order.
QList<ChatMessageEntity> StoreCore::messagesOf(std::uint64_t sessionId)
{
    lmdb::Txn txn(m_env, false, m_openReaders);
    const QList<std::uint64_t> ids = messageIdsOf(txn, sessionId);
    QList<ChatMessageEntity> messages;
    messages.reserve(ids.size());
    codec::AlignedBytes aligned;
    for (const std::uint64_t id : ids) {
        if (std::optional<ChatMessageEntity> message = getIn<ChatMessageEntity>(txn, id, aligned))
            messages.append(std::move(*message));
    }
    return messages;
}

// Gives the session a fresh list that knows its owner and the store. No messages are read here, so
// listing many chats stays cheap.
void StoreCore::attachMessages(ChatSessionEntity &session)
{
    session.messages.m_state = std::make_shared<ToMany<ChatMessageEntity>::State>();
    session.messages.m_state->ownerId = session.id;
    session.messages.m_state->store = weak_from_this();
}

QList<std::uint64_t> StoreCore::messageIdsOf(const lmdb::Txn &txn, std::uint64_t sessionId)
{
    // Messages without a session are not indexed, so there is nothing to look for under 0.
    if (sessionId == 0)
        return {};
    return idsUnder(txn, m_index, sessionId, "The session index of the database is damaged");
}

// Having no value differs from holding 0: the latter is a stored message without a session. A
// damaged message throws, and putMessage() relies on that to start its slower search.
std::optional<std::uint64_t> StoreCore::storedSessionId(const lmdb::Txn &txn,
                                                        std::uint64_t messageId)
{
    MDB_val data{};
    if (!lookup(txn, m_messages, messageId, data))
        return std::nullopt;
    codec::AlignedBytes aligned;
    return codec::decodeMessageSummary(aligned.align(data.mv_data, data.mv_size), messageId)
            .sessionId;
}

// The keys are ordered by session first, so finding a message without knowing its session means
// walking the entire index. This is kept for damaged messages.
void StoreCore::dropIndexEntries(const lmdb::Txn &txn, std::uint64_t messageId)
{
    QList<lmdb::IndexKey> stale;
    {
        lmdb::Cursor cursor(txn, m_index);
        MDB_val key{}, data{};
        for (bool more = cursor.get(key, data, MDB_FIRST); more;
             more = cursor.get(key, data, MDB_NEXT)) {
            // The message id is the second half of the key, starting at byte 8; the size is
            // checked before reading there.
            if (key.mv_size == sizeof(lmdb::IndexKey)
                && lmdb::readBigEndian(static_cast<const std::uint8_t *>(key.mv_data) + 8)
                        == messageId) {
                lmdb::IndexKey copy;
                // Copied because the cursor's pointer refers to LMDB's memory, which the deletions
                // below may change.
                std::memcpy(copy.data(), key.mv_data, copy.size());
                stale.append(copy);
            }
        }
    }
    for (lmdb::IndexKey &keyBytes : stale) {
        MDB_val key = lmdb::value(keyBytes);
        // A key that is not found is an error here, as it was seen a moment ago in this same
        // transaction.
        lmdb::check(mdb_del(txn.get(), m_index, &key, nullptr), "Cannot update the session index");
    }
}

std::uint64_t StoreCore::putMessage(const lmdb::Txn &txn, const ChatMessageEntity &message,
                                    std::uint64_t sessionId)
{
    // Read before the new value is stored, because afterwards the old session could not be found
    // out.
    std::optional<std::uint64_t> previousSession;
    if (message.id != 0) {
        try {
            previousSession = storedSessionId(txn, message.id);
        } catch (const StoreError &) {
            // The stored object is damaged; replacing it is how it gets repaired, so find its
            // index entries the slow way.
            dropIndexEntries(txn, message.id);
        }
    }
    const std::uint64_t id = assignId<ChatMessageEntity>(txn, message.id);
    // The session is the parameter, not the message's own link, which may still point at a session
    // without an id.
    codec::encode(m_fbb, message, id, sessionId);
    putValue(txn, m_messages, id);

    // When message 12 moves from session 3 to session 5, the entry (3, 12) is removed here and (5,
    // 12) is added below. Without the removal it would show up in both chats.
    if (previousSession && *previousSession != 0 && *previousSession != sessionId) {
        lmdb::IndexKey keyBytes = lmdb::indexKey(*previousSession, id);
        MDB_val key = lmdb::value(keyBytes);
        const int rc = mdb_del(txn.get(), m_index, &key, nullptr);
        if (rc != MDB_NOTFOUND)
            lmdb::check(rc, "Cannot update the session index");
    }
    if (sessionId != 0) {
        lmdb::IndexKey keyBytes = lmdb::indexKey(sessionId, id);
        MDB_val key = lmdb::value(keyBytes);
        MDB_val empty{0, nullptr};
        // Putting a key that exists replaces its empty value, so storing a message again leaves
        // one entry.
        lmdb::check(mdb_put(txn.get(), m_index, &key, &empty, 0),
                    "Cannot update the session index");
    }
    return id;
}

SessionPutResult StoreCore::putSession(const lmdb::Txn &txn, const ChatSessionEntity &session)
{
    SessionPutResult result;
    result.wasNew = session.id == 0;
    // Assigned before the messages are stored, since their records and index keys contain it.
    result.id = assignId<ChatSessionEntity>(txn, session.id);
    codec::encode(m_fbb, session, result.id);
    putValue(txn, m_sessions, result.id);

    const auto &state = session.messages.m_state;
    // The pending messages are the last ones in the list: with 5 items and 2 pending, those at 3
    // and 4 are stored. Earlier items are left alone.
    if (state && state->pending > 0) {
        const qsizetype total = state->items.size();
        for (qsizetype i = total - state->pending; i < total; ++i)
            result.messageIds.append(putMessage(txn, state->items.at(i), result.id));
    }
    return result;
}

MessagePutResult StoreCore::putMessageWithLinks(const lmdb::Txn &txn,
                                                const ChatMessageEntity &message)
{
    MessagePutResult result;
    result.sessionId = message.session.m_targetId;
    const auto &target = message.session.m_target;
    // Only a session without an id is stored along with the message. One that has an id is linked
    // by m_targetId, and changes made to it are not written here.
    if (target && target->id == 0) {
        result.target = putSession(txn, *target);
        result.sessionId = result.target->id;
    }
    result.id = putMessage(txn, message, result.sessionId);
    return result;
}

void StoreCore::apply(ChatSessionEntity &session, const SessionPutResult &result)
{
    session.id = result.id;
    ToMany<ChatMessageEntity> &messages = session.messages;
    // Has to come before the list is changed, because m_state is a shared pointer that copies of
    // the session can have in common. It must also leave a state in place, as the next line
    // dereferences it while putSession() accepts none.
    messages.detach();
    auto &state = *messages.m_state;
    state.ownerId = result.id;
    state.store = weak_from_this();
    // Must be worked out before `pending` is cleared below. The ids in the result are in the same
    // order as the items from here on.
    const qsizetype first = state.items.size() - state.pending;
    for (qsizetype k = 0; k < result.messageIds.size(); ++k) {
        ChatMessageEntity &message = state.items[first + k];
        message.id = result.messageIds.at(k);
        message.session.m_targetId = result.id;
        // The link now goes by id through the store, not by an object from before the put.
        message.session.m_target.reset();
        message.session.m_store = weak_from_this();
    }
    state.pending = 0;
    if (result.wasNew)
        state.loaded = true; // nothing else can point at an id that did not exist
    else if (!state.loaded)
        state.items.clear(); // the next access loads them with the stored ones
}

void StoreCore::apply(ChatMessageEntity &message, const MessagePutResult &result)
{
    message.id = result.id;
    message.session.m_targetId = result.sessionId;
    message.session.m_store = weak_from_this();
    if (result.target) {
        // The session is copied, updated and then swapped in, so other holders of the shared
        // object do not see it change; theirs keeps id 0.
        auto target = std::make_shared<ChatSessionEntity>(*message.session.m_target);
        apply(*target, *result.target);
        message.session.m_target = std::move(target);
    }
}

} // namespace detail

} // namespace orvanto
