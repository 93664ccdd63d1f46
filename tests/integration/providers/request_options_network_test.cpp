// A chat's system prompt and model settings as each service's request carries them, sent through
// the real providers to the mock server on 127.0.0.1 and read back from the recorded request.
#include "infrastructure/providers/custom/custom_endpoint_provider.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace orvanto;
using namespace orvanto::test;
using orvanto::mock::MockLlmServer;

namespace {

const QString kKey = QStringLiteral("sk-proj-Rt52MwQ8vB1xLs7Nc04KdPe");

QCoro::Task<QStringList> collect(BaseAIProvider *provider, QList<ChatMessage> history,
                                 QString model, ChatRequestOptions options)
{
    QStringList out;
    auto stream = provider->sendMessageStream(kKey, history, model, QStringLiteral("Hi"), nullptr,
                                              nullptr, options);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        out.append(*it);
    co_return out;
}

const ChatRequestOptions kEverything{.systemPrompt = QStringLiteral("Answer in French."),
                                     .temperature = 0.3,
                                     .topP = 0.9,
                                     .maxOutputTokens = 512,
                                     .reasoningEffort = QStringLiteral("low")};

class RequestOptionsNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen()) << m_server.errorString().toStdString();
        m_openai = std::make_unique<OpenAIProvider>(m_server.baseUrl());
        m_gemini = std::make_unique<GeminiProvider>(m_server.baseUrl());
        m_endpoint = std::make_unique<CustomEndpointProvider>(QStringLiteral("custom-2"),
                                                              m_server.baseUrl(), true);
    }

    // The JSON body of the one chat request the provider sent.
    QJsonObject sentBody(BaseAIProvider &provider, const QString &model,
                         const ChatRequestOptions &options, QList<ChatMessage> history = {})
    {
        m_server.clearRequests();
        const QStringList answer = await(collect(&provider, std::move(history), model, options));
        EXPECT_FALSE(answer.isEmpty());
        if (!answer.isEmpty()) {
            EXPECT_FALSE(answer.last().startsWith(u"Error: ")) << answer.last().toStdString();
        }
        EXPECT_EQ(m_server.requests().size(), 1);
        if (m_server.requests().isEmpty())
            return {};
        return QJsonDocument::fromJson(m_server.requests().last().body).object();
    }

    MockLlmServer m_server;
    std::unique_ptr<OpenAIProvider> m_openai;
    std::unique_ptr<GeminiProvider> m_gemini;
    std::unique_ptr<CustomEndpointProvider> m_endpoint;
};

TEST_F(RequestOptionsNetwork, OpenAIStyleRequestsCarryWhatTheModelTakes)
{
    struct Case
    {
        const char *name;
        BaseAIProvider *provider;
        QString model;
        const char *instructionsRole;
        QStringList present; // top-level settings the body carries, with kEverything's values
        QStringList absent;
        const char *outputLimitKey;
        QString effort; // "" when none is sent
    };
    const QList<Case> cases = {
            {"classic",
             m_openai.get(),
             QStringLiteral("gpt-4o"),
             "system",
             {"temperature", "top_p"},
             {"reasoning_effort", "max_completion_tokens"},
             "max_tokens",
             QString()},
            {"o-series",
             m_openai.get(),
             QStringLiteral("o3-mini"),
             "developer",
             {"reasoning_effort"},
             {"temperature", "top_p", "max_tokens"},
             "max_completion_tokens",
             QStringLiteral("low")},
            {"gpt-5",
             m_openai.get(),
             QStringLiteral("gpt-5-mini"),
             "developer",
             {"reasoning_effort"},
             {"temperature", "top_p", "max_tokens"},
             "max_completion_tokens",
             QStringLiteral("low")},
            // A server of this API may not know "developer", and names its own models.
            {"endpoint",
             m_endpoint.get(),
             QStringLiteral("llama3.1:8b"),
             "system",
             {"temperature", "top_p"},
             {"reasoning_effort", "max_completion_tokens"},
             "max_tokens",
             QString()},
            {"endpoint serving a reasoning model",
             m_endpoint.get(),
             QStringLiteral("openai/o4-mini"),
             "system",
             {"reasoning_effort"},
             {"temperature", "top_p", "max_completion_tokens"},
             "max_tokens",
             QStringLiteral("low")},
    };
    const QList<ChatMessage> history = {{QStringLiteral("Q1"), MessageRole::user},
                                        {QStringLiteral("A1"), MessageRole::assistant}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject body = sentBody(*c.provider, c.model, kEverything, history);
        const QJsonArray messages = body.value("messages").toArray();
        ASSERT_EQ(messages.size(), 4);
        // The instructions first, then the history and the question in their order.
        EXPECT_EQ(messages.at(0).toObject().value("role").toString(), c.instructionsRole);
        EXPECT_EQ(messages.at(0).toObject().value("content").toString(), "Answer in French.");
        EXPECT_EQ(messages.at(1).toObject().value("content").toString(), "Q1");
        EXPECT_EQ(messages.at(3).toObject().value("content").toString(), "Hi");
        for (const QString &key : c.present)
            EXPECT_TRUE(body.contains(key)) << key.toStdString();
        for (const QString &key : c.absent)
            EXPECT_FALSE(body.contains(key)) << key.toStdString();
        if (body.contains("temperature")) {
            EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
        }
        if (body.contains("top_p")) {
            EXPECT_DOUBLE_EQ(body.value("top_p").toDouble(), 0.9);
        }
        EXPECT_EQ(body.value(c.outputLimitKey).toInteger(), 512);
        EXPECT_EQ(body.value("reasoning_effort").toString(), c.effort);
    }
}

