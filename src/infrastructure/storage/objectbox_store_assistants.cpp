/*
 * Stores custom endpoints and assistants, each put inside one write transaction. New ids and a
 * generated provider id are held in locals and copied into the caller's objects only after write()
 * has returned, so a throw leaves those objects unchanged. Single and batch puts of assistants
 * share putAssistant, which checks the name before it assigns an id or encodes anything.
 */
#include "infrastructure/storage/objectbox_store_core.h"

#include <algorithm>

namespace orvanto {

namespace detail {

std::uint64_t StoreCore::put(CustomEndpointEntity &object)
{
    QString providerId = object.providerId;
    const std::uint64_t id = write([&](lmdb::Txn &txn) {
        const std::uint64_t newId = assignId<CustomEndpointEntity>(txn, object.id);
        CustomEndpointEntity stored = object;
        // This has to follow assignId, because the generated name contains the id: an endpoint
        // stored under id 7 becomes "custom-7".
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

std::uint64_t StoreCore::put(AssistantEntity &object)
{
    const std::uint64_t id = write([&](lmdb::Txn &txn) { return putAssistant(txn, object, {}); });
    object.id = id;
    return id;
}

void StoreCore::putAll(QList<AssistantEntity> &objects)
{
    const QList<std::uint64_t> ids = write([&](lmdb::Txn &txn) {
        QList<std::uint64_t> assigned;
        QList<AssistantEntity> earlier; // of this write
        for (const AssistantEntity &object : std::as_const(objects)) {
            assigned.append(putAssistant(txn, object, earlier));
            earlier.append(object);
            // A new object still has id 0 in the caller's list; without the assigned id here, two
            // new ones would look like the same assistant to the clash test.
            earlier.last().id = assigned.last();
        }
        return assigned;
    });
    for (qsizetype i = 0; i < objects.size(); ++i)
        objects[i].id = ids.at(i);
}

std::uint64_t StoreCore::putAssistant(const lmdb::Txn &txn, const AssistantEntity &object,
                                      const QList<AssistantEntity> &earlier)
{
    const QString name = object.name.trimmed();
    // The id test lets an assistant be saved again under its own name. " Writer " and "writer"
    // under different ids clash.
    const auto clashes = [&](const AssistantEntity &other) {
        return other.id != object.id
                && other.name.trimmed().compare(name, Qt::CaseInsensitive) == 0;
    };
    bool taken = std::any_of(earlier.cbegin(), earlier.cend(), clashes);
    {
        codec::AlignedBytes aligned;
        lmdb::Cursor cursor(txn, m_assistants);
        MDB_val key{}, data{};
        for (bool more = cursor.get(key, data, MDB_FIRST); more && !taken;
             more = cursor.get(key, data, MDB_NEXT)) {
            try {
                taken = clashes(codec::decodeAssistant(aligned.align(data.mv_data, data.mv_size),
                                                       keyId<AssistantEntity>(key)));
            } catch (const StoreError &) {
                // A damaged one has no readable name; it must not stop every other put.
            }
        }
    }
    if (taken)
        throw StoreError("An assistant named \"" + name.toStdString()
                         + "\" already exists (names that differ only in case are the same)");
    const std::uint64_t id = assignId<AssistantEntity>(txn, object.id);
    // The encoded bytes wait in m_fbb for putValue, so nothing else may be encoded between the two
    // calls.
    codec::encode(m_fbb, object, id);
    putValue(txn, m_assistants, id);
    return id;
}

} // namespace detail

} // namespace orvanto
