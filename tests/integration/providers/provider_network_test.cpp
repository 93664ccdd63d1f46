// The three backends against the mock server on 127.0.0.1, through Qt's real network stack.
#include "fixture_streams.h"
#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/gemini/gemini_stream_parser.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

using namespace orvanto;
using namespace orvanto::test;
using orvanto::mock::MockLlmServer;

namespace {

const QString kKey = QStringLiteral("sk-proj-Zq81NvX4tY7uWm2Ls0Pk93HdRe");

std::string text(const QStringList &list)
{
    return QStringLiteral("[\"%1\"]").arg(list.join(QStringLiteral("\", \""))).toStdString();
}

// Reads a whole answer stream, cancelling after `cancelAfter` fragments when asked to.
QCoro::Task<QStringList> collect(BaseAIProvider *provider, QString key, QList<ChatMessage> history,
                                 QString model, QString message,
                                 StreamCancellationPtr cancellation = nullptr,
                                 qsizetype cancelAfter = -1, StreamReportPtr report = nullptr)
{
    QStringList out;
    auto stream = provider->sendMessageStream(key, history, model, message, cancellation, report);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        out.append(*it);
        if (cancellation && out.size() == cancelAfter)
            cancellation->cancel();
    }
    co_return out;
}

class ProviderNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.options().fixturesDir = QStringLiteral(ORVANTO_FIXTURES_DIR);
        ASSERT_TRUE(m_server.listen()) << m_server.errorString().toStdString();
        m_openai = std::make_unique<OpenAIProvider>(m_server.baseUrl());
        m_gemini = std::make_unique<GeminiProvider>(m_server.baseUrl());
        m_anthropic = std::make_unique<AnthropicProvider>(m_server.baseUrl());
    }

    [[nodiscard]] QList<BaseAIProvider *> providers() const
    {
        return {m_openai.get(), m_gemini.get(), m_anthropic.get()};
    }

    QStringList ask(BaseAIProvider &provider, const QString &message,
                    QList<ChatMessage> history = {}, StreamReportPtr report = nullptr)
    {
        const QString model = provider.id() == u"openai" ? QStringLiteral("gpt-4o")
                : provider.id() == u"gemini"             ? QStringLiteral("gemini-1.5-pro")
                                                         : QStringLiteral("claude-sonnet-4-5");
        return await(collect(&provider, kKey, std::move(history), model, message, nullptr, -1,
                             std::move(report)));
    }

    static void expectEndsWithErrorWithoutKey(const QStringList &fragments)
    {
        ASSERT_FALSE(fragments.isEmpty());
        EXPECT_TRUE(fragments.last().startsWith(u"Error: ")) << text(fragments);
        for (qsizetype i = 0; i + 1 < fragments.size(); ++i)
            EXPECT_FALSE(fragments[i].startsWith(u"Error: ")) << text(fragments);
        for (const QString &fragment : fragments) {
            EXPECT_FALSE(fragment.contains(kKey));
            EXPECT_FALSE(fragment.contains(kKey.left(5) + u'*')) << fragment.toStdString();
            EXPECT_FALSE(fragment.contains(u'*' + kKey.right(3))) << fragment.toStdString();
        }
    }

    MockLlmServer m_server;
    std::unique_ptr<OpenAIProvider> m_openai;
    std::unique_ptr<GeminiProvider> m_gemini;
    std::unique_ptr<AnthropicProvider> m_anthropic;
};

