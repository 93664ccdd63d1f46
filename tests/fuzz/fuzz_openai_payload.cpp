// The OpenAI stream parser on any payload: text fragments, the end, or a failure; never a crash.
#include "fuzz_check.h"

#include "infrastructure/providers/openai/openai_stream_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    orvanto::PayloadOutcome outcome;
    interpretOpenAIPayload(QByteArrayView(data, qsizetype(size)), outcome);
    if (outcome.error)
        FUZZ_CHECK(!outcome.error->isEmpty());
    // A second payload after the first, as in a stream.
    outcome.reset();
    interpretOpenAIPayload(QByteArrayView(data, qsizetype(size)), outcome);
    return 0;
}
