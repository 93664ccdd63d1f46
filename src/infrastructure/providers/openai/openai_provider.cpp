#include "infrastructure/providers/openai/openai_provider.h"

#include "infrastructure/net/http_helpers.h"
#include "infrastructure/providers/attachment_parts.h"
#include "infrastructure/net/key_transport.h"
#include "infrastructure/net/payload_json.h"
#include "infrastructure/net/sse_stream.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"

#include <nlohmann/json.hpp>

namespace orvanto {
namespace {

using Json = nlohmann::ordered_json;

// A plain string while the turn has no files, as every server of this API takes it.
Json userContent(const QString &text, const QList<MessageAttachment> &attachments)
{
    if (attachments.isEmpty())
        return text.toStdString();
    Json parts = Json::array();
    if (!text.isEmpty())
        parts.push_back(Json{{"type", "text"}, {"text", text.toStdString()}});
    for (const MessageAttachment &attachment : attachments) {
        switch (kindOf(attachment)) {
        case AttachmentKind::Image:
            parts.push_back(Json{{"type", "image_url"},
                                 {"image_url", Json{{"url", dataUriOf(attachment)}}}});
            break;
        case AttachmentKind::Pdf:
            parts.push_back(Json{{"type", "file"},
                                 {"file",
                                  Json{{"filename", attachment.fileName.toStdString()},
                                       {"file_data", dataUriOf(attachment)}}}});
            break;
        case AttachmentKind::Text:
        case AttachmentKind::Unsupported:
            parts.push_back(
                    Json{{"type", "text"}, {"text", attachmentAsText(attachment).toStdString()}});
            break;
        }
    }
    return parts;
}

QByteArray bearer(const QString &apiKey)
{
    return QByteArrayLiteral("Bearer ") + apiKey.toUtf8();
}

} // namespace

OpenAIProvider::OpenAIProvider()
    : OpenAIProvider(baseUrlFromEnvironment(kBaseUrlVariable, QLatin1String(kDefaultBaseUrl)))
{ }

OpenAIProvider::OpenAIProvider(QUrl baseUrl) : m_baseUrl(std::move(baseUrl))
{
    configureManager(m_network);
}

QStringList OpenAIProvider::fallbackModels()
{
    return {QStringLiteral("gpt-4o"), QStringLiteral("gpt-4o-mini"),
            QStringLiteral("gpt-3.5-turbo")};
}

std::optional<QStringList> OpenAIProvider::parseModelIds(QByteArrayView body)
{
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return modelListIds(json);
}

bool OpenAIProvider::isChatModelId(const QString &id)
{
    // A fine-tuned model is named after the model it was tuned from.
    const QStringView base = id.startsWith(u"ft:") ? QStringView(id).sliced(3) : QStringView(id);
    const bool reasoning = base.size() >= 2 && base.at(0) == u'o' && base.at(1).isDigit();
    if (!base.startsWith(u"gpt-") && !base.startsWith(u"chatgpt-") && !reasoning)
        return false;
    // Models of the same families that the chat-completions API does not answer with text.
    static const char16_t *const notChat[]
            = {u"image",   u"audio",     u"realtime",   u"transcribe", u"tts",
               u"whisper", u"embedding", u"moderation", u"instruct",   u"deep-research"};
    for (const char16_t *word : notChat) {
        if (base.contains(QStringView(word)))
            return false;
    }
    return true;
}

std::optional<QStringList> OpenAIProvider::parseModelList(QByteArrayView body)
{
    std::optional<QStringList> ids = parseModelIds(body);
    if (ids)
        ids->removeIf([](const QString &id) { return !isChatModelId(id); });
    return ids;
}

QCoro::Task<QStringList> OpenAIProvider::getAvailableModels(QString apiKey)
{
    if (keyTransportProblem(m_baseUrl))
        co_return fallbackModels(); // the key is not sent in the clear, not even for a list
    QNetworkRequest request = makeRequest(joinUrl(m_baseUrl, QStringLiteral("/v1/models")));
    request.setRawHeader("Authorization", bearer(apiKey));
    const HttpResult result
            = co_await httpGet(&m_network, request, {.idleTimeout = m_modelListTimeout});
    if (result.isSuccess()) {
        if (auto ids = parseModelList(result.body))
            co_return *ids;
    }
    co_return fallbackModels();
}

QByteArray OpenAIProvider::chatRequestBody(const QList<ChatMessage> &history, const QString &model,
                                           const QString &message,
                                           const ChatRequestOptions &options,
                                           const QString &providerId,
                                           const QList<MessageAttachment> &attachments)
{
    const bool openai = providerId == u"openai";
    const ModelParameterSupport support = modelParameterSupport(providerId, model);
    const ChatRequestOptions sent = applicableOptions(options, support);
    Json messages = Json::array();
    if (!sent.systemPrompt.trimmed().isEmpty())
        messages.push_back(Json{{"role", openai && support.reasoningModel ? "developer" : "system"},
                                {"content", sent.systemPrompt.toStdString()}});
    for (const ChatMessage &turn : history)
        messages.push_back(
                Json{{"role", roleName(turn.role).toStdString()},
                     {"content",
                      turn.role == MessageRole::user ? userContent(turn.content, turn.attachments)
                                                     : Json(turn.content.toStdString())}});
    messages.push_back(Json{{"role", "user"}, {"content", userContent(message, attachments)}});
    Json body = Json::object();
    body["model"] = model.toStdString();
    body["messages"] = std::move(messages);
    body["stream"] = true;
    // The usage the service bills arrives as one last chunk; compatible servers that do not know
    // the option ignore it and report nothing.
    body["stream_options"] = Json{{"include_usage", true}};
    if (sent.temperature)
        body["temperature"] = *sent.temperature;
    if (sent.topP)
        body["top_p"] = *sent.topP;
    if (sent.maxOutputTokens)
        body[openai && support.reasoningModel ? "max_completion_tokens" : "max_tokens"]
                = *sent.maxOutputTokens;
    if (!sent.reasoningEffort.isEmpty())
        body["reasoning_effort"] = sent.reasoningEffort.toStdString();
    // Replace rather than throw on text that is not valid UTF-16 (a lone surrogate).
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QCoro::AsyncGenerator<QString> OpenAIProvider::sendMessageStream(
        QString apiKey, QList<ChatMessage> history, QString model, QString message,
        StreamCancellationPtr cancellation, StreamReportPtr report, ChatRequestOptions options,
        QList<MessageAttachment> attachments)
{
    if (const auto problem = keyTransportProblem(m_baseUrl))
        return refusedStream(*problem);
    QNetworkRequest request
            = makeRequest(joinUrl(m_baseUrl, QStringLiteral("/v1/chat/completions")));
    request.setRawHeader("Authorization", bearer(apiKey));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return streamServerSentEvents(&m_network, request,
                                  chatRequestBody(history, model, message, options,
                                                  QStringLiteral("openai"), attachments),
                                  &interpretOpenAIPayload, apiKey, std::move(cancellation),
                                  std::move(report), m_streamIdleTimeout);
}

} // namespace orvanto
