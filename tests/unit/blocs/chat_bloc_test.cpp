#include "bloc_test_support.h"
#include "fake_provider.h"

#include "core/providers/finish_note.h"
#include "core/utils/cost_estimator.h"
#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "infrastructure/storage/user_prices.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/blocs/message_tree.h"
#include "support/local_time_zone.h"

#include "mock_llm_server.h"
#include "support/file_size_limit.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace orvanto {
namespace {

using test::FakeProvider;
using test::FileSizeLimit;
using test::waitForIdle;
using test::waitUntil;
using Kind = ChatChange::Kind;

class ChatBlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = ObjectBoxStore::openStore(dir.path());
        credentials = std::make_shared<InMemoryCredentialStore>();
        keys = std::make_unique<SecureStorageService>(credentials);
        openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
        gemini = std::make_shared<FakeProvider>(QStringLiteral("gemini"));
        bloc = std::make_unique<ChatBloc>(*store, *keys, ProviderList{openai, gemini});
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] {
            states.append(bloc->state());
            storedAtEmit.append(messageCount());
        });
        BlocBase::setErrorReporter([this](const QString &line) { reports.append(line); });
    }
    void TearDown() override
    {
        bloc.reset();
        BlocBase::setErrorReporter({});
    }

    void setKey(const QString &provider)
    {
        credentials->write(QStringLiteral("orvanto_key_") + provider, QStringLiteral("sk-test"));
    }

    [[nodiscard]] qsizetype messageCount() const
    {
        return qsizetype(store->box<ChatMessageEntity>().count());
    }

    // A stored session, made current.
    std::uint64_t openSession(const QString &provider = QStringLiteral("openai"),
                              const QString &model = QStringLiteral("gpt-4o"))
    {
        bloc->add(NewSession{provider, model});
        waitForIdle(*bloc);
        return bloc->state().currentSession()->id;
    }

    [[nodiscard]] QList<ChatMessageEntity> storedMessages(std::uint64_t sessionId) const
    {
        return store->box<ChatSessionEntity>().get(sessionId)->messages.toList();
    }

    [[nodiscard]] QList<Kind> kindsSince(qsizetype first) const
    {
        QList<Kind> kinds;
        for (qsizetype i = first; i < states.size(); ++i)
            kinds.append(states.at(i).change().kind);
        return kinds;
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
    std::shared_ptr<InMemoryCredentialStore> credentials;
    std::unique_ptr<SecureStorageService> keys;
    std::shared_ptr<FakeProvider> openai;
    std::shared_ptr<FakeProvider> gemini;
    std::unique_ptr<ChatBloc> bloc;
    QList<ChatState> states;
    QList<qsizetype> storedAtEmit;
    QStringList reports;
};

TEST_F(ChatBlocTest, NewSessionIsListedAndBecomesCurrent)
{
    const std::uint64_t first = openSession(QStringLiteral("gemini"), QStringLiteral("gemini-pro"));
    const std::uint64_t second = openSession();

    const ChatState &state = bloc->state();
    ASSERT_EQ(state.sessions().size(), 2);
    EXPECT_EQ(state.sessions().at(0).id, first);
    EXPECT_EQ(state.sessions().at(0).title, "New Chat");
    EXPECT_EQ(state.sessions().at(0).selectedProvider, "gemini");
    EXPECT_EQ(state.sessions().at(0).selectedModel, "gemini-pro");
    EXPECT_EQ(state.currentSession()->id, second);
    EXPECT_EQ(kindsSince(0),
              QList<Kind>({Kind::SessionsLoaded, Kind::SessionSelected, Kind::SessionsLoaded,
                           Kind::SessionSelected}));
}

TEST_F(ChatBlocTest, SelectAndRenameKeepTheCurrentObjectAsTheUserLeftIt)
{
    const std::uint64_t first = openSession();
    openSession();

    bloc->add(SelectSession{4242});
    waitForIdle(*bloc);
    EXPECT_NE(bloc->state().currentSession()->id, first) << "an unknown id changes nothing";

    bloc->add(SelectSession{first});
    bloc->add(RenameSession{first, QStringLiteral("Groceries")});
    bloc->add(RenameSession{4242, QStringLiteral("Nobody")});
    waitForIdle(*bloc);
    EXPECT_EQ(bloc->state().sessions().at(0).title, "Groceries");
    EXPECT_EQ(bloc->state().currentSession()->title, "New Chat");
    EXPECT_EQ(store->box<ChatSessionEntity>().count(), 2u);
}

TEST_F(ChatBlocTest, SessionsCarryTheirLastActivityAndAOneLinePreview)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t empty = openSession();
    const std::uint64_t used = openSession();
    openai->script.fragments = {QStringLiteral("fine")};
    bloc->add(SendMessage{QStringLiteral("  How are\n\nyou\ttoday?  ") + QString(300, u'x'),
                          QStringLiteral("openai"), QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);

    const ChatState &state = bloc->state();
    const SessionActivity usedActivity = state.sessionActivity().value(used);
    EXPECT_TRUE(usedActivity.preview.startsWith(QStringLiteral("How are you today? xxx")));
    EXPECT_EQ(usedActivity.preview.size(), SessionActivity::previewLength);
    const QList<ChatMessageEntity> stored = storedMessages(used);
    EXPECT_EQ(usedActivity.lastActivityMs, stored.last().timestamp.toMSecsSinceEpoch());

    // The question counts from the moment it is stored, while its answer still streams.
    const auto started = std::find_if(states.cbegin(), states.cend(), [](const ChatState &s) {
        return s.change().kind == Kind::StreamStarted;
    });
    ASSERT_NE(started, states.cend());
    const SessionActivity whileStreaming = started->sessionActivity().value(used);
    EXPECT_EQ(whileStreaming.preview, usedActivity.preview);
    EXPECT_EQ(whileStreaming.lastActivityMs, stored.first().timestamp.toMSecsSinceEpoch());

    const SessionActivity emptyActivity = state.sessionActivity().value(empty);
    EXPECT_EQ(emptyActivity.preview, QString());
    EXPECT_EQ(emptyActivity.lastActivityMs,
              store->box<ChatSessionEntity>().get(empty)->createdAt.toMSecsSinceEpoch());
    EXPECT_EQ(state.sessions().at(0).title, "New Chat") << "sending never changes a title";
}

