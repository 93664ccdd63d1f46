#include "infrastructure/providers/gemini/gemini_stream_parser.h"

#include "infrastructure/net/payload_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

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

// Every event may carry the usage so far; the last one counts. The tokens of tool-use prompts are
// billed as input, thought tokens as output, cached tokens are part of the prompt. Counts the
// service leaves out are 0; a report with counts no request can have is left out.
void takeUsage(const Json &chunk, StreamReport &report)
{
    const Json *usage = member(chunk, "usageMetadata");
    if (!usage || !usage->is_object())
        return;
    const TokenCount counts[] = {readTokenCount(member(*usage, "promptTokenCount")),
                                 readTokenCount(member(*usage, "toolUsePromptTokenCount")),
                                 readTokenCount(member(*usage, "candidatesTokenCount")),
                                 readTokenCount(member(*usage, "thoughtsTokenCount")),
                                 readTokenCount(member(*usage, "cachedContentTokenCount"))};
    const auto count = [&](int which) { return counts[which].value.value_or(0); };
    if (std::any_of(std::begin(counts), std::end(counts),
                    [](const TokenCount &c) { return !c.plausible; })
        || count(4) > count(0)) {
        report.usageRejected = true;
        return;
    }
    if (std::none_of(std::begin(counts), std::end(counts),
                     [](const TokenCount &c) { return c.value.has_value(); }))
        return;
    report.promptTokens = count(0) + count(1);
    report.completionTokens = count(2) + count(3);
    report.cachedTokens = counts[4].value;
    report.reasoningTokens = counts[3].value;
}

} // namespace

void interpretGeminiPayload(QByteArrayView payload, PayloadOutcome &outcome)
{
    const Json chunk = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (chunk.is_discarded()) {
        outcome.error = QStringLiteral("the service sent a chunk that is not valid JSON");
        outcome.unreadable = true;
        return;
    }
    if (!chunk.is_object()) {
        failPayloadShape(outcome, "not an object");
        return;
    }
    takeUsage(chunk, outcome.report);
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
        const bool isThought = thought && thought->is_boolean() && thought->get<bool>();
        const Json *text = member(part, "text");
        if (!text || (isThought && !text->is_string()))
            continue; // code, results, images and other parts carry no answer text
        if (!text->is_string()) {
            failPayloadShape(outcome, "text");
            return;
        }
        // A thought summary (asked for with includeThoughts) is reasoning, never answer.
        if (isThought)
            outcome.report.thinking.append(jsonText(*text));
        else
            outcome.fragments.append(jsonText(*text));
    }
}

} // namespace orvanto
