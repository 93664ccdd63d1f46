#include "fixture_streams.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"

#include <gtest/gtest.h>

using namespace orvanto;
using namespace orvanto::test;

namespace {

QStringList decode(const QList<QByteArrayView> &chunks)
{
    return decodeServerSentEvents(chunks, &interpretOpenAIPayload);
}

QByteArray event(const char *json)
{
    return QByteArray("data: ") + json + "\n\n";
}

const QString kCut = QStringLiteral("Error: the connection ended before the answer was complete");

TEST(OpenAIStream, RecordedStreamsDecodeToTheirAnswerHoweverCut)
{
    checkRecordedStreams(
            QStringLiteral("openai"), &interpretOpenAIPayload,
            [](const QJsonObject &entry, const QStringList &fragments, const StreamReport &report) {
                EXPECT_EQ(fragments.join(QString()), expectedAnswer(entry));
                for (const QString &fragment : fragments)
                    EXPECT_FALSE(fragment.startsWith(u"Error: "));
                // Every recorded stream ends with the usage chunk the client asks for.
                const QJsonObject usage = entry.value(QStringLiteral("usage")).toObject();
                ASSERT_FALSE(usage.isEmpty());
                EXPECT_EQ(report.promptTokens,
                          usage.value(QStringLiteral("prompt_tokens")).toInt());
                EXPECT_EQ(report.completionTokens,
                          usage.value(QStringLiteral("completion_tokens")).toInt());
            });
}

TEST(OpenAIStream, UsageReports)
{
    const QByteArray text = event(R"({"choices":[{"index":0,"delta":{"content":"Hi"}}]})");
    const struct
    {
        const char *name;
        QByteArray body;
        const char *usage;
    } cases[] = {
            {"no usage chunk (a server that ignores the option)", text + "data: [DONE]\n\n",
             "none/none"},
            {"usage chunk with empty choices",
             text + event(R"({"choices":[],"usage":{"prompt_tokens":14,"completion_tokens":30,"total_tokens":44}})"),
             "14/30"},
            {"reasoning tokens are part of completion_tokens",
             event(R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":90,"completion_tokens_details":{"reasoning_tokens":80}}})"),
             "5/90"},
            {"null usage on every chunk, then the figures",
             event(R"({"choices":[{"index":0,"delta":{"content":"Hi"}}],"usage":null})")
                     + event(R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2}})"),
             "1/2"},
            {"the last usage counts",
             event(R"({"usage":{"prompt_tokens":1,"completion_tokens":2}})")
                     + event(R"({"usage":{"prompt_tokens":3,"completion_tokens":4}})"),
             "3/4"},
            {"counts that are not whole non-negative numbers are not usage",
             event(R"({"usage":{"prompt_tokens":"14","completion_tokens":-3}})"), "none/none"},
            {"usage before a failure is kept",
             event(R"({"choices":[],"usage":{"prompt_tokens":7,"completion_tokens":0}})")
                     + event(R"({"error":{"message":"boom"}})"),
             "7/0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamReport report;
        (void)decodeServerSentEvents({c.body}, &interpretOpenAIPayload, {}, &report);
        EXPECT_EQ(usageText(report), c.usage);
    }
}

TEST(OpenAIStream, RecordedStreamsReportTheirFinishReason)
{
    checkRecordedFinishReasons(QStringLiteral("openai"), &interpretOpenAIPayload);
}

struct PayloadCase
{
    const char *name;
    QByteArray body;
    QStringList fragments;
};

