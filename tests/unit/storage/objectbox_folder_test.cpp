// The data folder on a real file system: private modes, links and other users' folders refused,
// an emptied data file reported, reasons for a folder that cannot be made, and a store that can
// only be read.

#include "infrastructure/storage/objectbox_data_folder.h"
#include "infrastructure/storage/objectbox_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace orvanto;

namespace {

int modeOf(const QString &path)
{
    struct stat info
    { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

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

std::string errorOf(const std::function<void()> &open)
{
    try {
        open();
    } catch (const StoreError &error) {
        return error.what();
    }
    return {};
}

void putSession(ObjectBoxStore &store, const QString &title)
{
    ChatSessionEntity session;
    session.title = title;
    session.selectedProvider = QStringLiteral("openai");
    session.selectedModel = QStringLiteral("gpt-4o");
    store.box<ChatSessionEntity>().put(session);
}

// A home of its own, so that create() works in a folder of the test's, under the usual umask.
class FolderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("HOME");
        m_savedUmask = ::umask(022);
        qputenv("HOME", QFile::encodeName(m_home.path()));
        ASSERT_TRUE(QDir().mkpath(documents()));
    }
    void TearDown() override
    {
        qputenv("HOME", m_savedHome);
        ::umask(m_savedUmask);
    }

    [[nodiscard]] QString documents() const { return m_home.path() + QStringLiteral("/Documents"); }
    [[nodiscard]] QString dataFolder() const
    {
        return documents() + QStringLiteral("/orvanto_data");
    }
    [[nodiscard]] QString elsewhere() const { return m_home.path() + QStringLiteral("/elsewhere"); }

    // create() with its progress line swallowed.
    static std::unique_ptr<ObjectBoxStore> create()
    {
        testing::internal::CaptureStdout();
        std::unique_ptr<ObjectBoxStore> store;
        try {
            store = ObjectBoxStore::create();
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
        return store;
    }

    QTemporaryDir m_home;
    QByteArray m_savedHome;
    mode_t m_savedUmask = 022;
};

TEST_F(FolderTest, TheDataFolderAndItsFilesArePrivateAndAreMadeSoAgainAtOpen)
{
    create().reset();
    EXPECT_EQ(modeOf(dataFolder()), 0700);
    EXPECT_EQ(modeOf(dataFolder() + QStringLiteral("/data.mdb")), 0600);
    EXPECT_EQ(modeOf(dataFolder() + QStringLiteral("/lock.mdb")), 0600);

    // A store that an older version made readable by everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(dataFolder()).constData(), 0755), 0);
    for (const char *name : {"/data.mdb", "/lock.mdb"})
        ASSERT_EQ(::chmod(QFile::encodeName(dataFolder() + QLatin1String(name)).constData(), 0644),
                  0);
    create().reset();
    EXPECT_EQ(modeOf(dataFolder()), 0700);
    EXPECT_EQ(modeOf(dataFolder() + QStringLiteral("/data.mdb")), 0600);
    EXPECT_EQ(modeOf(dataFolder() + QStringLiteral("/lock.mdb")), 0600);

    // A folder the user named keeps its own mode; the files are still made private, and a
    // read-only file stays read-only.
    ASSERT_TRUE(QDir().mkpath(elsewhere()));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere()).constData(), 0755), 0);
    ObjectBoxStore::openStore(elsewhere()).reset();
    EXPECT_EQ(modeOf(elsewhere()), 0755);
    EXPECT_EQ(modeOf(elsewhere() + QStringLiteral("/data.mdb")), 0600);
    ASSERT_EQ(
            ::chmod(QFile::encodeName(elsewhere() + QStringLiteral("/lock.mdb")).constData(), 0444),
            0);
    EXPECT_EQ(errorOf([&] { ObjectBoxStore::openStore(elsewhere(), {}).reset(); }), "");
    EXPECT_EQ(modeOf(elsewhere() + QStringLiteral("/lock.mdb")), 0400);
}

TEST_F(FolderTest, DataFilesThatAreLinksAreRefusedAndWhatTheyPointAtIsLeftAlone)
{
    const QByteArray precious("8,000 bytes of someone's notes, or a few of them");
    struct Case
    {
        const char *name;  // the file of the store that is a link
        QByteArray target; // what the link points at
    };
    const Case cases[] = {
            {"lock.mdb", precious},
            {"data.mdb", QByteArray()}, // LMDB would write a new store into it
            {"data.mdb", precious},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.target.toStdString());
        QTemporaryDir folder;
        QTemporaryDir other;
        const QString target = other.filePath(QStringLiteral("target"));
        writeFile(target, c.target);
        const QString link = folder.filePath(QLatin1String(c.name));
        ASSERT_TRUE(QFile::link(target, link));

        const std::string error
                = errorOf([&] { ObjectBoxStore::openStore(folder.path()).reset(); });
        EXPECT_EQ(error,
                  link.toStdString() + " is a symbolic link (to " + target.toStdString()
                          + "); the store opens only files of its own, so nothing was opened and "
                            "what the link points to was left as it is");
        EXPECT_EQ(readFile(target), c.target);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
                  QStringList{QLatin1String(c.name)})
                << "nothing else was made";
    }
}

TEST_F(FolderTest, ADataFolderThatIsALinkIsRefusedUnlessNamed)
{
    ASSERT_TRUE(QDir().mkpath(elsewhere()));
    ASSERT_TRUE(QFile::link(elsewhere(), dataFolder()));
    EXPECT_EQ(errorOf([&] { create().reset(); }),
              "The data folder " + dataFolder().toStdString() + " is a symbolic link (to "
                      + elsewhere().toStdString()
                      + "), and a link can hand the chats to someone else without a word, so it "
                        "was not used. Make it a folder of its own; to use it all the same, name "
                        "it explicitly with orvanto-cli --data-dir (or ORVANTO_DATA_DIR)");
    EXPECT_TRUE(QDir(elsewhere()).isEmpty());
    // Named explicitly, the same place is used.
    auto named = ObjectBoxStore::openStore(dataFolder());
    putSession(*named, QStringLiteral("through the link"));
    named.reset();
    EXPECT_TRUE(QFileInfo::exists(elsewhere() + QStringLiteral("/data.mdb")));
}

