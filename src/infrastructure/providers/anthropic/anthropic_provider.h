#pragma once

#include "core/providers/base_ai_provider.h"
#include "infrastructure/net/http_helpers.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvanto {

// The Anthropic Messages API backend ("anthropic"). The service's address comes from
// ORVANTO_ANTHROPIC_BASE_URL when set (read once, here). The key travels in the x-api-key header,
// never in an address.
//
// With prompt caching on (the default), the last turn of every request carries a cache breakpoint:
// the service keeps the conversation up to there for a few minutes, and the next turn reads it
// back at a tenth of the input price instead of paying for it again.
class AnthropicProvider final : public BaseAIProvider
{
public:
    static constexpr auto kDefaultBaseUrl = "https://api.anthropic.com";
    static constexpr auto kBaseUrlVariable = "ORVANTO_ANTHROPIC_BASE_URL";
    // The API version this backend speaks; the service keeps old versions' behaviour by it.
    static constexpr auto kApiVersion = "2023-06-01";
    // A model list longer than this many pages is cut there.
    static constexpr int kMaxModelPages = 10;

    AnthropicProvider();
    explicit AnthropicProvider(QUrl baseUrl, bool promptCaching = true);

    [[nodiscard]] QString id() const override { return QStringLiteral("anthropic"); }
    [[nodiscard]] QUrl baseUrl() const { return m_baseUrl; }
    [[nodiscard]] bool promptCaching() const { return m_promptCaching; }

    // The Claude model ids, in the service's order; the fallback list on any failure.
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
    // The most output tokens a request asks for: the service requires a figure, and one above the
    // model's own limit is refused, so each model family gets its own.
    [[nodiscard]] static int defaultMaxTokens(const QString &model);
    // {"model", "max_tokens", "stream": true, "messages": [...]}: history then the new user turn,
    // turns without text left out (the service refuses empty text). With caching on, the last
    // turn's last block carries "cache_control": {"type": "ephemeral"}. A user turn's files come
    // before its text, as "image" and "document" blocks with a base64 source, or as text blocks
    // with the file's name.
    // A system prompt goes in "system" (with a cache breakpoint of its own while caching is on);
    // the options the model takes (see modelParameterSupport) as "temperature" (at most 1 here)
    // and "max_tokens", an effort on a model that thinks as "thinking" with its budget.
    [[nodiscard]] static QByteArray chatRequestBody(const QList<ChatMessage> &history,
                                                    const QString &model, const QString &message,
                                                    bool promptCaching,
                                                    const ChatRequestOptions &options = {},
                                                    const QList<MessageAttachment> &attachments
                                                    = {});

    struct ModelPage
    {
        QStringList ids;
        QString lastId; // set when the service has more pages after this one
    };
    // One page of GET /v1/models, the ids starting with "claude-"; nothing when the body is
    // unusable.
    [[nodiscard]] static std::optional<ModelPage> parseModelPage(QByteArrayView body);

private:
    [[nodiscard]] QNetworkRequest request(const QUrl &url, const QString &apiKey) const;

    QUrl m_baseUrl;
    bool m_promptCaching = true;
    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_modelListTimeout = kDefaultModelListTimeout;
    std::chrono::milliseconds m_streamIdleTimeout = kDefaultStreamIdleTimeout;
};

} // namespace orvanto
