#pragma once

#include "core/providers/base_ai_provider.h"
#include "core/utils/cost_estimator.h"
#include "infrastructure/storage/objectbox_entities.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

namespace orvanto {

// The estimate stored with an answer. An answer that ended in a failure (the provider's last
// fragment "Error: ...") costs nothing for its error text: only the text before the error is
// estimated.
struct AnswerEstimate
{
    std::int64_t tokens = 0;
    double cost = 0.0;
};

// errorStart: where the error text begins in `content`, or -1 when the answer did not fail.
[[nodiscard]] AnswerEstimate estimateAnswer(const QString &content, qsizetype errorStart,
                                            const ModelPricing &pricing);

// Whether a stored answer is the answer of a failed exchange. Recognised by the estimate above: it
// covers exactly the text before an "Error: " in the answer, which no answer that ended well can
// match (the marker alone adds at least one token). An answer that begins with "Error: " counts as
// failed as well, which also covers failures stored before their estimate left the error out.
[[nodiscard]] bool isFailedAnswer(const ChatMessageEntity &message);
// Where the failure text ("Error: ...") of a failed answer begins in its content, found as above;
// -1 for an answer that did not fail and for questions. Text before it is what arrived first.
[[nodiscard]] qsizetype failedAnswerErrorStart(const ChatMessageEntity &message);

// The history handed to a provider with the next message: the session's complete exchanges, each
// a user message followed by its answer, oldest first. Failed exchanges, questions left without an
// answer and stray answers are left out, so the roles always alternate, start with the user and
// end with an answer, as the services expect before the new user message.
// `attachments`: the files of each question by message id, handed along with it.
[[nodiscard]] QList<ChatMessage> historyForNextRequest(
        const QList<ChatMessageEntity> &messages,
        const QHash<std::uint64_t, QList<MessageAttachment>> &attachments = {});

// The prompt tokens of a request as it goes out: the chat's system prompt, the history handed
// along and the new message. The same count prices a request before it is sent and stands for its
// prompt when the service reports no usage.
[[nodiscard]] std::int64_t requestTokenEstimate(const QList<ChatMessage> &history,
                                                const QString &message,
                                                const QString &systemPrompt = {});

// The prompt tokens that go out before the new message: the system prompt and the history that
// historyForNextRequest hands along. Where the service counted an exchange's request (its
// question's billed tokens are that whole prompt, system text and all) the count starts again
// from that figure plus the answer's text tokens (reasoning is not sent back); later exchanges,
// and all of them without usage, are estimated from their text.
// `attachmentTokens`: what the files of each question add, by message id (an estimate; counted
// only where the question's own count is estimated).
[[nodiscard]] std::int64_t historyTokenEstimate(
        const QList<ChatMessageEntity> &messages, const QString &systemPrompt = {},
        const QHash<std::uint64_t, std::int64_t> &attachmentTokens = {});

// The settings a request of the chat goes out with, and the other way round.
[[nodiscard]] ChatRequestOptions requestOptions(const ChatSessionEntity &session);
void setRequestOptions(ChatSessionEntity &session, const ChatRequestOptions &options);

} // namespace orvanto
