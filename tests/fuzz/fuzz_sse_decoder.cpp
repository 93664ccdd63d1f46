// The SSE decoder hands out the same payloads, and fails the same way, however the body is split
// into chunks; every payload is one whole line of valid UTF-8.
#include "fuzz_check.h"

#include "infrastructure/net/sse_decoder.h"

#include <vector>

namespace {

struct Decoded
{
    std::vector<QByteArray> payloads;
    bool failed = false;
};

void drain(orvanto::SseDecoder &decoder, Decoded &out)
{
    while (const std::optional<QByteArray> payload = decoder.nextPayload()) {
        FUZZ_CHECK(orvanto::isValidUtf8(*payload));
        FUZZ_CHECK(!payload->contains('\n'));
        out.payloads.push_back(*payload);
    }
}

Decoded decode(qsizetype maxLine, QByteArrayView body, orvanto::fuzz::Splitter *splitter)
{
    orvanto::SseDecoder decoder(maxLine);
    Decoded out;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype piece
                = splitter ? qsizetype(splitter->next(std::size_t(body.size() - at))) : body.size();
        decoder.feed(body.sliced(at, piece));
        drain(decoder, out);
        at += piece;
    }
    decoder.finish();
    drain(decoder, out);
    out.failed = decoder.failed();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Small line bounds so that inputs reach them.
    const qsizetype maxLine = 1 + qsizetype(data[0]) * 4;
    orvanto::fuzz::Splitter splitter(data[1]);
    const QByteArrayView body(data + 2, qsizetype(size - 2));

    const Decoded whole = decode(maxLine, body, nullptr);
    const Decoded pieces = decode(maxLine, body, &splitter);
    FUZZ_CHECK(whole.failed == pieces.failed);
    FUZZ_CHECK(whole.payloads == pieces.payloads);
    return 0;
}
