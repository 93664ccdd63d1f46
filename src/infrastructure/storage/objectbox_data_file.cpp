#include "infrastructure/storage/objectbox_data_file.h"

#include "infrastructure/storage/objectbox_entities.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <string>

namespace orvanto::lmdb {

namespace {

// The layout of an LMDB 0.9 data file as a 64-bit build writes it (page numbers, sizes and
// transaction ids are 64 bits wide, in the machine's byte order).
static_assert(sizeof(void *) == 8, "the layout below is that of 64-bit LMDB files");

constexpr std::uint32_t kMagic = 0xBEEFC0DE;
constexpr std::uint32_t kDataVersion = 1;
constexpr std::uint16_t kBranchPage = 0x01, kLeafPage = 0x02, kMetaPage = 0x08;
constexpr std::uint64_t kNoPage = ~std::uint64_t(0);
constexpr std::uint64_t kMinPageSize = 512, kMaxPageSize = 32768;
constexpr std::uint16_t kMaxDepth = 32;                       // the depth of LMDB's cursor stack
constexpr std::uint64_t kMaxMapSize = std::uint64_t(1) << 47; // the user address space

// Every page begins with its number (8 bytes), 2 bytes of padding and its flags (2 bytes).
constexpr qint64 kPageHeaderBytes = 16;
// A meta page continues with magic, version, fixed address, map size, the records of the free-page
// table and the main table (48 bytes each), the last page number and the transaction id.
constexpr qint64 kMetaPageBytes = 152;
constexpr qint64 kMagicAt = 16, kVersionAt = 20, kMapSizeAt = 32, kTablesAt = 40, kLastPageAt = 136,
                 kTxnIdAt = 144;
constexpr qint64 kTableBytes = 48;
// Within a table record: padding (the file's page size, in the free-page table's record), flags,
// depth, page counts, entry count, root page.
constexpr qint64 kTablePadAt = 0, kTableDepthAt = 6, kTableRootAt = 40;

template<class T> T readAt(const QByteArray &bytes, qint64 offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof(T));
    return value;
}

struct Table
{
    const char *name;
    std::uint16_t depth;
    std::uint64_t root;
};

struct Meta
{
    int number;
    std::uint64_t pageNumber;
    std::uint16_t pageFlags;
    std::uint32_t magic;
    std::uint32_t version;
    std::uint64_t pageSize;
    std::uint64_t mapSize;
    Table tables[2];
    std::uint64_t lastPage;
    std::uint64_t txnId;
};

Meta parseMeta(const QByteArray &bytes, int number)
{
    Meta meta{};
    meta.number = number;
    meta.pageNumber = readAt<std::uint64_t>(bytes, 0);
    meta.pageFlags = readAt<std::uint16_t>(bytes, 10);
    meta.magic = readAt<std::uint32_t>(bytes, kMagicAt);
    meta.version = readAt<std::uint32_t>(bytes, kVersionAt);
    meta.pageSize = readAt<std::uint32_t>(bytes, kTablesAt + kTablePadAt);
    meta.mapSize = readAt<std::uint64_t>(bytes, kMapSizeAt);
    const char *names[2] = {"free-page table", "main table"};
    for (int i = 0; i < 2; ++i) {
        const qint64 at = kTablesAt + i * kTableBytes;
        meta.tables[i] = Table{names[i], readAt<std::uint16_t>(bytes, at + kTableDepthAt),
                               readAt<std::uint64_t>(bytes, at + kTableRootAt)};
    }
    meta.lastPage = readAt<std::uint64_t>(bytes, kLastPageAt);
    meta.txnId = readAt<std::uint64_t>(bytes, kTxnIdAt);
    return meta;
}

class DataFile
{
public:
    explicit DataFile(const QString &path)
        : m_file(path), m_path(QDir::toNativeSeparators(path)) { }

