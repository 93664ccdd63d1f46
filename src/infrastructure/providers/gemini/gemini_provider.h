#pragma once

#include "core/providers/base_ai_provider.h"
#include "infrastructure/net/http_helpers.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>

#include <optional>

namespace orvanto {

// The Gemini backend ("gemini"). The service's address comes from ORVANTO_GEMINI_BASE_URL when set
// (read once, here). The key travels in the x-goog-api-key header, never in an address, so it
// cannot end up in proxy or server logs. At a plain http:// address of another computer nothing is
// sent: the model list is the fallback one and an answer is "Error: refused to send: ...".
class GeminiProvider final : public BaseAIProvider
{
public:
    static constexpr auto kDefaultBaseUrl = "https://generativelanguage.googleapis.com";
    static constexpr auto kBaseUrlVariable = "ORVANTO_GEMINI_BASE_URL";
    // A model list longer than this many pages is cut there.
    static constexpr int kMaxModelPages = 10;

    GeminiProvider();
    explicit GeminiProvider(QUrl baseUrl);

    [[nodiscard]] QString id() const override { return QStringLiteral("gemini"); }
    [[nodiscard]] QUrl baseUrl() const { return m_baseUrl; }

    // Model ids containing "gemini", in the service's order; the fallback list on any failure.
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
    // {"systemInstruction": {"parts": [{"text": ...}]}, "contents": [{"role": "user"|"model",
    // "parts": [{"text": ...}]}, ...], "generationConfig": {...}}: the instructions and the
    // settings only when set and taken by the model. A user turn's files follow its text as
    // "inline_data" parts {mime_type, data} (images, PDFs) or text parts with the file's name.
    [[nodiscard]] static QByteArray chatRequestBody(const QList<ChatMessage> &history,
                                                    const QString &message,
                                                    const ChatRequestOptions &options = {},
                                                    const QString &model = {},
                                                    const QList<MessageAttachment> &attachments
                                                    = {});

    struct ModelPage
    {
        QStringList ids;
        QString nextPageToken;
    };
    // One page of GET /v1beta/models, filtered; nothing when the body is unusable.
    [[nodiscard]] static std::optional<ModelPage> parseModelPage(QByteArrayView body);

private:
    QUrl m_baseUrl;
    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_modelListTimeout = kDefaultModelListTimeout;
    std::chrono::milliseconds m_streamIdleTimeout = kDefaultStreamIdleTimeout;
};

} // namespace orvanto
