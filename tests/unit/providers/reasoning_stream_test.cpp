// The model's reasoning as each service streams it: it reaches the report's thinking, never the
// answer, however the bytes are cut.
#include "fixture_streams.h"
#include "infrastructure/net/think_tags.h"
#include "infrastructure/providers/anthropic/anthropic_stream_parser.h"
#include "infrastructure/providers/gemini/gemini_stream_parser.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"

#include <gtest/gtest.h>

using namespace orvanto;
using namespace orvanto::test;

namespace {

// The delta is spliced in as raw JSON, so the caller must pass a complete object. The blank line
// at the end closes the event; without it the next one would run into this one.
QByteArray openaiEvent(const char *delta)
{
    return QByteArray(R"(data: {"choices":[{"index":0,"delta":)") + delta + "}]}\n\n";
}

const QByteArray kDone = "data: [DONE]\n\n";

// What one decoding run yields. The fragments are kept beside their joined text because the join
// hides empty fragments and where the answer was split.
struct Decoded
{
    QString answer;
    QString thinking;
    QStringList fragments;
};

// The body cut into pieces of every size from 1 byte to the whole: each cut must give the same.
QList<Decoded> decodeEveryCut(const QByteArray &body, PayloadInterpreter interpret)
{
    QList<Decoded> out;
    // Sizes rise by one up to 8 and then double, so small cuts are tried closely while a long body
    // stays cheap: 100 bytes are cut by 1 to 8, 16, 32 and 64. An empty body fits no size and
    // gives an empty list.
    for (qsizetype size = 1; size <= body.size(); size = size < 8 ? size + 1 : size * 2) {
        // The chunks are views into body, not copies, so body must stay unchanged until the
        // decoding call returns.
        QList<QByteArrayView> chunks;
        for (qsizetype at = 0; at < body.size(); at += size)
            chunks.append(QByteArrayView(body).sliced(at, std::min(size, body.size() - at)));
        StreamReport report;
        const QStringList fragments = decodeServerSentEvents(chunks, interpret, {}, &report);
        out.append({fragments.join(QString()), report.thinking.toString(), fragments});
    }
    return out;
}

// The endpoint's content in pieces of `piece` characters, one event each, then a finish reason.
QByteArray endpointBody(const QString &content, qsizetype piece)
{
    QByteArray body;
    // The step must be at least 1 or the loop would not end. mid() clips the last piece: "<thi"
    // with a piece of 3 gives "<th" and "i".
    for (qsizetype at = 0; at < content.size(); at += piece) {
        const QJsonObject delta{{"content", content.mid(at, piece)}};
        // Compact matters: the indented form has line breaks, and the JSON of an event has to stay
        // on its one data line.
        body += openaiEvent(QJsonDocument(delta).toJson(QJsonDocument::Compact));
    }
    return body + QByteArray(R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})")
            + "\n\n" + kDone;
}

TEST(ReasoningStream, CompatibleServersSendItBesideTheContent)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QString answer;
        QString thinking;
    };
    // Empty content beside reasoning and null reasoning beside content add no text. Where both
    // names carry "once", the thinking is "once" and not "onceonce". An object under reasoning is
    // skipped while the content in the same delta still counts, and reasoning from the choice with
    // index 1 is left out.
    const QList<Case> cases = {
            {"reasoning_content, then the content",
             openaiEvent(R"({"role":"assistant","content":"","reasoning_content":"Weigh"})")
                     + openaiEvent(R"({"reasoning_content":" it."})")
                     + openaiEvent(R"({"content":"Yes.","reasoning_content":null})") + kDone,
             "Yes.", "Weigh it."},
            {"reasoning (a gateway's name for it)",
             openaiEvent(R"({"reasoning":"Hm"})") + openaiEvent(R"({"content":"No."})") + kDone,
             "No.", "Hm"},
            {"both names with the same text count once",
             openaiEvent(R"({"reasoning_content":"once","reasoning":"once"})")
                     + openaiEvent(R"({"content":"A"})") + kDone,
             "A", "once"},
            {"escaped text and a member the quick reader leaves to the full parse",
             openaiEvent(R"({"reasoning_content":"line\none \u00e9"})")
                     + QByteArray(
                             R"(data: {"choices":[{"index":0,"delta":{"reasoning_content":" two"}}],"usage":null,"x":{"y":1}})")
                     + "\n\n" + openaiEvent(R"({"content":"B"})") + kDone,
             "B", QStringLiteral("line\none é two")},
            {"structured reasoning is no text and breaks nothing",
             openaiEvent(R"({"reasoning":{"summary":"s"},"content":"C"})") + kDone, "C", ""},
            {"another choice's reasoning is not shown",
             QByteArray(R"(data: {"choices":[{"index":1,"delta":{"reasoning_content":"other"}}]})")
                     + "\n\n" + openaiEvent(R"({"content":"D"})") + kDone,
             "D", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Decoded &decoded : decodeEveryCut(c.body, &interpretOpenAIPayload)) {
            EXPECT_EQ(decoded.answer, c.answer);
            EXPECT_EQ(decoded.thinking, c.thinking);
        }
    }
}

