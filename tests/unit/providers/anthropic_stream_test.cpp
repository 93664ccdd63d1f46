#include "core/utils/model_parameters.h"
#include "fixture_streams.h"
#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/anthropic/anthropic_stream_parser.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvanto;
using namespace orvanto::test;

namespace {

QByteArray event(const char *type, const char *json)
{
    return QByteArray("event: ") + type + "\ndata: " + json + "\n\n";
}

// A whole answer as the service streams it: "Hello, world" in two deltas after a thinking block,
// with a cache write and a cache read in the usage.
QByteArray wholeAnswer()
{
    return event("message_start",
                 R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[],"stop_reason":null,"usage":{"input_tokens":25,"cache_creation_input_tokens":1200,"cache_read_input_tokens":8000,"output_tokens":1}}})")
            + event("content_block_start",
                    R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})")
            + event("content_block_delta",
                    R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"SECRET THOUGHT"}})")
            + event("content_block_delta",
                    R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"EqQB"}})")
            + event("content_block_stop", R"({"type":"content_block_stop","index":0})")
            + event("ping", R"({"type": "ping"})")
            + event("content_block_start",
                    R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})")
            + event("content_block_delta",
                    R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Hello, "}})")
            + event("content_block_delta",
                    R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"wörld 😀"}})")
            + event("content_block_stop", R"({"type":"content_block_stop","index":1})")
            + event("message_delta",
                    R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":15}})")
            + event("message_stop", R"({"type":"message_stop"})");
}

TEST(AnthropicStream, WholeAnswerHoweverChunked)
{
    const QByteArray body = wholeAnswer();
    for (qsizetype size : {qsizetype(1), qsizetype(3), qsizetype(17), body.size()}) {
        SCOPED_TRACE(size);
        QList<QByteArrayView> chunks;
        for (qsizetype at = 0; at < body.size(); at += size)
            chunks.append(QByteArrayView(body).sliced(at, std::min(size, body.size() - at)));
        StreamReport report;
        const QStringList fragments
                = decodeServerSentEvents(chunks, &interpretAnthropicPayload, {}, &report);
        // The thinking block never shows as answer text: it is the report's thinking, and its
        // delta wakes the consumer with an empty fragment.
        EXPECT_EQ(fragments, QStringList({"", "Hello, ", QStringLiteral("wörld 😀")}));
        EXPECT_EQ(report.thinking.toString(), "SECRET THOUGHT");
        EXPECT_TRUE(report.completed);
        EXPECT_EQ(report.finishReason, "end_turn");
        EXPECT_EQ(report.promptTokens, 25 + 1200 + 8000);
        EXPECT_EQ(report.cachedTokens, 8000);
        EXPECT_EQ(report.cacheWriteTokens, 1200);
        EXPECT_EQ(report.completionTokens, 15);
        EXPECT_FALSE(report.usageRejected);
    }
}

