/*
 * Keeps attachments as records plus an index whose key joins message id and attachment id. Puts
 * and drops change both within the caller's transaction, and lookups by message go from the index
 * to the records. Files are known only by the checksum in a record, and several records may share
 * one, so a checksum counts as released only after a scan finds no record naming it.
 */
#include "infrastructure/storage/objectbox_store_core.h"

#include <algorithm>

namespace orvanto {

namespace detail {

// The session goes first because its put yields the message ids the attachments link to. With new
// messages 11 and 12, all the attachments go to 12.
std::uint64_t StoreCore::putWithAttachments(ChatSessionEntity &session,
                                            QList<AttachmentEntity> &attachments)
{
    QList<std::uint64_t> attachmentIds;
    const SessionPutResult result = write([&](lmdb::Txn &txn) {
        // Starts from an empty list on each run of the lambda, so ids from an earlier attempt
        // can't shift the positions used below.
        attachmentIds.clear();
        SessionPutResult put = putSession(txn, session);
        if (put.messageIds.isEmpty())
            throw StoreError("An attachment needs a new message to go with");
        for (const AttachmentEntity &attachment : std::as_const(attachments))
            attachmentIds.append(putAttachment(txn, attachment, put.messageIds.last()));
        return put;
    });
    apply(session, result);
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        attachments[i].id = attachmentIds.at(i);
        attachments[i].message.setTargetId(result.messageIds.last());
    }
    return result.id;
}

std::uint64_t StoreCore::put(AttachmentEntity &object)
{
    const std::uint64_t id = write(
            [&](lmdb::Txn &txn) { return putAttachment(txn, object, object.message.targetId()); });
    object.id = id;
    return id;
}

QHash<std::uint64_t, QList<AttachmentEntity>> StoreCore::attachmentsOf(
        const QList<std::uint64_t> &messageIds)
{
    QHash<std::uint64_t, QList<AttachmentEntity>> found;
    // One transaction serves all the messages, so the lists come from the same state of the
    // database.
    lmdb::Txn txn(m_env, false, m_openReaders);
    codec::AlignedBytes aligned;
    for (const std::uint64_t messageId : messageIds) {
        QList<AttachmentEntity> list;
        for (const std::uint64_t id : attachmentIdsOf(txn, messageId)) {
            if (std::optional<AttachmentEntity> attachment
                = getIn<AttachmentEntity>(txn, id, aligned))
                list.append(std::move(*attachment));
        }
        if (list.isEmpty())
            continue;
        // Equal positions keep their index order: ids 5, 6, 7 at positions 1, 0, 0 come out as 6,
        // 7, 5.
        std::stable_sort(list.begin(), list.end(),
                         [](const AttachmentEntity &a, const AttachmentEntity &b) {
                             return a.position < b.position;
                         });
        found.insert(messageId, std::move(list));
    }
    return found;
}

QSet<QString> StoreCore::attachmentChecksums()
{
    lmdb::Txn txn(m_env, false, m_openReaders);
    return checksumsIn(txn);
}

std::uint64_t StoreCore::putAttachment(const lmdb::Txn &txn, const AttachmentEntity &attachment,
                                       std::uint64_t messageId)
{
    // Replacing an attachment first removes its old index entry; otherwise one moved from message
    // 3 to message 8 would stay listed under both.
    if (attachment.id != 0) {
        MDB_val data{};
        if (lookup(txn, m_attachments, attachment.id, data)) {
            codec::AlignedBytes aligned;
            const AttachmentEntity old = codec::decodeAttachment(
                    aligned.align(data.mv_data, data.mv_size), attachment.id);
            if (old.message.targetId() != 0)
                deleteKey(txn, m_attachmentIndex,
                          lmdb::indexKey(old.message.targetId(), attachment.id));
        }
    }
    const std::uint64_t id = assignId<AttachmentEntity>(txn, attachment.id);
    // The message id is passed separately because putWithAttachments sets the link in the caller's
    // object only after the write.
    codec::encode(m_fbb, attachment, id, messageId);
    putValue(txn, m_attachments, id);
    if (messageId != 0) {
        lmdb::IndexKey keyBytes = lmdb::indexKey(messageId, id);
        MDB_val key = lmdb::value(keyBytes);
        // The key says everything, so the value stays empty. An attachment with message id 0 gets
        // no entry and can't be found by message.
        MDB_val empty{0, nullptr};
        lmdb::check(mdb_put(txn.get(), m_attachmentIndex, &key, &empty, 0),
                    "Cannot update the attachment index");
    }
    return id;
}

QList<std::uint64_t> StoreCore::attachmentIdsOf(const lmdb::Txn &txn, std::uint64_t messageId)
{
    if (messageId == 0 || m_attachmentsMissing)
        return {};
    return idsUnder(txn, m_attachmentIndex, messageId,
                    "The attachment index of the database is damaged");
}

// Deletes records and index entries but no files; the checksums returned are candidates for
// unreferencedOf.
QStringList StoreCore::dropAttachmentsOf(const lmdb::Txn &txn, std::uint64_t messageId)
{
    QStringList checksums;
    codec::AlignedBytes aligned;
    for (const std::uint64_t id : attachmentIdsOf(txn, messageId)) {
        MDB_val data{};
        if (lookup(txn, m_attachments, id, data)) {
            try {
                // The checksum is read before the deletes, since LMDB's data pointer is valid only
                // until the next write in the transaction.
                checksums.append(
                        codec::decodeAttachment(aligned.align(data.mv_data, data.mv_size), id)
                                .sha256);
            } catch (const StoreError &) {
                // Damaged: its file is left to the sweep at the next start.
            }
        }
        deleteKey(txn, m_attachments, lmdb::idKey(id));
        deleteKey(txn, m_attachmentIndex, lmdb::indexKey(messageId, id));
    }
    return checksums;
}

QSet<QString> StoreCore::checksumsIn(const lmdb::Txn &txn)
{
    QSet<QString> checksums;
    if (m_attachmentsMissing)
        return checksums;
    codec::AlignedBytes aligned;
    lmdb::Cursor cursor(txn, m_attachments);
    MDB_val key{}, data{};
    for (bool more = cursor.get(key, data, MDB_FIRST); more;
         more = cursor.get(key, data, MDB_NEXT)) {
        try {
            checksums.insert(codec::decodeAttachment(aligned.align(data.mv_data, data.mv_size),
                                                     keyId<AttachmentEntity>(key))
                                     .sha256);
        } catch (const StoreError &) {
            // A damaged attachment cannot name its file, nor be shown or sent.
        }
    }
    return checksums;
}

// Has to run after the drops, in the same transaction, or the records being removed would still
// count as references. Candidates A, A, B with B still named elsewhere give just A.
QStringList StoreCore::unreferencedOf(const lmdb::Txn &txn, const QStringList &candidates)
{
    // Avoids decoding the whole attachment table when the removal involved no files.
    if (candidates.isEmpty())
        return {};
    const QSet<QString> still = checksumsIn(txn);
    QStringList released;
    for (const QString &checksum : candidates) {
        if (!still.contains(checksum) && !released.contains(checksum))
            released.append(checksum);
    }
    return released;
}

} // namespace detail

} // namespace orvanto
