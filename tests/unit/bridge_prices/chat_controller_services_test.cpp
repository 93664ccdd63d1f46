#include "bloc_test_support.h"
#include "fake_provider.h"

#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/bridge/app_services.h"
#include "presentation/bridge/chat_controller.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace orvanto {
namespace {

using test::FakeProvider;

// The chat facade as the QML engine creates it: from the store, key store and providers
// registered beside them, with one scripted OpenAI provider.
class ChatControllerFromServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = ObjectBoxStore::openStore(dir.path());
    }

    // Called once the credentials are set up as the test needs them.
    std::unique_ptr<ChatController> createController()
    {
        keys = std::make_unique<SecureStorageService>(credentials);
        services = std::make_unique<AppServices>(*store, *keys);
        services->setProviders({openai});
        AppServices::setCurrent(services.get());
        std::unique_ptr<ChatController> chat(ChatController::create(nullptr, &js));
        AppServices::setCurrent(nullptr);
        return chat;
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
    std::shared_ptr<InMemoryCredentialStore> credentials
            = std::make_shared<InMemoryCredentialStore>();
    std::shared_ptr<FakeProvider> openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
    std::unique_ptr<SecureStorageService> keys;
    std::unique_ptr<AppServices> services;
    QJSEngine js;
};

// The chat facade the QML engine creates answers with the providers registered beside the store
// and key store. Through it: an answer stopped in one chat, another chat selected, and a message
// sent there; the new answer streams on screen with its streaming state.
TEST_F(ChatControllerFromServices, AnswersWithTheRegisteredProvidersAcrossStopSelectAndSend)
{
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
    openai->script.fragments = {QStringLiteral("Scripted "), QStringLiteral("answer")};
    openai->script.endless = true; // open until stopped, like a long answer
    const std::unique_ptr<ChatController> chat = createController();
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
        // The chat list shows the question while its answer streams, the chat first.
        const SessionRow *listed = chat->sessions()->find(qint64(chat->currentSessionId()));
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->preview, question);
        EXPECT_EQ(chat->sessions()->indexOf(qint64(chat->currentSessionId())), 0);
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

// Every exchange reads the session from the store again. The shown rows keep the texts of the
// latest reading, so a long chat holds each text once rather than once per reading.
TEST_F(ChatControllerFromServices, TheShownRowsShareTheTextsOfEachReading)
{
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
    openai->script.fragments = {QStringLiteral("An answer")};
    openai->script.endless = true; // open until stopped, so the rows are seen while it streams
    const std::unique_ptr<ChatController> chat = createController();
    ASSERT_TRUE(chat);
    MessageListModel &rows = *chat->messages();
    const auto expectShared = [&] {
        const auto &stored = chat->bloc().state().currentSession()->messages;
        ASSERT_EQ(stored.size(), rows.storedCount());
        for (qsizetype i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(rows.storedAt(i).content.constData(), stored.at(i).content.constData())
                    << "row " << i;
            EXPECT_EQ(rows.storedAt(i).role.constData(), stored.at(i).role.constData())
                    << "row " << i;
        }
    };

    chat->newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->hasCurrentSession(); }));
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(chat->sendMessage(QStringLiteral("Question %1").arg(round)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat->currentSessionStreaming(); }));
        expectShared();
        chat->stopStreaming();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !chat->currentSessionStreaming() && rows.storedCount() == 2 * round;
        }));
        expectShared();
    }
    EXPECT_EQ(rows.contentAt(4), u"Question 3");
    EXPECT_EQ(rows.contentAt(5), u"An answer");
}

