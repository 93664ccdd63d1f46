#include "fixture_streams.h"
#include "infrastructure/providers/gemini/gemini_stream_parser.h"

#include <gtest/gtest.h>

using namespace orvanto;
using namespace orvanto::test;

namespace {

QStringList decode(const QList<QByteArrayView> &chunks)
{
    return decodeServerSentEvents(chunks, &interpretGeminiPayload);
}

QByteArray event(const char *json)
{
    return QByteArray("data: ") + json + "\r\n\r\n";
}

const QString kCut = QStringLiteral("Error: the connection ended before the answer was complete");

TEST(GeminiStream, RecordedStreamsDecodeToTheirAnswerHoweverCut)
{
    checkRecordedStreams(
            QStringLiteral("gemini"), &interpretGeminiPayload,
            [](const QJsonObject &entry, const QStringList &fragments, const StreamReport &report) {
                const QJsonValue usage = entry.value(QStringLiteral("usage"));
                if (usage.isObject()) {
                    const QJsonObject u = usage.toObject();
                    const auto count
                            = [&u](const char *key) { return u.value(QLatin1String(key)).toInt(); };
                    EXPECT_EQ(report.promptTokens,
                              count("promptTokenCount") + count("toolUsePromptTokenCount"));
                    EXPECT_EQ(report.completionTokens,
                              count("candidatesTokenCount") + count("thoughtsTokenCount"));
                } else {
                    EXPECT_EQ(usageText(report), "none/none");
                }
                const QString blockReason = entry.value(QStringLiteral("block_reason")).toString();
                QStringList answer = fragments;
                if (blockReason.isEmpty()
                    && entry.value(QStringLiteral("finish_reason")).isNull()) {
                    // Without a finish reason nothing shows the answer is whole.
                    ASSERT_FALSE(answer.isEmpty());
                    EXPECT_EQ(answer.takeLast(), kCut);
                }
                if (!blockReason.isEmpty()) {
                    // A blocked prompt ends with one error naming the reason.
                    ASSERT_FALSE(answer.isEmpty());
                    const QString last = answer.takeLast();
                    EXPECT_TRUE(last.startsWith(u"Error: ")) << last.toStdString();
                    EXPECT_TRUE(last.contains(blockReason)) << last.toStdString();
                }
                EXPECT_EQ(answer.join(QString()), expectedAnswer(entry));
                for (const QString &fragment : answer)
                    EXPECT_FALSE(fragment.startsWith(u"Error: "));
            });
}

TEST(GeminiStream, UsageReports)
{
    const QByteArray text
            = event(R"({"candidates":[{"content":{"parts":[{"text":"Hi"}],"role":"model"}}]})");
    const struct
    {
        const char *name;
        QByteArray body;
        const char *usage;
    } cases[] = {
            {"no usage metadata", text, "none/none"},
            {"the last event's figures count",
             event(R"({"candidates":[{"content":{"parts":[{"text":"Hi"}]}}],"usageMetadata":{"promptTokenCount":7,"candidatesTokenCount":1}})")
                     + event(R"({"candidates":[{"content":{"parts":[{"text":"!"}]},"finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":7,"candidatesTokenCount":10,"totalTokenCount":17}})"),
             "7/10"},
            {"thought tokens are output, tool-use prompt tokens input",
             event(R"({"usageMetadata":{"promptTokenCount":21,"candidatesTokenCount":126,"toolUsePromptTokenCount":243,"thoughtsTokenCount":95}})"),
             "264/221"},
            {"a blocked prompt bills its input and no output",
             event(R"({"promptFeedback":{"blockReason":"SAFETY"},"usageMetadata":{"promptTokenCount":9,"totalTokenCount":9}})"),
             "9/0"},
            {"counts that are not whole non-negative numbers are not usage",
             text + event(R"({"usageMetadata":{"promptTokenCount":"7","candidatesTokenCount":-1}})"),
             "none/none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamReport report;
        (void)decodeServerSentEvents({c.body}, &interpretGeminiPayload, {}, &report);
        EXPECT_EQ(usageText(report), c.usage);
    }
}

TEST(GeminiStream, RecordedStreamsReportTheirFinishReason)
{
    checkRecordedFinishReasons(QStringLiteral("gemini"), &interpretGeminiPayload);
}

struct PayloadCase
{
    const char *name;
    QByteArray body;
    QStringList fragments;
};

TEST(GeminiStream, PayloadShapes)
{
    const QList<PayloadCase> cases = {
            {"text",
             event(R"({"candidates":[{"content":{"parts":[{"text":"Hi"}],"role":"model"}}]})"),
             {"Hi", kCut}},
            {"escapes arrive as the characters they stand for",
             event(R"({"candidates":[{"content":{"parts":[{"text":"a\"b\\c\td\ne\u00e9\ud83d\ude00"}]}}]})"),
             {QStringLiteral(u"a\"b\\c\td\ne\u00e9\U0001F600"), kCut}},
            {"several parts in order, thoughts and non-text parts skipped",
             event(R"({"candidates":[{"content":{"parts":[{"text":"why","thought":true},{"text":"A"},{"executableCode":{"code":"1"}},{"text":"B","thought":false}]}}]})"),
             {"A", "B", kCut}},
            {"only the first candidate",
             event(R"({"candidates":[{"content":{"parts":[{"text":"A"}]}},{"content":{"parts":[{"text":"B"}]}}]})"),
             {"A", kCut}},
            {"no content, no parts, no text are skipped",
             event(R"({"candidates":[{"content":{"role":"model"}}]})")
                     + event(R"({"candidates":[{"content":{"parts":[{"inlineData":{}}]}}]})")
                     + event(R"({"candidates":[{"finishReason":"RECITATION"}]})")
                     + event(R"({"usageMetadata":{"totalTokenCount":3}})"),
             {}},
            {"empty text is a fragment",
             event(R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})"),
             {"", kCut}},
            {"blocked prompt",
             event(R"({"promptFeedback":{"blockReason":"SAFETY"}})"),
             {"Error: the service blocked the prompt (SAFETY)"}},
            {"empty candidates",
             event(R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}]})")
                     + event(R"({"candidates":[]})"),
             {"a", "Error: unexpected answer chunk from the service (no candidates)"}},
            {"error object",
             event(R"({"error":{"code":500,"message":"Internal error","status":"INTERNAL"}})"),
             {"Error: the service reported: Internal error"}},
            {"invalid JSON after text",
             event(R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}]})")
                     + "data: {\"candidates\":\r\n\r\n",
             {"a", "Error: the service sent a chunk that is not valid JSON"}},
            {"candidates not a list",
             event(R"({"candidates":{}})"),
             {"Error: unexpected answer chunk from the service (candidates)"}},
            {"parts not a list",
             event(R"({"candidates":[{"content":{"parts":"x"}}]})"),
             {"Error: unexpected answer chunk from the service (parts)"}},
            {"text not a text",
             event(R"({"candidates":[{"content":{"parts":[{"text":1}]}}]})"),
             {"Error: unexpected answer chunk from the service (text)"}},
            {"no end marker: everything is read",
             event(R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"STOP"}]})")
                     + event(R"({"candidates":[{"content":{"parts":[{"text":"b"}]}}]})"),
             {"a", "b"}},
    };
    for (const PayloadCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode({c.body}), c.fragments);
        EXPECT_EQ(decode(fixedChunks(c.body, 1, 0)), c.fragments);
    }
}

TEST(GeminiStream, CompleteOnlyOnceTheFirstCandidateHasAFinishReason)
{
    const QByteArray text = event(R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}]})");
    const QList<EndCase> cases = {
            {"finish reason with the last text",
             event(R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"STOP"}]})"),
             {"a"},
             "STOP",
             true},
            {"finish reason in a later event without content",
             text + event(R"({"candidates":[{"finishReason":"MAX_TOKENS"}],"usageMetadata":{}})"),
             {"a"},
             "MAX_TOKENS",
             true},
            {"the body ends after text", text, {"a", kCut}, {}, false},
            {"a null finish reason",
             text + event(R"({"candidates":[{"content":{"parts":[{"text":"b"}]},"finishReason":null}]})"),
             {"a", "b", kCut},
             {},
             false},
            {"only the second candidate finished",
             text + event(R"({"candidates":[{"content":{"parts":[]}},{"finishReason":"STOP"}]})"),
             {"a", kCut},
             {},
             false},
            {"usage alone",
             text + event(R"({"usageMetadata":{"totalTokenCount":3}})"),
             {"a", kCut},
             {},
             false},
            {"nothing at all", {}, {kCut}, {}, false},
    };
    checkEnds(cases, &interpretGeminiPayload);
}

} // namespace
