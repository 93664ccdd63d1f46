#pragma once

#include "core/providers/base_ai_provider.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <optional>

namespace orvanto {

// What a server said when asked for its models.
struct ModelListing
{
    QStringList models;           // every listed id, in the server's order
    std::optional<QString> error; // why there is no list ("HTTP 401 Unauthorized: ..."); no key
};

// A server the user added that speaks the OpenAI chat-completions API: a model server on this
// computer or a hosted gateway. The wire is the OpenAI one (same body, same stream decoding), but
// every listed model counts, a server without a model list still answers chats for a typed model
// id, and without a key no Authorization header is sent. A key never goes over plain http to
// another computer: such a request ends with an "Error: " fragment before anything is sent.
class CustomEndpointProvider final : public BaseAIProvider
{
public:
    CustomEndpointProvider(QString providerId, QUrl baseUrl, bool needsKey);

    [[nodiscard]] QString id() const override { return m_id; }
    [[nodiscard]] bool needsApiKey() const override { return m_needsKey; }
    [[nodiscard]] QUrl baseUrl() const { return m_baseUrl; }

    // The listed models; empty when the server has no usable list (the user then types a model).
    QCoro::Task<QStringList> getAvailableModels(QString apiKey) override;
    // The same request, with the reason when it fails.
    QCoro::Task<ModelListing> listModels(QString apiKey);

    QCoro::AsyncGenerator<QString> sendMessageStream(
            QString apiKey, QList<ChatMessage> history, QString model, QString message,
            StreamCancellationPtr cancellation = nullptr, StreamReportPtr report = nullptr,
            ChatRequestOptions options = {}, QList<MessageAttachment> attachments = {}) override;

private:
    [[nodiscard]] QNetworkRequest request(const QString &path, const QString &apiKey) const;

    QString m_id;
    QUrl m_baseUrl;
    bool m_needsKey = false;
    QNetworkAccessManager m_network;
};

} // namespace orvanto
