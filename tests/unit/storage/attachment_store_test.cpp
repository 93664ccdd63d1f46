// Attachments on the real store: one file per content, written before the message that names it,
// removed with the last message that used it, and swept when a stopped run left it behind.
#include "infrastructure/storage/attachment_files.h"
#include "infrastructure/storage/objectbox_model.h"
#include "infrastructure/storage/objectbox_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace orvanto;

namespace {

// Checks that attachment contents, kept as files named by their checksum, stay in step with the
// database rows that name them. The fixture opens a store in a temporary folder; its helpers save
// a chat, find its question, count files or make a file look old. Tests store content first, then
// save a message with the returned checksum, then delete, sweep or reopen and compare rows with
// files. Two tests go further: one starts from a store written under an older model, the other
// kills a child process while it is sending.
class AttachmentStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = ObjectBoxStore::openStore(m_dir.path());
    }

    AttachmentFiles &files() { return m_store->attachmentFiles(); }

    // A chat whose one question carries files with these contents.
    std::uint64_t chatWith(const QList<QByteArray> &contents,
                           const QString &title = QStringLiteral("chat"))
    {
        ChatSessionEntity session;
        session.title = title;
        ChatMessageEntity question;
        question.content = QStringLiteral("look");
        question.role = QStringLiteral("user");
        session.messages.add(question);
        QList<AttachmentEntity> attachments;
        for (qsizetype i = 0; i < contents.size(); ++i) {
            AttachmentEntity attachment;
            attachment.fileName = QStringLiteral("file%1.txt").arg(i);
            attachment.mimeType = QStringLiteral("text/plain");
            attachment.size = contents.at(i).size();
            // The file is written before the message exists, because putWithAttachments throws for
            // a checksum without a file. Equal contents share a checksum, so rows may outnumber
            // files.
            attachment.sha256 = files().store(contents.at(i));
            attachment.position = i;
            attachments.append(attachment);
        }
        m_store->putWithAttachments(session, attachments);
        return session.id;
    }

    // Call it only while the chat and its question still exist, since the result of get is
    // dereferenced directly.
    std::uint64_t questionOf(std::uint64_t sessionId)
    {
        return m_store->box<ChatSessionEntity>().get(sessionId)->messages.at(0).id;
    }

    // Hidden files count too, so a leftover temporary file starting with a dot is not missed.
    int filesOnDisk() const
    {
        return int(QDir(m_dir.filePath(QStringLiteral("attachments")))
                           .entryList(QDir::Files | QDir::Hidden)
                           .size());
    }

    static void age(const QString &path)
    {
        QFile file(path);
        // ReadWrite keeps the content, where WriteOnly alone would truncate the file and break its
        // checksum.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
    }

    // Declared before the store so that it is destroyed after it: the database closes before its
    // folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<ObjectBoxStore> m_store;
};

TEST_F(AttachmentStoreTest, SameContentIsKeptOnceAndReadBackInOrder)
{
    const std::uint64_t first = chatWith({"alpha", "beta", "alpha"});
    EXPECT_EQ(filesOnDisk(), 2);
    EXPECT_EQ(files().checksumOf("alpha"), AttachmentFiles::checksumOf("alpha"));
    EXPECT_EQ(files().read(AttachmentFiles::checksumOf("beta")), QByteArray("beta"));

    // Close first: a plain assignment would open the second store while the first still held the
    // same LMDB environment, which LMDB forbids within one process.
    m_store.reset();
    m_store = ObjectBoxStore::openStore(m_dir.path());
    const auto stored = m_store->attachmentsOf({questionOf(first)});
    const QList<AttachmentEntity> list = stored.value(questionOf(first));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).fileName, "file0.txt");
    EXPECT_EQ(list.at(2).fileName, "file2.txt");
    EXPECT_EQ(list.at(0).sha256, list.at(2).sha256);
    EXPECT_EQ(list.at(1).message.targetId(), questionOf(first));
    EXPECT_EQ(list.at(1).message.target()->content, "look");
}

TEST_F(AttachmentStoreTest, DeletingAChatRemovesOnlyTheFilesNoOtherChatUses)
{
    const std::uint64_t first = chatWith({"shared", "only-first"});
    const std::uint64_t second = chatWith({"shared", "only-second"});
    // Four attachments but three contents, as both chats name the shared file.
    ASSERT_EQ(filesOnDisk(), 3);

    ASSERT_TRUE(m_store->removeSession(first));
    EXPECT_FALSE(files().contains(AttachmentFiles::checksumOf("only-first")));
    EXPECT_TRUE(files().contains(AttachmentFiles::checksumOf("shared")));
    EXPECT_TRUE(m_store->attachmentsOf({questionOf(second)}).contains(questionOf(second)));

    // Removing the message itself (not the chat) releases the rest.
    ASSERT_TRUE(m_store->removeMessage(questionOf(second), spendreason::deletedChat));
    EXPECT_EQ(filesOnDisk(), 0);
    EXPECT_TRUE(m_store->attachmentChecksums().isEmpty());
    EXPECT_EQ(m_store->box<AttachmentEntity>().count(), 0u);
}