// A send or a regenerate waits for the provider's key (read asynchronously, as from a keyring).
// Without one it is refused with a sentence naming the provider and nothing goes out; with one
// it goes out with that key; a controller deleted while the key is read does nothing more.
TEST_F(ChatControllerFromServices, ASendOrRegenerateGoesOutOnlyWithTheProvidersKey)
{
    credentials->setAsynchronous(true);
    openai->script.fragments = {QStringLiteral("An answer")};
    std::unique_ptr<ChatController> chat = createController();
    ASSERT_TRUE(chat);
    QSignalSpy refused(chat.get(), &ChatController::sendRefused);
    QSignalSpy sent(chat.get(), &ChatController::messageSent);
    const QString noKey = QStringLiteral("No API key is set for OPENAI. Add one in Settings.");

    chat->newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->hasCurrentSession(); }));

    ASSERT_TRUE(chat->sendMessage(QStringLiteral("Hello")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.size() == 1; }));
    EXPECT_EQ(refused.at(0).at(0).toString(), u"Hello");
    EXPECT_EQ(refused.at(0).at(1).toString(), u"openai");
    EXPECT_EQ(refused.at(0).at(2).toString(), noKey);
    EXPECT_TRUE(sent.isEmpty());

    QCoro::waitFor(
            credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test")));
    ASSERT_TRUE(chat->sendMessage(QStringLiteral("Hello")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->messages()->storedCount() == 2; }));
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(openai->calls.size(), 1);
    EXPECT_EQ(openai->calls.at(0).apiKey, u"sk-test");
    EXPECT_EQ(openai->calls.at(0).message, u"Hello");

    QCoro::waitFor(credentials->remove(QStringLiteral("orvanto_key_openai")));
    chat->regenerate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.size() == 2; }));
    EXPECT_EQ(refused.at(1).at(0).toString(), QString());
    EXPECT_EQ(refused.at(1).at(2).toString(), noKey);
    EXPECT_EQ(openai->calls.size(), 1);

    QCoro::waitFor(
            credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-again")));
    chat->regenerate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openai->calls.size() == 2; }));
    EXPECT_EQ(openai->calls.at(1).apiKey, u"sk-again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->currentSessionStreaming(); }));
    EXPECT_EQ(chat->messages()->storedCount(), 2);

    // Gone before its key arrives: the read ends into nothing.
    ASSERT_TRUE(chat->sendMessage(QStringLiteral("Never sent")));
    chat.reset();
    // Reads end in the order they began: once this one is through, so is the controller's.
    const std::optional<QString> key = QCoro::waitFor(keys->getApiKey(QStringLiteral("openai")));
    EXPECT_EQ(key, u"sk-again");
    EXPECT_EQ(openai->calls.size(), 2);
}

// Fragments that arrive faster than the streaming row's update interval wait for the interval's
// end, or for the answer's end; none is lost on the way, and the stored answer is the whole text.
TEST_F(ChatControllerFromServices, FragmentsArrivingTogetherReachTheRowOncePerIntervalWhole)
{
    using namespace std::chrono_literals;
    struct Case
    {
        const char *name;
        std::chrono::milliseconds interval;
        bool stoppedByUser; // else the answer runs to its end
    };
    const Case cases[] = {
            {"held until stopped", 1h, true},
            {"held until complete", 1h, false},
            {"held for the interval", 20ms, true},
    };
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
    QStringList fragments;
    QString whole;
    for (int i = 0; i < 200; ++i) {
        fragments << QStringLiteral("word%1 ").arg(i);
        whole += fragments.constLast();
    }
    openai->script.fragments = fragments;
    const std::unique_ptr<ChatController> chat = createController();
    ASSERT_TRUE(chat);
    MessageListModel &rows = *chat->messages();
    chat->newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->hasCurrentSession(); }));

    QStringList shown; // what the streaming row showed, change by change
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, chat.get(),
                     [&](const QModelIndex &topLeft) {
                         if (rows.isStreaming() && topLeft.row() == rows.rowCount() - 1)
                             shown << rows.contentAt(topLeft.row());
                     });
    const auto bufferedText = [&] {
        const auto &streams = chat->bloc().state().streams();
        return streams.isEmpty() ? QString() : streams.first().text.toString();
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chat->setStreamingUpdateInterval(c.interval);
        openai->script.endless = c.stoppedByUser;
        shown.clear();
        const qsizetype storedBefore = rows.storedCount();
        ASSERT_TRUE(chat->sendMessage(QStringLiteral("Question")));
        if (c.interval == 1h) {
            // Everything has arrived, and the row still shows what it showed at the start.
            if (c.stoppedByUser) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return bufferedText() == whole; }));
                EXPECT_TRUE(chat->currentSessionStreaming());
                EXPECT_EQ(rows.contentAt(rows.rowCount() - 1), QString());
            }
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return rows.isStreaming() && rows.contentAt(rows.rowCount() - 1) == whole;
            }));
            for (const QString &text : std::as_const(shown))
                EXPECT_TRUE(whole.startsWith(text)) << text.toStdString();
            EXPECT_LT(shown.size(), fragments.size());
        }
        if (c.stoppedByUser)
            chat->stopStreaming();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !chat->currentSessionStreaming() && rows.storedCount() == storedBefore + 2;
        }));
        EXPECT_EQ(rows.contentAt(int(storedBefore) + 1), whole);
        if (c.interval == 1h) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        }
    }
}

} // namespace
} // namespace orvanto