TEST_F(ProviderNetwork, RecordedStreamsSurviveEveryTransportSplit)
{
    struct Service
    {
        QString name;
        BaseAIProvider *provider;
        PayloadInterpreter interpret;
    };
    const QList<Service> services = {
            {QStringLiteral("openai"), m_openai.get(), &interpretOpenAIPayload},
            {QStringLiteral("gemini"), m_gemini.get(), &interpretGeminiPayload},
    };
    for (const Service &service : services) {
        const QJsonObject expected = expectedStreams(service.name);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QString file = service.name + u'/' + it.key();
            const QByteArray body = readFixture(file);
            const QStringList reference = decodeServerSentEvents({body}, service.interpret);
            // Whole, in odd-sized writes, and (for small streams) one byte per write.
            QStringList splits = {QString(), QStringLiteral("write=97"),
                                  QStringLiteral("cut=1,7,50,51,52,333")};
            if (body.size() < 4000)
                splits.append(QStringLiteral("write=1"));
            for (const QString &split : splits) {
                SCOPED_TRACE((file + u' ' + split).toStdString());
                const QStringList got = ask(
                        *service.provider, QStringLiteral("#mock: fixture=%1 %2").arg(file, split));
                EXPECT_EQ(got, reference) << text(got);
            }
        }
    }
}

TEST_F(ProviderNetwork, MultiByteCharactersSplitAcrossWrites)
{
    // "é" is two bytes, "€" three and the emoji four; with 1-byte writes every one is split.
    const QString answer = QStringLiteral(u"caf\u00e9 \u20ac \U0001F600 \u65e5\u672c");
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        const QStringList got
                = ask(*provider, QStringLiteral("#mock: write=1 fragment=3\n") + answer);
        EXPECT_EQ(got.join(QString()), answer) << text(got);
    }
}

TEST_F(ProviderNetwork, RequestsHaveTheServicesWireForm)
{
    const QList<ChatMessage> history = {{QStringLiteral("Hi \"there\""), MessageRole::user},
                                        {QStringLiteral("Hello!\n"), MessageRole::assistant}};
    struct Case
    {
        BaseAIProvider *provider;
        QList<ChatMessage> history;
        QByteArray target;
        QByteArray body;
    };
    const QList<Case> cases = {
            {m_openai.get(), history, "/v1/chat/completions",
             R"({"model":"gpt-4o","messages":[{"role":"user","content":"Hi \"there\""},)"
             R"({"role":"assistant","content":"Hello!\n"},{"role":"user","content":"Next"}],"stream":true,"stream_options":{"include_usage":true}})"},
            {m_openai.get(),
             {},
             "/v1/chat/completions",
             R"({"model":"gpt-4o","messages":[{"role":"user","content":"Next"}],"stream":true,"stream_options":{"include_usage":true}})"},
            {m_gemini.get(), history, "/v1beta/models/gemini-1.5-pro:streamGenerateContent?alt=sse",
             R"({"contents":[{"role":"user","parts":[{"text":"Hi \"there\""}]},)"
             R"({"role":"model","parts":[{"text":"Hello!\n"}]},{"role":"user","parts":[{"text":"Next"}]}]})"},
            {m_gemini.get(),
             {},
             "/v1beta/models/gemini-1.5-pro:streamGenerateContent?alt=sse",
             R"({"contents":[{"role":"user","parts":[{"text":"Next"}]}]})"},
            // The newest turn carries the cache breakpoint, so the next turn reads this one back.
            {m_anthropic.get(), history, "/v1/messages",
             R"({"model":"claude-sonnet-4-5","max_tokens":64000,"stream":true,"messages":[)"
             R"({"role":"user","content":"Hi \"there\""},{"role":"assistant","content":"Hello!\n"},)"
             R"({"role":"user","content":[{"type":"text","text":"Next","cache_control":{"type":"ephemeral"}}]}]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        m_server.clearRequests();
        const QStringList got = ask(*c.provider, QStringLiteral("Next"), c.history);
        EXPECT_TRUE(got.join(QString()).startsWith(u"You said: *Next*")) << text(got);
        ASSERT_EQ(m_server.requests().size(), 1);
        const auto &request = m_server.requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        if (c.provider == m_openai.get()) {
            EXPECT_EQ(request.headers.value("authorization"), "Bearer " + kKey.toUtf8());
        } else if (c.provider == m_anthropic.get()) {
            EXPECT_EQ(request.headers.value("x-api-key"), kKey.toUtf8());
            EXPECT_EQ(request.headers.value("anthropic-version"), "2023-06-01");
            EXPECT_FALSE(request.headers.contains("authorization"));
            EXPECT_FALSE(request.target.contains(kKey.toUtf8()));
        } else {
            EXPECT_EQ(request.headers.value("x-goog-api-key"), kKey.toUtf8());
            EXPECT_FALSE(request.headers.contains("authorization"));
        }
    }
}