TEST_F(AttachmentStoreTest, DeletingABranchRemovesOnlyTheFilesNoOtherMessageUses)
{
    const std::uint64_t first = chatWith({"shared", "only-branch"});
    const std::uint64_t second = chatWith({"shared"});
    // Taken before the removal, because afterwards the chat has no first message to ask for.
    const std::uint64_t question = questionOf(first);
    ASSERT_EQ(filesOnDisk(), 2);

    // The last argument is the chat's new leaf; 0 means none, as its only message goes.
    ASSERT_TRUE(m_store->removeBranch(first, {question}, 0));
    EXPECT_FALSE(files().contains(AttachmentFiles::checksumOf("only-branch")));
    EXPECT_TRUE(files().contains(AttachmentFiles::checksumOf("shared")));
    EXPECT_FALSE(m_store->attachmentsOf({question}).contains(question));
    EXPECT_EQ(m_store->box<AttachmentEntity>().count(), 1u);
    EXPECT_TRUE(m_store->attachmentsOf({questionOf(second)}).contains(questionOf(second)));
}

TEST_F(AttachmentStoreTest, DerivedFilesGoWithTheirOriginal)
{
    const std::uint64_t chat = chatWith({"image-bytes"});
    const QString sha = AttachmentFiles::checksumOf("image-bytes");
    // No row names the derived file; only the original's checksum ties it to the chat, so it has
    // to go along with the original.
    files().storeDerived(sha, QStringLiteral("thumb.png"), "thumb");
    ASSERT_EQ(filesOnDisk(), 2);
    ASSERT_TRUE(m_store->removeSession(chat));
    EXPECT_EQ(filesOnDisk(), 0);
}

TEST_F(AttachmentStoreTest, AMessageCannotNameAFileThatIsNotOnDisk)
{
    ChatSessionEntity session;
    ChatMessageEntity question;
    question.role = QStringLiteral("user");
    session.messages.add(question);
    AttachmentEntity attachment;
    attachment.fileName = QStringLiteral("ghost.png");
    attachment.sha256 = AttachmentFiles::checksumOf("never written");
    QList<AttachmentEntity> attachments{attachment};
    EXPECT_THROW(m_store->putWithAttachments(session, attachments), StoreError);
    EXPECT_EQ(m_store->box<ChatSessionEntity>().count(), 0u);
    EXPECT_EQ(m_store->box<ChatMessageEntity>().count(), 0u);
}

// A run stopped between writing a file and storing its message leaves the file alone on disk;
// the next start removes it, and nothing that a message names or that is newer than the start.
TEST_F(AttachmentStoreTest, TheSweepAtStartRemovesWhatAStoppedRunLeftBehind)
{
    chatWith({"kept"});
    const QString orphan = files().store("written, then the program was killed");
    QFile temp(QDir(files().folder()).filePath(QStringLiteral(".tmp-half-written")));
    ASSERT_TRUE(temp.open(QIODevice::WriteOnly));
    temp.write("half");
    temp.close();
    age(files().pathOf(orphan));
    // The named file is made just as old, so only the row that names it keeps it from the sweep.
    age(files().pathOf(AttachmentFiles::checksumOf("kept")));
    age(temp.fileName());
    const QString fresh = files().store("being sent right now");

    m_store.reset();
    m_store = ObjectBoxStore::openStore(m_dir.path());
    // Two files go, the orphan and the temporary one. The fresh file was written slightly before
    // this cutoff and must still stay, so the sweep needs some margin; the aged files lie an hour
    // back.
    EXPECT_EQ(m_store->sweepAttachmentFiles(QDateTime::currentDateTimeUtc()), 2);
    EXPECT_FALSE(files().contains(orphan));
    EXPECT_FALSE(temp.exists());
    EXPECT_TRUE(files().contains(AttachmentFiles::checksumOf("kept")));
    EXPECT_TRUE(files().contains(fresh)); // not older than the start: maybe still being sent
}

TEST_F(AttachmentStoreTest, AFileWhoseBytesDoNotMatchItsNameIsNotRead)
{
    const QString sha = files().store("original");
    QFile file(files().pathOf(sha));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Both texts are 8 bytes long, so comparing sizes would not notice the change; the checksum
    // has to be computed again when the file is read.
    file.write("tampered");
    file.close();
    EXPECT_FALSE(files().read(sha).has_value());
    // From the attachments folder this path leads to the database file itself, and it must yield
    // no value.
    EXPECT_FALSE(files().read(QStringLiteral("../data.mdb")).has_value());
}

