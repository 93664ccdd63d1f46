#include "infrastructure/providers/gemini/gemini_stream_parser.h"

#include "infrastructure/net/payload_json.h"

#include <nlohmann/json.hpp>

namespace orvanto {
namespace {

using Json = nlohmann::json;

// The member, or nullptr when it is absent or null.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString blockReason(const Json &chunk)
{
    const Json *feedback = member(chunk, "promptFeedback");
    if (!feedback || !feedback->is_object())
        return {};
    const Json *reason = member(*feedback, "blockReason");
    return reason && reason->is_string() ? jsonText(*reason) : QString();
}

} // namespace

void interpretGeminiPayload(QByteArrayView payload, PayloadOutcome &outcome)
{
    const Json chunk = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (chunk.is_discarded()) {
        outcome.error = QStringLiteral("the service sent a chunk that is not valid JSON");
        return;
    }
    if (!chunk.is_object()) {
        failPayloadShape(outcome, "not an object");
        return;
    }
    if (const Json *error = member(chunk, "error")) {
        QString message;
        if (error->is_string()) {
            message = jsonText(*error);
        } else if (error->is_object()) {
            const Json *text = member(*error, "message");
            if (text && text->is_string())
                message = jsonText(*text);
        }
        outcome.error = message.isEmpty() ? QStringLiteral("the service reported an error")
                                          : QStringLiteral("the service reported: ") + message;
        return;
    }

    const Json *candidates = member(chunk, "candidates");
    const QString blocked = blockReason(chunk);
    if (!blocked.isEmpty() && (!candidates || (candidates->is_array() && candidates->empty()))) {
        outcome.error = QStringLiteral("the service blocked the prompt (%1)").arg(blocked);
        return;
    }
    if (!candidates)
        return;
    if (!candidates->is_array()) {
        failPayloadShape(outcome, "candidates");
        return;
    }
    if (candidates->empty()) {
        failPayloadShape(outcome, "no candidates");
        return;
    }
    const Json &candidate = candidates->front();
    if (!candidate.is_object()) {
        failPayloadShape(outcome, "candidate");
        return;
    }
    // There is no end marker: the candidate's finish reason is the only sign of a whole answer.
    if (const Json *finish = member(candidate, "finishReason"); finish && finish->is_string()) {
        outcome.report.finishReason = jsonText(*finish);
        outcome.report.completed = true;
    }
    const Json *content = member(candidate, "content");
    if (!content)
        return;
    if (!content->is_object()) {
        failPayloadShape(outcome, "content");
        return;
    }
    const Json *parts = member(*content, "parts");
    if (!parts)
        return;
    if (!parts->is_array()) {
        failPayloadShape(outcome, "parts");
        return;
    }
    for (const Json &part : *parts) {
        if (!part.is_object()) {
            failPayloadShape(outcome, "part");
            return;
        }
        const Json *thought = member(part, "thought");
        if (thought && thought->is_boolean() && thought->get<bool>())
            continue;
        const Json *text = member(part, "text");
        if (!text)
            continue; // code, results, images and other parts carry no answer text
        if (!text->is_string()) {
            failPayloadShape(outcome, "text");
            return;
        }
        outcome.fragments.append(jsonText(*text));
    }
}

} // namespace orvanto
