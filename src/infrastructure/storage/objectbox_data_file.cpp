#include "infrastructure/storage/objectbox_data_file.h"

#include "infrastructure/storage/objectbox_entities.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvanto::lmdb {

namespace {

// The layout of an LMDB 0.9 data file as a 64-bit build writes it (page numbers, sizes and
// transaction ids are 64 bits wide, in the machine's byte order).
static_assert(sizeof(void *) == 8, "the layout below is that of 64-bit LMDB files");

constexpr std::uint32_t kMagic = 0xBEEFC0DE;
constexpr std::uint32_t kDataVersion = 1;
constexpr std::uint16_t kBranchPage = 0x01, kLeafPage = 0x02, kOverflowPage = 0x04,
                        kMetaPage = 0x08;
// The kinds of a page; the other flag bits only mark pages in memory.
constexpr std::uint16_t kPageKinds = 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | 0x40;
// Flags of a node: its value is on overflow pages, is a table record, holds duplicates.
constexpr std::uint16_t kBigNode = 0x01, kTableNode = 0x02, kDuplicatesNode = 0x04;
// The flag of a table whose keys may hold several values.
constexpr std::uint16_t kDuplicatesTable = 0x04;
// A node: the value size (or in a branch, the child page number) in 2 + 2 bytes, flags (which in a
// branch hold the page number's upper bits) and the key size, then the key and the value.
constexpr std::uint64_t kNodeHeaderBytes = 8;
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
constexpr qint64 kTablePadAt = 0, kTableFlagsAt = 4, kTableDepthAt = 6, kTableEntriesAt = 32,
                 kTableRootAt = 40;

template<class T> T readAt(const QByteArray &bytes, qint64 offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof(T));
    return value;
}

template<class T> T readAt(const uchar *bytes, std::uint64_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

struct Table
{
    const char *name;
    std::uint16_t flags;
    std::uint16_t depth;
    std::uint64_t entries;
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
        meta.tables[i] = Table{names[i], readAt<std::uint16_t>(bytes, at + kTableFlagsAt),
                               readAt<std::uint16_t>(bytes, at + kTableDepthAt),
                               readAt<std::uint64_t>(bytes, at + kTableEntriesAt),
                               readAt<std::uint64_t>(bytes, at + kTableRootAt)};
    }
    meta.lastPage = readAt<std::uint64_t>(bytes, kLastPageAt);
    meta.txnId = readAt<std::uint64_t>(bytes, kTxnIdAt);
    return meta;
}

// Walks every tree that a meta page reaches (the free-page table, the main table and the tables
// it names) over the mapped file, checking each page before anything is read from it: its number,
// its kind, the bounds of its node table and of every node, the overflow pages of a big value, the
// depth, and that no page is reached twice. LMDB trusts all of these; one flipped bit in any of
// them sends it outside the page or the file (SIGSEGV, SIGBUS) or into an assertion (SIGABRT).
// Returns why the file is damaged, or "" when every tree is intact.
class TreeWalk
{
public:
    TreeWalk(const uchar *file, std::uint64_t fileSize, const Meta &meta)
        : m_file(file), m_fileSize(fileSize), m_meta(meta), m_seen(meta.lastPage + 1, false)
    { }

    std::string run()
    {
        for (const Table &table : m_meta.tables) {
            m_table = table.name;
            m_duplicates = table.flags & kDuplicatesTable;
            if (!walkTable(table.root, table.depth, table.entries,
                           table.name == std::string("main table")))
                return m_reason;
        }
        return {};
    }

private:
    bool damaged(std::uint64_t page, const std::string &why)
    {
        m_reason = "page " + std::to_string(page) + " of the " + m_table + " " + why;
        return false;
    }

    [[nodiscard]] const uchar *pageAt(std::uint64_t page) const
    {
        return m_file + page * m_meta.pageSize;
    }