TEST(AttachmentUpgradeTest, AStoreWrittenBeforeAttachmentsOpensAndTakesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ObjectBoxModel older = ObjectBoxModel::compiled();
    std::erase_if(older.entities,
                  [](const ObjectBoxEntity &e) { return e.name == "AttachmentEntity"; });
    // Erasing the entity leaves the compiled model's last ids in place, so they are set separately
    // for the smaller model.
    older.lastEntityId = {6, 2396598718341392791ULL};
    older.lastIndexId = {1, 3643020334604267465ULL};
    StoreOptions options;
    options.model = &older;
    std::uint64_t id = 0;
    {
        auto store = ObjectBoxStore::openStore(dir.path(), options);
        ChatSessionEntity session;
        ChatMessageEntity hello;
        hello.content = QStringLiteral("from before");
        hello.role = QStringLiteral("user");
        session.messages.add(hello);
        id = store->box<ChatSessionEntity>().put(session);
    }
    auto store = ObjectBoxStore::openStore(dir.path());
    auto session = store->box<ChatSessionEntity>().get(id);
    ASSERT_EQ(session->messages.size(), 1);
    EXPECT_TRUE(store->attachmentsOf({session->messages.at(0).id}).isEmpty());
    ChatMessageEntity next;
    next.role = QStringLiteral("user");
    session->messages.add(next);
    AttachmentEntity attachment;
    attachment.fileName = QStringLiteral("new.txt");
    attachment.sha256 = store->attachmentFiles().store("new");
    QList<AttachmentEntity> attachments{attachment};
    store->putWithAttachments(*session, attachments);
    EXPECT_EQ(store->attachmentChecksums().size(), 1);
}

#ifndef _WIN32
// Killed at an arbitrary point of a run of sends: every message names a complete file, and the
// sweep of the next start leaves exactly the named files.
TEST_F(AttachmentStoreTest, AKillAtAnyMomentLeavesNoMessageWithoutItsFile)
{
    // An LMDB environment must not be carried across a fork, so the parent holds no open store
    // when the child starts.
    m_store.reset();
    for (int killAfter : {1, 3, 7}) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            auto store = ObjectBoxStore::openStore(m_dir.path());
            // Runs until the kill or a failed write to the pipe; _exit then skips destructors, so
            // the child does not delete the folder it shares with the parent.
            for (int i = 0;; ++i) {
                ChatSessionEntity session;
                ChatMessageEntity question;
                question.role = QStringLiteral("user");
                session.messages.add(question);
                AttachmentEntity attachment;
                // Round and index make each content different, such as 3-0 and 3-1, so every send
                // writes a file of its own. The 256 KiB of padding lengthens the write that a kill
                // may interrupt.
                const QByteArray bytes = QByteArray::number(killAfter) + '-' + QByteArray::number(i)
                        + QByteArray(256 * 1024, 'x');
                attachment.fileName = QStringLiteral("f.txt");
                attachment.sha256 = store->attachmentFiles().store(bytes);
                QList<AttachmentEntity> attachments{attachment};
                store->putWithAttachments(session, attachments);
                // Sent only after the message is saved, so each byte in the pipe stands for one
                // finished send.
                const char tick = 1;
                if (::write(pipeFds[1], &tick, 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(pipeFds[1]);
        char tick = 0;
        // Waits for that many finished sends. As the parent's write end is closed, a child that
        // dies early makes read return 0, which fails the test instead of hanging it.
        for (int i = 0; i < killAfter; ++i)
            ASSERT_EQ(::read(pipeFds[0], &tick, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);

        auto store = ObjectBoxStore::openStore(m_dir.path());
        const QSet<QString> named = store->attachmentChecksums();
        // The child may finish more sends between the last tick read and the kill, and earlier
        // rounds left theirs in the same folder: the second round expects 3 new ones on top of at
        // least 1.
        EXPECT_GE(named.size(), killAfter);
        for (const QString &sha : named)
            EXPECT_TRUE(store->attachmentFiles().read(sha).has_value()) << sha.toStdString();
        // As a start a while later sees it.
        store->sweepAttachmentFiles(QDateTime::currentDateTimeUtc().addSecs(3600));
        const QStringList left
                = QDir(store->attachmentFiles().folder()).entryList(QDir::Files | QDir::Hidden);
        // The count catches an orphan or temporary file that the sweep missed as well as a named
        // file it removed.
        EXPECT_EQ(left.size(), named.size()) << left.join(u' ').toStdString();
    }
}
#endif

} // namespace
