#pragma once

#include "infrastructure/net/sse_stream.h"

namespace orvanto {

// One "data" payload of a streamGenerateContent stream: the text parts of the first candidate in
// order (thought parts go to the report's thinking, never to the answer); a blocked prompt or an
// "error" object is a failure, and so is a payload of the wrong shape. The answer is complete once
// the first candidate carries a finish reason.
void interpretGeminiPayload(QByteArrayView payload, PayloadOutcome &outcome);

} // namespace orvanto