TEST(OpenAIStream, PayloadShapes)
{
    const QList<PayloadCase> cases = {
            {"content",
             event(R"({"choices":[{"index":0,"delta":{"content":"Hi"}}]})"),
             {"Hi", kCut}},
            {"empty content is a fragment",
             event(R"({"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})"),
             {"", kCut}},
            {"null and absent content are skipped",
             event(R"({"choices":[{"index":0,"delta":{"content":null}}]})")
                     + event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"),
             {}},
            {"escapes are decoded",
             event(R"({"choices":[{"index":0,"delta":{"content":"a\"b\\c\td\ne\u00e9\ud83d\ude00/\/"}}]})"),
             {QStringLiteral(u"a\"b\\c\td\ne\u00e9\U0001F600//"), kCut}},
            {"raw multi-byte text",
             event("{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"18\xc2\xb0"
                   "C \xe2\x80\x99\"}}]}"),
             {QStringLiteral(u"18\u00b0C \u2019"), kCut}},
            {"usage chunk without choices and with empty choices",
             event(R"({"usage":{"total_tokens":3}})") + event(R"({"choices":[],"usage":null})"),
             {kCut}},
            {"only choice 0 is the answer",
             event(R"({"choices":[{"index":1,"delta":{"content":"B"}}]})")
                     + event(R"({"choices":[{"index":2,"delta":{"content":"C"}},{"index":0,"delta":{"content":"A"}}]})"),
             {"A", kCut}},
            {"refusal is the answer",
             event(R"({"choices":[{"index":0,"delta":{"content":null,"refusal":"I can't"}}]})"),
             {"I can't", kCut}},
            {"DONE ends the stream, later chunks are ignored",
             event(R"({"choices":[{"index":0,"delta":{"content":"a"}}]})") + "data: [DONE]\n\n"
                     + event(R"({"choices":[{"index":0,"delta":{"content":"b"}}]})"),
             {"a"}},
            {"DONE with framing variants", "data:[DONE]\r\n\r\ndata: {\"x\":1}\n", {}},
            {"error object after text",
             event(R"({"choices":[{"index":0,"delta":{"content":"a"}}]})")
                     + event(R"({"error":{"message":"The server had an error","type":"server_error"}})"),
             {"a", "Error: the service reported: The server had an error"}},
            {"error string",
             event(R"({"error":"overloaded"})"),
             {"Error: the service reported: overloaded"}},
            {"invalid JSON after text",
             event(R"({"choices":[{"index":0,"delta":{"content":"a"}}]})")
                     + "data: {\"choices\":[\n\n",
             {"a", "Error: the service sent a chunk that is not valid JSON"}},
            {"top level not an object",
             event("[1,2]"),
             {"Error: unexpected answer chunk from the service (not an object)"}},
            {"choices not a list",
             event(R"({"choices":{"index":0}})"),
             {"Error: unexpected answer chunk from the service (choices)"}},
            {"delta not an object",
             event(R"({"choices":[{"index":0,"delta":"x"}]})"),
             {"Error: unexpected answer chunk from the service (delta)"}},
            {"content not a text",
             event(R"({"choices":[{"index":0,"delta":{"content":5}}]})"),
             {"Error: unexpected answer chunk from the service (content)"}},
            {"broken UTF-8 keeps what came before",
             event(R"({"choices":[{"index":0,"delta":{"content":"a"}}]})")
                     + "data: "
                       "{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"\xc3\x28\"}}]}\n\n",
             {"a", "Error: the stream is not valid UTF-8"}},
    };
    for (const PayloadCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode({c.body}), c.fragments);
        // The same bytes one at a time: JSON, escapes and characters split everywhere.
        EXPECT_EQ(decode(fixedChunks(c.body, 1, 0)), c.fragments);
    }
}