TEST_F(ProviderNetwork, StreamIsLazy)
{
    auto stream
            = m_openai->sendMessageStream(kKey, {}, QStringLiteral("gpt-4o"), QStringLiteral("Hi"));
    // A full round trip through the same server: the unstarted stream sent nothing meanwhile.
    await(m_openai->getAvailableModels(kKey));
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().first().target, "/v1/models");
}

QStringList filteredIds(const QString &fixture, const QString &listKey, const QString &idKey,
                        const QString &needle)
{
    QStringList ids;
    const QJsonArray models
            = QJsonDocument::fromJson(readFixture(fixture)).object().value(listKey).toArray();
    for (const auto &model : models) {
        const QString id = model.toObject().value(idKey).toString().split(u'/').last();
        if (id.contains(needle))
            ids.append(id);
    }
    return ids;
}

TEST_F(ProviderNetwork, ModelLists)
{
    struct Case
    {
        const char *name;
        QByteArray openaiBody;
        QByteArray geminiBody;
        int status;
        QStringList openai;
        QStringList gemini;
    };
    const QStringList openaiFallback = OpenAIProvider::fallbackModels();
    const QStringList geminiFallback = GeminiProvider::fallbackModels();
    const QList<Case> cases = {
            {"recorded lists, filtered in the service's order",
             readFixture(QStringLiteral("openai/models/v1-models.json")),
             readFixture(QStringLiteral("gemini/models/v1beta-models-45-no-token.json")),
             200,
             // Every chat model, reasoning models and fine-tunes included; no image, audio,
             // realtime, transcription, speech, embedding, moderation or completion model.
             {"gpt-4-0613",
              "gpt-4",
              "gpt-3.5-turbo",
              "gpt-4-1106-preview",
              "gpt-3.5-turbo-1106",
              "gpt-4-0125-preview",
              "gpt-4-turbo-preview",
              "gpt-3.5-turbo-0125",
              "gpt-4-turbo",
              "gpt-4-turbo-2024-04-09",
              "gpt-4o",
              "gpt-4o-2024-05-13",
              "gpt-4o-mini-2024-07-18",
              "gpt-4o-mini",
              "gpt-4o-2024-08-06",
              "chatgpt-4o-latest",
              "o1-mini-2024-09-12",
              "o1-mini",
              "o1-2024-12-17",
              "o1",
              "o3-mini",
              "o3-mini-2025-01-31",
              "gpt-4o-2024-11-20",
              "gpt-4o-search-preview-2025-03-11",
              "gpt-4o-search-preview",
              "gpt-4o-mini-search-preview-2025-03-11",
              "gpt-4o-mini-search-preview",
              "o1-pro-2025-03-19",
              "o1-pro",
              "o3-2025-04-16",
              "o4-mini-2025-04-16",
              "o3",
              "o4-mini",
              "gpt-4.1-2025-04-14",
              "gpt-4.1",
              "gpt-4.1-mini-2025-04-14",
              "gpt-4.1-mini",
              "gpt-4.1-nano-2025-04-14",
              "gpt-4.1-nano",
              "o3-pro",
              "o3-pro-2025-06-10",
              "gpt-5-chat-latest",
              "gpt-5-2025-08-07",
              "gpt-5",
              "gpt-5-mini-2025-08-07",
              "gpt-5-mini",
              "gpt-5-nano-2025-08-07",
              "gpt-5-nano",
              "gpt-3.5-turbo-16k",
              "ft:gpt-3.5-turbo-0125:microsoft-openai-sdk-team::C4ZiCash:ckpt-step-80",
              "ft:gpt-3.5-turbo-0125:microsoft-openai-sdk-team::C4ZiCzLn:ckpt-step-90",
              "ft:gpt-3.5-turbo-0125:microsoft-openai-sdk-team::C4ZiCljE"},
             filteredIds(QStringLiteral("gemini/models/v1beta-models-45-no-token.json"),
                         QStringLiteral("models"), QStringLiteral("name"),
                         QStringLiteral("gemini"))},
            {"built-in lists, the Gemini one over two pages",
             {},
             {},
             200,
             {"gpt-4o", "gpt-4o-mini", "gpt-3.5-turbo"},
             {"gemini-1.5-pro", "gemini-1.5-flash", "gemini-2.0-flash"}},
            {"duplicates kept, nothing matching gives an empty list",
             R"({"data":[{"id":"gpt-x"},{"id":"dall-e"},{"id":"gpt-x"}]})",
             R"({"models":[{"name":"models/embedding-001"},{"displayName":"no name"}]})",
             200,
             {"gpt-x", "gpt-x"},
             {}},
            {"status 401", {}, {}, 401, openaiFallback, geminiFallback},
            {"wrong shapes", R"({"data":{"id":"gpt-4o"}})", R"({"models":["gemini-pro"]})", 200,
             openaiFallback, geminiFallback},
            {"an id that is not a text", R"({"data":[{"id":"gpt-4o"},{"id":5}]})",
             R"({"models":{}})", 200, openaiFallback, geminiFallback},
            {"not JSON", "<html>oops</html>", "<html>oops</html>", 200, openaiFallback,
             geminiFallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.options().openaiModels = c.openaiBody;
        m_server.options().geminiModels = c.geminiBody;
        m_server.options().modelsStatus = c.status;
        EXPECT_EQ(await(m_openai->getAvailableModels(kKey)), c.openai);
        EXPECT_EQ(await(m_gemini->getAvailableModels(kKey)), c.gemini);
    }
    ASSERT_FALSE(filteredIds(QStringLiteral("gemini/models/v1beta-models-45-no-token.json"),
                             QStringLiteral("models"), QStringLiteral("name"),
                             QStringLiteral("gemini"))
                         .isEmpty());
}

TEST_F(ProviderNetwork, ClaudeModelListOverPages)
{
    const QStringList fallback = AnthropicProvider::fallbackModels();
    const struct
    {
        const char *name;
        QByteArray body;
        int status;
        QStringList ids;
    } cases[] = {
            {"the built-in list over two pages",
             {},
             200,
             {"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805", "claude-haiku-4-5-20251001",
              "claude-3-5-haiku-20241022"}},
            {"other models left out",
             R"({"data":[{"id":"claude-x"},{"id":"gpt-4o"}],"has_more":false})",
             200,
             {"claude-x"}},
            {"status 401", {}, 401, fallback},
            {"wrong shape", R"({"data":{"id":"claude-x"}})", 200, fallback},
            {"not JSON", "<html>oops</html>", 200, fallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.options().anthropicModels = c.body;
        m_server.options().modelsStatus = c.status;
        m_server.clearRequests();
        EXPECT_EQ(await(m_anthropic->getAvailableModels(kKey)), c.ids);
        ASSERT_FALSE(m_server.requests().isEmpty());
        const auto &request = m_server.requests().first();
        EXPECT_EQ(request.headers.value("x-api-key"), kKey.toUtf8());
        EXPECT_EQ(request.headers.value("anthropic-version"), "2023-06-01");
        EXPECT_FALSE(request.target.contains(kKey.toUtf8()));
    }
}

TEST_F(ProviderNetwork, ClaudeStreamsThinkingErrorsAndUsage)
{
    // Thinking stays out of the answer; the usage names cache writes and reads apart.
    auto report = std::make_shared<StreamReport>();
    QStringList got = ask(*m_anthropic,
                          QStringLiteral("#mock: thinking usage=10000,300,6000 cache-write=3000\n"
                                         "The answer"),
                          {}, report);
    EXPECT_EQ(got.join(QString()), u"The answer") << text(got);
    EXPECT_TRUE(report->completed);
    EXPECT_EQ(report->finishReason, "end_turn");
    EXPECT_EQ(report->promptTokens, 10000);
    EXPECT_EQ(report->cachedTokens, 6000);
    EXPECT_EQ(report->cacheWriteTokens, 3000);
    EXPECT_EQ(report->completionTokens, 300);

    // An error event after the first words ends the answer with the service's message.
    report = std::make_shared<StreamReport>();
    got = ask(*m_anthropic, QStringLiteral("#mock: error-event\nfirst words here"), {}, report);
    ASSERT_EQ(got.size(), 2) << text(got);
    EXPECT_EQ(got.first(), u"first ");
    EXPECT_EQ(got.last(), u"Error: the service reported: Overloaded");
    EXPECT_FALSE(report->completed);
}

TEST_F(ProviderNetwork, ConnectionRefused)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    OpenAIProvider openai(url);
    GeminiProvider gemini(url);
    AnthropicProvider anthropic(url);
    EXPECT_EQ(await(openai.getAvailableModels(kKey)), OpenAIProvider::fallbackModels());
    EXPECT_EQ(await(gemini.getAvailableModels(kKey)), GeminiProvider::fallbackModels());
    EXPECT_EQ(await(anthropic.getAvailableModels(kKey)), AnthropicProvider::fallbackModels());
    EXPECT_EQ(ask(anthropic, QStringLiteral("Hi")),
              QStringList{QStringLiteral("Error: the connection was refused")});
    EXPECT_EQ(ask(openai, QStringLiteral("Hi")),
              QStringList{QStringLiteral("Error: the connection was refused")});
    EXPECT_EQ(ask(gemini, QStringLiteral("Hi")),
              QStringList{QStringLiteral("Error: the connection was refused")});
}

TEST_F(ProviderNetwork, HttpErrorsCarryTheServicesMessage)
{
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        EXPECT_EQ(ask(*provider, QStringLiteral("#mock: status=429\nSlow down, please.")),
                  QStringList{
                          QStringLiteral("Error: HTTP 429 Too Many Requests: Slow down, please.")});
        EXPECT_EQ(ask(*provider, QStringLiteral("#mock: status=503")),
                  QStringList{QStringLiteral("Error: HTTP 503 Service Unavailable: mock failure")});
    }
    // Anthropic's own status for a service that is overloaded, with its error body.
    EXPECT_EQ(ask(*m_anthropic, QStringLiteral("#mock: status=529\nOverloaded")),
              QStringList{QStringLiteral("Error: HTTP 529 Overloaded: Overloaded")});
    // A body that is not JSON still gives the status.
    m_server.queueRawResponse("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 5\r\n\r\noops!");
    EXPECT_EQ(ask(*m_openai, QStringLiteral("Hi")),
              QStringList{QStringLiteral("Error: HTTP 502 Bad Gateway")});
}

