#include "bloc_test_support.h"
#include "fake_provider.h"

#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/bridge/chat_controller.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using test::FakeProvider;

// The chat controller with the send event taken down as it arrives instead of being answered:
// what a send hands to the layer below is the subject here.
class RecordingBloc : public ChatBloc
{
public:
    RecordingBloc(ObjectBoxStore &store, SecureStorageService &keys, ProviderList providers)
        : ChatBloc(store, keys, std::move(providers))
    {
        on<SendMessage>(&RecordingBloc::record);
    }

    QList<SendMessage> sent;

private:
    QCoro::Task<> record(SendMessage event)
    {
        sent.append(std::move(event));
        co_return;
    }
};

class ChatControllerAttachments : public ::testing::Test
{
protected:
    // A controller on a real store with one chat open; `withKey` stores the provider's key.
    void open(bool withKey, double budgetLimit = 0.0)
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("store")));
        store = ObjectBoxStore::openStore(dir.filePath(QStringLiteral("store")));
        if (budgetLimit > 0.0) {
            AppSettingsEntity settings;
            settings.budgetLimit = budgetLimit;
            settings.blockOnLimit = true;
            store->box<AppSettingsEntity>().put(settings);
        }
        if (withKey)
            credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
        keys = std::make_unique<SecureStorageService>(credentials);
        auto recording = std::make_unique<RecordingBloc>(*store, *keys, ProviderList{openai});
        bloc = recording.get();
        controller = std::make_unique<ChatController>(std::move(recording), *keys);
        test::waitForIdle(*bloc);
        controller->newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
        test::waitForIdle(*bloc);
        ASSERT_TRUE(controller->hasCurrentSession());
    }

    QUrl file(const QString &name, const QByteArray &bytes)
    {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(out.fileName());
    }

    bool attachmentsRead()
    {
        PendingAttachments &pending = *controller->attachments();
        return QTest::qWaitFor([&] { return !pending.isLoading(); });
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
    std::shared_ptr<InMemoryCredentialStore> credentials
            = std::make_shared<InMemoryCredentialStore>();
    std::shared_ptr<FakeProvider> openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
    std::unique_ptr<SecureStorageService> keys;
    RecordingBloc *bloc = nullptr;
    std::unique_ptr<ChatController> controller;
};

// The drafts go with the send event in the order they were added and leave the list; one added
// while the send waited for the key stays for the next message. A send of files alone, with no
// text, is a message too.
TEST_F(ChatControllerAttachments, TheSendEventCarriesTheDraftsAndTheListKeepsOnlyLaterOnes)
{
    open(true);
    PendingAttachments &pending = *controller->attachments();
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.7\n%%EOF\n");
    pending.addFiles({file(QStringLiteral("notes.md"), "# Notes\n"),
                      file(QStringLiteral("paper.pdf"), pdf)});
    // Not while a file is being read: it would be left behind.
    EXPECT_FALSE(controller->sendMessage(QStringLiteral("Too soon")));
    ASSERT_TRUE(attachmentsRead());

    QSignalSpy sent(controller.get(), &ChatController::messageSent);
    ASSERT_TRUE(controller->sendMessage(QStringLiteral("Summarise these")));
    pending.addFiles({file(QStringLiteral("later.txt"), "later")});
    test::waitUntil(*bloc, [&] { return sent.count() == 1 && bloc->sent.size() == 1; });

    ASSERT_EQ(bloc->sent.size(), 1);
    const SendMessage &event = bloc->sent.first();
    EXPECT_EQ(event.content, u"Summarise these");
    ASSERT_EQ(event.attachments.size(), 2);
    EXPECT_EQ(event.attachments[0].fileName, u"notes.md");
    EXPECT_EQ(event.attachments[0].mimeType, u"text/markdown");
    EXPECT_EQ(event.attachments[0].bytes, "# Notes\n");
    EXPECT_EQ(event.attachments[1].fileName, u"paper.pdf");
    EXPECT_EQ(event.attachments[1].mimeType, u"application/pdf");
    EXPECT_EQ(event.attachments[1].bytes, pdf);
    ASSERT_EQ(pending.count(), 1);
    EXPECT_EQ(pending.data(pending.index(0), PendingAttachments::NameRole).toString(),
              u"later.txt");

    ASSERT_TRUE(attachmentsRead());
    ASSERT_TRUE(controller->sendMessage(QStringLiteral("  ")));
    test::waitUntil(*bloc, [&] { return sent.count() == 2 && bloc->sent.size() == 2; });
    ASSERT_EQ(bloc->sent.size(), 2);
    EXPECT_EQ(bloc->sent[1].content, u"  ");
    ASSERT_EQ(bloc->sent[1].attachments.size(), 1);
    EXPECT_EQ(pending.count(), 0);
    // Blank text and nothing attached is still nothing to send.
    EXPECT_FALSE(controller->sendMessage(QStringLiteral(" ")));
}

// A refused send keeps the files as it keeps the text: the user fixes the cause and sends again.
TEST_F(ChatControllerAttachments, ARefusedSendKeepsTheDrafts)
{
    const struct
    {
        bool withKey;
        double budgetLimit;
        QString text;
        const char *reasonStart;
    } cases[] = {
            {false, 0.0, QStringLiteral("Look"), "No API key is set for OPENAI"},
            // About 5,000 tokens at gpt-4o's price: over a $0.01 limit that blocks.
            {true, 0.01, QString(20000, u'x'), "This message would cost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reasonStart);
        controller.reset();
        store.reset();
        credentials = std::make_shared<InMemoryCredentialStore>();
        QDir(dir.filePath(QStringLiteral("store"))).removeRecursively();
        open(c.withKey, c.budgetLimit);
        PendingAttachments &pending = *controller->attachments();
        pending.addFiles({file(QStringLiteral("a.txt"), "a")});
        ASSERT_TRUE(attachmentsRead());

        QSignalSpy refused(controller.get(), &ChatController::sendRefused);
        ASSERT_TRUE(controller->sendMessage(c.text));
        test::waitUntil(*bloc, [&] { return refused.count() == 1; });
        EXPECT_TRUE(refused.at(0).at(2).toString().startsWith(QString::fromUtf8(c.reasonStart)))
                << refused.at(0).at(2).toString().toStdString();
        EXPECT_TRUE(bloc->sent.isEmpty());
        EXPECT_EQ(pending.count(), 1);
    }
}

} // namespace
} // namespace orvanto
