// Data files that are damaged or that another program wrote: the store refuses them with a clear
// error, before LMDB maps them, and leaves them exactly as they were.

#include "infrastructure/storage/objectbox_store.h"

#include "raw_lmdb.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace orvanto;
using orvanto::test::Bytes;
using orvanto::test::RawLmdb;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

Bytes text(const char *s)
{
    return Bytes(s, s + std::strlen(s));
}

// The error of opening the folder, or "" when it opened.
std::string openError(const QString &folder)
{
    try {
        (void)ObjectBoxStore::openStore(folder);
    } catch (const StoreError &error) {
        return error.what();
    }
    return {};
}

// Offsets in an LMDB data file written by a 64-bit build: each meta page holds, after a 16-byte
// page header, magic, version, address, map size, two 48-byte table records (the first begins with
// the page size, each ends with its root page) and the last page number.
constexpr qint64 kPageFlags = 10, kMagic = 16, kVersion = 20, kMapSize = 32, kPageSize = 40,
                 kMainDepth = 94, kMainRoot = 128, kLastPage = 136, kTxnId = 144;

template<class T> T field(const QByteArray &file, qint64 at)
{
    T value;
    std::memcpy(&value, file.constData() + at, sizeof(T));
    return value;
}

template<class T> void setField(QByteArray &file, qint64 at, T value)
{
    std::memcpy(file.data() + at, &value, sizeof(T));
}

class DataFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_source.isValid());
        // Enough history for a few dozen pages: tree pages, an overflow page for a long answer, and
        // both meta pages written by later commits.
        auto store = ObjectBoxStore::openStore(m_source.path());
        ChatSessionEntity session;
        session.title = QStringLiteral("kept");
        session.selectedModel = QStringLiteral("gpt-4o");
        session.selectedProvider = QStringLiteral("openai");
        store->box<ChatSessionEntity>().put(session);
        for (int i = 0; i < 60; ++i) {
            ChatMessageEntity message;
            message.content = QString(i == 30 ? 9000 : 400, QChar(u'a' + i % 26));
            message.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
            message.session.setTargetId(session.id);
            store->box<ChatMessageEntity>().put(message);
        }
        store.reset();
        m_intact = readFile(m_source.filePath(QStringLiteral("data.mdb")));
        m_pageSize = field<std::uint32_t>(m_intact, kPageSize);
        ASSERT_GE(m_intact.size(), 20 * qint64(m_pageSize));
    }

    // A folder holding only the given data file, as a user might find it.
    QString folderWith(const QByteArray &dataFile)
    {
        auto dir = std::make_unique<QTemporaryDir>();
        const QString path = dir->path();
        writeFile(QDir(path).filePath(QStringLiteral("data.mdb")), dataFile);
        m_folders.push_back(std::move(dir));
        return path;
    }

    [[nodiscard]] qint64 meta(int n) const { return n * qint64(m_pageSize); }
    // The meta page that LMDB reads: the one with the higher transaction id.
    [[nodiscard]] int currentMeta() const
    {
        return field<std::uint64_t>(m_intact, meta(1) + kTxnId)
                        > field<std::uint64_t>(m_intact, meta(0) + kTxnId)
                ? 1
                : 0;
    }

    QTemporaryDir m_source;
    QByteArray m_intact;
    std::uint32_t m_pageSize = 0;
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
};