TEST_F(ProviderNetwork, EchoedKeyIsRedacted)
{
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        const QStringList got = ask(*provider, QStringLiteral("#mock: echo-key"));
        ASSERT_EQ(got.size(), 1);
        EXPECT_TRUE(got.first().startsWith(u"Error: HTTP 401 Unauthorized: Incorrect API key"))
                << got.first().toStdString();
        EXPECT_TRUE(got.first().contains(u"[redacted]"));
        expectEndsWithErrorWithoutKey(got);
    }
    // A server that insists on another key echoes ours on every request.
    m_server.options().requiredKey = QStringLiteral("some-other-key");
    expectEndsWithErrorWithoutKey(ask(*m_openai, QStringLiteral("Hi")));
    EXPECT_EQ(await(m_openai->getAvailableModels(kKey)), OpenAIProvider::fallbackModels());
}

TEST_F(ProviderNetwork, BrokenStreamsKeepWhatWasDelivered)
{
    const QString answer = QStringLiteral("one two three four five six seven eight nine ten");
    struct Case
    {
        const char *name;
        QString directive;
        QString errorPart;
    };
    const QList<Case> cases = {
            // Depending on where the close falls, Qt reports it or ends the body early.
            {"connection closed mid-answer", QStringLiteral("drop-after=700"),
             QStringLiteral("connection")},
            {"connection reset mid-answer", QStringLiteral("reset-after=700"),
             QStringLiteral("Error: ")},
            {"invalid UTF-8", QStringLiteral("invalid-utf8"),
             QStringLiteral("Error: the stream is not valid UTF-8")},
            {"huge line", QStringLiteral("huge-line=9000000"),
             QStringLiteral("Error: a line of the stream is longer than 8388608 bytes")},
    };
    for (BaseAIProvider *provider : providers()) {
        for (const Case &c : cases) {
            SCOPED_TRACE((provider->id() + u' ' + QLatin1String(c.name)).toStdString());
            const QStringList got
                    = ask(*provider, QStringLiteral("#mock: %1\n").arg(c.directive) + answer);
            expectEndsWithErrorWithoutKey(got);
            EXPECT_TRUE(got.last().contains(c.errorPart)) << text(got);
            const QString delivered = got.mid(0, got.size() - 1).join(QString());
            EXPECT_TRUE(answer.startsWith(delivered)) << text(got);
            if (c.directive != u"reset-after=700") { // what a reset discards depends on timing
                EXPECT_FALSE(delivered.isEmpty()) << text(got);
            }
        }
    }
}