TEST_F(FolderTest, AnotherUsersDataFolderIsRefusedUnlessNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    ASSERT_EQ(::chown(QFile::encodeName(dataFolder()).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dataFolder()).constData(), 0777), 0);
    EXPECT_EQ(errorOf([&] { create().reset(); }),
              "The data folder " + dataFolder().toStdString()
                      + " belongs to another user (uid 65534), who could read every chat, so it "
                        "was not used; to use it all the same, name it explicitly with "
                        "orvanto-cli --data-dir (or ORVANTO_DATA_DIR)");
    EXPECT_TRUE(QDir(dataFolder()).isEmpty());
    EXPECT_EQ(modeOf(dataFolder()), 0777) << "another user's folder keeps its mode";
    EXPECT_EQ(errorOf([&] { ObjectBoxStore::openStore(dataFolder()).reset(); }), "");
}

TEST_F(FolderTest, AnEmptiedDataFileBesideALockFileIsReportedNotStartedAfresh)
{
    auto store = create();
    putSession(*store, QStringLiteral("my chat"));
    store.reset();
    const QString data = dataFolder() + QStringLiteral("/data.mdb");
    const QString lock = dataFolder() + QStringLiteral("/lock.mdb");
    const QByteArray lockBytes = readFile(lock);
    writeFile(data, {});

    testing::internal::CaptureStdout();
    const std::string error = errorOf([] { ObjectBoxStore::create().reset(); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error,
              "the data file " + data.toStdString()
                      + " is empty; your chats are not there. It was left as it is: put back a "
                        "copy of data.mdb if you have one, or, if this folder never held chats, "
                        "remove data.mdb and lock.mdb to start afresh");
    EXPECT_EQ(QFileInfo(data).size(), 0);
    EXPECT_EQ(readFile(lock), lockBytes);

    // Without the lock file it is a folder where a store was never made: it starts afresh.
    ASSERT_TRUE(QFile::remove(lock));
    EXPECT_TRUE(create()->box<ChatSessionEntity>().getAll().isEmpty());
}

TEST_F(FolderTest, AFolderThatCannotBeMadeSaysWhy)
{
    writeFile(m_home.filePath(QStringLiteral("file")), "x");
    ASSERT_TRUE(QFile::link(m_home.filePath(QStringLiteral("gone")),
                            m_home.filePath(QStringLiteral("dangling"))));
    const QString home = m_home.path();
    struct Case
    {
        QString folder;
        QString reason;
    };
    const Case cases[] = {
            {home + QStringLiteral("/dangling"),
             QStringLiteral("it is a symbolic link to %1/gone, which does not exist").arg(home)},
            {home + QStringLiteral("/dangling/data"),
             QStringLiteral("%1/dangling is a symbolic link to %1/gone, which does not exist")
                     .arg(home)},
            {home + QStringLiteral("/file"), QStringLiteral("a file of that name is in the way")},
            {home + QStringLiteral("/file/data"),
             QStringLiteral("%1/file is a file, not a folder").arg(home)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(lmdb::createDataFolder(c.folder), c.reason);
    }
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/gone")));

    // The reason reaches the person through create().
    ASSERT_TRUE(QDir(documents()).removeRecursively());
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/gone"), documents()));
    EXPECT_EQ(errorOf([&] { create().reset(); }),
              "Cannot create the data folder " + dataFolder().toStdString() + ": "
                      + documents().toStdString() + " is a symbolic link to " + home.toStdString()
                      + "/gone, which does not exist");

    if (::geteuid() != 0) { // root may write in any folder
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/locked")));
        ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("/locked")).constData(), 0500),
                  0);
        EXPECT_EQ(lmdb::createDataFolder(home + QStringLiteral("/locked/data")),
                  QStringLiteral("cannot make %1/locked/data: Permission denied").arg(home));
    }
}

TEST_F(FolderTest, AReadOnlyStoreReadsEverythingAndRefusesEveryWriteWithoutChange)
{
    const QString folder = elsewhere();
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        auto store = ObjectBoxStore::openStore(folder);
        putSession(*store, QStringLiteral("kept"));
        EXPECT_FALSE(store->isReadOnly());
    }
    const QByteArray before = readFile(folder + QStringLiteral("/data.mdb"));
    StoreOptions options;
    options.readOnly = true;
    auto store = ObjectBoxStore::openStore(folder, options);
    EXPECT_TRUE(store->isReadOnly());
    ASSERT_EQ(store->box<ChatSessionEntity>().getAll().size(), 1);
    EXPECT_EQ(store->box<ChatSessionEntity>().getAll().at(0).title, QStringLiteral("kept"));

    const std::string refusal = "the data folder " + folder.toStdString()
            + " can only be read (its files are not writable), so nothing was changed";
    const std::function<void()> writes[] = {
            [&] { putSession(*store, QStringLiteral("new")); },
            [&] { store->removeSession(1); },
            [&] {
                AppSettingsEntity settings;
                store->box<AppSettingsEntity>().put(settings);
            },
    };
    for (const auto &write : writes)
        EXPECT_EQ(errorOf(write), refusal);
    store.reset();
    EXPECT_EQ(readFile(folder + QStringLiteral("/data.mdb")), before);
}

} // namespace
