#pragma once

#include "infrastructure/net/sse_stream.h"

namespace orvanto {

// One "data" payload of a chat-completions stream: the text of choice 0 (its content, or its
// refusal, which is shown as the answer), "[DONE]" as the end, an "error" object as a failure.
// The answer is complete at "[DONE]" or once choice 0 carries a finish reason.
// The reasoning compatible servers send beside the content ("reasoning_content", or "reasoning"
// when that is absent) goes to the report's thinking.
void interpretOpenAIPayload(QByteArrayView payload, PayloadOutcome &outcome);

// The same for OpenAI-compatible endpoints, whose servers may also send a model's reasoning as
// "<think>…</think>" at the start of the content: that part goes to the thinking as well.
void interpretEndpointPayload(QByteArrayView payload, PayloadOutcome &outcome);

} // namespace orvanto