TEST_F(ChatBlocTest, OneExchangeStoresThenStreamsThenStoresTheAnswer)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    openai->script.fragments = {QStringLiteral("Hel"), QStringLiteral("lo"), QString()};
    const qsizetype first = states.size();

    bloc->add(SendMessage{QStringLiteral(" Hi there "), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);

    EXPECT_EQ(kindsSince(first),
              QList<Kind>({Kind::StreamStarted, Kind::StreamText, Kind::StreamText,
                           Kind::StreamText, Kind::StreamEnded, Kind::SessionsLoaded}));
    EXPECT_EQ(storedAtEmit.mid(first), QList<qsizetype>({1, 1, 1, 1, 2, 2}))
            << "the user message is stored before streaming, the answer before it ends";

    const ChatState &started = states.at(first);
    EXPECT_TRUE(started.isStreaming());
    EXPECT_EQ(started.partialResponse(), "");
    EXPECT_EQ(started.currentSession()->messages.size(), 1) << "the new question is shown";
    QStringList partials;
    for (qsizetype i = first + 1; i < first + 4; ++i) {
        EXPECT_TRUE(states.at(i).isStreaming());
        partials.append(states.at(i).partialResponse());
    }
    EXPECT_EQ(partials, QStringList({"Hel", "Hello", "Hello"}));
    const ChatChange grew = states.at(first + 2).change();
    EXPECT_EQ(states.at(first + 2).streams().value(grew.exchangeId).text.since(grew.textOffset),
              u"lo");

    const ChatState &ended = states.at(first + 4);
    EXPECT_FALSE(ended.isStreaming());
    EXPECT_EQ(ended.partialResponse(), "");
    EXPECT_TRUE(ended.streams().isEmpty());
    EXPECT_EQ(ended.currentSession()->messages.size(), 2);

    const QList<ChatMessageEntity> stored = storedMessages(session);
    ASSERT_EQ(stored.size(), 2);
    const std::int64_t questionTokens = CostEstimator::estimateTokens(QStringLiteral(" Hi there "));
    const std::int64_t answerTokens = CostEstimator::estimateTokens(QStringLiteral("Hello"));
    EXPECT_EQ(stored.at(0).content, " Hi there ");
    EXPECT_EQ(stored.at(0).role, "user");
    EXPECT_EQ(stored.at(0).estimatedTokens, questionTokens);
    // gpt-4o's list price: $2.50 in, $10 out per million tokens.
    EXPECT_DOUBLE_EQ(stored.at(0).estimatedCost.value_or(-1), questionTokens * 2.50 / 1e6);
    EXPECT_EQ(stored.at(1).content, "Hello");
    EXPECT_EQ(stored.at(1).role, "assistant");
    EXPECT_EQ(stored.at(1).estimatedTokens, answerTokens);
    EXPECT_DOUBLE_EQ(stored.at(1).estimatedCost.value_or(-1), answerTokens * 10.0 / 1e6);

    // The provider reported no usage: only the estimates are stored.
    EXPECT_FALSE(stored.at(0).billedTokens || stored.at(0).billedCost);
    EXPECT_FALSE(stored.at(1).billedTokens || stored.at(1).billedCost);

    const double total = *stored.at(0).estimatedCost + *stored.at(1).estimatedCost;
    EXPECT_DOUBLE_EQ(bloc->state().totalCost(), total);
    EXPECT_DOUBLE_EQ(bloc->state().monthCost(), total);
    EXPECT_DOUBLE_EQ(bloc->state().sessionCost(session), total);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, BilledUsageIsStoredOnBothSidesAndCountsInsteadOfTheEstimates)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session
            = openSession(QStringLiteral("openai"), QStringLiteral("gpt-4.1-2025-04-14"));
    openai->script.fragments = {QStringLiteral("Hello")};
    StreamReport usage;
    usage.promptTokens = 1234; // the whole history, not just this question
    usage.completionTokens = 56;
    openai->script.report = usage;

    bloc->add(SendMessage{QStringLiteral("Hi"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4.1-2025-04-14")});
    waitForIdle(*bloc);

    const QList<ChatMessageEntity> stored = storedMessages(session);
    ASSERT_EQ(stored.size(), 2);
    // gpt-4.1: $2 in, $8 out per million tokens; the dated variant uses that row.
    EXPECT_EQ(stored.at(0).billedTokens, 1234);
    EXPECT_DOUBLE_EQ(stored.at(0).billedCost.value_or(-1), 1234 * 2.0 / 1e6);
    EXPECT_EQ(stored.at(1).billedTokens, 56);
    EXPECT_DOUBLE_EQ(stored.at(1).billedCost.value_or(-1), 56 * 8.0 / 1e6);
    // The estimates keep their meaning: the text of each message alone.
    EXPECT_EQ(stored.at(0).estimatedTokens, 1);
    EXPECT_DOUBLE_EQ(stored.at(0).estimatedCost.value_or(-1), 1 * 2.0 / 1e6);
    EXPECT_EQ(stored.at(1).estimatedTokens, 2);

    const double billed = *stored.at(0).billedCost + *stored.at(1).billedCost;
    EXPECT_DOUBLE_EQ(bloc->state().sessionCost(session), billed);
    EXPECT_DOUBLE_EQ(bloc->state().totalCost(), billed);
    EXPECT_DOUBLE_EQ(bloc->state().monthCost(), billed);
    // The state that ends the exchange already holds the question with its billed figures.
    const ChatState &ended = *std::find_if(states.rbegin(), states.rend(), [](const ChatState &s) {
        return s.change().kind == Kind::StreamEnded;
    });
    EXPECT_EQ(ended.currentSession()->messages.at(0).billedTokens, 1234);
}

TEST_F(ChatBlocTest, FailedExchangesCostNothingForTheErrorAndAreNotResent)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    const QString model = QStringLiteral("gpt-4o");
    const auto send = [&](const QString &text, FakeProvider::Script script) {
        openai->script = std::move(script);
        bloc->add(SendMessage{text, QStringLiteral("openai"), model});
        waitForIdle(*bloc);
    };
    StreamReport promptOnly;
    promptOnly.promptTokens = 40;
    const struct
    {
        const char *name;
        FakeProvider::Script script;
        qint64 answerTokens;        // the estimate of the answer: its text before the error
        bool questionKeepsEstimate; // false: nothing was billed, the question costs 0 too
        std::optional<qint64> questionBilled;
    } cases[] = {
            {"refused before any text",
             {{QStringLiteral("Error: HTTP 401: bad key")}},
             0,
             false,
             std::nullopt},
            {"an error after some text",
             {{QStringLiteral("Partial answer"), QStringLiteral("Error: the connection dropped")}},
             CostEstimator::estimateTokens(QStringLiteral("Partial answer")),
             true,
             std::nullopt},
            {"an error after usage was reported",
             {{QStringLiteral("Error: the service reported: overloaded")}, {}, false, promptOnly},
             0,
             true,
             40},
            {"a stream that throws", {{}, QStringLiteral("boom"), false}, 0, false, std::nullopt},
    };
    send(QStringLiteral("good question"), {{QStringLiteral("good answer")}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        send(QStringLiteral("failing question"), c.script);
        const QList<ChatMessageEntity> stored = storedMessages(session);
        const ChatMessageEntity &question = stored.at(stored.size() - 2);
        const ChatMessageEntity &answer = stored.last();
        EXPECT_TRUE(answer.content.contains(u"Error: ")) << answer.content.toStdString();
        EXPECT_EQ(answer.estimatedTokens, c.answerTokens);
        EXPECT_DOUBLE_EQ(answer.estimatedCost.value_or(-1), c.answerTokens * 10.0 / 1e6);
        EXPECT_FALSE(answer.billedTokens);
        EXPECT_EQ(question.estimatedCost.value_or(0) > 0, c.questionKeepsEstimate);
        EXPECT_EQ(question.billedTokens, c.questionBilled);

        // The next request carries the good exchange only.
        send(QStringLiteral("next"), {{QStringLiteral("ok")}});
        const QList<ChatMessage> history = openai->calls.last().history;
        QStringList sent;
        for (const ChatMessage &turn : history)
            sent.append(turn.content);
        EXPECT_FALSE(sent.contains(QStringLiteral("failing question")))
                << sent.join(" | ").toStdString();
        EXPECT_EQ(sent.mid(0, 2), QStringList({"good question", "good answer"}));
        for (qsizetype i = 0; i < history.size(); ++i)
            EXPECT_EQ(history.at(i).role, i % 2 == 0 ? MessageRole::user : MessageRole::assistant);
    }
}

TEST_F(ChatBlocTest, AUserPricePricesMessagesStoredAfterIt)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession(QStringLiteral("openai"), QStringLiteral("o9-lab"));
    openai->script.fragments = {QStringLiteral("answer")};
    bloc->add(SendMessage{QStringLiteral("abcd"), QStringLiteral("openai"),
                          QStringLiteral("o9-lab")});
    waitForIdle(*bloc);
    // No price known: the tokens are counted, no cost is made up.
    EXPECT_FALSE(storedMessages(session).at(0).estimatedCost);
    EXPECT_FALSE(storedMessages(session).at(1).estimatedCost);
    EXPECT_EQ(storedMessages(session).at(0).estimatedTokens, 1);

    UserPrices(*store).set(QStringLiteral("openai"), QStringLiteral("o9-lab"), {100.0, 400.0});
    bloc->add(SendMessage{QStringLiteral("abcd"), QStringLiteral("openai"),
                          QStringLiteral("o9-lab")});
    waitForIdle(*bloc);
    const QList<ChatMessageEntity> stored = storedMessages(session);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_FALSE(stored.at(0).estimatedCost) << "never re-priced";
    // The second request carries the first exchange: "abcd", "answer", "abcd" are 1 + 2 + 1.
    EXPECT_EQ(stored.at(2).estimatedTokens, 4);
    EXPECT_DOUBLE_EQ(stored.at(2).estimatedCost.value_or(-1), 4 * 100.0 / 1e6);
    EXPECT_DOUBLE_EQ(stored.at(3).estimatedCost.value_or(-1), 2 * 400.0 / 1e6);
}

TEST_F(ChatBlocTest, MonthSpendCountsThisLocalMonthOnlyAndTurnsWhileRunning)
{
    const test::LocalTimeZone zone("America/New_York");
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-31T23:59:59-05:00"), Qt::ISODate);
    bloc->monthWatch().setClock([&now] { return now; });
    const std::uint64_t session = openSession();

    // A store spanning months: each message costs a power of two, so the sum names the messages.
    const struct
    {
        const char *at;
        double cost;
    } messages[] = {
            {"2026-11-30T23:59:59.999-05:00", 1}, // the last moment of November
            {"2026-12-01T00:00:00-05:00", 2},     // the first moment of December
            {"2026-12-01T04:59:59Z", 4},          // December in UTC, still November here
            {"2027-01-01T04:59:59.999Z", 8},      // January in UTC, still December here
            {"2027-01-01T05:00:00Z", 16},         // midnight of the 1st of January here
    };
    ChatSessionEntity target = *store->box<ChatSessionEntity>().get(session);
    for (const auto &m : messages) {
        ChatMessageEntity message;
        message.content = QStringLiteral("x");
        message.role = QStringLiteral("user");
        message.timestamp = QDateTime::fromString(QString::fromLatin1(m.at), Qt::ISODateWithMs);
        message.estimatedCost = m.cost;
        target.messages.add(message);
    }
    store->box<ChatSessionEntity>().put(target);
    // Spend kept for deleted chats counts in the month of its (local) day.
    for (const auto &[day, cost] : {std::pair{"2026-11-30", 32.0}, std::pair{"2026-12-31", 64.0}}) {
        SpendLedgerEntity entry;
        entry.day = QString::fromLatin1(day);
        entry.provider = QStringLiteral("openai");
        entry.model = QStringLiteral("gpt-4o");
        entry.reason = spendreason::deletedChat;
        entry.cost = cost;
        store->box<SpendLedgerEntity>().put(entry);
    }

    bloc->add(LoadSessions{});
    waitForIdle(*bloc);
    EXPECT_DOUBLE_EQ(bloc->state().monthCost(), 2 + 8 + 64);
    EXPECT_DOUBLE_EQ(bloc->state().totalCost(), 127);
    EXPECT_DOUBLE_EQ(bloc->state().sessionCost(session), 31);
    EXPECT_EQ(bloc->state().monthStart().toMSecsSinceEpoch(),
              QDateTime::fromString(QStringLiteral("2026-12-01T05:00:00Z"), Qt::ISODate)
                      .toMSecsSinceEpoch());

    // Midnight of the 1st passes while the program runs: the next check reloads by itself.
    now = QDateTime::fromString(QStringLiteral("2027-01-01T00:00:00.020-05:00"), Qt::ISODateWithMs);
    const qsizetype before = states.size();
    bloc->monthWatch().check();
    waitForIdle(*bloc);
    ASSERT_GT(states.size(), before);
    EXPECT_EQ(states.last().change().kind, Kind::SessionsLoaded);
    EXPECT_DOUBLE_EQ(bloc->state().monthCost(), 16);
    EXPECT_DOUBLE_EQ(bloc->state().totalCost(), 127);
}

TEST_F(ChatBlocTest, TheProviderGetsTheStoredHistoryWithRoles)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    openai->script.fragments = {QStringLiteral("first answer")};
    bloc->add(SendMessage{QStringLiteral("first"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);

    // A role written by something else counts as an answer.
    ChatSessionEntity stored = *store->box<ChatSessionEntity>().get(session);
    ChatMessageEntity question;
    question.content = QStringLiteral("and?");
    question.role = QStringLiteral("user");
    ChatMessageEntity odd;
    odd.content = QStringLiteral("be brief");
    odd.role = QStringLiteral("system");
    stored.messages.add(question);
    stored.messages.add(odd);
    store->box<ChatSessionEntity>().put(stored);

    bloc->add(SendMessage{QStringLiteral("second"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o-mini")});
    waitForIdle(*bloc);

    ASSERT_EQ(openai->calls.size(), 2);
    EXPECT_TRUE(openai->calls.at(0).history.isEmpty());
    EXPECT_EQ(openai->calls.at(0).message, "first");
    const FakeProvider::Call &second = openai->calls.at(1);
    EXPECT_EQ(second.apiKey, "sk-test");
    EXPECT_EQ(second.model, "gpt-4o-mini");
    EXPECT_EQ(second.message, "second");
    ASSERT_EQ(second.history.size(), 4);
    EXPECT_EQ(second.history.at(0).content, "first");
    EXPECT_EQ(second.history.at(0).role, MessageRole::user);
    EXPECT_EQ(second.history.at(1).content, "first answer");
    EXPECT_EQ(second.history.at(1).role, MessageRole::assistant);
    EXPECT_EQ(second.history.at(2).content, "and?");
    EXPECT_EQ(second.history.at(3).content, "be brief");
    EXPECT_EQ(second.history.at(3).role, MessageRole::assistant);
    EXPECT_TRUE(gemini->calls.isEmpty());
}

TEST_F(ChatBlocTest, TheChatsSettingsGoWithEveryRequestAndItsSystemPromptIsPriced)
{
    setKey(QStringLiteral("openai"));
    // gpt-4.1: $2 per million input tokens.
    const QString model = QStringLiteral("gpt-4.1-2025-04-14");
    const ChatRequestOptions first{.systemPrompt = QStringLiteral("You answer like a pirate."),
                                   .temperature = 0.2,
                                   .maxOutputTokens = 300};
    bloc->add(NewSession{QStringLiteral("openai"), model, first});
    waitForIdle(*bloc);
    const std::uint64_t session = bloc->state().currentSession()->id;
    EXPECT_EQ(bloc->state().currentSession()->systemPrompt, first.systemPrompt);
    const auto est = [](const QString &text) { return CostEstimator::estimateTokens(text); };

    openai->script.fragments = {QStringLiteral("Arr.")};
    bloc->add(SendMessage{QStringLiteral("hello"), QStringLiteral("openai"), model});
    waitForIdle(*bloc);
    ASSERT_EQ(openai->calls.size(), 1);
    EXPECT_EQ(openai->calls.at(0).options, first);
    // The question stands for its whole prompt: the instructions go out with it.
    EXPECT_EQ(storedMessages(session).at(0).estimatedTokens,
              est(first.systemPrompt) + est(QStringLiteral("hello")));

    // Changed from the chat later: the next request, and a regenerate, go out with the new ones.
    ChatRequestOptions second = first;
    second.systemPrompt = QStringLiteral("Be brief.");
    second.temperature.reset();
    bloc->add(SetSessionOptions{session, second.systemPrompt, second});
    waitForIdle(*bloc);
    EXPECT_EQ(bloc->state().currentSession()->systemPrompt, second.systemPrompt);
    EXPECT_FALSE(store->box<ChatSessionEntity>().get(session)->temperature);
    EXPECT_EQ(storedMessages(session).size(), 2); // the messages are untouched
    bloc->add(SendMessage{QStringLiteral("again"), QStringLiteral("openai"), model});
    waitForIdle(*bloc);
    ASSERT_EQ(openai->calls.size(), 2);
    EXPECT_EQ(openai->calls.at(1).options, second);
    EXPECT_EQ(storedMessages(session).at(2).estimatedTokens,
              est(second.systemPrompt) + est(QStringLiteral("hello")) + est(QStringLiteral("Arr."))
                      + est(QStringLiteral("again")));
    bloc->add(RegenerateAnswer{session});
    waitForIdle(*bloc);
    ASSERT_EQ(openai->calls.size(), 3);
    EXPECT_EQ(openai->calls.at(2).options, second);

    // A blocking budget weighs the instructions too: a long system prompt alone passes it.
    AppSettingsEntity budget;
    budget.budgetLimit = bloc->state().monthCost() + 0.01;
    budget.blockOnLimit = true;
    store->box<AppSettingsEntity>().put(budget);
    ChatRequestOptions huge = second;
    huge.systemPrompt = QString(40000, u'x'); // ≈ 10,000 tokens, ≈ $0.02
    bloc->add(SetSessionOptions{session, huge.systemPrompt, huge});
    waitForIdle(*bloc);
    bloc->add(SendMessage{QStringLiteral("short"), QStringLiteral("openai"), model});
    waitForIdle(*bloc);
    EXPECT_EQ(openai->calls.size(), 3);
    ASSERT_TRUE(bloc->state().error());
    EXPECT_TRUE(bloc->state().error()->contains(u"budget")) << bloc->state().error()->toStdString();
    bloc->add(SetSessionOptions{session, second.systemPrompt, second});
    waitForIdle(*bloc);
    bloc->add(SendMessage{QStringLiteral("short"), QStringLiteral("openai"), model});
    waitForIdle(*bloc);
    EXPECT_EQ(openai->calls.size(), 4);
}

TEST_F(ChatBlocTest, ASendWithoutSessionOrKeyStoresNothingAndEmitsNothing)
{
    bloc->add(SendMessage{QStringLiteral("hello"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);
    EXPECT_TRUE(states.isEmpty());

    openSession();
    setKey(QStringLiteral("openai"));
    const qsizetype before = states.size();
    bloc->add(SendMessage{QStringLiteral("hello"), QStringLiteral("gemini"),
                          QStringLiteral("gemini-pro")});
    waitForIdle(*bloc);
    EXPECT_EQ(states.size(), before);
    EXPECT_EQ(messageCount(), 0);
    EXPECT_TRUE(gemini->calls.isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, AnUnknownProviderIsReportedAndStoresNothing)
{
    openSession();
    bloc->add(SendMessage{QStringLiteral("hello"), QStringLiteral("mistral"),
                          QStringLiteral("large")});
    waitForIdle(*bloc);
    EXPECT_EQ(reports,
              QStringList({"ChatBloc: unhandled error in SendMessage: No provider with id "
                           "\"mistral\"."}));
    EXPECT_EQ(messageCount(), 0);
}

TEST_F(ChatBlocTest, EmptyAndFailedAnswersAreStoredAsAnswers)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();

    bloc->add(SendMessage{QStringLiteral("say nothing"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);
    openai->script = {{QStringLiteral("par"), QStringLiteral("tial")},
                      QStringLiteral("connection reset"),
                      false};
    const qsizetype first = states.size();
    bloc->add(SendMessage{QStringLiteral("try again"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);

    const QList<ChatMessageEntity> stored = storedMessages(session);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.at(1).content, "");
    EXPECT_EQ(stored.at(1).estimatedTokens, 0);
    EXPECT_EQ(stored.at(1).estimatedCost, 0.0);
    EXPECT_EQ(stored.at(3).content, "Error: connection reset") << "the error replaces the text";
    // The error text costs nothing; the question keeps its estimate, as text did arrive for it.
    EXPECT_EQ(stored.at(3).estimatedTokens, 0);
    EXPECT_EQ(stored.at(3).estimatedCost, 0.0);
    EXPECT_GT(stored.at(2).estimatedCost.value_or(0.0), 0.0);
    EXPECT_EQ(kindsSince(first),
              QList<Kind>({Kind::StreamStarted, Kind::StreamText, Kind::StreamText,
                           Kind::StreamTextReplaced, Kind::StreamEnded, Kind::SessionsLoaded}));
    EXPECT_EQ(states.at(first + 3).partialResponse(), "Error: connection reset");
}

TEST_F(ChatBlocTest, AnAnswerThatTurnsOutToBeReasoningStartsOverAndIsNeverResent)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    // As an endpoint whose prompt opened the reasoning streams it: shown as the answer until the
    // closing tag tells otherwise.
    openai->script.fragments = {QStringLiteral("Weigh"), QStringLiteral(" it.\n</thi"), QString(),
                                QStringLiteral("The"), QStringLiteral(" answer.")};
    openai->script.restartAt = 2;
    openai->script.reasoning = QStringLiteral("Weigh it.\n");
    const qsizetype first = states.size();
    bloc->add(SendMessage{QStringLiteral("q"), QStringLiteral("openai"), QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);

    EXPECT_EQ(kindsSince(first),
              QList<Kind>({Kind::StreamStarted, Kind::StreamText, Kind::StreamText,
                           Kind::StreamTextReplaced, Kind::StreamText, Kind::StreamText,
                           Kind::StreamEnded, Kind::SessionsLoaded}));
    EXPECT_EQ(states.at(first + 2).partialResponse(), "Weigh it.\n</thi");
    const ChatState &replaced = states.at(first + 3);
    EXPECT_EQ(replaced.partialResponse(), "");
    EXPECT_EQ(replaced.streams().value(replaced.change().exchangeId).thinking.toString(),
              "Weigh it.\n");
    EXPECT_EQ(states.at(first + 5).partialResponse(), "The answer.");

    const ChatMessageEntity answer = storedMessages(session).at(1);
    EXPECT_EQ(answer.content, "The answer.");
    EXPECT_EQ(answer.thinking, "Weigh it.");

    openai->script = {{QStringLiteral("ok")}};
    bloc->add(
            SendMessage{QStringLiteral("q2"), QStringLiteral("openai"), QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);
    ASSERT_EQ(openai->calls.size(), 2);
    ASSERT_EQ(openai->calls.last().history.size(), 2);
    EXPECT_EQ(openai->calls.last().history.at(1).content, "The answer.");
}

// A question sent while the answer before it still streams: once both answers are in, the chat
// reads question, answer, question, answer, and nothing hides in a branch.
TEST_F(ChatBlocTest, AQuestionSentWhileAnAnswerStreamsGoesOnAfterThatAnswer)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    openai->script = {{QStringLiteral("first answer")}, {}, true};
    bloc->add(
            SendMessage{QStringLiteral("q1"), QStringLiteral("openai"), QStringLiteral("gpt-4o")});
    waitUntil(*bloc, [&] { return bloc->state().partialResponse() == "first answer"; });
    openai->script = {{QStringLiteral("second answer")}, {}, true};
    bloc->add(
            SendMessage{QStringLiteral("q2"), QStringLiteral("openai"), QStringLiteral("gpt-4o")});
    waitUntil(*bloc, [&] {
        const QList<StreamingAnswer> streams = bloc->state().streamsOf(session);
        return streams.size() == 2 && streams.at(1).text.toString() == "second answer";
    });
    bloc->add(StopStreaming{session});
    waitForIdle(*bloc);

    QStringList branch;
    for (const ChatMessageEntity &message :
         currentBranch(*store->box<ChatSessionEntity>().get(session)))
        branch.append(message.content);
    EXPECT_EQ(branch, QStringList({"q1", "first answer", "q2", "second answer"}));
    EXPECT_EQ(storedMessages(session).size(), 4);
    EXPECT_EQ(openai->calls.last().history.size(), 0)
            << "the second question went out before the first answer was in";
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, ConcurrentExchangesStreamIntoTheirOwnSessionsAndStopKeepsThePartialAnswer)
{
    setKey(QStringLiteral("openai"));
    setKey(QStringLiteral("gemini"));
    const std::uint64_t first = openSession();
    const std::uint64_t second
            = openSession(QStringLiteral("gemini"), QStringLiteral("gemini-pro"));
    openai->script = {{QStringLiteral("answer "), QStringLiteral("for A")}, {}, true};
    gemini->script = {{QStringLiteral("answer for B")}, {}, true};

    bloc->add(SelectSession{first});
    bloc->add(SendMessage{QStringLiteral("question A"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitUntil(*bloc, [&] { return bloc->state().partialResponse() == "answer for A"; });
    bloc->add(RenameSession{first, QStringLiteral("Renamed while streaming")});
    bloc->add(SelectSession{second});
    bloc->add(SendMessage{QStringLiteral("question B"), QStringLiteral("gemini"),
                          QStringLiteral("gemini-pro")});
    waitUntil(*bloc, [&] { return bloc->state().partialResponse() == "answer for B"; });

    const ChatState both = bloc->state();
    EXPECT_EQ(both.streams().size(), 2);
    EXPECT_EQ(both.streamsOf(first).size(), 1);
    EXPECT_EQ(both.streamsOf(first).at(0).text.toString(), "answer for A");
    EXPECT_TRUE(both.isStreamingIn(first));
    EXPECT_TRUE(both.isStreaming()) << "B is current and streams";

    bloc->add(StopStreaming{first});
    waitUntil(*bloc, [&] { return !bloc->state().isStreamingIn(first); });
    EXPECT_TRUE(bloc->state().isStreamingIn(second));
    EXPECT_EQ(bloc->state().partialResponse(), "answer for B");

    bloc->add(StopStreaming{second});
    waitForIdle(*bloc);
    EXPECT_TRUE(bloc->state().streams().isEmpty());

    const QList<ChatMessageEntity> inFirst = storedMessages(first);
    ASSERT_EQ(inFirst.size(), 2);
    EXPECT_EQ(inFirst.at(1).content, "answer for A");
    EXPECT_EQ(inFirst.at(1).estimatedTokens,
              CostEstimator::estimateTokens(QStringLiteral("answer for A")));
    const QList<ChatMessageEntity> inSecond = storedMessages(second);
    ASSERT_EQ(inSecond.size(), 2);
    EXPECT_EQ(inSecond.at(0).content, "question B");
    EXPECT_EQ(inSecond.at(1).content, "answer for B");
    EXPECT_EQ(bloc->state().currentSession()->messages.size(), 2);
    EXPECT_EQ(store->box<ChatSessionEntity>().get(first)->title, "Renamed while streaming")
            << "storing the answer must not undo the rename";
}

TEST_F(ChatBlocTest, StopBeforeTheKeyArrivedSendsAndStoresNothing)
{
    setKey(QStringLiteral("openai"));
    openSession();
    credentials->setAsynchronous(true);
    const qsizetype before = states.size();
    const std::uint64_t session = bloc->state().currentSession()->id;
    bloc->add(SendMessage{QStringLiteral("never mind"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    bloc->add(StopStreaming{session});
    waitForIdle(*bloc);
    EXPECT_EQ(states.size(), before);
    EXPECT_EQ(messageCount(), 0);
    EXPECT_TRUE(openai->calls.isEmpty());
}

TEST_F(ChatBlocTest, AnAnswerThatEndedEarlyKeepsANoteOfWhy)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    struct Case
    {
        QString finishReason;
        bool noted;
    };
    const QList<Case> cases = {{QStringLiteral("stop"), false},
                               {QString(), false},
                               {QStringLiteral("length"), true},
                               {QStringLiteral("SAFETY"), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.finishReason.toStdString());
        openai->script = {{QStringLiteral("some text")}, {}, false};
        openai->finishReason = c.finishReason;
        bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                              QStringLiteral("gpt-4o")});
        waitForIdle(*bloc);
        const ChatMessageEntity answer = storedMessages(session).last();
        EXPECT_EQ(answer.content, "some text");
        EXPECT_EQ(answer.finishNote, finishNote(c.finishReason));
        EXPECT_EQ(answer.finishNote.isEmpty(), !c.noted);
        EXPECT_EQ(bloc->state().currentSession()->messages.toList().last().finishNote,
                  answer.finishNote);
    }
    // A stopped answer has no finish reason to tell, only that it was stopped; its text stays.
    openai->script = {{QStringLiteral("half")}, {}, true};
    bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitUntil(*bloc, [&] { return bloc->state().partialResponse() == u"half"; });
    bloc->add(StopStreaming{session});
    waitForIdle(*bloc);
    EXPECT_EQ(storedMessages(session).last().content, "half");
    EXPECT_EQ(storedMessages(session).last().finishNote, stoppedNote());
}

TEST_F(ChatBlocTest, StopBeforeAnyTextKeepsOnlyTheQuestion)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    // No fragment at all, and the empty first fragment a chat-completions stream starts with.
    const QList<QStringList> beginnings = {{}, {QString()}};
    for (const QStringList &fragments : beginnings) {
        SCOPED_TRACE(fragments.size());
        openai->script = {fragments, {}, true};
        const qsizetype stored = storedMessages(session).size();
        bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                              QStringLiteral("gpt-4o")});
        waitUntil(*bloc, [&] { return bloc->state().isStreaming(); });
        bloc->add(StopStreaming{session});
        waitForIdle(*bloc);
        EXPECT_FALSE(bloc->state().isStreaming());
        const QList<ChatMessageEntity> messages = storedMessages(session);
        ASSERT_EQ(messages.size(), stored + 1);
        EXPECT_EQ(messages.last().role, "user");
        EXPECT_EQ(bloc->state().currentSession()->messages.size(), stored + 1);
    }
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, AFullDiskWhileStoringTheAnswerEndsTheStreamAndSaysSo)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    // Long enough that storing it needs new pages at the end of the database file.
    const QString longAnswer(2 * 1024 * 1024, u'x');
    openai->script = {{longAnswer}, {}, true};
    bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitUntil(*bloc, [&] {
        return bloc->state().isStreaming() && !bloc->state().partialResponse().isEmpty();
    });
    {
        const FileSizeLimit full(dir.filePath(QStringLiteral("data.mdb")));
        bloc->add(StopStreaming{session});
        waitUntil(*bloc, [&] { return !bloc->state().isStreaming(); });
    }
    waitForIdle(*bloc);

    const ChatState &last = states.last();
    EXPECT_EQ(last.change().kind, Kind::StreamEnded);
    EXPECT_TRUE(last.streams().isEmpty());
    EXPECT_FALSE(last.isStreaming());
    ASSERT_TRUE(last.error());
    EXPECT_TRUE(last.error()->startsWith(
            QLatin1String("Could not save the answer: the disk is full (the data file may not "
                          "grow past ")))
            << last.error()->toStdString();
    EXPECT_TRUE(reports.isEmpty()) << "handled, not an unhandled error";
    EXPECT_EQ(storedMessages(session).size(), 1) << "the question stays stored";

    // With room again the store goes on as before.
    openai->script = {{QStringLiteral("short")}, {}, false};
    bloc->add(SendMessage{QStringLiteral("again"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);
    EXPECT_EQ(storedMessages(session).size(), 3);
}

TEST_F(ChatBlocTest, AFullDiskWhileStoringTheQuestionSendsNothing)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    const qsizetype before = states.size();
    {
        const FileSizeLimit full(dir.filePath(QStringLiteral("data.mdb")));
        bloc->add(SendMessage{QString(2 * 1024 * 1024, u'q'), QStringLiteral("openai"),
                              QStringLiteral("gpt-4o")});
        waitForIdle(*bloc);
    }
    EXPECT_EQ(kindsSince(before), QList<Kind>({Kind::Failed}));
    ASSERT_TRUE(states.last().error());
    EXPECT_TRUE(states.last().error()->startsWith(
            QLatin1String("Could not save your message: the disk is full (")))
            << states.last().error()->toStdString();
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(openai->calls.isEmpty()) << "nothing is sent for a question that was not saved";
    EXPECT_TRUE(storedMessages(session).isEmpty());
}

TEST_F(ChatBlocTest, DeletingASessionKeepsTheSpendAndClearsItOnlyWhenCurrent)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t doomed = openSession();
    openai->script.fragments = {QStringLiteral("a paid answer")};
    bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);
    const std::uint64_t kept = openSession();
    const double spent = bloc->state().totalCost();
    ASSERT_GT(spent, 0.0);

    bloc->add(DeleteSession{doomed});
    waitForIdle(*bloc);
    EXPECT_EQ(bloc->state().currentSession()->id, kept) << "another chat stays current";
    ASSERT_EQ(bloc->state().sessions().size(), 1);
    EXPECT_EQ(bloc->state().sessions().at(0).id, kept);
    EXPECT_DOUBLE_EQ(bloc->state().totalCost(), spent);
    EXPECT_EQ(bloc->state().sessionCost(doomed), 0.0);
    EXPECT_EQ(messageCount(), 0);

    const qsizetype first = states.size();
    bloc->add(DeleteSession{kept});
    waitForIdle(*bloc);
    EXPECT_EQ(kindsSince(first), QList<Kind>({Kind::SessionDeleted, Kind::SessionsLoaded}));
    EXPECT_FALSE(states.at(first).currentSession()) << "the current chat is gone: none is current";
    EXPECT_TRUE(bloc->state().sessions().isEmpty());
    EXPECT_DOUBLE_EQ(bloc->state().totalCost(), spent);

    // An unknown id changes nothing and publishes nothing; a send now has nowhere to go.
    const qsizetype after = states.size();
    bloc->add(DeleteSession{4242});
    bloc->add(SendMessage{QStringLiteral("anyone?"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);
    EXPECT_EQ(states.size(), after);
    EXPECT_EQ(messageCount(), 0);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, DeletingWhileAnAnswerStreamsStopsItAndStoresNothingAfterwards)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t doomed = openSession();
    openai->script = {{QStringLiteral("half an answer")}, {}, true};
    bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitUntil(*bloc, [&] { return bloc->state().partialResponse() == "half an answer"; });
    const double spent = store->box<ChatMessageEntity>().sumCost();
    ASSERT_GT(spent, 0.0);

    const qsizetype first = states.size();
    bloc->add(DeleteSession{doomed});
    waitForIdle(*bloc);

    EXPECT_EQ(messageCount(), 0) << "neither the question nor the half answer";
    EXPECT_EQ(store->box<ChatSessionEntity>().count(), 0u);
    EXPECT_TRUE(bloc->state().streams().isEmpty());
    EXPECT_FALSE(bloc->state().currentSession());
    for (qsizetype i = first; i < states.size(); ++i) {
        EXPECT_TRUE(states.at(i).streams().isEmpty()) << "state " << i;
        EXPECT_EQ(storedAtEmit.at(i), 0) << "state " << i;
    }
    EXPECT_DOUBLE_EQ(bloc->state().totalCost(), spent) << "the question's cost stays spent";
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, RegenerateAddsAnAlternativeOnItsFirstTextAndNoSpentMoneyIsLost)
{
    setKey(QStringLiteral("openai"));
    // gpt-4.1: $2 in, $8 out per million tokens.
    const QString model = QStringLiteral("gpt-4.1-2025-04-14");
    const std::uint64_t session = openSession(QStringLiteral("openai"), model);
    const auto exchange = [&](const QString &question, const QString &answer, int in, int out) {
        openai->script = {{answer}};
        openai->script.report = StreamReport{};
        openai->script.report->promptTokens = in;
        openai->script.report->completionTokens = out;
        bloc->add(SendMessage{question, QStringLiteral("openai"), model});
        waitForIdle(*bloc);
    };
    exchange(QStringLiteral("q1"), QStringLiteral("first answer"), 100, 10);
    exchange(QStringLiteral("q2"), QStringLiteral("a bad answer"), 200, 20);
    const QList<ChatMessageEntity> first = storedMessages(session);
    const double before = bloc->state().totalCost();
    ASSERT_DOUBLE_EQ(before, (300 * 2.0 + 30 * 8.0) / 1e6);

    openai->script = {{QStringLiteral("a better "), QStringLiteral("answer")}};
    openai->script.report = StreamReport{};
    openai->script.report->promptTokens = 210;
    openai->script.report->completionTokens = 30;
    const qsizetype from = states.size();
    bloc->add(RegenerateAnswer{session});
    waitForIdle(*bloc);

    EXPECT_EQ(kindsSince(from),
              QList<Kind>({Kind::StreamStarted, Kind::SessionSelected, Kind::StreamText,
                           Kind::StreamText, Kind::StreamEnded, Kind::SessionsLoaded}));
    EXPECT_EQ(storedAtEmit.at(from), 4);
    EXPECT_EQ(storedAtEmit.at(from + 1), 4) << "the old answer stays stored";
    EXPECT_EQ(currentBranch(*states.at(from).currentSession()).size(), 4)
            << "and shown while the new one is awaited";
    EXPECT_EQ(currentBranch(*states.at(from + 1).currentSession()).size(), 3)
            << "the branch ends at the question from the new one's first text on";

    // The same history and question went out again.
    ASSERT_EQ(openai->calls.size(), 3);
    EXPECT_EQ(openai->calls.at(2).message, "q2");
    ASSERT_EQ(openai->calls.at(2).history.size(), 2);
    EXPECT_EQ(openai->calls.at(2).history.at(1).content, "first answer");

    const QList<ChatMessageEntity> stored = storedMessages(session);
    ASSERT_EQ(stored.size(), 5) << "the old answer stays as an alternative";
    EXPECT_EQ(stored.at(3).id, first.at(3).id);
    EXPECT_EQ(stored.at(3).content, "a bad answer");
    EXPECT_EQ(stored.at(4).content, "a better answer");
    EXPECT_EQ(stored.at(4).parentId, first.at(2).id);
    const std::optional<ChatSessionEntity> now = store->box<ChatSessionEntity>().get(session);
    const QList<ChatMessageEntity> branch = currentBranch(*now);
    ASSERT_EQ(branch.size(), 4);
    EXPECT_EQ(branch.at(2).id, first.at(2).id) << "the question keeps its place and time";
    EXPECT_EQ(branch.at(2).timestamp, first.at(2).timestamp);
    EXPECT_EQ(branch.at(3).id, stored.at(4).id);
    const MessageTree tree(now->messages.toList());
    EXPECT_EQ(tree.alternatives(4), 2);
    EXPECT_EQ(tree.alternativePosition(4), 2);
    // The question was billed again for its second sending.
    EXPECT_EQ(branch.at(2).billedTokens, 210);

    // Nothing that was spent becomes unspent: the first sending of q2 is in the ledger at what
    // the service billed, the old answer keeps its own cost, the second sending and the new
    // answer come on top.
    const QList<SpendLedgerEntity> ledger = store->box<SpendLedgerEntity>().getAll();
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_EQ(ledger.at(0).reason, QString(spendreason::askedAgain));
    EXPECT_EQ(ledger.at(0).model, model);
    EXPECT_DOUBLE_EQ(ledger.at(0).cost, (200 * 2.0) / 1e6);
    EXPECT_EQ(ledger.at(0).messages, 0);
    const double resent = (210 * 2.0 + 30 * 8.0) / 1e6;
    EXPECT_DOUBLE_EQ(bloc->state().totalCost(), before + resent);
    EXPECT_DOUBLE_EQ(bloc->state().monthCost(), before + resent);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, RegenerateFailingOrStoppedBeforeAnyTextKeepsTheOldAnswer)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();

    // Nothing to replace yet: nothing happens.
    bloc->add(RegenerateAnswer{session});
    waitForIdle(*bloc);
    EXPECT_TRUE(openai->calls.isEmpty());

    openai->script = {{QStringLiteral("the answer")}};
    bloc->add(SendMessage{QStringLiteral("q"), QStringLiteral("openai"), QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);
    const QList<ChatMessageEntity> kept = storedMessages(session);
    double spent = bloc->state().totalCost();

    struct Case
    {
        const char *name;
        FakeProvider::Script script;
        bool stop;
        QString error; // what the user is told; empty for nothing
    };
    const QList<Case> cases = {
            {"the connection fails",
             {{}, QStringLiteral("connection reset")},
             false,
             "The answer could not be asked for again: connection reset"},
            {"the service refuses",
             {{QStringLiteral("Error: rate limited")}},
             false,
             "The answer could not be asked for again: rate limited"},
            {"stopped while waiting", {{}, std::nullopt, true}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openai->script = c.script;
        const qsizetype from = states.size();
        bloc->add(RegenerateAnswer{session});
        if (c.stop) {
            waitUntil(*bloc, [&] { return bloc->state().isStreamingIn(session); });
            bloc->add(StopStreaming{session});
        }
        waitForIdle(*bloc);

        const QList<ChatMessageEntity> stored = storedMessages(session);
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored.at(1).id, kept.at(1).id);
        EXPECT_EQ(stored.at(1).content, "the answer");
        EXPECT_EQ(stored.at(0).estimatedCost, kept.at(0).estimatedCost);
        if (c.stop) {
            // The request went out: its prompt's estimate is spent, and kept in the ledger.
            const QList<SpendLedgerEntity> ledger = store->box<SpendLedgerEntity>().getAll();
            ASSERT_EQ(ledger.size(), 1);
            EXPECT_EQ(ledger.at(0).reason, spendreason::stoppedRequest);
            EXPECT_EQ(ledger.at(0).tokens, *kept.at(0).estimatedTokens);
            EXPECT_DOUBLE_EQ(ledger.at(0).cost, *kept.at(0).estimatedCost);
            spent += ledger.at(0).cost;
        } else {
            EXPECT_TRUE(store->box<SpendLedgerEntity>().getAll().isEmpty());
        }
        EXPECT_DOUBLE_EQ(bloc->state().totalCost(), spent);
        ASSERT_GT(states.size(), from);
        // A stop reloads the totals after the end, for the ledger's new spend.
        const ChatState &ended = c.stop && states.last().change().kind == Kind::SessionsLoaded
                ? states.at(states.size() - 2)
                : states.last();
        EXPECT_EQ(ended.change().kind, Kind::StreamEnded);
        EXPECT_EQ(ended.error().value_or(QString()), c.error);
        EXPECT_FALSE(bloc->state().isStreamingIn(session));
    }
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, RegenerateStopsAndFailsAfterItsFirstTextLikeASend)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    openai->script = {{QStringLiteral("fine")}};
    bloc->add(SendMessage{QStringLiteral("q"), QStringLiteral("openai"), QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);

    // A failure after some text is stored as the answer, as for a send.
    openai->script = {{QStringLiteral("half")}, QStringLiteral("connection reset")};
    bloc->add(RegenerateAnswer{session});
    waitForIdle(*bloc);
    EXPECT_EQ(storedMessages(session).last().content, "Error: connection reset");
    EXPECT_EQ(currentBranch(*store->box<ChatSessionEntity>().get(session)).last().content,
              "Error: connection reset");

    // Stopped: what arrived is kept; a second regenerate while it streams is ignored.
    openai->script = {{QStringLiteral("partial")}, std::nullopt, true};
    bloc->add(RegenerateAnswer{session});
    waitUntil(*bloc, [&] { return bloc->state().partialResponse() == "partial"; });
    bloc->add(RegenerateAnswer{session});
    bloc->add(StopStreaming{session});
    waitForIdle(*bloc);
    EXPECT_EQ(storedMessages(session).size(), 4) << "each answer stays as an alternative";
    const QList<ChatMessageEntity> stored
            = currentBranch(*store->box<ChatSessionEntity>().get(session));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(1).content, "partial");
    EXPECT_EQ(openai->calls.size(), 3);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatBlocTest, ClosingStopsStreamsKeepsTheAnswerAndEmitsNothingMore)
{
    setKey(QStringLiteral("openai"));
    const std::uint64_t session = openSession();
    openai->script = {{QStringLiteral("half an answer")}, {}, true};
    bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitUntil(*bloc, [&] { return bloc->state().partialResponse() == "half an answer"; });

    const qsizetype before = states.size();
    bloc->close();
    waitForIdle(*bloc);
    EXPECT_EQ(states.size(), before);
    EXPECT_EQ(storedMessages(session).size(), 2);

    bloc->add(SendMessage{QStringLiteral("ignored"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitForIdle(*bloc);
    EXPECT_EQ(messageCount(), 2);
}

TEST_F(ChatBlocTest, DestroyingTheBlocDuringAnExchangeIsSafe)
{
    setKey(QStringLiteral("openai"));
    openSession();
    openai->script = {{QStringLiteral("never finished")}, {}, true};
    bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    waitUntil(*bloc, [&] { return bloc->state().isStreaming(); });
    bloc.reset();
    // A send whose key read is still pending when the bloc goes away.
    bloc = std::make_unique<ChatBloc>(*store, *keys, ProviderList{openai, gemini});
    credentials->setAsynchronous(true);
    bloc->add(SendMessage{QStringLiteral("question"), QStringLiteral("openai"),
                          QStringLiteral("gpt-4o")});
    QCoreApplication::processEvents();
    bloc.reset();
    QEventLoop drain;
    QMetaObject::invokeMethod(&drain, &QEventLoop::quit, Qt::QueuedConnection);
    drain.exec();
    EXPECT_TRUE(reports.isEmpty());
}

// --- custom endpoints ---------------------------------------------------------------------------

class ChatBlocEndpointTest : public ChatBlocTest
{
protected:
    void SetUp() override
    {
        ChatBlocTest::SetUp();
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    }

    CustomEndpointEntity addEndpoint(bool needsKey)
    {
        CustomEndpointEntity endpoint{
                0, {}, QStringLiteral("Box under the desk"), server.baseUrl().toString(), needsKey};
        store->box<CustomEndpointEntity>().put(endpoint);
        return endpoint;
    }

    // Sends in the current session and waits for the exchange to end.
    void send(const QString &text, const QString &provider, const QString &model)
    {
        bloc->add(SendMessage{text, provider, model});
        waitForIdle(*bloc);
    }

    mock::MockLlmServer server;
};

TEST_F(ChatBlocEndpointTest, EndpointWithoutKeyAnswersWithoutAskingTheKeyStoreAndCostsNothing)
{
    const CustomEndpointEntity endpoint = addEndpoint(false);
    const std::uint64_t id = openSession(endpoint.providerId, QStringLiteral("llama3"));
    send(QStringLiteral("#mock:\nLocal answer."), endpoint.providerId, QStringLiteral("llama3"));

    const QList<ChatMessageEntity> stored = storedMessages(id);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(1).content, QStringLiteral("Local answer."));
    EXPECT_EQ(stored.at(0).estimatedCost, 0.0);
    EXPECT_EQ(stored.at(1).estimatedCost, 0.0);
    EXPECT_GT(*stored.at(1).estimatedTokens, 0);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests().at(0).headers.contains("authorization"));
    EXPECT_TRUE(server.requests().at(0).body.startsWith(R"({"model":"llama3")"));
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
}

TEST_F(ChatBlocEndpointTest, AnEndpointCostsWhatTheUserPricedFromTheNextMessageOn)
{
    const CustomEndpointEntity endpoint = addEndpoint(false);
    const QString model = QStringLiteral("llama3");
    const std::uint64_t id = openSession(endpoint.providerId, model);
    send(QStringLiteral("#mock: usage=1000,100\nFree."), endpoint.providerId, model);
    UserPrices(*store).set(endpoint.providerId, model, {2.0, 8.0});
    send(QStringLiteral("#mock: usage=1000,100\nPriced."), endpoint.providerId, model);

    const QList<ChatMessageEntity> stored = storedMessages(id);
    ASSERT_EQ(stored.size(), 4);
    const struct
    {
        double billed;
        double estimated;
    } expected[] = {
            {0.0, 0.0},
            {0.0, 0.0},
            // The estimate starts from what the service counted for the first exchange.
            {1000 * 2.0 / 1e6,
             (1000 + 100 + CostEstimator::estimateTokens(stored.at(2).content)) * 2.0 / 1e6},
            {100 * 8.0 / 1e6, CostEstimator::estimateTokens(stored.at(3).content) * 8.0 / 1e6},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(stored.at(i).billedCost);
        EXPECT_DOUBLE_EQ(*stored.at(i).billedCost, expected[i].billed);
        EXPECT_DOUBLE_EQ(stored.at(i).estimatedCost.value_or(-1), expected[i].estimated);
    }
    bloc->add(LoadSessions{});
    waitForIdle(*bloc);
    EXPECT_DOUBLE_EQ(bloc->state().sessionCost(id), 1000 * 2.0 / 1e6 + 100 * 8.0 / 1e6);
}

TEST_F(ChatBlocEndpointTest, EndpointWithKeySendsItsOwnKeyAndDropsTheSendWithoutOne)
{
    const CustomEndpointEntity endpoint = addEndpoint(true);
    const std::uint64_t id = openSession(endpoint.providerId, QStringLiteral("m"));
    send(QStringLiteral("nobody home"), endpoint.providerId, QStringLiteral("m"));
    EXPECT_TRUE(storedMessages(id).isEmpty()); // as for a built-in service without a key
    EXPECT_TRUE(server.requests().isEmpty());

    credentials->write(QStringLiteral("orvanto_key_") + endpoint.providerId,
                       QStringLiteral("sk-endpoint"));
    send(QStringLiteral("#mock:\nWith key."), endpoint.providerId, QStringLiteral("m"));
    ASSERT_EQ(storedMessages(id).size(), 2);
    EXPECT_EQ(storedMessages(id).at(1).content, QStringLiteral("With key."));
    EXPECT_EQ(server.requests().at(0).headers.value("authorization"), "Bearer sk-endpoint");
}

TEST_F(ChatBlocEndpointTest, RemovedEndpointSaysSoAndKeepsTheSession)
{
    const CustomEndpointEntity endpoint = addEndpoint(false);
    const std::uint64_t id = openSession(endpoint.providerId, QStringLiteral("m"));
    send(QStringLiteral("#mock:\nfirst"), endpoint.providerId, QStringLiteral("m"));
    ASSERT_TRUE(store->box<CustomEndpointEntity>().remove(endpoint.id));

    const qsizetype before = states.size();
    send(QStringLiteral("second"), endpoint.providerId, QStringLiteral("m"));
    ASSERT_GT(states.size(), before);
    EXPECT_EQ(states.last().change().kind, Kind::Failed);
    ASSERT_TRUE(states.last().error());
    EXPECT_TRUE(states.last().error()->contains(u"has been removed"))
            << states.last().error()->toStdString();
    EXPECT_EQ(storedMessages(id).size(), 2); // the earlier exchange stays; nothing new is stored
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();

    // Selecting it again still shows what it said.
    bloc->add(SelectSession{id});
    waitForIdle(*bloc);
    EXPECT_EQ(bloc->state().currentSession()->messages.size(), 2);
}

} // namespace
} // namespace orvanto
