// The Messages API stream parser on any payload, twice in a row as in a stream: text fragments,
// the end, or a failure, and a usage report whose parts never exceed the whole; never a crash.
#include "fuzz_check.h"

#include "infrastructure/net/payload_json.h"
#include "infrastructure/providers/anthropic/anthropic_stream_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    orvanto::PayloadOutcome outcome;
    for (int round = 0; round < 2; ++round) {
        outcome.reset();
        orvanto::interpretAnthropicPayload(QByteArrayView(data, qsizetype(size)), outcome);
        if (outcome.error)
            FUZZ_CHECK(!outcome.error->isEmpty());
        const orvanto::StreamReport &report = outcome.report;
        if (report.promptTokens) {
            FUZZ_CHECK(*report.promptTokens >= 0);
            FUZZ_CHECK(*report.promptTokens <= orvanto::kMaxTokensPerRequest);
            FUZZ_CHECK(report.cachedTokens.value_or(0) + report.cacheWriteTokens.value_or(0)
                       <= *report.promptTokens);
        }
        if (report.completionTokens)
            FUZZ_CHECK(*report.completionTokens >= 0);
    }
    return 0;
}