TEST(ReasoningStream, ThinkTagsAtTheStartOfAnEndpointsContentSplitAnywhere)
{
    struct Case
    {
        const char *name;
        QString content;
        QString answer;
        QString thinking;
    };
    // An opening tag counts only if nothing but white space came before it. White space between
    // the closing tag and the answer is dropped. Text held back as a possible tag must come out in
    // the end: "<thi" alone becomes the answer, and "</thi" at the end of an unclosed section
    // becomes thinking.
    const QList<Case> cases = {
            {"a reasoning section, then the answer",
             QStringLiteral("<think>\nWeigh <b>it</b>.\n</think>\n\nThe answer."),
             QStringLiteral("The answer."), QStringLiteral("\nWeigh <b>it</b>.\n")},
            {"white space before the tag stays the answer's",
             QStringLiteral("\n <think>t</think>a"), QStringLiteral("\n a"), QStringLiteral("t")},
            {"an answer that only mentions the tag later keeps it",
             QStringLiteral("Use <think> and </think> tags."),
             QStringLiteral("Use <think> and </think> tags."), QString()},
            {"a start that looks like the tag but is not", QStringLiteral("<thinking> is a word"),
             QStringLiteral("<thinking> is a word"), QString()},
            {"an answer that is only the tag's start", QStringLiteral("<thi"),
             QStringLiteral("<thi"), QString()},
            {"an unclosed section is all reasoning", QStringLiteral("<think>still </thi"),
             QString(), QStringLiteral("still </thi")},
            {"a closing tag's start inside the reasoning",
             QStringLiteral("<think>a </b> < /think </th x</think>ok"), QStringLiteral("ok"),
             QStringLiteral("a </b> < /think </th x")},
            {"a section that closes at once", QStringLiteral("<think></think>\n\nHi"),
             QStringLiteral("Hi"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The content in pieces of every size, one event each: the tags fall across events.
        for (qsizetype piece = 1; piece <= c.content.size(); ++piece) {
            SCOPED_TRACE(piece);
            StreamReport report;
            // The whole body is one chunk here, and the event boundaries move instead of the byte
            // cuts. The temporary body lives until the end of the full expression, so a view of it
            // is valid during the call.
            const QStringList fragments = decodeServerSentEvents(
                    {endpointBody(c.content, piece)}, &interpretEndpointPayload, {}, &report);
            EXPECT_EQ(fragments.join(QString()), c.answer);
            EXPECT_EQ(report.thinking.toString(), c.thinking);
        }
    }
    // OpenAI's own service never sends such a section: its answers are taken as they are.
    StreamReport report;
    const QStringList plain
            = decodeServerSentEvents({openaiEvent(R"({"content":"<think>x</think>y"})") + kDone},
                                     &interpretOpenAIPayload, {}, &report);
    EXPECT_EQ(plain.join(QString()), "<think>x</think>y");
    EXPECT_TRUE(report.thinking.isEmpty());
}

// With no opening tag, the reasoning has already gone out as answer fragments when the closing tag
// arrives. The decoder then gives that text to the thinking and sets answerRestartsAt, the index
// of the first fragment that is really answer. A consumer has to drop the fragments before it.
TEST(ReasoningStream, AClosingTagAloneEndsReasoningWhoseOpeningThePromptHeld)
{
    struct Case
    {
        const char *name;
        QString content;
        QString answer;
        QString thinking; // empty: the content is the answer as it came
    };
    // A closing tag counts when it stands alone on its line and outside a fenced block. In the ~~~
    // case the ``` line does not close the fence, so the tag is still inside. In "a\n</think>\nb\n
    // </think>\nc" the first tag splits off "a\n" and the second stays in the answer.
    const QList<Case> cases = {
            {"reasoning, then only the closing tag",
             QStringLiteral("Weigh <b>it</b>.\n</think>\n\nThe answer."),
             QStringLiteral("The answer."), QStringLiteral("Weigh <b>it</b>.\n")},
            {"reasoning with a closed code block",
             QStringLiteral("Try:\n```\nx\n```\n</think>\nOK"), QStringLiteral("OK"),
             QStringLiteral("Try:\n```\nx\n```\n")},
            {"a section that closes at once", QStringLiteral("</think>\n\nHi"),
             QStringLiteral("Hi"), QString()},
            {"only the first closing tag counts", QStringLiteral("a\n</think>\nb\n  </think>\nc"),
             QStringLiteral("b\n  </think>\nc"), QStringLiteral("a\n")},
            // An answer quotes the tag: in a fenced block, in inline code, in prose. The first
            // closing tag decides, so one on a line of its own later does not count either.
            {"in a fenced block of an answer",
             QStringLiteral("Here:\n~~~xml\n```\n</think>\n~~~\nDone."),
             QStringLiteral("Here:\n~~~xml\n```\n</think>\n~~~\nDone."), QString()},
            {"in inline code, then alone on a line",
             QStringLiteral("End with `</think>`:\n</think>\nx"),
             QStringLiteral("End with `</think>`:\n</think>\nx"), QString()},
            {"in prose", QStringLiteral("The tag </think> ends it."),
             QStringLiteral("The tag </think> ends it."), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One piece per event of every size: the tag falls across events at every offset.
        for (qsizetype piece = 1; piece <= c.content.size(); ++piece) {
            SCOPED_TRACE(piece);
            StreamReport report;
            const QStringList fragments = decodeServerSentEvents(
                    {endpointBody(c.content, piece)}, &interpretEndpointPayload, {}, &report);
            // No index means nothing was taken back: 0 then makes the part before it empty and the
            // whole list the answer, so the same checks serve both kinds of case.
            const qsizetype restart = report.answerRestartsAt.value_or(0);
            // first() and sliced() need an index within the list, so a larger one has to stop the
            // test here. An index equal to the size is still valid.
            ASSERT_LE(restart, fragments.size());
            // Before the tag the text streams as the answer: nothing can know yet.
            EXPECT_TRUE(c.content.startsWith(fragments.first(restart).join(QString())));
            EXPECT_EQ(fragments.sliced(restart).join(QString()), c.answer);
            EXPECT_EQ(report.thinking.toString(), c.thinking);
            // Judged by the answer, not by the thinking: "</think>\n\nHi" has no thinking, yet its
            // answer "Hi" differs from the content and the restart must be reported.
            const bool split = c.answer != c.content;
            EXPECT_EQ(report.answerRestartsAt.has_value(), split);
        }
    }
}

TEST(ReasoningStream, AClosingTagIsNoReasoningWhenItCameInAFieldOrPastTheLimit)
{
    // Reasoning in its own field: the answer is not looked at again.
    StreamReport report;
    // The tag is alone on its line and would restart the answer in plain endpoint content. The
    // earlier reasoning_content event is what turns that off.
    const QStringList fragments
            = decodeServerSentEvents({openaiEvent(R"({"reasoning_content":"R"})")
                                      + openaiEvent(R"({"content":"x\n</think>\ny"})") + kDone},
                                     &interpretEndpointPayload, {}, &report);
    EXPECT_EQ(fragments.join(QString()), "x\n</think>\ny");
    EXPECT_EQ(report.thinking.toString(), "R");
    EXPECT_FALSE(report.answerRestartsAt);

    // A long answer without the tag: past the limit the text is answer, whatever follows.
    ThinkTagSplitter splitter;
    ThinkingText thinking;
    const QString longAnswer(ThinkTagSplitter::kMaxUnopenedReasoning, u'a');
    EXPECT_EQ(splitter.feed(longAnswer, thinking), longAnswer);
    // The line break puts the tag that follows at the start of a line. Without it the tag would be
    // refused as prose and the limit would go untested.
    EXPECT_EQ(splitter.feed(u"b\n", thinking), "b\n");
    EXPECT_EQ(splitter.feed(u"</think>\nc", thinking), "</think>\nc");
    EXPECT_FALSE(splitter.takeStartedOver());
    EXPECT_TRUE(thinking.isEmpty());
}

TEST(ReasoningStream, SplitterHoldsBackOnlyWhatMayStillBeATag)
{
    // Piece by piece: what the answer gains at each step.
    ThinkTagSplitter splitter;
    ThinkingText thinking;
    // The space cannot belong to a tag and goes out at once; "<th" is held until the next piece
    // decides.
    EXPECT_EQ(splitter.feed(u" <th", thinking), " ");
    // "ink>" completes the tag and "abc" goes to the thinking, but "</" may begin the closing tag
    // and is held.
    EXPECT_EQ(splitter.feed(u"ink>abc</", thinking), QString());
    EXPECT_EQ(thinking.toString(), "abc");
    EXPECT_EQ(splitter.feed(u"think>", thinking), QString());
    EXPECT_EQ(splitter.feed(u"\n\n", thinking), QString());
    EXPECT_EQ(splitter.feed(u"Answer", thinking), "Answer");
    // The answer has begun, so an opening tag is now ordinary text and is not held back.
    EXPECT_EQ(splitter.feed(u" <think>", thinking), " <think>");
    EXPECT_EQ(splitter.finish(thinking), QString());
    EXPECT_EQ(thinking.toString(), "abc");
    EXPECT_FALSE(splitter.takeStartedOver());

    // Without an opening tag nothing is held back; the closing one starts the answer over, once.
    ThinkTagSplitter unopened;
    ThinkingText thought;
    // The half tag goes out as answer too, because unopened reasoning cannot yet be told from an
    // answer.
    EXPECT_EQ(unopened.feed(u"Weigh\n</th", thought), "Weigh\n</th");
    EXPECT_FALSE(unopened.takeStartedOver());
    // The rest of the tag and its line end are swallowed. The thought gets "Weigh\n" without the
    // "</th" already handed out, so the caller must discard its earlier text.
    EXPECT_EQ(unopened.feed(u"ink> \n", thought), QString());
    EXPECT_TRUE(unopened.takeStartedOver());
    // Asking clears the flag, so a caller must act on the first true.
    EXPECT_FALSE(unopened.takeStartedOver());
    EXPECT_EQ(thought.toString(), "Weigh\n");
    EXPECT_EQ(unopened.feed(u"A", thought), "A");
    EXPECT_EQ(unopened.finish(thought), QString());
}

TEST(ReasoningStream, GeminiThoughtSummariesAreReasoning)
{
    // Recorded from the service with includeThoughts: three thought parts, then the answer.
    const QJsonObject expected = expectedStreams(QStringLiteral("gemini"))
                                         .value(QStringLiteral("thinking-thought-summary.sse"))
                                         .toObject();
    const QByteArray body = readFixture(QStringLiteral("gemini/thinking-thought-summary.sse"));
    // An empty fixture would give no cuts, and the loop below would pass without comparing
    // anything.
    ASSERT_FALSE(body.isEmpty());
    for (const Decoded &decoded : decodeEveryCut(body, &interpretGeminiPayload)) {
        EXPECT_EQ(decoded.answer, expected.value(QStringLiteral("text")).toString());
        EXPECT_EQ(decoded.thinking, expected.value(QStringLiteral("thought_text")).toString());
    }
    // A part marked as a thought is never answer, whatever else it carries; thought: false is.
    StreamReport report;
    // The second part is marked as a thought but its text is the number 7, so it adds to neither
    // side. The three parts share one payload, which gives the single fragment "A". This event
    // ends with CRLF pairs instead of bare line feeds.
    const QStringList fragments = decodeServerSentEvents(
            {QByteArray(
                     R"(data: {"candidates":[{"content":{"parts":[{"text":"T","thought":true},{"thought":true,"text":7},{"text":"A","thought":false}]},"finishReason":"STOP"}]})")
             + "\r\n\r\n"},
            &interpretGeminiPayload, {}, &report);
    EXPECT_EQ(fragments, QStringList{"A"});
    EXPECT_EQ(report.thinking.toString(), "T");
}

TEST(ReasoningStream, ClaudeThinkingDeltasAreReasoning)
{
    const auto event = [](const char *type, const char *data) {
        return QByteArray("event: ") + type + "\ndata: " + data + "\n\n";
    };
    // A thinking block comes first, then a redacted one, then the text block with index 2. The
    // signature and the redacted data may appear in neither the thinking nor the answer.
    const QByteArray body
            = event("message_start",
                    R"({"type":"message_start","message":{"id":"m","type":"message","role":"assistant","content":[],"usage":{"input_tokens":5,"output_tokens":1}}})")
            + event("content_block_start",
                    R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})")
            + event("content_block_delta",
                    R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"First, "}})")
            + event("content_block_delta",
                    R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"the *sum*."}})")
            + event("content_block_delta",
                    R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"EqQB"}})")
            + event("content_block_start",
                    R"({"type":"content_block_start","index":1,"content_block":{"type":"redacted_thinking","data":"xyz"}})")
            + event("content_block_start",
                    R"({"type":"content_block_start","index":2,"content_block":{"type":"text","text":""}})")
            + event("content_block_delta",
                    R"({"type":"content_block_delta","index":2,"delta":{"type":"text_delta","text":"4"}})")
            + event("message_delta",
                    R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":30}})")
            + event("message_stop", R"({"type":"message_stop"})");
    for (const Decoded &decoded : decodeEveryCut(body, &interpretAnthropicPayload)) {
        EXPECT_EQ(decoded.answer, "4");
        EXPECT_EQ(decoded.thinking, "First, the *sum*.");
        // Each thinking delta wakes the consumer once, with no answer text.
        EXPECT_EQ(decoded.fragments, QStringList({"", "", "4"}));
    }
}

} // namespace
