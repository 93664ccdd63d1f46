// The Gemini stream parser on any payload: text fragments, the end, or a failure; never a crash.
#include "fuzz_check.h"

#include "infrastructure/providers/gemini/gemini_stream_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    orvanto::PayloadOutcome outcome;
    interpretGeminiPayload(QByteArrayView(data, qsizetype(size)), outcome);
    if (outcome.error)
        FUZZ_CHECK(!outcome.error->isEmpty());
    // A second payload after the first, as in a stream.
    outcome.reset();
    interpretGeminiPayload(QByteArrayView(data, qsizetype(size)), outcome);
    return 0;
}
