// A model's reasoning from the real providers against the mock server, through the chat
// controller into a real store: it streams apart from the answer, is kept beside it, and never
// goes back to a service as history.
#include "bloc_test_support.h"
#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "mock_llm_server.h"
#include "presentation/blocs/chat_bloc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using mock::MockLlmServer;
using test::waitForIdle;

const QString kThought = QStringLiteral("Weigh **this** first: <b>bold</b> & `code`.");
const QString kAnswer = QStringLiteral("The answer is 4.");

class ThinkingExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.listen());
        m_store = ObjectBoxStore::openStore(m_dir.path());
        CustomEndpointEntity endpoint;
        endpoint.name = QStringLiteral("Local");
        endpoint.baseUrl = m_server.baseUrl().toString();
        endpoint.needsKey = false;
        m_store->box<CustomEndpointEntity>().put(endpoint);
        m_endpoint = m_store->box<CustomEndpointEntity>().getAll().constFirst().providerId;
        auto credentials = std::make_shared<InMemoryCredentialStore>();
        for (const char *service : {"openai", "gemini", "anthropic"})
            credentials->write(QStringLiteral("orvanto_key_") + QLatin1String(service),
                               QStringLiteral("key"));
        m_keys = std::make_unique<SecureStorageService>(credentials);
        m_bloc = std::make_unique<ChatBloc>(
                *m_store, *m_keys,
                ProviderList{std::make_shared<OpenAIProvider>(m_server.baseUrl()),
                             std::make_shared<GeminiProvider>(m_server.baseUrl()),
                             std::make_shared<AnthropicProvider>(m_server.baseUrl())});
        QObject::connect(m_bloc.get(), &BlocBase::stateChanged, m_bloc.get(), [this] {
            const ChatChange &change = m_bloc->state().change();
            for (const StreamingAnswer &stream : m_bloc->state().streams())
                m_shownTwice = m_shownTwice
                        || (stream.text.view().contains(u"Weigh")
                            && stream.thinking.view().contains(u"Weigh"));
            if (change.kind == ChatChange::Kind::StreamThinking)
                m_changes.append(QStringLiteral("thinking"));
            else if (change.kind == ChatChange::Kind::StreamTextReplaced) {
                m_changes.append(QStringLiteral("replaced"));
                m_replacedWith = m_bloc->state().streams().value(change.exchangeId);
            } else if (change.kind == ChatChange::Kind::StreamText) {
                const auto stream = m_bloc->state().streams().constFind(change.exchangeId);
                if (stream != m_bloc->state().streams().constEnd()
                    && !stream->text.since(change.textOffset).isEmpty())
                    m_changes.append(QStringLiteral("text"));
            }
        });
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
        m_changes.clear();
        m_bloc->add(SendMessage{text, m_provider, m_model});
        waitForIdle(*m_bloc);
    }
    [[nodiscard]] QList<ChatMessageEntity> stored(std::uint64_t session) const
    {
        return m_store->box<ChatSessionEntity>().get(session)->messages.toList();
    }

    QTemporaryDir m_dir;
    MockLlmServer m_server;
    std::unique_ptr<ObjectBoxStore> m_store;
    std::unique_ptr<SecureStorageService> m_keys;
    std::unique_ptr<ChatBloc> m_bloc;
    QString m_endpoint;
    QString m_provider;
    QString m_model;
    // "thinking", "text" and "replaced", in the order the stream brought them
    QStringList m_changes;
    StreamingAnswer m_replacedWith; // the streaming answer as the last replacement left it
    bool m_shownTwice = false;      // a moment showed the reasoning in the answer and the thinking
};