TEST_F(ProviderNetwork, AnswersCutShortAreNeverComplete)
{
    const QString kCut
            = QStringLiteral("Error: the connection ended before the answer was complete");
    const QString answer = QStringLiteral("one two three four five six");
    struct Case
    {
        const char *name;
        QString directive;
        QString delivered; // the answer text shown before the error; all of it when complete
        bool complete;
        const char *only = nullptr; // the provider the case is about, when only one
    };
    const QList<Case> cases = {
            {"HTTP/1.0 body closed before the end mark", "http10 events=3", "one two three ",
             false},
            {"whole HTTP/1.0 body", "http10", answer, true},
            {"chunk size zz", "chunk-size=zz", "one ", false},
            {"chunk size 2^64-1", "chunk-size=ffffffffffffffff", "one ", false},
            {"chunked body ended cleanly between two events", "events=2", "one two ", false},
            {"connection closed between two events", "events=2 close", "one two ", false},
            {"no events at all", "events=0", "", false},
            {"no [DONE], but a finish reason", "no-done", answer, true, "openai"},
            {"no [DONE] and no finish reason", "no-done finish=none", answer, false, "openai"},
            {"no finish reason", "finish=none", answer, false, "gemini"},
    };
    for (BaseAIProvider *provider : providers()) {
        for (const Case &c : cases) {
            if (c.only && provider->id() != QLatin1String(c.only))
                continue;
            SCOPED_TRACE((provider->id() + u' ' + QLatin1String(c.name)).toStdString());
            auto report = std::make_shared<StreamReport>();
            QStringList got = ask(
                    *provider, QStringLiteral("#mock: %1\n").arg(c.directive) + answer, {}, report);
            EXPECT_EQ(report->completed, c.complete);
            if (!c.complete) {
                ASSERT_FALSE(got.isEmpty());
                EXPECT_EQ(got.takeLast(), kCut);
            }
            EXPECT_EQ(got.join(QString()), c.delivered) << text(got);
            for (const QString &fragment : got)
                EXPECT_FALSE(fragment.startsWith(u"Error: ")) << text(got);
        }
    }
}

