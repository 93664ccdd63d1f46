#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/utils/model_parameters.h"

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace orvanto {

// Who wrote a message. The enumerator's name is the role string on the OpenAI wire.
enum class MessageRole { user, assistant };

[[nodiscard]] inline QString roleName(MessageRole role)
{
    return role == MessageRole::user ? QStringLiteral("user") : QStringLiteral("assistant");
}

// A file as it goes to a service with a user turn: an image already scaled to the services'
// limits, a PDF as stored, a text file (or a PDF's extracted text, mimeType "text/plain") as
// UTF-8. The kind decides the wire form: attachmentKind(mimeType).
struct MessageAttachment
{
    QString fileName;
    QString mimeType;
    QByteArray bytes;
};

// An immutable message handed to a provider as conversation history.
struct ChatMessage
{
    QString content;
    MessageRole role = MessageRole::user;
    // Of a user turn, the files sent with it, resent with the history.
    QList<MessageAttachment> attachments{};
};

// Lets the consumer of an answer stream stop it from outside. A suspended generator must never be
// destroyed, so stopping works by aborting the request: the provider ends its stream at once and
// without an "Error: " fragment, and the consumer's loop then finishes normally.
class StreamCancellation : public QObject
{
    Q_OBJECT
public:
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelled();
    }
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

using StreamCancellationPtr = std::shared_ptr<StreamCancellation>;

// The model's reasoning text as it streams (thought summaries, reasoning content, thinking
// blocks): the provider appends, the consumer reads what came since the length it saw last. Every
// copy shares one buffer, so a report handed on while the stream runs costs nothing however long
// the reasoning grows.
class ThinkingText
{
public:
    void append(QStringView text)
    {
        if (!text.isEmpty())
            m_text->append(text);
    }
    [[nodiscard]] qsizetype size() const { return m_text->size(); }
    [[nodiscard]] bool isEmpty() const { return m_text->isEmpty(); }
    [[nodiscard]] QStringView since(qsizetype offset) const
    {
        return QStringView(*m_text).sliced(std::clamp<qsizetype>(offset, 0, m_text->size()));
    }
    [[nodiscard]] QString toString() const { return *m_text; }

private:
    std::shared_ptr<QString> m_text = std::make_shared<QString>();
};

// What a service says about an answer besides its text. The provider fills it while the stream
// runs; the consumer reads it once the stream has ended, except `thinking`, which it may read
// after every fragment. Absent figures mean the service said nothing about them.
struct StreamReport
{
    std::optional<qint64> promptTokens; // input tokens billed, history included
    std::optional<qint64> cachedTokens; // of promptTokens, those read from the prompt cache
    // Of promptTokens, those the service wrote to its prompt cache (billed above the input price
    // by services that charge for writing).
    std::optional<qint64> cacheWriteTokens;
    std::optional<qint64> completionTokens; // output tokens billed, thought tokens included
    std::optional<qint64> reasoningTokens;  // of completionTokens, reasoning or thoughts
    // What a gateway says it charged for the request, in US dollars, when it says so.
    std::optional<double> reportedCost;
    // The service sent a usage report with counts no request can have (negative, beyond a
    // billion tokens, not whole numbers); it was left out and the figures above stay as they were.
    bool usageRejected = false;
    QString finishReason;   // the service's own word for why the answer ended
    bool completed = false; // the service marked the answer as complete
    // Never part of the answer's text, never sent back as history.
    ThinkingText thinking;
    // The answer starts over at the stream's fragment of this index (counted from 0, every
    // fragment the stream yields): the text before it turned out to be reasoning (the service's
    // prompt had opened it) and is in `thinking` now. Read after every fragment, like `thinking`.
    std::optional<qsizetype> answerRestartsAt;
};

using StreamReportPtr = std::shared_ptr<StreamReport>;

// The contract every model-service backend keeps. A provider never fails towards its caller: the
// model list falls back to a fixed list and the answer stream ends with one "Error: " fragment.
class BaseAIProvider
{
public:
    virtual ~BaseAIProvider() = default;

    [[nodiscard]] virtual QString id() const = 0;

    // Whether a request needs the key stored under id(). A server on this computer often takes
    // none; its requests then go out without one.
    [[nodiscard]] virtual bool needsApiKey() const { return true; }

    virtual QCoro::Task<QStringList> getAvailableModels(QString apiKey) = 0;

    // Lazy: nothing is sent until the consumer first awaits begin(). `history` is oldest first and
    // does not contain `message`; the provider appends it as the last user turn. Of `options` only
    // what the model takes goes out (modelParameterSupport). The model's reasoning goes to
    // `report`'s thinking; a fragment that brings only reasoning is empty. `attachments` go with
    // `message`; the caller has checked that the model takes them (attachmentRefusalForModel).
    virtual QCoro::AsyncGenerator<QString> sendMessageStream(
            QString apiKey, QList<ChatMessage> history, QString model, QString message,
            StreamCancellationPtr cancellation = nullptr, StreamReportPtr report = nullptr,
            ChatRequestOptions options = {}, QList<MessageAttachment> attachments = {})
            = 0;
};

} // namespace orvanto
