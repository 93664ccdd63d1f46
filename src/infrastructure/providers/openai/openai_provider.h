#pragma once

#include "core/providers/base_ai_provider.h"
#include "infrastructure/net/http_helpers.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>

namespace orvanto {

// The OpenAI chat-completions backend ("openai"). The service's address comes from
// ORVANTO_OPENAI_BASE_URL when set (read once, here), so any OpenAI-compatible server can stand in.
// At a plain http:// address of another computer nothing is sent: the model list is the fallback
// one and an answer is "Error: refused to send: ...".
class OpenAIProvider final : public BaseAIProvider
{
public:
    static constexpr auto kDefaultBaseUrl = "https://api.openai.com";
    static constexpr auto kBaseUrlVariable = "ORVANTO_OPENAI_BASE_URL";

    OpenAIProvider();
    explicit OpenAIProvider(QUrl baseUrl);

    [[nodiscard]] QString id() const override { return QStringLiteral("openai"); }
    [[nodiscard]] QUrl baseUrl() const { return m_baseUrl; }

    // The chat models' ids, in the service's order; the fallback list on any failure.
    QCoro::Task<QStringList> getAvailableModels(QString apiKey) override;
    QCoro::AsyncGenerator<QString> sendMessageStream(
            QString apiKey, QList<ChatMessage> history, QString model, QString message,
            StreamCancellationPtr cancellation = nullptr, StreamReportPtr report = nullptr,
            ChatRequestOptions options = {}, QList<MessageAttachment> attachments = {}) override;

    // How long a model-list request may go without a byte before the fallback list is used, and
    // how long an answer stream may before it ends with an error (tests shorten them).
    void setTimeouts(std::chrono::milliseconds modelList, std::chrono::milliseconds streamIdle)
    {
        m_modelListTimeout = modelList;
        m_streamIdleTimeout = streamIdle;
    }

    [[nodiscard]] static QStringList fallbackModels();
    // The request body: "model", "messages" (the instructions, the history, then the new user
    // turn), "stream" and the settings of `options` the model takes. The instructions go in a
    // "system" message; OpenAI's own reasoning models take them as "developer" instead, which
    // other servers of this API may not know (`providerId` tells which service it is). A user
    // turn with files has "content" as parts: its text, then per file an "image_url" with a data
    // URI, a "file" with "file_data" (a PDF) or a "text" part with the file's name and text.
    [[nodiscard]] static QByteArray chatRequestBody(const QList<ChatMessage> &history,
                                                    const QString &model, const QString &message,
                                                    const ChatRequestOptions &options = {},
                                                    const QString &providerId
                                                    = QStringLiteral("openai"),
                                                    const QList<MessageAttachment> &attachments
                                                    = {});
    // Every model id of a GET /v1/models body, in its order; nothing when the body is unusable.
    [[nodiscard]] static std::optional<QStringList> parseModelIds(QByteArrayView body);
    // The ids above that name chat models (isChatModelId).
    [[nodiscard]] static std::optional<QStringList> parseModelList(QByteArrayView body);
    // gpt-*, chatgpt-*, o1/o3/o4… and models fine-tuned from them, but not their image, audio,
    // realtime, transcription, speech, embedding, moderation, completion-only or research models.
    [[nodiscard]] static bool isChatModelId(const QString &id);

private:
    QUrl m_baseUrl;
    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_modelListTimeout = kDefaultModelListTimeout;
    std::chrono::milliseconds m_streamIdleTimeout = kDefaultStreamIdleTimeout;
};

} // namespace orvanto