TEST_F(ProviderNetwork, FinishReasonsReachTheReport)
{
    struct Case
    {
        BaseAIProvider *provider;
        QString finish; // as the service sends it; empty for the mock's default
        QString reported;
    };
    const QList<Case> cases = {
            {m_openai.get(), {}, QStringLiteral("stop")},
            {m_openai.get(), QStringLiteral("length"), QStringLiteral("length")},
            {m_openai.get(), QStringLiteral("content_filter"), QStringLiteral("content_filter")},
            {m_openai.get(), QStringLiteral("tool_calls"), QStringLiteral("tool_calls")},
            {m_gemini.get(), {}, QStringLiteral("STOP")},
            {m_gemini.get(), QStringLiteral("MAX_TOKENS"), QStringLiteral("MAX_TOKENS")},
            {m_gemini.get(), QStringLiteral("SAFETY"), QStringLiteral("SAFETY")},
            {m_gemini.get(), QStringLiteral("RECITATION"), QStringLiteral("RECITATION")},
            {m_gemini.get(), QStringLiteral("PROHIBITED_CONTENT"),
             QStringLiteral("PROHIBITED_CONTENT")},
            {m_anthropic.get(), {}, QStringLiteral("end_turn")},
            {m_anthropic.get(), QStringLiteral("max_tokens"), QStringLiteral("max_tokens")},
            {m_anthropic.get(), QStringLiteral("refusal"), QStringLiteral("refusal")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.provider->id() + u' ' + c.finish).toStdString());
        auto report = std::make_shared<StreamReport>();
        const QString directive
                = c.finish.isEmpty() ? QString() : QStringLiteral(" finish=") + c.finish;
        const QStringList got = ask(
                *c.provider, QStringLiteral("#mock:%1\nSome text").arg(directive), {}, report);
        EXPECT_EQ(got.join(QString()), u"Some text") << text(got);
        EXPECT_TRUE(report->completed);
        EXPECT_EQ(report->finishReason, c.reported);
    }
}

