#include "infrastructure/net/sse_decoder.h"

#include <gtest/gtest.h>

#include <QList>

using orvanto::isValidUtf8;
using orvanto::SseDecoder;

namespace {

QList<QByteArray> payloadsOf(const QList<QByteArray> &chunks, qsizetype maxLine,
                             QString *error = nullptr)
{
    SseDecoder decoder(maxLine);
    QList<QByteArray> out;
    for (const QByteArray &chunk : chunks) {
        decoder.feed(chunk);
        while (auto payload = decoder.nextPayload())
            out.append(*payload);
    }
    decoder.finish();
    while (auto payload = decoder.nextPayload())
        out.append(*payload);
    if (error)
        *error = decoder.errorString();
    return out;
}

// Every way of cutting `body` in two gives the same payloads and the same failure.
void expectSameForEveryCut(const QByteArray &body, const QList<QByteArray> &expected,
                           bool expectFailure, qsizetype maxLine)
{
    for (qsizetype cut = 0; cut <= body.size(); ++cut) {
        QString error;
        const auto got = payloadsOf({body.first(cut), body.sliced(cut)}, maxLine, &error);
        EXPECT_EQ(got, expected) << "cut at " << cut;
        EXPECT_EQ(!error.isEmpty(), expectFailure)
                << "cut at " << cut << ": " << error.toStdString();
    }
}

struct DecoderCase
{
    const char *name;
    QByteArray body;
    QList<QByteArray> payloads;
    bool fails = false;
    qsizetype maxLine = SseDecoder::kDefaultMaxLineBytes;
};

TEST(SseDecoder, LinesAndFieldsWhereverTheBytesAreCut)
{
    const QByteArray utf8Line = QByteArray("data: caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n");
    const QList<DecoderCase> cases = {
            {"lf framing", "data: a\n\ndata: b\n\n", {"a", "b"}},
            {"crlf framing", "data: a\r\n\r\ndata: b\r\n\r\n", {"a", "b"}},
            {"mixed framing", "data: a\r\ndata: b\n", {"a", "b"}},
            {"no space after colon", "data:a\n", {"a"}},
            {"only one space is dropped", "data:  a \n", {" a "}},
            {"empty payload", "data:\ndata: \n", {"", ""}},
            {"comments and other fields skipped",
             ": keep-alive\nevent: x\nid: 7\nretry: 5\ndata: a\n",
             {"a"}},
            {"last line without line end", "data: a\n\ndata: b", {"a", "b"}},
            {"data inside a line is not a field", "xdata: a\n data: b\n", {}},
            {"multi-byte characters", utf8Line, {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}},
            {"invalid byte after good lines", "data: a\ndata: \xff\ndata: b\n", {"a"}, true},
            {"truncated sequence at the end of the body", "data: a\ndata: \xe2\x82", {"a"}, true},
            {"line at the bound", "data: 0123456789\n", {"0123456789"}, false, 16},
            {"line over the bound", "data: a\ndata: 0123456789X\n", {"a"}, true, 16},
            {"unterminated line over the bound", "data: a\ndata: 0123456789XYZ", {"a"}, true, 16},
    };
    for (const DecoderCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameForEveryCut(c.body, c.payloads, c.fails, c.maxLine);
    }
}

TEST(SseDecoder, OneByteChunksGiveTheSamePayloads)
{
    const QByteArray body = "data: {\"a\":\"\xc3\xa9\"}\r\n\r\n: ping\n\ndata: [DONE]\n\n";
    QList<QByteArray> chunks;
    for (char c : body)
        chunks.append(QByteArray(1, c));
    EXPECT_EQ(payloadsOf(chunks, 1024), (QList<QByteArray>{"{\"a\":\"\xc3\xa9\"}", "[DONE]"}));
}

TEST(SseDecoder, HugeLineFailsWithoutHoldingItAll)
{
    // The bound is checked while the line is still arriving, not only once it is complete.
    SseDecoder decoder(1024);
    const QByteArray block(512, 'x');
    decoder.feed("data: ");
    for (int i = 0; i < 4 && !decoder.failed(); ++i) {
        decoder.feed(block);
        EXPECT_FALSE(decoder.nextPayload().has_value());
    }
    EXPECT_TRUE(decoder.failed());
    EXPECT_NE(decoder.errorString().indexOf(QStringLiteral("1024")), -1);
    decoder.feed("\ndata: later\n");
    EXPECT_FALSE(decoder.nextPayload().has_value());
}

TEST(SseDecoder, OneHugeChunkIsHeldOnlyUpToTheBound)
{
    // A read that brings a line far longer than the bound (a busy moment, a hostile server):
    // the lines before it are still handed out, the open line is cut at the bound as it comes in.
    constexpr qsizetype kBound = 1024;
    SseDecoder decoder(kBound);
    decoder.feed(QByteArray("data: a\n") + QByteArray(4 * 1024 * 1024, 'x'));
    EXPECT_LE(decoder.bufferedBytes(), kBound + 16);
    decoder.feed(QByteArray(1024 * 1024, 'y'));
    EXPECT_LE(decoder.bufferedBytes(), kBound + 16);
    EXPECT_EQ(decoder.nextPayload(), QByteArray("a"));
    EXPECT_FALSE(decoder.nextPayload().has_value());
    EXPECT_TRUE(decoder.failed());

    // Spread over many chunks, after complete lines, the same.
    SseDecoder spread(kBound);
    spread.feed("data: b\ndata: ");
    for (int i = 0; i < 100; ++i)
        spread.feed(QByteArray(100, 'z'));
    EXPECT_LE(spread.bufferedBytes(), kBound + 16);
    EXPECT_EQ(spread.nextPayload(), QByteArray("b"));
    EXPECT_FALSE(spread.nextPayload().has_value());
    EXPECT_TRUE(spread.failed());
}

TEST(Utf8Validation, StrictForms)
{
    struct Case
    {
        QByteArray bytes;
        bool valid;
    };
    const QList<Case> cases = {
            {"", true},
            {"plain ascii, long enough to take the fast path", true},
            {"\xc3\xa9", true},
            {"\xe2\x82\xac", true},
            {"\xf0\x9f\x98\x80", true},
            {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
            {"\xef\xbb\xbf", true},      // BOM is a character like any other
            {"\xc0\xaf", false},         // overlong '/'
            {"\xc1\xbf", false},         // overlong
            {"\xe0\x80\xaf", false},     // overlong
            {"\xf0\x80\x80\xaf", false}, // overlong
            {"\xed\xa0\x80", false},     // UTF-16 surrogate
            {"\xf4\x90\x80\x80", false}, // above U+10FFFF
            {"\xf5\x80\x80\x80", false},
            {"\x80", false}, // lone continuation
            {"\xc3", false}, // cut sequence
            {"\xe2\x82", false},
            {"\xc3\x28", false}, // bad continuation
            {"abcdefgh\xc3\xa9xyz\xe2\x82\xac", true},
            {"abcdefgh\xe2\x82xyzabcdefgh", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
}

} // namespace
