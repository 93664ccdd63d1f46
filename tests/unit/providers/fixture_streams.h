#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace orvanto::test {

[[nodiscard]] inline QByteArray readFixture(const QString &relative)
{
    QFile file(fixturePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// expected.json: per service, per stream file, what a correct client shows.
[[nodiscard]] inline QJsonObject expectedStreams(const QString &service)
{
    return QJsonDocument::fromJson(readFixture(QStringLiteral("expected.json")))
            .object()
            .value(service)
            .toObject();
}

// The answer a correct client shows for a recorded stream: its text, or the refusal text for a
// refused request.
[[nodiscard]] inline QString expectedAnswer(const QJsonObject &entry)
{
    const QString refusal = entry.value(QStringLiteral("refusal")).toString();
    return refusal.isEmpty() ? entry.value(QStringLiteral("text")).toString() : refusal;
}

} // namespace orvanto::test

#include "infrastructure/net/sse_decoder.h"
#include "infrastructure/net/sse_stream.h"

#include <QList>

namespace orvanto::test {

// The payloads a decoder hands out for a body delivered in these chunks, and its failure if any.
struct DecodedPayloads
{
    QList<QByteArray> payloads;
    QString error;
    bool operator==(const DecodedPayloads &) const = default;
};

[[nodiscard]] inline DecodedPayloads decodePayloads(const QList<QByteArrayView> &chunks)
{
    SseDecoder decoder;
    DecodedPayloads out;
    for (const QByteArrayView chunk : chunks) {
        decoder.feed(chunk);
        while (auto payload = decoder.nextPayload())
            out.payloads.append(*payload);
    }
    decoder.finish();
    while (auto payload = decoder.nextPayload())
        out.payloads.append(*payload);
    out.error = decoder.errorString();
    return out;
}

// The body cut after every blank line: SSE events never depend on what came before them, so a cut
// anywhere inside one block behaves as the same cut inside the whole body.
[[nodiscard]] inline QList<QByteArrayView> eventBlocks(QByteArrayView body)
{
    QList<QByteArrayView> blocks;
    qsizetype start = 0;
    for (qsizetype i = 0; i + 1 < body.size(); ++i) {
        const bool lfBlank = body[i] == '\n' && body[i + 1] == '\n';
        const bool crlfBlank = i + 3 < body.size() && body.sliced(i, 4) == "\r\n\r\n";
        if (lfBlank || crlfBlank) {
            const qsizetype end = i + (lfBlank ? 2 : 4);
            blocks.append(body.sliced(start, end - start));
            start = end;
            i = end - 1;
        }
    }
    if (start < body.size())
        blocks.append(body.sliced(start));
    return blocks;
}

// Chunks of `size` bytes, the first one `offset` bytes shorter.
[[nodiscard]] inline QList<QByteArrayView> fixedChunks(QByteArrayView body, qsizetype size,
                                                       qsizetype offset)
{
    QList<QByteArrayView> chunks;
    qsizetype pos = 0;
    qsizetype next = size - offset;
    while (pos < body.size()) {
        const qsizetype length = std::min(next, body.size() - pos);
        chunks.append(body.sliced(pos, length));
        pos += length;
        next = size;
    }
    return chunks;
}

// The billed token counts of a report, for comparing and printing.
[[nodiscard]] inline std::string usageText(const StreamReport &report)
{
    const auto count = [](const std::optional<qint64> &n) {
        return n ? std::to_string(*n) : std::string("none");
    };
    return count(report.promptTokens) + "/" + count(report.completionTokens);
}

// Every recorded stream of a service decodes to the same payloads for every cut position, and to
// the answer and the report in expected.json whichever way it is chunked.
inline void checkRecordedStreams(const QString &service, PayloadInterpreter interpret,
                                 const std::function<void(const QJsonObject &, const QStringList &,
                                                          const StreamReport &)> &checkOutcome)
{
    const QJsonObject expected = expectedStreams(service);
    ASSERT_FALSE(expected.isEmpty()) << "no fixtures under " << ORVANTO_FIXTURES_DIR;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QByteArray body = readFixture(service + u'/' + it.key());
        ASSERT_FALSE(body.isEmpty());

        const DecodedPayloads whole = decodePayloads({body});
        EXPECT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
        StreamReport report;
        const QStringList fragments = decodeServerSentEvents({body}, interpret, {}, &report);
        checkOutcome(it.value().toObject(), fragments, report);

        DecodedPayloads joined;
        for (const QByteArrayView block : eventBlocks(body)) {
            const DecodedPayloads reference = decodePayloads({block});
            joined.payloads += reference.payloads;
            for (qsizetype cut = 1; cut < block.size(); ++cut) {
                const auto got = decodePayloads({block.first(cut), block.sliced(cut)});
                if (got != reference) {
                    ADD_FAILURE() << "differs when cut at byte " << cut << " of block "
                                  << block.first(std::min<qsizetype>(60, block.size()))
                                             .toByteArray()
                                             .toStdString();
                    return;
                }
            }
        }
        EXPECT_EQ(joined.payloads, whole.payloads);

        // Whole streams in small chunks: a boundary at every position at once, with the decoder's
        // buffer carried across events.
        const QList<std::pair<qsizetype, qsizetype>> chunkings
                = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}, {7, 4}};
        for (const auto &[size, offset] : chunkings) {
            StreamReport chunkedReport;
            if (decodeServerSentEvents(fixedChunks(body, size, offset), interpret, {},
                                       &chunkedReport)
                        != fragments
                || usageText(chunkedReport) != usageText(report)) {
                ADD_FAILURE() << "differs in chunks of " << size << " bytes, offset " << offset;
                return;
            }
        }
    }
}

