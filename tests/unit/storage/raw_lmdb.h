#pragma once

// Direct access to a closed store's LMDB files, to check the stored bytes and to damage them.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <lmdb.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanto::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bigEndian(std::uint64_t value)
{
    Bytes bytes(8);
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
    return bytes;
}

inline Bytes indexKey(std::uint64_t sessionId, std::uint64_t messageId)
{
    Bytes key = bigEndian(sessionId);
    const Bytes message = bigEndian(messageId);
    key.insert(key.end(), message.begin(), message.end());
    return key;
}

class RawLmdb
{
public:
    explicit RawLmdb(const QString &folder)
    {
        expectOk(mdb_env_create(&m_env));
        expectOk(mdb_env_set_maxdbs(m_env, 16));
        // Unsynced commits still reach the file through the page cache, which is all a test needs.
        expectOk(mdb_env_open(m_env, QFile::encodeName(folder).constData(), MDB_NOSYNC, 0644));
    }
    ~RawLmdb() { mdb_env_close(m_env); }
    RawLmdb(const RawLmdb &) = delete;
    RawLmdb &operator=(const RawLmdb &) = delete;

    // Every key → value of a named database, in key order.
    [[nodiscard]] std::map<Bytes, Bytes> entries(const char *db) const
    {
        std::map<Bytes, Bytes> result;
        MDB_txn *txn = nullptr;
        expectOk(mdb_txn_begin(m_env, nullptr, MDB_RDONLY, &txn));
        MDB_dbi dbi = 0;
        const int rc = mdb_dbi_open(txn, db, 0, &dbi);
        if (rc == MDB_SUCCESS) {
            MDB_cursor *cursor = nullptr;
            expectOk(mdb_cursor_open(txn, dbi, &cursor));
            MDB_val key{}, data{};
            for (int r = mdb_cursor_get(cursor, &key, &data, MDB_FIRST); r == MDB_SUCCESS;
                 r = mdb_cursor_get(cursor, &key, &data, MDB_NEXT)) {
                const auto *k = static_cast<const std::uint8_t *>(key.mv_data);
                const auto *d = static_cast<const std::uint8_t *>(data.mv_data);
                result.emplace(Bytes(k, k + key.mv_size), Bytes(d, d + data.mv_size));
            }
            mdb_cursor_close(cursor);
        }
        mdb_txn_abort(txn);
        if (rc != MDB_SUCCESS)
            throw std::runtime_error(std::string("no database ") + db);
        return result;
    }

    [[nodiscard]] Bytes value(const char *db, const Bytes &key) const
    {
        const auto all = entries(db);
        const auto it = all.find(key);
        if (it == all.end())
            throw std::runtime_error(std::string("no such key in ") + db);
        return it->second;
    }

    void put(const char *db, const Bytes &key, const Bytes &value)
    {
        MDB_txn *txn = nullptr;
        expectOk(mdb_txn_begin(m_env, nullptr, 0, &txn));
        MDB_dbi dbi = 0;
        expectOk(mdb_dbi_open(txn, db, MDB_CREATE, &dbi));
        MDB_val k{key.size(), const_cast<std::uint8_t *>(key.data())};
        MDB_val v{value.size(), const_cast<std::uint8_t *>(value.data())};
        expectOk(mdb_put(txn, dbi, &k, &v, 0));
        expectOk(mdb_txn_commit(txn));
    }

    void remove(const char *db, const Bytes &key)
    {
        MDB_txn *txn = nullptr;
        expectOk(mdb_txn_begin(m_env, nullptr, 0, &txn));
        MDB_dbi dbi = 0;
        expectOk(mdb_dbi_open(txn, db, 0, &dbi));
        MDB_val k{key.size(), const_cast<std::uint8_t *>(key.data())};
        expectOk(mdb_del(txn, dbi, &k, nullptr));
        expectOk(mdb_txn_commit(txn));
    }

    // Deletes a named database altogether, as a file written before it existed would lack it.
    void drop(const char *db)
    {
        MDB_txn *txn = nullptr;
        expectOk(mdb_txn_begin(m_env, nullptr, 0, &txn));
        MDB_dbi dbi = 0;
        expectOk(mdb_dbi_open(txn, db, 0, &dbi));
        expectOk(mdb_drop(txn, dbi, 1));
        expectOk(mdb_txn_commit(txn));
    }

private:
    static void expectOk(int rc)
    {
        if (rc != MDB_SUCCESS)
            throw std::runtime_error(mdb_strerror(rc));
    }

    MDB_env *m_env = nullptr;
};

} // namespace orvanto::test