TEST_F(DataFileTest, DamagedFilesAreRefusedBeforeMappingAndLeftUntouched)
{
    struct Case
    {
        std::string name;
        std::function<void(QByteArray &)> damage;
        const char *reason;
    };
    std::vector<Case> cases;
    const qint64 pages = m_intact.size() / m_pageSize;
    for (qint64 cut = 1; cut < pages; ++cut)
        cases.push_back({"cut after page " + std::to_string(cut),
                         [=, this](QByteArray &f) { f.truncate(cut * m_pageSize); }, nullptr});
    cases.push_back({"cut inside the first page", [](QByteArray &f) { f.truncate(100); },
                     "ends inside meta page 0"});
    cases.push_back({"last byte missing", [](QByteArray &f) { f.chop(1); }, "counts pages"});
    for (int m : {0, 1}) {
        const std::string page = "meta " + std::to_string(m) + ": ";
        const qint64 at = meta(m);
        const auto flip = [at](qint64 offset, int bit) {
            return [=](QByteArray &f) { f[at + offset] = char(f[at + offset] ^ (1 << bit)); };
        };
        cases.push_back({page + "page size low bit", flip(kPageSize, 0), "page size"});
        cases.push_back({page + "page size bit 12", flip(kPageSize + 1, 4), nullptr});
        cases.push_back({page + "magic", flip(kMagic, 2), "is not an LMDB meta page"});
        cases.push_back(
                {page + "not a meta page", flip(kPageFlags, 3), "is not an LMDB meta page"});
        cases.push_back({page + "version", flip(kVersion, 1), "format version 3"});
        cases.push_back({page + "last page far beyond the end", flip(kLastPage + 4, 0),
                         "counts pages up to number"});
        cases.push_back({page + "one page more than the file",
                         [=, this](QByteArray &f) {
                             setField<std::uint64_t>(f, at + kLastPage, f.size() / m_pageSize);
                         },
                         "counts pages up to number"});
        cases.push_back({page + "map size smaller than the data",
                         [=](QByteArray &f) { setField<std::uint64_t>(f, at + kMapSize, 4096); },
                         "map size of 4096 bytes"});
        cases.push_back({page + "main root beyond the last page", flip(kMainRoot + 2, 6),
                         "puts the root of the main table"});
        cases.push_back({page + "main tree too deep", flip(kMainDepth, 6),
                         "puts the root of the main table"});
    }
    cases.push_back({"root page of the main table overwritten",
                     [this](QByteArray &f) {
                         const auto root = field<std::uint64_t>(f, meta(currentMeta()) + kMainRoot);
                         std::memset(f.data() + root * m_pageSize, 0, 16);
                     },
                     "is not a tree page"});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = m_intact;
        c.damage(damaged);
        ASSERT_NE(damaged, m_intact);
        const QString folder = folderWith(damaged);
        const QString dataFile = QDir(folder).filePath(QStringLiteral("data.mdb"));

        const std::string error = openError(folder);
        EXPECT_EQ(error.rfind("the data file is damaged (" + dataFile.toStdString() + ": ", 0), 0u)
                << error;
        if (c.reason) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
        EXPECT_EQ(readFile(dataFile), damaged) << "the damaged file was changed";
        EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("lock.mdb"))));
    }
}

