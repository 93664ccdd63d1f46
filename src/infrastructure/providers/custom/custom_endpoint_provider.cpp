#include "infrastructure/providers/custom/custom_endpoint_provider.h"

#include "infrastructure/net/http_helpers.h"
#include "infrastructure/net/key_redaction.h"
#include "infrastructure/net/key_transport.h"
#include "infrastructure/net/sse_stream.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"

namespace orvanto {

CustomEndpointProvider::CustomEndpointProvider(QString providerId, QUrl baseUrl, bool needsKey)
    : m_id(std::move(providerId)), m_baseUrl(std::move(baseUrl)), m_needsKey(needsKey)
{
    configureManager(m_network);
}

QNetworkRequest CustomEndpointProvider::request(const QString &path, const QString &apiKey) const
{
    QNetworkRequest request = makeRequest(joinUrl(m_baseUrl, path));
    if (!apiKey.isEmpty())
        request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + apiKey.toUtf8());
    return request;
}

QCoro::Task<ModelListing> CustomEndpointProvider::listModels(QString apiKey)
{
    ModelListing listing;
    if (!apiKey.isEmpty()) {
        if (const auto problem = keyTransportProblem(m_baseUrl)) {
            listing.error = QStringLiteral("Refused: ") + *problem;
            co_return listing;
        }
    }
    const HttpResult result
            = co_await httpGet(&m_network, request(QStringLiteral("/v1/models"), apiKey),
                               {.idleTimeout = kDefaultModelListTimeout});
    if (result.status == 0) {
        listing.error = redactKey(networkFailureText(result.error, result.errorString), apiKey);
    } else if (!result.isSuccess()) {
        listing.error = redactKey(httpStatusText(result.status, result.body), apiKey);
    } else if (auto ids = OpenAIProvider::parseModelIds(result.body)) {
        listing.models = std::move(*ids);
    } else {
        listing.error
                = QStringLiteral("the answer to /v1/models is not an OpenAI-style model list");
    }
    co_return listing;
}

QCoro::Task<QStringList> CustomEndpointProvider::getAvailableModels(QString apiKey)
{
    ModelListing listing = co_await listModels(std::move(apiKey));
    co_return std::move(listing.models);
}

QCoro::AsyncGenerator<QString> CustomEndpointProvider::sendMessageStream(
        QString apiKey, QList<ChatMessage> history, QString model, QString message,
        StreamCancellationPtr cancellation, StreamReportPtr report, ChatRequestOptions options,
        QList<MessageAttachment> attachments)
{
    if (!apiKey.isEmpty()) {
        if (const auto problem = keyTransportProblem(m_baseUrl))
            return refusedStream(*problem);
    }
    QNetworkRequest post = request(QStringLiteral("/v1/chat/completions"), apiKey);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return streamServerSentEvents(
            &m_network, post,
            OpenAIProvider::chatRequestBody(history, model, message, options, id(), attachments),
            &interpretEndpointPayload, apiKey, std::move(cancellation), std::move(report));
}

} // namespace orvanto