// How a body ends: the fragments, and what the report says about the end.
struct EndCase
{
    const char *name;
    QByteArray body;
    QStringList fragments;
    QString finishReason;
    bool completed = false;
};

inline void checkEnds(const QList<EndCase> &cases, PayloadInterpreter interpret)
{
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &chunks : {QList<QByteArrayView>{c.body}, fixedChunks(c.body, 1, 0)}) {
            StreamReport report;
            EXPECT_EQ(decodeServerSentEvents(chunks, interpret, {}, &report), c.fragments);
            EXPECT_EQ(report.finishReason, c.finishReason);
            EXPECT_EQ(report.completed, c.completed);
        }
    }
}

// Every recorded stream reports the finish reason of its first choice or candidate, and is
// complete when it has one or ends with [DONE].
inline void checkRecordedFinishReasons(const QString &service, PayloadInterpreter interpret)
{
    const QJsonObject expected = expectedStreams(service);
    ASSERT_FALSE(expected.isEmpty());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QJsonObject entry = it.value().toObject();
        const QJsonValue reason = entry.value(QStringLiteral("finish_reason"));
        // With several choices the entry holds one reason per choice index.
        const QString first
                = reason.isObject() ? reason[QStringLiteral("0")].toString() : reason.toString();
        StreamReport report;
        const QStringList fragments = decodeServerSentEvents(
                {readFixture(service + u'/' + it.key())}, interpret, {}, &report);
        EXPECT_EQ(report.finishReason, first);
        const bool complete
                = !first.isEmpty() || entry.value(QStringLiteral("ends_with_done")).toBool();
        EXPECT_EQ(report.completed, complete);
        // A blocked prompt fails for its own reason; any other incomplete stream is cut short.
        if (!complete && entry.value(QStringLiteral("block_reason")).toString().isEmpty()) {
            ASSERT_FALSE(fragments.isEmpty());
            EXPECT_EQ(fragments.last(),
                      u"Error: the connection ended before the answer was complete");
        }
    }
}

} // namespace orvanto::test
