#pragma once

#include "infrastructure/storage/objectbox_entities.h"

#include <lmdb.h>

#include <array>
#include <cstdint>
#include <string>

// Thin RAII helpers over the LMDB C API, shared by the store.
namespace orvanto::lmdb {

// Raised inside a write transaction when the map is full; the store grows the map and retries.
class MapFull : public StoreError
{
public:
    MapFull() : StoreError("The database is full") { }
};

// A failure that the operating system reported to LMDB (an errno value, or a Windows error code).
class SystemFailure : public StoreError
{
public:
    SystemFailure(const std::string &message, int code) : StoreError(message), m_code(code) { }
    [[nodiscard]] int code() const { return m_code; }

private:
    int m_code;
};

// Throws StoreError, or SystemFailure for a system error code (LMDB's own codes are negative).
[[noreturn]] void fail(const std::string &what, int rc);

inline void check(int rc, const char *what)
{
    if (rc == MDB_MAP_FULL)
        throw MapFull();
    if (rc != MDB_SUCCESS)
        fail(what, rc);
}

// Object ids are stored as 8-byte big-endian keys so that LMDB's byte order is id order.
using IdKey = std::array<std::uint8_t, 8>;
using IndexKey = std::array<std::uint8_t, 16>;

[[nodiscard]] IdKey idKey(std::uint64_t id);
[[nodiscard]] IndexKey indexKey(std::uint64_t sessionId, std::uint64_t messageId);
[[nodiscard]] std::uint64_t readBigEndian(const void *bytes);

template<std::size_t N> [[nodiscard]] MDB_val value(std::array<std::uint8_t, N> &bytes)
{
    return MDB_val{N, bytes.data()};
}

// A transaction that aborts unless committed. Read transactions are counted so that the map is
// never resized while one is open.
class Txn
{
public:
    Txn(MDB_env *env, bool write, int &openReaders);
    ~Txn();
    Txn(const Txn &) = delete;
    Txn &operator=(const Txn &) = delete;

    void commit();
    [[nodiscard]] MDB_txn *get() const { return m_txn; }

private:
    MDB_txn *m_txn = nullptr;
    int *m_openReaders = nullptr;
};

class Cursor
{
public:
    Cursor(const Txn &txn, MDB_dbi dbi);
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // False at the end; throws on any other failure.
    bool get(MDB_val &key, MDB_val &data, MDB_cursor_op op);

private:
    MDB_cursor *m_cursor = nullptr;
};

} // namespace orvanto::lmdb
