#include "infrastructure/providers/anthropic/anthropic_stream_parser.h"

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

// message_start carries the input side (and a first output count), message_delta the final output
// count and, from newer versions of the service, the input side again. input_tokens counts only
// the prompt tokens that were neither read from nor written to the cache; the report's prompt
// count is all three. A count a report leaves out keeps what an earlier report said; a report with
// counts no request can have is left out whole.
void takeUsage(const Json &usage, StreamReport &report)
{
    if (!usage.is_object())
        return;
    const TokenCount input = readTokenCount(member(usage, "input_tokens"));
    const TokenCount written = readTokenCount(member(usage, "cache_creation_input_tokens"));
    const TokenCount read = readTokenCount(member(usage, "cache_read_input_tokens"));
    const TokenCount output = readTokenCount(member(usage, "output_tokens"));
    if (!input.plausible || !written.plausible || !read.plausible || !output.plausible
        || input.value.value_or(0) + written.value.value_or(0) + read.value.value_or(0)
                > kMaxTokensPerRequest) {
        report.usageRejected = true;
        return;
    }
    if (input.value || written.value || read.value) {
        const qint64 cachedBefore = report.cachedTokens.value_or(0);
        const qint64 writtenBefore = report.cacheWriteTokens.value_or(0);
        const qint64 plainBefore = report.promptTokens.value_or(0) - cachedBefore - writtenBefore;
        const qint64 plain = input.value.value_or(plainBefore);
        const qint64 cached = read.value.value_or(cachedBefore);
        const qint64 cacheWrites = written.value.value_or(writtenBefore);
        report.promptTokens = plain + cached + cacheWrites;
        if (read.value)
            report.cachedTokens = read.value;
        if (written.value)
            report.cacheWriteTokens = written.value;
    }
    if (output.value)
        report.completionTokens = output.value;
}

void takeError(const Json &event, PayloadOutcome &outcome)
{
    QString message;
    QString kind;
    if (const Json *error = member(event, "error"); error && error->is_object()) {
        if (const Json *text = member(*error, "message"); text && text->is_string())
            message = jsonText(*text);
        if (const Json *type = member(*error, "type"); type && type->is_string())
            kind = jsonText(*type);
    }
    if (message.isEmpty())
        message = kind;
    outcome.error = message.isEmpty() ? QStringLiteral("the service reported an error")
                                      : QStringLiteral("the service reported: ") + message;
}

// The text a content block starts with or adds; other kinds of block (thinking, tool use) add
// nothing to the answer.
bool takeText(const Json &block, const char *textType, PayloadOutcome &outcome)
{
    if (!block.is_object()) {
        failPayloadShape(outcome, "content block");
        return false;
    }
    const Json *type = member(block, "type");
    if (!type || !type->is_string()) {
        failPayloadShape(outcome, "content block type");
        return false;
    }
    if (type->get_ref<const std::string &>() != textType)
        return true;
    const Json *text = member(block, "text");
    if (!text)
        return true;
    if (!text->is_string()) {
        failPayloadShape(outcome, "text");
        return false;
    }
    if (!text->get_ref<const std::string &>().empty())
        outcome.fragments.append(jsonText(*text));
    return true;
}

// Extended thinking streams as thinking_delta events of a thinking block; its signature and a
// redacted block carry no text to show.
void takeThinking(const Json &delta, PayloadOutcome &outcome)
{
    const Json *type = member(delta, "type");
    if (!type || !type->is_string() || type->get_ref<const std::string &>() != "thinking_delta")
        return;
    if (const Json *text = member(delta, "thinking"); text && text->is_string())
        outcome.report.thinking.append(jsonText(*text));
}

} // namespace

void interpretAnthropicPayload(QByteArrayView payload, PayloadOutcome &outcome)
{
    const Json event = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (event.is_discarded()) {
        outcome.error = QStringLiteral("the service sent a chunk that is not valid JSON");
        return;
    }
    if (!event.is_object()) {
        failPayloadShape(outcome, "not an object");
        return;
    }
    const Json *typeMember = member(event, "type");
    if (!typeMember || !typeMember->is_string()) {
        failPayloadShape(outcome, "type");
        return;
    }
    const std::string &type = typeMember->get_ref<const std::string &>();
    if (type == "content_block_delta") {
        const Json *delta = member(event, "delta");
        if (!delta) {
            failPayloadShape(outcome, "delta");
            return;
        }
        if (!takeText(*delta, "text_delta", outcome))
            return;
        takeThinking(*delta, outcome);
    } else if (type == "content_block_start") {
        const Json *block = member(event, "content_block");
        if (!block) {
            failPayloadShape(outcome, "content block");
            return;
        }
        takeText(*block, "text", outcome);
    } else if (type == "message_start") {
        const Json *message = member(event, "message");
        if (!message || !message->is_object()) {
            failPayloadShape(outcome, "message");
            return;
        }
        if (const Json *usage = member(*message, "usage"))
            takeUsage(*usage, outcome.report);
    } else if (type == "message_delta") {
        if (const Json *delta = member(event, "delta"); delta && delta->is_object()) {
            if (const Json *stop = member(*delta, "stop_reason"); stop && stop->is_string())
                outcome.report.finishReason = jsonText(*stop);
        }
        if (const Json *usage = member(event, "usage"))
            takeUsage(*usage, outcome.report);
    } else if (type == "message_stop") {
        outcome.report.completed = true;
        outcome.done = true;
    } else if (type == "error") {
        takeError(event, outcome);
    }
    // ping, content_block_stop and event types added later carry nothing for the answer.
}

} // namespace orvanto
