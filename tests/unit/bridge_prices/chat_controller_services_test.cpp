#include "bloc_test_support.h"
#include "fake_provider.h"

#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/bridge/app_services.h"
#include "presentation/bridge/chat_controller.h"

#include <QJSEngine>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

using test::FakeProvider;

// The chat facade the QML engine creates answers with the providers registered beside the store
// and key store. Through it: an answer stopped in one chat, another chat selected, and a message
// sent there; the new answer streams on screen with its streaming state.
TEST(ChatControllerFromServices, AnswersWithTheRegisteredProvidersAcrossStopSelectAndSend)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = ObjectBoxStore::openStore(dir.path());
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
    SecureStorageService keys(credentials);
    auto openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
    openai->script.fragments = {QStringLiteral("Scripted "), QStringLiteral("answer")};
    openai->script.endless = true; // open until stopped, like a long answer
    AppServices services(*store, keys);
    services.setProviders({openai});
    AppServices::setCurrent(&services);
    QJSEngine js;
    const std::unique_ptr<ChatController> chat(ChatController::create(nullptr, &js));
    AppServices::setCurrent(nullptr);
    ASSERT_TRUE(chat);
    MessageListModel &rows = *chat->messages();

    const auto openNewChat = [&] {
        const std::uint64_t before = chat->currentSessionId();
        chat->newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
        EXPECT_TRUE(QTest::qWaitFor(
                [&] { return chat->hasCurrentSession() && chat->currentSessionId() != before; }));
        return chat->currentSessionId();
    };
    const auto answerAndStop = [&](const QString &question) {
        ASSERT_TRUE(chat->sendMessage(question));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return chat->currentSessionStreaming()
                    && rows.contentAt(rows.rowCount() - 1) == u"Scripted answer";
        }));
        chat->stopStreaming();
        ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !chat->currentSessionStreaming() && rows.storedCount() == 2; }));
        EXPECT_EQ(rows.contentAt(1), u"Scripted answer");
    };

    const std::uint64_t first = openNewChat();
    const std::uint64_t second = openNewChat();
    answerAndStop(QStringLiteral("One"));

    chat->selectSession(double(first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->currentSessionId() == first; }));
    EXPECT_EQ(rows.storedCount(), 0);
    answerAndStop(QStringLiteral("Two"));

    ASSERT_EQ(openai->calls.size(), 2);
    EXPECT_EQ(openai->calls.at(0).message, u"One");
    EXPECT_EQ(openai->calls.at(1).message, u"Two");
    chat->selectSession(double(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->currentSessionId() == second; }));
    EXPECT_EQ(rows.storedCount(), 2);
}

} // namespace
} // namespace orvanto
