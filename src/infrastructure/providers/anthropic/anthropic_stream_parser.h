#pragma once

#include "infrastructure/net/sse_stream.h"

namespace orvanto {

// One "data" payload of a Messages API stream, told apart by its "type": the text of text blocks
// in order (thinking goes to the report's thinking; signatures and tool input are not part of the
// answer); the usage of
// message_start and message_delta; the stop reason; message_stop ends the answer as complete; an
// "error" event is a failure, and so is a payload of the wrong shape. Event types the parser does
// not know are passed over, as the service asks of its clients.
void interpretAnthropicPayload(QByteArrayView payload, PayloadOutcome &outcome);

} // namespace orvanto
