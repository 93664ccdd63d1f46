#include "core/providers/finish_note.h"

namespace orvanto {

QString finishNote(const QString &finishReason)
{
    // OpenAI speaks in lower case ("length"), Gemini in upper case ("MAX_TOKENS"), Anthropic in
    // snake case ("end_turn").
    const QString reason = finishReason.trimmed().toLower();
    if (reason.isEmpty() || reason == u"stop" || reason == u"end_turn"
        || reason == u"stop_sequence")
        return {};
    if (reason == u"length" || reason == u"max_tokens")
        return QStringLiteral("The answer was cut off at the model's output limit.");
    if (reason == u"content_filter" || reason == u"blocklist" || reason == u"prohibited_content"
        || reason == u"spii" || reason == u"image_safety" || reason == u"refusal")
        return QStringLiteral("The service's content filter stopped the answer.");
    if (reason == u"safety")
        return QStringLiteral("The service stopped the answer for safety reasons.");
    if (reason == u"recitation")
        return QStringLiteral("The service stopped the answer because it was reciting a source.");
    if (reason == u"language")
        return QStringLiteral("The service stopped the answer: the language is not supported.");
    if (reason == u"tool_calls" || reason == u"function_call"
        || reason == u"malformed_function_call" || reason == u"unexpected_tool_call"
        || reason == u"tool_use")
        return QStringLiteral("The model asked to use a tool, which Orvanto does not offer.");
    return QStringLiteral("The service ended the answer early (%1).").arg(finishReason.trimmed());
}

QString stoppedNote()
{
    return QStringLiteral("Stopped");
}

} // namespace orvanto