TEST(AnthropicStream, EndsAndFailures)
{
    const QByteArray start = event(
            "message_start",
            R"({"type":"message_start","message":{"usage":{"input_tokens":10,"output_tokens":1}}})");
    const QByteArray text = event(
            "content_block_delta",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})");
    const QByteArray stop = event("message_stop", R"({"type":"message_stop"})");
    const struct
    {
        const char *name;
        QByteArray body;
        QStringList fragments;
    } cases[] = {
            {"a stream without message_stop is cut short",
             start + text,
             {"Hi", "Error: the connection ended before the answer was complete"}},
            {"an error event ends the answer with the service's message",
             start + text
                     + event("error",
                             R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
             {"Hi", "Error: the service reported: Overloaded"}},
            {"an error event without a message names its type",
             event("error", R"({"type":"error","error":{"type":"api_error"}})"),
             {"Error: the service reported: api_error"}},
            {"nothing after message_stop counts", start + text + stop + text, {"Hi"}},
            {"event types added later are passed over",
             start
                     + event("content_block_delta",
                             R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","citation":{}}})")
                     + event("future_event", R"({"type":"future_event","x":1})") + text + stop,
             {"Hi"}},
            {"a payload without a type is refused",
             start + event("content_block_delta", R"({"delta":{"type":"text_delta","text":"x"}})"),
             {"Error: unexpected answer chunk from the service (type)"}},
            {"text that is not a string is refused",
             start
                     + event("content_block_delta",
                             R"({"type":"content_block_delta","delta":{"type":"text_delta","text":5}})"),
             {"Error: unexpected answer chunk from the service (text)"}},
            {"invalid UTF-8 is refused",
             start
                     + "event: content_block_delta\ndata: "
                       "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
                       "\"text\":\"bad \xc3\x28\"}}\n\n",
             {"Error: the stream is not valid UTF-8"}},
            {"invalid JSON is refused",
             start + event("content_block_delta", R"({"type":"content_block_delta",)"),
             {"Error: the service sent a chunk that is not valid JSON"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeServerSentEvents({c.body}, &interpretAnthropicPayload), c.fragments);
    }
}

TEST(AnthropicStream, UsageReports)
{
    const QByteArray stop = event("message_stop", R"({"type":"message_stop"})");
    const struct
    {
        const char *name;
        QByteArray body;
        const char *usage;   // prompt/completion
        qint64 cached = -1;  // -1: absent
        qint64 written = -1; // -1: absent
        bool rejected = false;
    } cases[] = {
            {"no usage", stop, "none/none"},
            {"message_delta's output count is the final one",
             event("message_start",
                   R"({"type":"message_start","message":{"usage":{"input_tokens":12,"output_tokens":1}}})")
                     + event("message_delta",
                             R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":4096}})")
                     + stop,
             "12/4096", -1, -1},
            {"a later input side replaces the first",
             event("message_start",
                   R"({"type":"message_start","message":{"usage":{"input_tokens":12,"cache_read_input_tokens":0,"output_tokens":1}}})")
                     + event("message_delta",
                             R"({"type":"message_delta","delta":{},"usage":{"input_tokens":10,"cache_read_input_tokens":2,"output_tokens":7}})")
                     + stop,
             "12/7", 2, -1},
            {"a negative count is not believed and the report before stands",
             event("message_start",
                   R"({"type":"message_start","message":{"usage":{"input_tokens":12,"output_tokens":1}}})")
                     + event("message_delta",
                             R"({"type":"message_delta","delta":{},"usage":{"output_tokens":-3}})")
                     + stop,
             "12/1", -1, -1, true},
            {"counts that add up beyond any request are not believed",
             event("message_start",
                   R"({"type":"message_start","message":{"usage":{"input_tokens":600000000,"cache_read_input_tokens":600000000}}})")
                     + stop,
             "none/none", -1, -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamReport report;
        (void)decodeServerSentEvents({c.body}, &interpretAnthropicPayload, {}, &report);
        EXPECT_EQ(usageText(report), c.usage);
        EXPECT_EQ(report.cachedTokens.value_or(-1), c.cached);
        EXPECT_EQ(report.cacheWriteTokens.value_or(-1), c.written);
        EXPECT_EQ(report.usageRejected, c.rejected);
    }
}

TEST(AnthropicRequest, BodyHasTheTurnsMaxTokensAndOneCacheBreakpoint)
{
    const QList<ChatMessage> history = {{QStringLiteral("first question"), MessageRole::user},
                                        {QString(), MessageRole::assistant},
                                        {QStringLiteral("first answer"), MessageRole::assistant}};
    for (const bool caching : {true, false}) {
        SCOPED_TRACE(caching);
        const QByteArray bytes = AnthropicProvider::chatRequestBody(
                history, QStringLiteral("claude-haiku-4-5"), QStringLiteral("next"), caching);
        const auto body = nlohmann::json::parse(bytes.toStdString());
        EXPECT_EQ(body["model"], "claude-haiku-4-5");
        EXPECT_EQ(body["max_tokens"], 64000);
        EXPECT_EQ(body["stream"], true);
        const auto &messages = body["messages"];
        // The answer without text is left out: the service refuses empty text.
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0], (nlohmann::json{{"role", "user"}, {"content", "first question"}}));
        EXPECT_EQ(messages[1],
                  (nlohmann::json{{"role", "assistant"}, {"content", "first answer"}}));
        nlohmann::json last = {{"type", "text"}, {"text", "next"}};
        if (caching)
            last["cache_control"] = {{"type", "ephemeral"}};
        EXPECT_EQ(messages[2], (nlohmann::json{{"role", "user"}, {"content", {last}}}));
        EXPECT_EQ(bytes.count("cache_control"), caching ? 1 : 0);
    }
}

