// The OpenAI stream parser on any payload: text fragments, the end, or a failure; never a crash.
// The endpoints' reading of it, with a reasoning section at the start of the content (or only its
// closing tag), too.
#include "fuzz_check.h"

#include "infrastructure/providers/openai/openai_stream_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView payload(data, qsizetype(size));
    orvanto::PayloadOutcome outcome;
    interpretOpenAIPayload(payload, outcome);
    if (outcome.error)
        FUZZ_CHECK(!outcome.error->isEmpty());
    // A second payload after the first, as in a stream.
    outcome.reset();
    interpretOpenAIPayload(payload, outcome);

    // Read as an endpoint's, twice in one stream: what the plain parse gives as text is either
    // answer or reasoning, never lost or doubled, once the stream has ended.
    orvanto::PayloadOutcome plain;
    orvanto::PayloadOutcome endpoint;
    QString plainText;
    QString endpointText;
    for (int i = 0; i < 2; ++i) {
        plain.reset();
        endpoint.reset();
        interpretOpenAIPayload(payload, plain);
        orvanto::interpretEndpointPayload(payload, endpoint);
        plainText += plain.fragments.join(QString());
        // A lone closing tag made the answer so far reasoning, as the consumer takes it.
        if (endpoint.answerStartsOver)
            endpointText.clear();
        endpointText += endpoint.fragments.join(QString());
    }
    endpointText += endpoint.thinkTags.finish(endpoint.report.thinking);
    FUZZ_CHECK(endpointText.size() + endpoint.report.thinking.size() - plain.report.thinking.size()
               <= plainText.size());
    return 0;
}