    bool walkTable(std::uint64_t root, std::uint16_t depth, std::uint64_t entries, bool main)
    {
        if (root == kNoPage)
            return depth == 0
                    || damaged(root,
                               "is the root of an empty tree of depth " + std::to_string(depth));
        if (depth < 1 || depth > kMaxDepth)
            return damaged(root, "roots a tree of depth " + std::to_string(depth));
        // A leaf that lost nodes (a flipped bit in its bounds) still reads as a tree; only the
        // table's own count shows what went missing.
        std::uint64_t nodes = 0;
        if (!claim(root, root) || !walkPage(root, 1, depth, main, nodes))
            return false;
        if (nodes != entries)
            return damaged(root,
                           "roots a tree of " + std::to_string(nodes) + " entries, not "
                                   + std::to_string(entries));
        return true;
    }

    // A page number that a tree may use, not reached before.
    bool claim(std::uint64_t page, std::uint64_t from)
    {
        if (page < 2 || page > m_meta.lastPage || (page + 1) * m_meta.pageSize > m_fileSize)
            return damaged(from,
                           "points to page " + std::to_string(page) + ", outside pages 2 to "
                                   + std::to_string(m_meta.lastPage));
        if (m_seen[page])
            return damaged(from,
                           "points to page " + std::to_string(page)
                                   + ", which another page already points to");
        m_seen[page] = true;
        return true;
    }