TEST_F(DataFileTest, IntactEmptyAndLongerFilesOpen)
{
    const QByteArray zeroPage(qsizetype(m_pageSize), '\0');
    struct Case
    {
        const char *name;
        QByteArray file;
        qsizetype messages;
    };
    const Case cases[] = {
            {"intact", m_intact, 60},
            {"empty file", QByteArray(), 0},
            {"unused page at the end", m_intact + zeroPage, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = folderWith(c.file);
        auto store = ObjectBoxStore::openStore(folder);
        EXPECT_EQ(store->box<ChatMessageEntity>().getAll().size(), c.messages);
        const std::optional<ChatMessageEntity> longest = store->box<ChatMessageEntity>().get(31);
        EXPECT_EQ(longest ? longest->content.size() : 0, c.messages ? 9000 : 0);
    }
}

// The offsets of an LMDB page: its number, flags, the bounds of its free space (on an overflow
// page: the count of its pages) and the node table; a node has the value size in its first 4
// bytes, flags, the key size, then the key and the value.
constexpr qint64 kNumber = 0, kLower = 12, kUpper = 14, kNodes = 16;

// The record of a table in the main table's root leaf: where its node begins.
qint64 tableNode(const QByteArray &file, qint64 rootPage, std::uint32_t pageSize, const char *name)
{
    const qint64 page = rootPage * pageSize;
    const int count = (field<std::uint16_t>(file, page + kLower) - kNodes) / 2;
    for (int i = 0; i < count; ++i) {
        const qint64 node = page + field<std::uint16_t>(file, page + kNodes + 2 * i);
        const auto keySize = field<std::uint16_t>(file, node + 6);
        if (QByteArray(file.constData() + node + 8, keySize) == name)
            return node;
    }
    return -1;
}

TEST_F(DataFileTest, DamagedTreePagesAreRefusedBeforeLmdbFollowsThem)
{
    const qint64 current = meta(currentMeta());
    const auto mainRoot = field<std::uint64_t>(m_intact, current + kMainRoot);
    const auto lastPage = field<std::uint64_t>(m_intact, current + kLastPage);
    const qint64 main = qint64(mainRoot) * m_pageSize;
    const qint64 messages = tableNode(m_intact, qint64(mainRoot), m_pageSize, "ChatMessageEntity");
    ASSERT_GT(messages, 0);
    // In a table record, after the node header and the key: the depth at 6, the root at 40.
    const qint64 messagesRecord = messages + 8 + field<std::uint16_t>(m_intact, messages + 6);
    const auto messagesRoot = field<std::uint64_t>(m_intact, messagesRecord + 40);
    qint64 overflow = -1; // the first page of the long answer
    for (qint64 page = 2; page <= qint64(lastPage) && overflow < 0; ++page) {
        if (field<std::uint16_t>(m_intact, page * m_pageSize + kPageFlags) & 0x04)
            overflow = page * m_pageSize;
    }
    ASSERT_GT(overflow, 0);

    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        const char *reason;
    };
    const Case cases[] = {
            {"main root: free space reversed",
             [=](QByteArray &f) {
                 setField<std::uint16_t>(f, main + kLower,
                                         field<std::uint16_t>(f, main + kUpper) + 2);
             },
             "has its free space from"},
            {"main root: a node outside the page",
             [=, this](QByteArray &f) {
                 setField<std::uint16_t>(f, main + kNodes, std::uint16_t(m_pageSize - 2));
             },
             "puts node 0 at"},
            {"main root: a key longer than the page",
             [=](QByteArray &f) { setField<std::uint16_t>(f, messages + 6, 0xfff0); },
             "running past its end"},
            {"main root: a node marked as holding several values",
             [=](QByteArray &f) { f[messages + 4] = char(f[messages + 4] | 0x04); },
             "as holding several values"},
            {"a table's root beyond the last page",
             [=](QByteArray &f) { setField<std::uint64_t>(f, messagesRecord + 40, lastPage + 5); },
             "outside pages 2 to"},
            {"a table's root is the main root: a cycle",
             [=](QByteArray &f) { setField<std::uint64_t>(f, messagesRecord + 40, mainRoot); },
             "which another page already points to"},
            {"a table deeper than its pages",
             [=](QByteArray &f) { setField<std::uint16_t>(f, messagesRecord + 6, 3); },
             "is not a branch page"},
            {"a table's root carries another number",
             [=, this](QByteArray &f) {
                 setField<std::uint64_t>(f, qint64(messagesRoot) * m_pageSize + kNumber,
                                         messagesRoot + 1);
             },
             "carries the number"},
            {"a long value on more pages than the file holds",
             [=](QByteArray &f) { setField<std::uint32_t>(f, overflow + kLower, 100000); },
             "has a long value of"},
            {"a long value's first page is no overflow page",
             [=](QByteArray &f) { f[overflow + kPageFlags] = char(0x02); },
             "which is not the start of a long value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = m_intact;
        c.damage(damaged);
        ASSERT_NE(damaged, m_intact);
        const QString folder = folderWith(damaged);
        const QString dataFile = QDir(folder).filePath(QStringLiteral("data.mdb"));
        const std::string error = openError(folder);
        EXPECT_EQ(error.rfind("the data file is damaged (" + dataFile.toStdString() + ": ", 0), 0u)
                << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(readFile(dataFile), damaged) << "the damaged file was changed";
    }
}

// One flipped bit in the header of any page: the store is refused, or it opens and every record
// reads whole (the page was not in use) or a damaged record says so - never a crash inside LMDB,
// never a record silently gone.
TEST_F(DataFileTest, AFlippedBitInAnyPageHeaderNeverCrashesAReader)
{
    const qint64 pages = m_intact.size() / m_pageSize;
    // A long value that needs more than one page continues on pages without a header of their
    // own: their first bytes are the value's (the stored model's text, say), not a header.
    QSet<qint64> continued;
    for (qint64 page = 2; page < pages; ++page) {
        if (continued.contains(page)
            || !(field<std::uint16_t>(m_intact, page * m_pageSize + kPageFlags) & 0x04))
            continue;
        const auto count = field<std::uint32_t>(m_intact, page * m_pageSize + kLower);
        for (qint64 next = page + 1; next < page + qint64(count) && next < pages; ++next)
            continued.insert(next);
    }
    int refused = 0;
    for (qint64 page = 2; page < pages; ++page) {
        if (continued.contains(page))
            continue;
        for (const qint64 offset : {kNumber, kPageFlags, kLower, kLower + 1, kUpper, kUpper + 1}) {
            for (int bit = 0; bit < 8; ++bit) {
                SCOPED_TRACE("page " + std::to_string(page) + " byte " + std::to_string(offset)
                             + " bit " + std::to_string(bit));
                QByteArray damaged = m_intact;
                const qint64 at = page * m_pageSize + offset;
                damaged[at] = char(damaged[at] ^ (1 << bit));
                const QString folder = folderWith(damaged);
                try {
                    auto store = ObjectBoxStore::openStore(folder);
                    EXPECT_EQ(store->box<ChatMessageEntity>().getAll().size(), 60);
                    EXPECT_EQ(store->box<ChatSessionEntity>().getAll().size(), 1);
                } catch (const StoreError &error) {
                    const std::string what = error.what();
                    refused += what.rfind("the data file is damaged (", 0) == 0;
                    // A page inside a long value (the stored model spans several) has no
                    // header: the flip lands in the model's text, which then names another model.
                    EXPECT_TRUE(what.rfind("the data file is damaged (", 0) == 0
                                || what.find(" is damaged") != std::string::npos
                                || what.find("written with a different data model")
                                        != std::string::npos)
                            << what;
                }
                m_folders.clear();
            }
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(ForeignDataTest, DatabasesOfOtherProgramsAreRefusedAndLeftUntouched)
{
    struct Case
    {
        const char *name;
        std::function<void(RawLmdb &)> fill;
        const char *holds;
    };
    const Case cases[] = {
            {"other named tables",
             [](RawLmdb &raw) {
                 raw.put("users", text("alice"), text("1"));
                 raw.put("posts", text("p1"), text("hello"));
             },
             R"(its main table holds "posts", "users")"},
            {"plain keys in the main table",
             [](RawLmdb &raw) {
                 for (int i = 0; i < 7; ++i)
                     raw.put(nullptr, Bytes{std::uint8_t('k'), std::uint8_t(i)}, text("v"));
             },
             R"("k\x00", "k\x01", "k\x02", "k\x03", "k\x04" and 2 more)"},
            {"a table named model without our model",
             [](RawLmdb &raw) { raw.put("model", text("schema"), text("v2")); },
             R"(holds "model")"},
            {"a plain key named model",
             [](RawLmdb &raw) { raw.put(nullptr, text("model"), text("x")); }, R"(holds "model")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        {
            RawLmdb raw(dir.path());
            c.fill(raw);
        }
        const QString dataFile = dir.filePath(QStringLiteral("data.mdb"));
        const QByteArray before = readFile(dataFile);

        const std::string error = openError(dir.path());
        EXPECT_EQ(error.rfind("the folder " + dir.path().toStdString()
                                      + " holds a database that this program did not write (",
                              0),
                  0u)
                << error;
        EXPECT_NE(error.find(c.holds), std::string::npos) << error;
        EXPECT_EQ(readFile(dataFile), before) << "the other program's file was changed";
    }
}

TEST(ForeignDataTest, ABrandNewEnvironmentBecomesOurs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        RawLmdb raw(dir.path()); // creates the files and writes nothing
    }
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("data.mdb"))));
    {
        auto store = ObjectBoxStore::openStore(dir.path());
        AppSettingsEntity settings;
        settings.budgetLimit = 12.5;
        store->box<AppSettingsEntity>().put(settings);
    }
    auto store = ObjectBoxStore::openStore(dir.path());
    ASSERT_EQ(store->box<AppSettingsEntity>().getAll().size(), 1);
    EXPECT_EQ(store->box<AppSettingsEntity>().getAll().first().budgetLimit, 12.5);
}

} // namespace