// A chat's instructions and settings: the prompt in "system" (with its own cache breakpoint while
// caching is on), the temperature within Claude's 0..1, the chat's output limit instead of the
// family's; top-p is never sent (recent models refuse it beside a temperature). An effort on a
// model that thinks asks for extended thinking with its budget, which the output limit must stay
// above, and then no temperature; a model that does not think gets no thinking.
TEST(AnthropicRequest, InstructionsAndSettingsGoWhereTheServiceReadsThem)
{
    ChatRequestOptions options;
    options.systemPrompt = QStringLiteral("Answer in French.");
    options.temperature = 1.5;
    options.topP = 0.5;
    options.maxOutputTokens = 1000;
    const auto bodyOf = [](const char *model, const ChatRequestOptions &o, bool caching) {
        return nlohmann::json::parse(
                AnthropicProvider::chatRequestBody({}, QString::fromLatin1(model),
                                                   QStringLiteral("Hi"), caching, o)
                        .toStdString());
    };

    const auto plain = bodyOf("claude-sonnet-4-5", options, true);
    EXPECT_EQ(plain["system"], nlohmann::json::parse(R"([{"type":"text","text":"Answer in French.",
                                                         "cache_control":{"type":"ephemeral"}}])"));
    EXPECT_EQ(plain["temperature"], 1.0);
    EXPECT_EQ(plain["max_tokens"], 1000);
    EXPECT_FALSE(plain.contains("top_p"));
    EXPECT_FALSE(plain.contains("thinking"));
    EXPECT_FALSE(
            bodyOf("claude-sonnet-4-5", options, false)["system"][0].contains("cache_control"));

    options.reasoningEffort = QStringLiteral("high");
    const auto thinking = bodyOf("claude-sonnet-4-5", options, true);
    EXPECT_EQ(thinking["thinking"],
              (nlohmann::json{{"type", "enabled"}, {"budget_tokens", 24576}}));
    EXPECT_EQ(thinking["max_tokens"], 24576 + 1024);
    EXPECT_FALSE(thinking.contains("temperature"));
    EXPECT_FALSE(thinking.contains("reasoning_effort"));
    // Claude 3.5 Haiku has no extended thinking: the effort is not sent at all.
    const auto haiku = bodyOf("claude-3-5-haiku-20241022", options, true);
    EXPECT_FALSE(haiku.contains("thinking"));
    EXPECT_EQ(haiku["temperature"], 1.0);

    const auto bare = bodyOf("claude-sonnet-4-5", {}, true);
    EXPECT_FALSE(bare.contains("system"));
    EXPECT_FALSE(bare.contains("temperature"));
    EXPECT_EQ(bare["max_tokens"], 64000);
}

TEST(AnthropicRequest, MaxTokensFitsEachModelFamily)
{
    const struct
    {
        const char *model;
        int maxTokens;
    } cases[] = {
            {"claude-3-haiku-20240307", 4096},   {"claude-3-5-haiku-20241022", 8192},
            {"claude-opus-4-1-20250805", 32000}, {"claude-opus-4-20250514", 32000},
            {"claude-opus-4-5", 64000},          {"claude-sonnet-4-5-20250929", 64000},
            {"claude-opus-4-6", 32000},          {"claude-sonnet-4-6", 64000},
            {"claude-3-7-sonnet-latest", 64000}, {"claude-next-unknown", 4096},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AnthropicProvider::defaultMaxTokens(QString::fromLatin1(c.model)), c.maxTokens)
                << c.model;
}

TEST(AnthropicModels, PagesKeepClaudeModelsAndNameTheNextPage)
{
    const auto page = AnthropicProvider::parseModelPage(
            R"({"data":[{"type":"model","id":"claude-sonnet-4-5-20250929"},{"type":"model","id":"other-model"}],"has_more":true,"first_id":"claude-sonnet-4-5-20250929","last_id":"other-model"})");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->ids, QStringList({"claude-sonnet-4-5-20250929"}));
    EXPECT_EQ(page->lastId, "other-model");
    const auto last = AnthropicProvider::parseModelPage(
            R"({"data":[{"id":"claude-haiku-4-5"}],"has_more":false,"last_id":"claude-haiku-4-5"})");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->lastId.isEmpty());
    for (const char *bad : {"[]", R"({"data":{}})", R"({"data":[{"id":5}]})", "not json"})
        EXPECT_FALSE(AnthropicProvider::parseModelPage(bad)) << bad;
}

} // namespace
