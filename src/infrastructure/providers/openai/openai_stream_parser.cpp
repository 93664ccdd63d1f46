#include "infrastructure/providers/openai/openai_stream_parser.h"

#include "infrastructure/net/payload_json.h"

#include <nlohmann/json.hpp>

namespace orvanto {
namespace {

using Json = nlohmann::json;

// Appends a delta's text member when it is a string; null or absent means no text.
bool takeText(const Json &delta, const char *key, PayloadOutcome &outcome)
{
    const auto it = delta.find(key);
    if (it == delta.end() || it->is_null())
        return true;
    if (!it->is_string()) {
        failPayloadShape(outcome, key);
        return false;
    }
    outcome.fragments.append(jsonText(*it));
    return true;
}

// A token count of the usage object: a non-negative integer, else nothing.
std::optional<qint64> tokenCount(const Json &usage, const char *key)
{
    const auto it = usage.find(key);
    if (it == usage.end() || !it->is_number_integer() || it->get<long long>() < 0)
        return std::nullopt;
    return it->get<long long>();
}

// The usage chunk (asked for with stream_options.include_usage) comes last, with empty choices.
// completion_tokens already counts reasoning tokens. A later usage replaces an earlier one.
void takeUsage(const Json &chunk, StreamReport &report)
{
    const auto usage = chunk.find("usage");
    if (usage == chunk.end() || !usage->is_object())
        return;
    const std::optional<qint64> prompt = tokenCount(*usage, "prompt_tokens");
    const std::optional<qint64> completion = tokenCount(*usage, "completion_tokens");
    if (!prompt && !completion)
        return;
    report.promptTokens = prompt;
    report.completionTokens = completion;
}

} // namespace

void interpretOpenAIPayload(QByteArrayView payload, PayloadOutcome &outcome)
{
    const QByteArrayView trimmed = payload.trimmed();
    if (trimmed == "[DONE]") {
        outcome.done = true;
        outcome.report.completed = true;
        return;
    }
    const Json chunk = Json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
    if (chunk.is_discarded()) {
        outcome.error = QStringLiteral("the service sent a chunk that is not valid JSON");
        return;
    }
    if (!chunk.is_object()) {
        failPayloadShape(outcome, "not an object");
        return;
    }
    takeUsage(chunk, outcome.report);
    if (const auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
        QString message;
        if (error->is_string()) {
            message = jsonText(*error);
        } else if (error->is_object()) {
            const auto text = error->find("message");
            if (text != error->end() && text->is_string())
                message = jsonText(*text);
        }
        outcome.error = message.isEmpty() ? QStringLiteral("the service reported an error")
                                          : QStringLiteral("the service reported: ") + message;
        return;
    }
    const auto choices = chunk.find("choices");
    if (choices == chunk.end() || choices->is_null())
        return; // usage and keep-alive chunks carry no text
    if (!choices->is_array()) {
        failPayloadShape(outcome, "choices");
        return;
    }
    for (const Json &choice : *choices) {
        if (!choice.is_object()) {
            failPayloadShape(outcome, "choice");
            return;
        }
        // With several answers (n > 1) each chunk names its choice; only the first is shown.
        const auto index = choice.find("index");
        if (index != choice.end() && !(index->is_number_integer() && index->get<long long>() == 0))
            continue;
        // Servers that never send [DONE] still end every answer with a finish reason.
        if (const auto finish = choice.find("finish_reason");
            finish != choice.end() && finish->is_string()) {
            outcome.report.finishReason = jsonText(*finish);
            outcome.report.completed = true;
        }
        const auto delta = choice.find("delta");
        if (delta == choice.end() || delta->is_null())
            continue;
        if (!delta->is_object()) {
            failPayloadShape(outcome, "delta");
            return;
        }
        if (!takeText(*delta, "content", outcome) || !takeText(*delta, "refusal", outcome))
            return;
    }
}

} // namespace orvanto
