#include "bloc_test_support.h"
#include "fake_provider.h"

#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/bridge/chat_controller.h"
#include "presentation/bridge/chat_format.h"
#include "support/local_time_zone.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using test::FakeProvider;

// What the chat screen is given once an exchange with billed usage has ended: the question it
// showed before the answer came now shows what the service billed, and the costs count it.
TEST(ChatControllerBilling, TheShownQuestionAndTheTotalsFollowTheBilledFigures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = ObjectBoxStore::openStore(dir.path());
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
    SecureStorageService keys(credentials);
    auto openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
    openai->script.fragments = {QStringLiteral("Hello")};
    StreamReport usage;
    usage.promptTokens = 1000;
    usage.completionTokens = 10;
    openai->script.report = usage;
    auto bloc = std::make_unique<ChatBloc>(*store, keys, ProviderList{openai});
    ChatBloc &chat = *bloc;
    ChatController controller(std::move(bloc), keys);
    test::waitForIdle(chat);

    controller.newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
    test::waitForIdle(chat);
    ASSERT_TRUE(controller.hasCurrentSession());
    ASSERT_TRUE(controller.sendMessage(QStringLiteral("Hi")));
    MessageListModel &rows = *controller.messages();
    test::waitUntil(chat, [&] {
        return rows.storedCount() == 2 && !rows.isStreaming() && chat.pendingWork() == 0;
    });

    // gpt-4o: $2.50 in, $10 out per million tokens.
    const double question = 1000 * 2.50 / 1e6;
    const double answer = 10 * 10.0 / 1e6;
    EXPECT_EQ(rows.data(rows.index(0), MessageListModel::BilledTokensRole).toLongLong(), 1000);
    EXPECT_DOUBLE_EQ(rows.data(rows.index(0), MessageListModel::BilledCostRole).toDouble(),
                     question);
    EXPECT_EQ(rows.data(rows.index(1), MessageListModel::BilledTokensRole).toLongLong(), 10);
    EXPECT_DOUBLE_EQ(controller.currentSessionCost(), question + answer);
    EXPECT_DOUBLE_EQ(controller.totalSpend(), question + answer);
    EXPECT_EQ(controller.spendMonth(),
              QLocale(QLocale::English, QLocale::UnitedStates)
                      .toString(QDate::currentDate(), QStringLiteral("MMMM")));
}

// Over the limit with blocking on, late on the last day of a month: when the local clock passes
// midnight of the 1st, the spend the banner and the block compare starts again from the new
// month's, without a restart and without anything sent.
TEST(ChatControllerBilling, TheBlockLiftsAtMidnightOfTheFirstWhileRunning)
{
    const test::LocalTimeZone zone("Europe/Berlin");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = ObjectBoxStore::openStore(dir.path());
    {
        ChatSessionEntity session;
        session.selectedProvider = QStringLiteral("openai");
        session.selectedModel = QStringLiteral("gpt-4o");
        ChatMessageEntity message;
        message.role = QStringLiteral("user");
        message.content = QStringLiteral("An expensive question");
        message.timestamp
                = QDateTime::fromString(QStringLiteral("2026-12-31T22:00:00+01:00"), Qt::ISODate);
        message.estimatedCost = 12.0;
        session.messages.add(message);
        store->box<ChatSessionEntity>().put(session);
    }
    SecureStorageService keys(std::make_shared<InMemoryCredentialStore>());
    auto bloc = std::make_unique<ChatBloc>(*store, keys, ProviderList{});
    ChatBloc &chat = *bloc;
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-31T23:59:59+01:00"), Qt::ISODate);
    chat.monthWatch().setClock([&now] { return now; });
    ChatController controller(std::move(bloc), keys);
    test::waitForIdle(chat);

    const double limit = 10.0;
    EXPECT_DOUBLE_EQ(controller.totalSpend(), 12.0);
    EXPECT_EQ(controller.spendMonth(), QStringLiteral("December"));
    EXPECT_TRUE(ChatFormat::inputBlocked(controller.totalSpend(), limit, true));
    EXPECT_TRUE(ChatFormat::overLimit(controller.totalSpend(), limit));

    QSignalSpy costs(&controller, &ChatController::costsChanged);
    now = QDateTime::fromString(QStringLiteral("2027-01-01T00:00:00.050+01:00"), Qt::ISODateWithMs);
    chat.monthWatch().check();
    test::waitUntil(chat, [&] { return controller.spendMonth() == QStringLiteral("January"); });

    EXPECT_GE(costs.count(), 1);
    EXPECT_DOUBLE_EQ(controller.totalSpend(), 0.0);
    EXPECT_FALSE(ChatFormat::inputBlocked(controller.totalSpend(), limit, true));
    EXPECT_FALSE(ChatFormat::nearLimit(controller.totalSpend(), limit));
    // The month's question still counts for its session.
    ASSERT_EQ(controller.sessions()->rowCount(), 1);
    EXPECT_DOUBLE_EQ(chat.state().totalCost(), 12.0);
}