    bool walkPage(std::uint64_t page, std::uint16_t level, std::uint16_t depth, bool main,
                  std::uint64_t &nodes)
    {
        const uchar *bytes = pageAt(page);
        const std::uint64_t size = m_meta.pageSize;
        if (readAt<std::uint64_t>(bytes, 0) != page)
            return damaged(page,
                           "carries the number " + std::to_string(readAt<std::uint64_t>(bytes, 0)));
        const std::uint16_t kind = readAt<std::uint16_t>(bytes, 10) & kPageKinds;
        const bool leaf = level == depth;
        if (kind != (leaf ? kLeafPage : kBranchPage))
            return damaged(page,
                           "is not a " + std::string(leaf ? "leaf" : "branch") + " page at level "
                                   + std::to_string(level) + " of " + std::to_string(depth));
        const std::uint64_t lower = readAt<std::uint16_t>(bytes, 12);
        const std::uint64_t upper = readAt<std::uint16_t>(bytes, 14);
        if (lower < kPageHeaderBytes || lower > upper || upper > size
            || (lower - kPageHeaderBytes) % 2 != 0)
            return damaged(page,
                           "has its free space from " + std::to_string(lower) + " to "
                                   + std::to_string(upper));
        const std::uint64_t count = (lower - kPageHeaderBytes) / 2;
        if (count == 0 && level > 1)
            return damaged(page, "holds no nodes");
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = readAt<std::uint16_t>(bytes, kPageHeaderBytes + 2 * i);
            if (at < upper || at % 2 != 0 || at + kNodeHeaderBytes > size)
                return damaged(page,
                               "puts node " + std::to_string(i) + " at " + std::to_string(at));
            const std::uint64_t low = readAt<std::uint16_t>(bytes, at);
            const std::uint64_t high = readAt<std::uint16_t>(bytes, at + 2);
            const std::uint16_t flags = readAt<std::uint16_t>(bytes, at + 4);
            const std::uint64_t keySize = readAt<std::uint16_t>(bytes, at + 6);
            const std::uint64_t keyEnd = at + kNodeHeaderBytes + keySize;
            if (keyEnd > size)
                return damaged(page,
                               "has a key of " + std::to_string(keySize)
                                       + " bytes running past its end in node "
                                       + std::to_string(i));
            if (!leaf) {
                const std::uint64_t child = low | (high << 16) | (std::uint64_t(flags) << 32);
                if (!claim(child, page) || !walkPage(child, level + 1, depth, main, nodes))
                    return false;
                continue;
            }
            ++nodes;
            if ((flags & kDuplicatesNode) && !m_duplicates)
                return damaged(page,
                               "marks node " + std::to_string(i)
                                       + " as holding several values, which its table "
                                         "does not allow");
            const std::uint64_t valueSize = low | (high << 16);
            if (flags & kBigNode) {
                if (keyEnd + sizeof(std::uint64_t) > size)
                    return damaged(page, "has node " + std::to_string(i) + " running past its end");
                if (!walkOverflow(readAt<std::uint64_t>(bytes, keyEnd), valueSize, page))
                    return false;
                continue;
            }
            if (keyEnd + valueSize > size)
                return damaged(page,
                               "has a value of " + std::to_string(valueSize)
                                       + " bytes running past its end in node "
                                       + std::to_string(i));
            if ((flags & kTableNode) && !(flags & kDuplicatesNode)) {
                if (!main || valueSize != std::uint64_t(kTableBytes))
                    return damaged(page, "has a table record where none can be");
                const uchar *record = bytes + keyEnd;
                const std::string outer = m_table;
                const bool outerDuplicates = m_duplicates;
                m_duplicates = readAt<std::uint16_t>(record, kTableFlagsAt) & kDuplicatesTable;
                m_table = "table \""
                        + std::string(reinterpret_cast<const char *>(bytes + at + kNodeHeaderBytes),
                                      keySize)
                        + "\"";
                if (!walkTable(readAt<std::uint64_t>(record, kTableRootAt),
                               readAt<std::uint16_t>(record, kTableDepthAt),
                               readAt<std::uint64_t>(record, kTableEntriesAt), false))
                    return false;
                m_table = outer;
                m_duplicates = outerDuplicates;
            }
        }
        return true;
    }

    bool walkOverflow(std::uint64_t first, std::uint64_t valueSize, std::uint64_t from)
    {
        if (!claim(first, from))
            return false;
        const uchar *bytes = pageAt(first);
        const std::uint64_t pages = readAt<std::uint32_t>(bytes, 12);
        if (readAt<std::uint64_t>(bytes, 0) != first
            || (readAt<std::uint16_t>(bytes, 10) & kPageKinds) != kOverflowPage)
            return damaged(from,
                           "points to page " + std::to_string(first)
                                   + ", which is not the start of a long value");
        if (pages < 1 || first + pages - 1 > m_meta.lastPage
            || (first + pages) * m_meta.pageSize > m_fileSize
            || valueSize > pages * m_meta.pageSize - kPageHeaderBytes)
            return damaged(from,
                           "has a long value of " + std::to_string(valueSize) + " bytes on "
                                   + std::to_string(pages) + " pages from page "
                                   + std::to_string(first));
        for (std::uint64_t page = first + 1; page < first + pages; ++page) {
            if (m_seen[page])
                return damaged(from,
                               "has a long value over page " + std::to_string(page)
                                       + ", which another page already points to");
            m_seen[page] = true;
        }
        return true;
    }

    const uchar *m_file;
    std::uint64_t m_fileSize;
    const Meta &m_meta;
    std::vector<bool> m_seen;
    std::string m_table;
    bool m_duplicates = false; // the table being walked may hold several values per key
    std::string m_reason;
};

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
        checkTrees(current, size);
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

    // Another program may commit while the trees are walked. The pages of the walked state stay
    // as they are until a second commit after it, which can begin only once a first one has
    // replaced its meta page: a walk that ends with that meta page unchanged saw one state whole.
    void checkTrees(const Meta &current, std::uint64_t size)
    {
        uchar *mapped = m_file.map(0, qint64(size));
        if (!mapped)
            return; // not mappable here; LMDB will say so if it cannot map it either
        Meta walked = current;
        std::string reason;
        for (int attempt = 0; attempt < 5; ++attempt) {
            reason = TreeWalk(mapped, size, walked).run();
            const Meta first = readMeta(0, 0);
            const Meta second = readMeta(1, qint64(walked.pageSize));
            const Meta &now = second.txnId > first.txnId ? second : first;
            if (now.txnId == walked.txnId)
                break;
            // Committed meanwhile: walk the new state (if the file grew, its new pages are not
            // mapped; the next open checks them).
            reason.clear();
            if ((now.lastPage + 1) * now.pageSize > size || now.pageSize != walked.pageSize)
                break;
            walked = now;
        }
        m_file.unmap(mapped);
        if (!reason.empty())
            fail(reason);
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
