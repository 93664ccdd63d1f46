#include "presentation/blocs/exchange_history.h"

#include "core/utils/cost_estimator.h"

#include <algorithm>

namespace orvanto {

namespace {

const QString errorMarker = QStringLiteral("Error: ");

bool isUser(const ChatMessageEntity &message)
{
    return message.role == QLatin1String("user");
}

// A system prompt of only white space is not sent (the providers leave it out).
std::int64_t systemTokens(const QString &systemPrompt)
{
    return systemPrompt.trimmed().isEmpty() ? 0 : CostEstimator::estimateTokens(systemPrompt);
}

} // namespace

AnswerEstimate estimateAnswer(const QString &content, qsizetype errorStart,
                              const ModelPricing &pricing)
{
    const QString counted = errorStart >= 0 ? content.left(errorStart) : content;
    const std::int64_t tokens = CostEstimator::estimateTokens(counted);
    return {tokens, CostEstimator::estimateCost(0, pricing, tokens)};
}

bool isFailedAnswer(const ChatMessageEntity &message)
{
    return failedAnswerErrorStart(message) >= 0;
}

qsizetype failedAnswerErrorStart(const ChatMessageEntity &message)
{
    if (isUser(message))
        return -1;
    const QString &content = message.content;
    if (content.startsWith(errorMarker))
        return 0;
    if (!message.estimatedTokens)
        return -1;
    // The failure is the last fragment, so the last marker that fits the estimate is the one: an
    // answer may quote "Error: " itself before it failed.
    for (qsizetype at = content.lastIndexOf(errorMarker); at > 0;
         at = content.lastIndexOf(errorMarker, at - 1)) {
        if (CostEstimator::estimateTokens(content.left(at)) == *message.estimatedTokens)
            return at;
    }
    return -1;
}

std::int64_t requestTokenEstimate(const QList<ChatMessage> &history, const QString &message,
                                  const QString &systemPrompt)
{
    std::int64_t tokens = CostEstimator::estimateTokens(message) + systemTokens(systemPrompt);
    for (const ChatMessage &turn : history)
        tokens += CostEstimator::estimateTokens(turn.content);
    return tokens;
}

std::int64_t historyTokenEstimate(const QList<ChatMessageEntity> &messages,
                                  const QString &systemPrompt,
                                  const QHash<std::uint64_t, std::int64_t> &attachmentTokens)
{
    std::int64_t tokens = systemTokens(systemPrompt);
    const ChatMessageEntity *question = nullptr;
    for (const ChatMessageEntity &message : messages) {
        if (isUser(message)) {
            question = &message;
            continue;
        }
        if (question && !isFailedAnswer(message)) {
            if (question->billedTokens && message.billedTokens) {
                const std::int64_t sent = std::max<std::int64_t>(
                        0, *message.billedTokens - message.reasoningTokens.value_or(0));
                tokens = *question->billedTokens + sent;
            } else {
                tokens += CostEstimator::estimateTokens(question->content)
                        + attachmentTokens.value(question->id, 0)
                        + CostEstimator::estimateTokens(message.content);
            }
        }
        question = nullptr;
    }
    return tokens;
}

ChatRequestOptions requestOptions(const ChatSessionEntity &session)
{
    return {.systemPrompt = session.systemPrompt,
            .temperature = session.temperature,
            .topP = session.topP,
            .maxOutputTokens = session.maxOutputTokens,
            .reasoningEffort = session.reasoningEffort};
}

void setRequestOptions(ChatSessionEntity &session, const ChatRequestOptions &options)
{
    session.systemPrompt = options.systemPrompt;
    session.temperature = options.temperature;
    session.topP = options.topP;
    session.maxOutputTokens = options.maxOutputTokens;
    session.reasoningEffort = options.reasoningEffort;
}

QList<ChatMessage> historyForNextRequest(
        const QList<ChatMessageEntity> &messages,
        const QHash<std::uint64_t, QList<MessageAttachment>> &attachments)
{
    QList<ChatMessage> history;
    history.reserve(messages.size());
    const ChatMessageEntity *question = nullptr;
    for (const ChatMessageEntity &message : messages) {
        if (isUser(message)) {
            question = &message; // an earlier question without an answer is dropped
            continue;
        }
        if (question && !isFailedAnswer(message)) {
            history.append({question->content, MessageRole::user, attachments.value(question->id)});
            history.append({message.content, MessageRole::assistant});
        }
        question = nullptr;
    }
    return history;
}

} // namespace orvanto