TEST_F(ProviderNetwork, CompressedBodiesThatCannotBeReadSaySo)
{
    const QString unreadable
            = QStringLiteral("Error: the service sent a compressed body that could not be read");
    struct Case
    {
        const char *name;
        QString directive;
        QString error; // the last fragment; none when the answer is whole
    };
    const QList<Case> cases = {
            {"a whole compressed body", QStringLiteral("gzip"), {}},
            {"garbage in the compressed body", QStringLiteral("gzip=broken"), unreadable},
            {"a line that inflates past the line bound", QStringLiteral("gzip huge-line=9000000"),
             unreadable + QStringLiteral(" (it expands to a line longer than 8388608 bytes)")},
            {"a body that inflates past the network layer's bound",
             QStringLiteral("gzip huge-line=60000000"), unreadable},
    };
    const QString answer = QStringLiteral("one two three");
    for (BaseAIProvider *provider : providers()) {
        for (const Case &c : cases) {
            SCOPED_TRACE((provider->id() + u' ' + QLatin1String(c.name)).toStdString());
            QStringList got
                    = ask(*provider, QStringLiteral("#mock: %1\n").arg(c.directive) + answer);
            if (c.error.isEmpty()) {
                EXPECT_EQ(got.join(QString()), answer) << text(got);
                continue;
            }
            ASSERT_FALSE(got.isEmpty());
            EXPECT_EQ(got.takeLast(), c.error) << text(got);
            EXPECT_TRUE(answer.startsWith(got.join(QString()))) << text(got);
        }
    }
}

TEST_F(ProviderNetwork, DoneEndsTheOpenAIStream)
{
    const QStringList got = ask(*m_openai, QStringLiteral("#mock: done-then-more\nA B"));
    EXPECT_EQ(got, (QStringList{"", "A ", "B"}));
}

