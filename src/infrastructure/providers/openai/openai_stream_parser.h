#pragma once

#include "infrastructure/net/sse_stream.h"

namespace orvanto {

// One "data" payload of a chat-completions stream: the text of choice 0 (its content, or its
// refusal, which is shown as the answer), "[DONE]" as the end, an "error" object as a failure.
// The answer is complete at "[DONE]" or once choice 0 carries a finish reason.
void interpretOpenAIPayload(QByteArrayView payload, PayloadOutcome &outcome);

} // namespace orvanto
