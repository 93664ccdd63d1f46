// The chat controller with the real providers against the mock server, over a real store: what
// the services are asked and what the store keeps of their answers.
#include "bloc_test_support.h"
#include "core/utils/cost_estimator.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "mock_llm_server.h"
#include "presentation/blocs/chat_bloc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using mock::MockLlmServer;
using test::waitForIdle;

class ChatExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.listen());
        m_store = ObjectBoxStore::openStore(m_dir.path());
        auto credentials = std::make_shared<InMemoryCredentialStore>();
        credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
        credentials->write(QStringLiteral("orvanto_key_gemini"), QStringLiteral("g-test"));
        m_keys = std::make_unique<SecureStorageService>(credentials);
        m_bloc = std::make_unique<ChatBloc>(
                *m_store, *m_keys,
                ProviderList{std::make_shared<OpenAIProvider>(m_server.baseUrl()),
                             std::make_shared<GeminiProvider>(m_server.baseUrl())});
        BlocBase::setErrorReporter([this](const QString &line) { m_reports.append(line); });
    }
    void TearDown() override
    {
        m_bloc.reset();
        BlocBase::setErrorReporter({});
        EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join('\n').toStdString();
    }

    std::uint64_t openSession(const QString &provider, const QString &model)
    {
        m_bloc->add(NewSession{provider, model});
        waitForIdle(*m_bloc);
        m_provider = provider;
        m_model = model;
        return m_bloc->state().currentSession()->id;
    }
    void send(const QString &text)
    {
        m_bloc->add(SendMessage{text, m_provider, m_model});
        waitForIdle(*m_bloc);
    }
    [[nodiscard]] QList<ChatMessageEntity> stored(std::uint64_t session) const
    {
        return m_store->box<ChatSessionEntity>().get(session)->messages.toList();
    }
    [[nodiscard]] QJsonObject lastRequestBody() const
    {
        return QJsonDocument::fromJson(m_server.requests().last().body).object();
    }

    QTemporaryDir m_dir;
    MockLlmServer m_server;
    std::unique_ptr<ObjectBoxStore> m_store;
    std::unique_ptr<SecureStorageService> m_keys;
    std::unique_ptr<ChatBloc> m_bloc;
    QString m_provider;
    QString m_model;
    QStringList m_reports;
};

TEST_F(ChatExchangeTest, OpenAIUsageIsAskedForAndBilledOnBothSides)
{
    const std::uint64_t session
            = openSession(QStringLiteral("openai"), QStringLiteral("gpt-4o-mini"));
    send(QStringLiteral("#mock: usage=1500,20\nHello there"));

    const QJsonObject body = lastRequestBody();
    EXPECT_EQ(body.value("stream_options").toObject().value("include_usage"), QJsonValue(true));
    const QList<ChatMessageEntity> messages = stored(session);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1).content, "Hello there");
    EXPECT_EQ(messages.at(0).billedTokens, 1500);
    EXPECT_DOUBLE_EQ(messages.at(0).billedCost.value_or(-1), 1500 * 0.15 / 1e6);
    EXPECT_EQ(messages.at(1).billedTokens, 20);
    EXPECT_DOUBLE_EQ(messages.at(1).billedCost.value_or(-1), 20 * 0.60 / 1e6);
    EXPECT_DOUBLE_EQ(m_bloc->state().sessionCost(session),
                     *messages.at(0).billedCost + *messages.at(1).billedCost);
}

TEST_F(ChatExchangeTest, WithoutUsageOnlyEstimatesAreStored)
{
    const std::uint64_t session
            = openSession(QStringLiteral("gemini"), QStringLiteral("gemini-2.5-flash"));
    send(QStringLiteral("#mock: usage=none\nJust text"));
    const QList<ChatMessageEntity> messages = stored(session);
    ASSERT_EQ(messages.size(), 2);
    for (const ChatMessageEntity &message : messages) {
        EXPECT_FALSE(message.billedTokens) << message.content.toStdString();
        EXPECT_FALSE(message.billedCost);
        EXPECT_TRUE(message.estimatedTokens);
    }
    EXPECT_EQ(messages.at(1).estimatedTokens, 3); // "Just text"
}

TEST_F(ChatExchangeTest, FailedExchangesAreLeftOutOfWhatTheServicesAreSentNext)
{
    const struct
    {
        QString provider;
        QString model;
        QString messagesKey;
        QString answerRole;
    } services[] = {
            {QStringLiteral("openai"), QStringLiteral("gpt-4o"), QStringLiteral("messages"),
             QStringLiteral("assistant")},
            {QStringLiteral("gemini"), QStringLiteral("gemini-2.5-flash"),
             QStringLiteral("contents"), QStringLiteral("model")},
    };
    for (const auto &service : services) {
        SCOPED_TRACE(service.provider.toStdString());
        const std::uint64_t session = openSession(service.provider, service.model);
        send(QStringLiteral("#mock: usage=10,2\nfirst answer"));
        send(QStringLiteral("#mock: status=503\nthe service is overloaded"));
        send(QStringLiteral("#mock: invalid-utf8\nPartial words here"));
        send(QStringLiteral("#mock: usage=30,2\nlast answer"));

        const QList<ChatMessageEntity> messages = stored(session);
        ASSERT_EQ(messages.size(), 8);
        // The refused request costs nothing at all; the broken one keeps the text it got.
        EXPECT_TRUE(messages.at(3).content.startsWith(u"Error: "));
        EXPECT_EQ(messages.at(3).estimatedCost, 0.0);
        EXPECT_EQ(messages.at(2).estimatedCost, 0.0);
        EXPECT_FALSE(messages.at(3).billedCost);
        const qsizetype errorAt = messages.at(5).content.indexOf(u"Error: ");
        ASSERT_GT(errorAt, 0) << messages.at(5).content.toStdString();
        EXPECT_EQ(messages.at(5).estimatedTokens,
                  CostEstimator::estimateTokens(messages.at(5).content.left(errorAt)));

        // The last request carried the first exchange and nothing of the two failures.
        const QJsonArray turns = lastRequestBody().value(service.messagesKey).toArray();
        ASSERT_EQ(turns.size(), 3);
        QStringList roles;
        for (const QJsonValue &turn : turns)
            roles.append(turn.toObject().value("role").toString());
        EXPECT_EQ(roles, QStringList({"user", service.answerRole, "user"}));
        const QJsonObject answer = turns.at(1).toObject();
        const QString answerText = service.provider == u"openai"
                ? answer.value("content").toString()
                : answer.value("parts").toArray().at(0).toObject().value("text").toString();
        EXPECT_EQ(answerText, "first answer");
        EXPECT_EQ(messages.at(6).billedTokens, 30);
    }
}

} // namespace
} // namespace orvanto
