#include "infrastructure/storage/objectbox_store_core.h"

namespace orvanto {

namespace {

constexpr std::size_t maxMapSize = std::size_t(1) << 40;

} // namespace

namespace detail {

bool StoreCore::remove(MDB_dbi dbi, std::uint64_t id)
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

std::uint64_t StoreCore::entries(const lmdb::Txn &txn, MDB_dbi dbi)
{
    MDB_stat stat{};
    lmdb::check(mdb_stat(txn.get(), dbi, &stat), "Cannot read the database");
    return stat.ms_entries;
}

bool StoreCore::lookup(const lmdb::Txn &txn, MDB_dbi dbi, std::uint64_t id, MDB_val &data)
{
    lmdb::IdKey keyBytes = lmdb::idKey(id);
    MDB_val key = lmdb::value(keyBytes);
    const int rc = mdb_get(txn.get(), dbi, &key, &data);
    if (rc == MDB_NOTFOUND)
        return false;
    lmdb::check(rc, "Cannot read the database");
    return true;
}

void StoreCore::growMap()
{
    if (m_openReaders > 0)
        throw StoreError("The database is full and cannot grow while it is being read");
    MDB_envinfo info{};
    lmdb::check(mdb_env_info(m_env, &info), "Cannot read the database size");
    if (info.me_mapsize >= maxMapSize)
        throw StoreError("The database has reached its largest size");
    lmdb::check(mdb_env_set_mapsize(m_env, info.me_mapsize * 2), "Cannot grow the database");
}

void StoreCore::putValue(const lmdb::Txn &txn, MDB_dbi dbi, std::uint64_t id)
{
    lmdb::IdKey keyBytes = lmdb::idKey(id);
    MDB_val key = lmdb::value(keyBytes);
    MDB_val data{m_fbb.GetSize(), m_fbb.GetBufferPointer()};
    lmdb::check(mdb_put(txn.get(), dbi, &key, &data, 0), "Cannot write to the database");
}

QList<std::uint64_t> StoreCore::idsUnder(const lmdb::Txn &txn, MDB_dbi index, std::uint64_t ownerId,
                                         const char *damaged)
{
    QList<std::uint64_t> ids;
    lmdb::Cursor cursor(txn, index);
    lmdb::IndexKey start = lmdb::indexKey(ownerId, 0);
    MDB_val key = lmdb::value(start);
    MDB_val data{};
    for (bool more = cursor.get(key, data, MDB_SET_RANGE); more;
         more = cursor.get(key, data, MDB_NEXT)) {
        if (key.mv_size != start.size())
            throw StoreError(damaged);
        if (lmdb::readBigEndian(key.mv_data) != ownerId)
            break;
        ids.append(lmdb::readBigEndian(static_cast<const std::uint8_t *>(key.mv_data) + 8));
    }
    return ids;
}

std::uint64_t StoreCore::lastSequence(const lmdb::Txn &txn, std::uint32_t entityId)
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

void StoreCore::setSequence(const lmdb::Txn &txn, std::uint32_t entityId, std::uint64_t last)
{
    lmdb::IdKey keyBytes = lmdb::idKey(entityId);
    lmdb::IdKey valueBytes = lmdb::idKey(last);
    MDB_val key = lmdb::value(keyBytes);
    MDB_val data = lmdb::value(valueBytes);
    lmdb::check(mdb_put(txn.get(), m_sequence, &key, &data, 0), "Cannot write the id sequence");
}

} // namespace detail

} // namespace orvanto