TEST_F(RequestOptionsNetwork, GeminiTakesInstructionsAndAGenerationConfig)
{
    struct Case
    {
        QString model;
        QString effort;
        QJsonObject thinking; // empty: no thinkingConfig
    };
    const QList<Case> cases = {
            {QStringLiteral("gemini-2.0-flash"), QStringLiteral("low"), {}},
            // A model that thinks is asked for its thought summaries, to show while it thinks.
            {QStringLiteral("gemini-2.5-flash"), QStringLiteral("low"),
             QJsonObject{{"thinkingBudget", 1024}, {"includeThoughts", true}}},
            // Told not to think, it has no thoughts to sum up.
            {QStringLiteral("gemini-2.5-flash"), QStringLiteral("minimal"),
             QJsonObject{{"thinkingBudget", 0}}},
            // 2.5 Pro cannot stop thinking: its least budget stands for "minimal".
            {QStringLiteral("gemini-2.5-pro"), QStringLiteral("minimal"),
             QJsonObject{{"thinkingBudget", 128}, {"includeThoughts", true}}},
            {QStringLiteral("gemini-2.5-pro"), QString(), QJsonObject{{"includeThoughts", true}}},
            {QStringLiteral("gemini-3-pro-preview"), QStringLiteral("high"),
             QJsonObject{{"thinkingLevel", "high"}, {"includeThoughts", true}}},
            // A level the model does not know is not sent at all.
            {QStringLiteral("gemini-3-pro-preview"), QStringLiteral("medium"),
             QJsonObject{{"includeThoughts", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.model + u' ' + c.effort).toStdString());
        ChatRequestOptions options = kEverything;
        options.reasoningEffort = c.effort;
        const QJsonObject body = sentBody(*m_gemini, c.model, options);
        EXPECT_EQ(body.value("systemInstruction").toObject(),
                  (QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", "Answer in French."}}}}}));
        // The instructions never become a turn of the conversation.
        EXPECT_EQ(body.value("contents").toArray().size(), 1);
        const QJsonObject config = body.value("generationConfig").toObject();
        EXPECT_DOUBLE_EQ(config.value("temperature").toDouble(), 0.3);
        EXPECT_DOUBLE_EQ(config.value("topP").toDouble(), 0.9);
        EXPECT_EQ(config.value("maxOutputTokens").toInteger(), 512);
        EXPECT_EQ(config.value("thinkingConfig").toObject(), c.thinking);
        EXPECT_EQ(config.contains("thinkingConfig"), !c.thinking.isEmpty());
    }
}

TEST_F(RequestOptionsNetwork, NothingSetLeavesTheRequestAsBefore)
{
    // A chat without settings sends the bodies of before: no empty instructions, no nulls.
    const ChatRequestOptions blank{.systemPrompt = QStringLiteral("  \n ")};
    const QJsonObject openai = sentBody(*m_openai, QStringLiteral("gpt-5"), blank);
    EXPECT_EQ(openai.keys(), (QStringList{"messages", "model", "stream", "stream_options"}));
    EXPECT_EQ(openai.value("messages").toArray().size(), 1);
    const QJsonObject gemini = sentBody(*m_gemini, QStringLiteral("gemini-2.0-flash"), blank);
    EXPECT_EQ(gemini.keys(), QStringList{"contents"});
    // Out-of-range values that reached the store some other way go out clamped.
    ChatRequestOptions wild{.temperature = 7.0, .topP = -1.0, .maxOutputTokens = 0};
    const QJsonObject clamped = sentBody(*m_openai, QStringLiteral("gpt-4o"), wild);
    EXPECT_DOUBLE_EQ(clamped.value("temperature").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(clamped.value("top_p").toDouble(), 0.0);
    EXPECT_FALSE(clamped.contains("max_tokens"));
}

} // namespace