// Blocking on, with this month's spend just under the limit: a question whose request would pass
// the limit is refused before anything reaches the bloc, so its text stays in the field (no
// messageSent) and the user is told why; nothing is stored and nothing is sent. A short one that
// fits goes.
TEST(ChatControllerBilling, ARequestThatWouldPassTheBlockingBudgetKeepsItsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = ObjectBoxStore::openStore(dir.path());
    {
        AppSettingsEntity settings;
        settings.budgetLimit = 0.01;
        settings.blockOnLimit = true;
        store->box<AppSettingsEntity>().put(settings);
    }
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
    SecureStorageService keys(credentials);
    auto openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
    openai->script.fragments = {QStringLiteral("Fine")};
    auto bloc = std::make_unique<ChatBloc>(*store, keys, ProviderList{openai});
    ChatBloc &chat = *bloc;
    ChatController controller(std::move(bloc), keys);
    test::waitForIdle(chat);
    controller.newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
    test::waitForIdle(chat);
    ASSERT_TRUE(controller.hasCurrentSession());

    QSignalSpy sent(&controller, &ChatController::messageSent);
    QSignalSpy refused(&controller, &ChatController::sendRefused);
    // About 5,000 tokens at gpt-4o's $2.50 per million: ≈ $0.0125, over the $0.01 limit.
    const QString longQuestion(20000, QLatin1Char('x'));
    ASSERT_TRUE(controller.sendMessage(longQuestion));
    test::waitUntil(chat, [&] { return refused.count() == 1; });
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(refused.at(0).at(0).toString(), longQuestion);
    EXPECT_TRUE(refused.at(0).at(2).toString().startsWith(u"This message would cost ≈ $0.01"))
            << refused.at(0).at(2).toString().toStdString();
    test::waitForIdle(chat);
    EXPECT_TRUE(openai->calls.isEmpty());
    EXPECT_EQ(controller.messages()->storedCount(), 0);

    ASSERT_TRUE(controller.sendMessage(QStringLiteral("Short?")));
    test::waitUntil(chat, [&] {
        return sent.count() == 1 && controller.messages()->storedCount() == 2
                && chat.pendingWork() == 0;
    });
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(openai->calls.size(), 1);
}

// The chat's system prompt goes out with every request, so the send-cost hint and the blocking
// budget weigh it before a word is typed into the history: a short question in a chat with a long
// prompt costs what the prompt costs, and is refused when that passes the limit.
TEST(ChatControllerBilling, TheSystemPromptIsPricedInTheHintAndTheBudgetCheck)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = ObjectBoxStore::openStore(dir.path());
    {
        AppSettingsEntity settings;
        settings.budgetLimit = 0.01;
        settings.blockOnLimit = true;
        store->box<AppSettingsEntity>().put(settings);
    }
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
    SecureStorageService keys(credentials);
    auto openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
    openai->script.fragments = {QStringLiteral("Fine")};
    auto bloc = std::make_unique<ChatBloc>(*store, keys, ProviderList{openai});
    ChatBloc &chat = *bloc;
    ChatController controller(std::move(bloc), keys);
    test::waitForIdle(chat);
    controller.newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
    test::waitForIdle(chat);
    ASSERT_TRUE(controller.hasCurrentSession());
    const QString bare = controller.sendCostHint(QStringLiteral("Short?"));

    // About 5,000 tokens at gpt-4o's $2.50 per million: ≈ $0.0125, over the $0.01 limit.
    QSignalSpy options(&controller, &ChatController::currentOptionsChanged);
    controller.setSystemPrompt(QString(20000, QLatin1Char('x')));
    test::waitForIdle(chat);
    EXPECT_EQ(options.count(), 1);
    EXPECT_EQ(controller.currentSystemPrompt().size(), 20000);
    const QString weighed = controller.sendCostHint(QStringLiteral("Short?"));
    EXPECT_NE(weighed, bare);
    EXPECT_EQ(weighed, QStringLiteral("≈ $0.013 to send")) << weighed.toStdString();

    QSignalSpy sent(&controller, &ChatController::messageSent);
    QSignalSpy refused(&controller, &ChatController::sendRefused);
    ASSERT_TRUE(controller.sendMessage(QStringLiteral("Short?")));
    test::waitUntil(chat, [&] { return refused.count() == 1; });
    EXPECT_EQ(sent.count(), 0);
    test::waitForIdle(chat);
    EXPECT_TRUE(openai->calls.isEmpty());

    // Shortened, the same question goes, with the prompt and the settings the chat holds.
    EXPECT_EQ(controller.setParameters({{QStringLiteral("temperature"), QStringLiteral("9")}}),
              QStringLiteral("The temperature must be a number from 0 to 2."));
    EXPECT_EQ(controller.setParameters({{QStringLiteral("temperature"), QStringLiteral("0.5")}}),
              QString());
    controller.setSystemPrompt(QStringLiteral("Be brief."));
    test::waitForIdle(chat);
    EXPECT_EQ(controller.sendCostHint(QStringLiteral("Short?")), bare);
    ASSERT_TRUE(controller.sendMessage(QStringLiteral("Short?")));
    test::waitUntil(chat, [&] { return sent.count() == 1 && chat.pendingWork() == 0; });
    ASSERT_EQ(openai->calls.size(), 1);
    EXPECT_EQ(openai->calls.at(0).options.systemPrompt, QStringLiteral("Be brief."));
    EXPECT_EQ(openai->calls.at(0).options.temperature, 0.5);
}

} // namespace
} // namespace orvanto