// Most chunks are read without building a JSON tree; whatever shape a chunk has, the outcome is
// the one the full parse gives.
TEST(OpenAIStream, UnusualChunksReadAsTheFullParseReadsThem)
{
    QByteArray deep = R"({"x":)";
    for (int i = 0; i < 80; ++i)
        deep += '[';
    for (int i = 0; i < 80; ++i)
        deep += ']';
    deep += R"(,"choices":[{"index":0,"delta":{"content":"d"}}]})";
    const QString notJson
            = QStringLiteral("Error: the service sent a chunk that is not valid JSON");
    const QList<PayloadCase> cases = {
            {"refusal before content: content first",
             event(R"({"choices":[{"delta":{"refusal":"R","content":"C"},"index":0}]})"),
             {"C", "R", kCut}},
            {"a repeated member: the last one counts",
             event(R"({"choices":[{"index":0,"delta":{"content":"x"}}],"choices":[{"index":0,"delta":{"content":"y"}}]})"),
             {"y", kCut}},
            {"a repeated content",
             event(R"({"choices":[{"index":0,"delta":{"content":"x","content":"z"}}]})"),
             {"z", kCut}},
            {"an escaped member name",
             event(R"({"\u0063hoices":[{"index":0,"delta":{"content":"k"}}]})"),
             {"k", kCut}},
            {"an index that is a text is another answer",
             event(R"({"choices":[{"index":"0","delta":{"content":"s"}}]})"),
             {kCut}},
            {"an index that is a fraction is another answer",
             event(R"({"choices":[{"index":0.0,"delta":{"content":"s"}}]})"),
             {kCut}},
            {"a huge index is another answer",
             event(R"({"choices":[{"index":123456789012345678901234,"delta":{"content":"s"}}]})"),
             {kCut}},
            {"a finish reason that is not a text",
             event(R"({"choices":[{"index":0,"delta":{"content":"f"},"finish_reason":5}]})"),
             {"f", kCut}},
            {"deep nesting elsewhere", event(deep), {"d", kCut}},
            {"white space everywhere",
             event("{ \"choices\" :\t[ { \"index\" : 0 ,\r\"delta\" : { \"content\" : \"w\" } } ] "
                   "}"),
             {"w", kCut}},
            {"usage beside the text",
             event(R"({"choices":[{"index":0,"delta":{"content":"u"}}],"usage":{"prompt_tokens":1,"completion_tokens":2}})"),
             {"u", kCut}},
            {"text, then a choice that is not an object",
             event(R"({"choices":[{"index":0,"delta":{"content":"a"}},5]})"),
             {"a", "Error: unexpected answer chunk from the service (choice)"}},
            {"something after the object",
             event(R"({"choices":[{"index":0,"delta":{"content":"a"}}]} x)"),
             {notJson}},
            {"a low surrogate alone",
             event(R"({"choices":[{"index":0,"delta":{"content":"\udc00"}}]})"),
             {notJson}},
            {"a high surrogate alone",
             event(R"({"choices":[{"index":0,"delta":{"content":"\ud83dx"}}]})"),
             {notJson}},
            {"a raw control character in a text",
             event("{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"a\tb\"}}]}"),
             {notJson}},
            {"a bad escape",
             event(R"({"choices":[{"index":0,"delta":{"content":"\q"}}]})"),
             {notJson}},
            {"a number with a bad exponent elsewhere",
             event(R"({"created":1e,"choices":[{"index":0,"delta":{"content":"a"}}]})"),
             {notJson}},
            {"escapes and text beside them",
             event(R"({"choices":[{"index":0,"delta":{"content":"\u00e9t\u00e9 \"caf\u00e9\" \u65e5\u672c\ud83d\ude00\\end"}}]})"),
             {QStringLiteral(u"\u00e9t\u00e9 \"caf\u00e9\" \u65e5\u672c\U0001F600\\end"), kCut}},
    };
    for (const PayloadCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode({c.body}), c.fragments);
    }
}

TEST(OpenAIStream, CompleteOnlyAtDoneOrAFinishReasonOfChoiceZero)
{
    const QByteArray text = event(R"({"choices":[{"index":0,"delta":{"content":"a"}}]})");
    const QList<EndCase> cases = {
            {"[DONE] alone", text + "data: [DONE]\n\n", {"a"}, {}, true},
            {"finish reason without [DONE]",
             text + event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"),
             {"a"},
             "stop",
             true},
            {"finish reason in the chunk with the last text",
             event(R"({"choices":[{"index":0,"delta":{"content":"a"},"finish_reason":"length"}]})"),
             {"a"},
             "length",
             true},
            {"finish reason, usage, then [DONE]",
             text + event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"content_filter"}]})")
                     + event(R"({"choices":[],"usage":{"total_tokens":3}})") + "data: [DONE]\n\n",
             {"a"},
             "content_filter",
             true},
            {"the body ends after text", text, {"a", kCut}, {}, false},
            {"a null finish reason",
             text + event(R"({"choices":[{"index":0,"delta":{},"finish_reason":null}]})"),
             {"a", kCut},
             {},
             false},
            {"only another choice finished",
             text + event(R"({"choices":[{"index":1,"delta":{},"finish_reason":"stop"}]})"),
             {"a", kCut},
             {},
             false},
            {"the body ends inside the last event",
             text + "data: {\"choices\":[{\"index\":0,",
             {"a", "Error: the connection ended in the middle of an event"},
             {},
             false},
            {"nothing at all", {}, {kCut}, {}, false},
    };
    checkEnds(cases, &interpretOpenAIPayload);
}

} // namespace
