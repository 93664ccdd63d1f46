#include "infrastructure/providers/gemini/gemini_provider.h"

#include "infrastructure/net/http_helpers.h"
#include "infrastructure/net/key_transport.h"
#include "infrastructure/net/sse_stream.h"
#include "infrastructure/providers/attachment_parts.h"
#include "infrastructure/providers/gemini/gemini_stream_parser.h"

#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace orvanto {

GeminiProvider::GeminiProvider()
    : GeminiProvider(baseUrlFromEnvironment(kBaseUrlVariable, QLatin1String(kDefaultBaseUrl)))
{ }

GeminiProvider::GeminiProvider(QUrl baseUrl) : m_baseUrl(std::move(baseUrl))
{
    configureManager(m_network);
}

QStringList GeminiProvider::fallbackModels()
{
    return {QStringLiteral("gemini-1.5-pro"), QStringLiteral("gemini-1.5-flash")};
}

std::optional<GeminiProvider::ModelPage> GeminiProvider::parseModelPage(QByteArrayView body)
{
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto models = json.find("models");
    if (models == json.end() || !models->is_array())
        return std::nullopt;
    ModelPage page;
    for (const auto &model : *models) {
        if (!model.is_object())
            return std::nullopt;
        const auto name = model.find("name");
        if (name == model.end() || !name->is_string())
            continue;
        const QString id = QString::fromStdString(name->get<std::string>()).split(u'/').last();
        if (id.contains(u"gemini"))
            page.ids.append(id);
    }
    const auto token = json.find("nextPageToken");
    if (token != json.end() && token->is_string())
        page.nextPageToken = QString::fromStdString(token->get<std::string>());
    return page;
}

QCoro::Task<QStringList> GeminiProvider::getAvailableModels(QString apiKey)
{
    if (keyTransportProblem(m_baseUrl))
        co_return fallbackModels(); // the key is not sent in the clear, not even for a list
    // The service lists models in pages; the Gemini models are not always on the first one.
    QStringList ids;
    QString pageToken;
    for (int page = 0; page < kMaxModelPages; ++page) {
        QUrl url = joinUrl(m_baseUrl, QStringLiteral("/v1beta/models"));
        if (!pageToken.isEmpty()) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("pageToken"), pageToken);
            url.setQuery(query);
        }
        QNetworkRequest request = makeRequest(url);
        request.setRawHeader("x-goog-api-key", apiKey.toUtf8());
        const HttpResult result
                = co_await httpGet(&m_network, request, {.idleTimeout = m_modelListTimeout});
        if (!result.isSuccess())
            co_return fallbackModels();
        const auto parsed = parseModelPage(result.body);
        if (!parsed)
            co_return fallbackModels();
        ids += parsed->ids;
        if (parsed->nextPageToken.isEmpty())
            break;
        pageToken = parsed->nextPageToken;
    }
    co_return ids;
}

QByteArray GeminiProvider::chatRequestBody(const QList<ChatMessage> &history,
                                           const QString &message,
                                           const ChatRequestOptions &options, const QString &model,
                                           const QList<MessageAttachment> &attachments)
{
    using Json = nlohmann::ordered_json;
    const auto turn = [](const char *role, const QString &text,
                         const QList<MessageAttachment> &files) {
        Json parts = Json::array();
        if (!text.isEmpty() || files.isEmpty()) {
            Json part = Json::object();
            part["text"] = text.toStdString();
            parts.push_back(std::move(part));
        }
        for (const MessageAttachment &file : files) {
            Json part = Json::object();
            if (kindOf(file) == AttachmentKind::Image || kindOf(file) == AttachmentKind::Pdf)
                part["inline_data"] = Json{{"mime_type", file.mimeType.toStdString()},
                                           {"data", base64Of(file.bytes)}};
            else
                part["text"] = attachmentAsText(file).toStdString();
            parts.push_back(std::move(part));
        }
        Json object = Json::object();
        object["role"] = role;
        object["parts"] = std::move(parts);
        return object;
    };
    Json contents = Json::array();
    for (const ChatMessage &entry : history)
        contents.push_back(turn(entry.role == MessageRole::user ? "user" : "model", entry.content,
                                entry.attachments));
    contents.push_back(turn("user", message, attachments));
    const ModelParameterSupport support = modelParameterSupport(QStringLiteral("gemini"), model);
    const ChatRequestOptions sent = applicableOptions(options, support);
    Json body = Json::object();
    if (!sent.systemPrompt.trimmed().isEmpty()) {
        Json part = Json::object();
        part["text"] = sent.systemPrompt.toStdString();
        body["systemInstruction"] = Json{{"parts", Json::array({std::move(part)})}};
    }
    body["contents"] = std::move(contents);
    Json config = Json::object();
    if (sent.temperature)
        config["temperature"] = *sent.temperature;
    if (sent.topP)
        config["topP"] = *sent.topP;
    if (sent.maxOutputTokens)
        config["maxOutputTokens"] = *sent.maxOutputTokens;
    Json thinking = Json::object();
    if (!sent.reasoningEffort.isEmpty()) {
        if (support.reasoning == ReasoningControl::ThinkingLevel) {
            thinking["thinkingLevel"] = sent.reasoningEffort.toStdString();
        } else if (const auto budget = geminiThinkingBudget(model, sent.reasoningEffort)) {
            thinking["thinkingBudget"] = *budget;
        }
    }
    // The thought summaries are what the chat shows while the model thinks; a model told not to
    // think has none to give.
    if (support.reasoning != ReasoningControl::None && thinking.value("thinkingBudget", -1) != 0)
        thinking["includeThoughts"] = true;
    if (!thinking.empty())
        config["thinkingConfig"] = std::move(thinking);
    if (!config.empty())
        body["generationConfig"] = std::move(config);
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QCoro::AsyncGenerator<QString> GeminiProvider::sendMessageStream(
        QString apiKey, QList<ChatMessage> history, QString model, QString message,
        StreamCancellationPtr cancellation, StreamReportPtr report, ChatRequestOptions options,
        QList<MessageAttachment> attachments)
{
    if (const auto problem = keyTransportProblem(m_baseUrl))
        return refusedStream(*problem);
    // QUrl percent-encodes a '?' or '#' in the model id, so it cannot end the path early.
    QUrl url = joinUrl(m_baseUrl,
                       QStringLiteral("/v1beta/models/") + model
                               + QStringLiteral(":streamGenerateContent"));
    url.setQuery(QStringLiteral("alt=sse"));
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("x-goog-api-key", apiKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return streamServerSentEvents(&m_network, request,
                                  chatRequestBody(history, message, options, model, attachments),
                                  &interpretGeminiPayload, apiKey, std::move(cancellation),
                                  std::move(report), m_streamIdleTimeout);
}

} // namespace orvanto
