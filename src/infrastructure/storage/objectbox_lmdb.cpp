#include "infrastructure/storage/objectbox_lmdb.h"

namespace orvanto::lmdb {

void fail(const std::string &what, int rc)
{
    if (rc > 0)
        throw SystemFailure(what + ": " + mdb_strerror(rc), rc);
    throw StoreError(what + ": " + mdb_strerror(rc));
}

IdKey idKey(std::uint64_t id)
{
    IdKey key;
    for (int i = 7; i >= 0; --i) {
        key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id & 0xff);
        id >>= 8;
    }
    return key;
}

IndexKey indexKey(std::uint64_t sessionId, std::uint64_t messageId)
{
    IndexKey key;
    const IdKey session = idKey(sessionId);
    const IdKey message = idKey(messageId);
    std::copy(session.begin(), session.end(), key.begin());
    std::copy(message.begin(), message.end(), key.begin() + 8);
    return key;
}

std::uint64_t readBigEndian(const void *bytes)
{
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | p[i];
    return value;
}

Txn::Txn(MDB_env *env, bool write, int &openReaders)
{
    const int rc = mdb_txn_begin(env, nullptr, write ? 0 : MDB_RDONLY, &m_txn);
    if (rc == MDB_MAP_RESIZED) {
        // Another process grew the map: adopt its size and try once more.
        check(mdb_env_set_mapsize(env, 0), "Cannot adopt the grown database size");
        check(mdb_txn_begin(env, nullptr, write ? 0 : MDB_RDONLY, &m_txn),
              "Cannot start a database transaction");
    } else {
        check(rc, "Cannot start a database transaction");
    }
    if (!write) {
        m_openReaders = &openReaders;
        ++openReaders;
    }
}

Txn::~Txn()
{
    if (m_txn)
        mdb_txn_abort(m_txn);
    if (m_openReaders)
        --*m_openReaders;
}

void Txn::commit()
{
    MDB_txn *txn = m_txn;
    m_txn = nullptr; // a failed commit frees the transaction as well
    check(mdb_txn_commit(txn), "Cannot commit to the database");
}

Cursor::Cursor(const Txn &txn, MDB_dbi dbi)
{
    check(mdb_cursor_open(txn.get(), dbi, &m_cursor), "Cannot read the database");
}

Cursor::~Cursor()
{
    mdb_cursor_close(m_cursor);
}

bool Cursor::get(MDB_val &key, MDB_val &data, MDB_cursor_op op)
{
    const int rc = mdb_cursor_get(m_cursor, &key, &data, op);
    if (rc == MDB_NOTFOUND)
        return false;
    check(rc, "Cannot read the database");
    return true;
}

} // namespace orvanto::lmdb