    void check()
    {
        if (!m_file.exists())
            return;
        // An unreadable file is LMDB's to report; it is not known to be damaged.
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return;
        if (m_file.size() == 0)
            return;

        const Meta first = readMeta(0, 0);
        checkHeader(first);
        const Meta second = readMeta(1, qint64(first.pageSize));
        checkHeader(second);
        if (second.pageSize != first.pageSize)
            fail("the meta pages give different page sizes, " + std::to_string(first.pageSize)
                 + " and " + std::to_string(second.pageSize));

        // The size is taken after the meta pages: a writer extends the file before it writes the
        // meta page that counts the new pages.
        const std::uint64_t size = std::uint64_t(m_file.size());
        checkExtent(first, size);
        checkExtent(second, size);

        // LMDB reads the newer meta page; a tie goes to the first.
        const Meta &current = second.txnId > first.txnId ? second : first;
        for (const Table &table : current.tables)
            checkRootPage(current, table);
    }

private:
    [[noreturn]] void fail(const std::string &reason) const
    {
        throw StoreError("the data file is damaged (" + m_path.toStdString() + ": " + reason + ")");
    }

    QByteArray readBytes(qint64 offset, qint64 count, const std::string &what)
    {
        QByteArray bytes;
        if (m_file.seek(offset))
            bytes = m_file.read(count);
        if (bytes.size() != count)
            fail("the file is " + std::to_string(m_file.size()) + " bytes long and ends inside "
                 + what);
        return bytes;
    }

    Meta readMeta(int number, qint64 offset)
    {
        return parseMeta(readBytes(offset, kMetaPageBytes, "meta page " + std::to_string(number)),
                         number);
    }

    void checkHeader(const Meta &meta) const
    {
        const std::string page = "meta page " + std::to_string(meta.number);
        if (meta.pageNumber != std::uint64_t(meta.number) || !(meta.pageFlags & kMetaPage)
            || meta.magic != kMagic)
            fail(page + " is not an LMDB meta page");
        if (meta.version != kDataVersion)
            fail(page + " has format version " + std::to_string(meta.version));
        const std::uint64_t size = meta.pageSize;
        if (size < kMinPageSize || size > kMaxPageSize || (size & (size - 1)) != 0)
            fail(page + " gives a page size of " + std::to_string(size) + " bytes");
    }

    void checkExtent(const Meta &meta, std::uint64_t fileSize) const
    {
        const std::string page = "meta page " + std::to_string(meta.number);
        const std::uint64_t pages = fileSize / meta.pageSize;
        if (meta.lastPage < 1 || meta.lastPage >= pages)
            fail(page + " counts pages up to number " + std::to_string(meta.lastPage)
                 + " but the file is " + std::to_string(fileSize) + " bytes long, "
                 + std::to_string(pages) + " pages of " + std::to_string(meta.pageSize) + " bytes");
        const std::uint64_t used = (meta.lastPage + 1) * meta.pageSize;
        if (meta.mapSize < used || meta.mapSize > kMaxMapSize)
            fail(page + " gives a map size of " + std::to_string(meta.mapSize) + " bytes");
        for (const Table &table : meta.tables) {
            const bool empty = table.root == kNoPage && table.depth == 0;
            const bool inside = table.root >= 2 && table.root <= meta.lastPage && table.depth >= 1
                    && table.depth <= kMaxDepth;
            if (!empty && !inside)
                fail(page + " puts the root of the " + table.name + " at page "
                     + std::to_string(table.root) + " with depth " + std::to_string(table.depth)
                     + ", outside pages 2 to " + std::to_string(meta.lastPage));
        }
    }

    void checkRootPage(const Meta &meta, const Table &table)
    {
        if (table.root == kNoPage)
            return;
        const QByteArray header = readBytes(qint64(table.root * meta.pageSize), kPageHeaderBytes,
                                            "the root page of the " + std::string(table.name));
        const std::uint16_t flags = readAt<std::uint16_t>(header, 10);
        if (readAt<std::uint64_t>(header, 0) != table.root || !(flags & (kBranchPage | kLeafPage)))
            fail("the root page " + std::to_string(table.root) + " of the " + table.name
                 + " is not a tree page");
    }

    QFile m_file;
    QString m_path;
};

} // namespace

void checkDataFile(const QString &path)
{
    DataFile(path).check();
}

} // namespace orvanto::lmdb