TEST_F(ThinkingExchangeTest, ReasoningStreamsApartIsKeptBesideTheAnswerAndNeverSentBack)
{
    struct Case
    {
        const char *name;
        QString provider;
        QString model;
        QString instructions;
    };
    const QList<Case> cases = {
            {"Gemini thought summaries", QStringLiteral("gemini"),
             QStringLiteral("gemini-2.5-flash"), QStringLiteral("thinking")},
            {"Claude extended thinking", QStringLiteral("anthropic"),
             QStringLiteral("claude-sonnet-4-5"), QStringLiteral("thinking")},
            {"an endpoint's reasoning_content", m_endpoint, QStringLiteral("deepseek-r1"),
             QStringLiteral("thinking=reasoning_content")},
            {"an endpoint's reasoning", m_endpoint, QStringLiteral("qwen3"),
             QStringLiteral("thinking=reasoning")},
            {"an endpoint's <think> tags cut across events", m_endpoint, QStringLiteral("qwq"),
             QStringLiteral("thinking=tags fragment=3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t session = openSession(c.provider, c.model);
        send(QStringLiteral("#mock: %1\n%2\n#answer\n%3").arg(c.instructions, kThought, kAnswer));

        // The reasoning arrived, apart, before any text of the answer.
        ASSERT_FALSE(m_changes.isEmpty());
        EXPECT_EQ(m_changes.first(), "thinking");
        EXPECT_EQ(m_changes.last(), "text");
        EXPECT_EQ(m_changes.indexOf(QStringLiteral("text")),
                  m_changes.lastIndexOf(QStringLiteral("thinking")) + 1);

        const QList<ChatMessageEntity> messages = stored(session);
        ASSERT_EQ(messages.size(), 2);
        const ChatMessageEntity &answer = messages.at(1);
        EXPECT_EQ(answer.content, kAnswer);
        EXPECT_EQ(answer.thinking, kThought);
        ASSERT_TRUE(answer.firstTokenMs && answer.thinkingMs && answer.durationMs);
        EXPECT_LE(*answer.firstTokenMs, *answer.thinkingMs);
        EXPECT_LE(*answer.thinkingMs, *answer.durationMs);

        // The next request carries the answer as history, not what the model thought.
        m_server.clearRequests();
        send(QStringLiteral("#mock:\nAgain"));
        ASSERT_EQ(m_server.requests().size(), 1);
        const QByteArray body = m_server.requests().constFirst().body;
        EXPECT_TRUE(body.contains(kAnswer.toUtf8())) << body.toStdString();
        // Once: in the question that told the mock server what to think.
        EXPECT_EQ(body.count("Weigh"), 1) << body.toStdString();
        EXPECT_TRUE(stored(session).at(3).thinking.isEmpty());
    }
}

TEST_F(ThinkingExchangeTest, ReasoningWithOnlyItsClosingTagIsTakenBackFromTheAnswer)
{
    // The server's prompt template opened the section: the content starts with the reasoning.
    const std::uint64_t session = openSession(m_endpoint, QStringLiteral("deepseek-r1"));
    send(QStringLiteral("#mock: thinking=close-tag fragment=3 usage=9,40,0,25\n%1\n#answer\n%2")
                 .arg(kThought, kAnswer));

    // However the bytes came in, the answer started over once, with the reasoning in the
    // thinking, and no moment showed the reasoning in both places.
    EXPECT_EQ(m_changes.count(QStringLiteral("replaced")), 1) << m_changes.join(u' ').toStdString();
    EXPECT_EQ(m_replacedWith.thinking.toString().trimmed(), kThought);
    EXPECT_TRUE(kAnswer.startsWith(m_replacedWith.text.toString()));
    EXPECT_FALSE(m_shownTwice);

    const QList<ChatMessageEntity> messages = stored(session);
    ASSERT_EQ(messages.size(), 2);
    const ChatMessageEntity &answer = messages.at(1);
    EXPECT_EQ(answer.content, kAnswer);
    EXPECT_EQ(answer.thinking, kThought);
    // The tokens are the service's count, reasoning included, as for any answer.
    EXPECT_EQ(answer.billedTokens, 40);
    EXPECT_EQ(answer.reasoningTokens, 25);
    ASSERT_TRUE(answer.firstTokenMs && answer.thinkingMs && answer.durationMs);
    EXPECT_LE(*answer.firstTokenMs, *answer.thinkingMs);

    m_server.clearRequests();
    send(QStringLiteral("#mock:\nAgain"));
    ASSERT_EQ(m_server.requests().size(), 1);
    const QByteArray body = m_server.requests().constFirst().body;
    EXPECT_TRUE(body.contains(kAnswer.toUtf8())) << body.toStdString();
    EXPECT_EQ(body.count("Weigh"), 1) << body.toStdString();
    EXPECT_FALSE(body.contains("</think>")) << body.toStdString();
}

TEST_F(ThinkingExchangeTest, AReasoningModelThatShowsNothingKeepsItsTimeAndTokens)
{
    // OpenAI's reasoning models stream no reasoning; the usage says how much there was.
    const std::uint64_t session = openSession(QStringLiteral("openai"), QStringLiteral("o3"));
    send(QStringLiteral("#mock: usage=12,300,0,256\nDone."));
    EXPECT_FALSE(m_changes.contains(QStringLiteral("thinking")));
    const ChatMessageEntity answer = stored(session).at(1);
    EXPECT_EQ(answer.content, "Done.");
    EXPECT_TRUE(answer.thinking.isEmpty());
    EXPECT_EQ(answer.reasoningTokens, 256);
    EXPECT_EQ(answer.billedTokens, 300);
    ASSERT_TRUE(answer.thinkingMs && answer.firstTokenMs && answer.durationMs);
    // Without reasoning text the first token is the answer's first text.
    EXPECT_EQ(*answer.thinkingMs, *answer.firstTokenMs);

    // A model that did not reason has no thinking time, only its speed.
    send(QStringLiteral("#mock: usage=12,30\nPlain."));
    const ChatMessageEntity plain = stored(session).at(3);
    EXPECT_FALSE(plain.thinkingMs);
    EXPECT_TRUE(plain.firstTokenMs && plain.durationMs);
}

} // namespace
} // namespace orvanto