TEST_F(ProviderNetwork, CancelAfterTheFirstFragmentEndsWithoutError)
{
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        // The server stops sending after a while and keeps the connection: only the cancel ends it.
        auto cancellation = std::make_shared<StreamCancellation>();
        const QStringList got
                = await(collect(provider, kKey, {}, QStringLiteral("m"),
                                QStringLiteral("#mock: hang-after=800\nalpha beta gamma delta "
                                               "epsilon zeta eta theta iota kappa"),
                                cancellation, 1));
        ASSERT_EQ(got.size(), 1) << text(got);
        EXPECT_FALSE(got.first().startsWith(u"Error: "));
    }
}

TEST_F(ProviderNetwork, CancelWhileWaitingForAnAnswer)
{
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        auto cancellation = std::make_shared<StreamCancellation>();
        // The server never answers; the cancel comes while the stream waits inside the network.
        const auto connection
                = QObject::connect(&m_server, &MockLlmServer::requestReceived, cancellation.get(),
                                   [cancellation] { cancellation->cancel(); });
        const QStringList got = await(collect(provider, kKey, {}, QStringLiteral("m"),
                                              QStringLiteral("#mock: hang"), cancellation));
        QObject::disconnect(connection);
        EXPECT_TRUE(got.isEmpty()) << text(got);
    }
}

TEST_F(ProviderNetwork, CancelledBeforeStartSendsNothing)
{
    auto cancellation = std::make_shared<StreamCancellation>();
    cancellation->cancel();
    EXPECT_TRUE(await(collect(m_openai.get(), kKey, {}, QStringLiteral("m"), QStringLiteral("Hi"),
                              cancellation))
                        .isEmpty());
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(ProviderNetwork, StreamsRunSideBySide)
{
    auto both = [this]() -> QCoro::Task<QStringList> {
        auto first = collect(m_openai.get(), kKey, {}, QStringLiteral("m"),
                             QStringLiteral("#mock: delay=1\nfirst answer"));
        auto second = collect(m_openai.get(), kKey, {}, QStringLiteral("m"),
                              QStringLiteral("#mock: delay=1\nsecond answer"));
        const QStringList a = co_await first;
        const QStringList b = co_await second;
        co_return QStringList{a.join(QString()), b.join(QString())};
    };
    EXPECT_EQ(await(both()), (QStringList{"first answer", "second answer"}));
}

TEST(ProviderSettings, BaseUrlsComeFromTheEnvironment)
{
    qputenv(OpenAIProvider::kBaseUrlVariable, "http://127.0.0.1:9/prefix");
    qputenv(GeminiProvider::kBaseUrlVariable, "not a url");
    qputenv(AnthropicProvider::kBaseUrlVariable, "http://127.0.0.1:9");
    EXPECT_EQ(AnthropicProvider().baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:9")));
    qunsetenv(AnthropicProvider::kBaseUrlVariable);
    EXPECT_EQ(AnthropicProvider().baseUrl(),
              QUrl(QLatin1String(AnthropicProvider::kDefaultBaseUrl)));
    EXPECT_EQ(AnthropicProvider().id(), QStringLiteral("anthropic"));
    EXPECT_EQ(OpenAIProvider().baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/prefix")));
    EXPECT_EQ(GeminiProvider().baseUrl(), QUrl(QLatin1String(GeminiProvider::kDefaultBaseUrl)));
    qunsetenv(OpenAIProvider::kBaseUrlVariable);
    qunsetenv(GeminiProvider::kBaseUrlVariable);
    EXPECT_EQ(OpenAIProvider().baseUrl(), QUrl(QLatin1String(OpenAIProvider::kDefaultBaseUrl)));
    EXPECT_EQ(OpenAIProvider().id(), QStringLiteral("openai"));
    EXPECT_EQ(GeminiProvider().id(), QStringLiteral("gemini"));
}

} // namespace
