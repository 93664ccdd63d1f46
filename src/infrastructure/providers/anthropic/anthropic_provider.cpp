/*
 * Lists Claude models and streams chat answers over the Anthropic Messages API. Both paths join a
 * route to m_baseUrl, get their key and version headers from request(), and go out through the
 * shared m_network. Listing walks the service's pages with parseModelPage() and falls back to a
 * built-in list when a request or its body fails. Chatting turns history, new message, files and
 * options into one JSON body with chatRequestBody(), and interpretAnthropicPayload reads the
 * events that come back. The static helpers need no provider object and touch no network.
 */
#include "infrastructure/providers/anthropic/anthropic_provider.h"

#include "core/utils/model_parameters.h"
#include "infrastructure/net/http_helpers.h"
#include "infrastructure/providers/attachment_parts.h"
#include "infrastructure/net/payload_json.h"
#include "infrastructure/net/sse_stream.h"
#include "infrastructure/providers/anthropic/anthropic_stream_parser.h"

#include <QUrlQuery>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace orvanto {

AnthropicProvider::AnthropicProvider()
    : AnthropicProvider(baseUrlFromEnvironment(kBaseUrlVariable, QLatin1String(kDefaultBaseUrl)))
{ }

AnthropicProvider::AnthropicProvider(QUrl baseUrl, bool promptCaching)
    : m_baseUrl(std::move(baseUrl)), m_promptCaching(promptCaching)
{
    configureManager(m_network);
}

QStringList AnthropicProvider::fallbackModels()
{
    return {QStringLiteral("claude-sonnet-4-5"), QStringLiteral("claude-haiku-4-5"),
            QStringLiteral("claude-opus-4-5")};
}

// Matching is by prefix, so dated ids fall in with their family: claude-sonnet-4-5 matches
// claude-sonnet-4 and gets 64000. Opus 4 is split by longer prefixes because its versions differ:
// 4-5 gets 64000, the others named here 32000. chatRequestBody() uses the result both as the
// default limit and as the ceiling when thinking is on.
int AnthropicProvider::defaultMaxTokens(const QString &model)
{
    if (model.startsWith(u"claude-3-haiku") || model.startsWith(u"claude-3-opus")
        || model.startsWith(u"claude-3-sonnet"))
        return 4096;
    if (model.startsWith(u"claude-3-5-"))
        return 8192;
    if (model.startsWith(u"claude-opus-4-0") || model.startsWith(u"claude-opus-4-1")
        || model.startsWith(u"claude-opus-4-2025") || model.startsWith(u"claude-opus-4-6"))
        return 32000;
    if (model.startsWith(u"claude-3-7-") || model.startsWith(u"claude-sonnet-4")
        || model.startsWith(u"claude-haiku-4") || model.startsWith(u"claude-opus-4-5"))
        return 64000;
    // A model this program does not know yet: a figure every Claude model has taken so far.
    return 4096;
}

QNetworkRequest AnthropicProvider::request(const QUrl &url, const QString &apiKey) const
{
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    request.setRawHeader("anthropic-version", kApiVersion);
    return request;
}

// The ids are filtered but lastId is the service's own cursor, so a page without a single Claude
// model still leads on to the next one.
std::optional<AnthropicProvider::ModelPage> AnthropicProvider::parseModelPage(QByteArrayView body)
{
    // The last argument turns exceptions off: bad JSON gives a discarded value instead of a throw.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    const std::optional<QStringList> ids = modelListIds(json);
    if (!ids)
        return std::nullopt;
    ModelPage page;
    for (const QString &id : *ids) {
        if (id.startsWith(u"claude-"))
            page.ids.append(id);
    }
    // find() gives end() on JSON that is not an object, so these lookups need no type check first.
    // A cursor that is missing or not a string leaves lastId empty, which ends the paging.
    const auto more = json.find("has_more");
    const auto last = json.find("last_id");
    if (more != json.end() && more->is_boolean() && more->get<bool>() && last != json.end()
        && last->is_string())
        page.lastId = QString::fromStdString(last->get<std::string>());
    return page;
}

// All or nothing: a failure on the third page drops the ids of the first two and returns
// fallbackModels(). A list that was read well but names no Claude model comes back empty. The key
// is taken by value so that it lives in the coroutine across every co_await.
QCoro::Task<QStringList> AnthropicProvider::getAvailableModels(QString apiKey)
{
    QStringList ids;
    QString after;
    for (int page = 0; page < kMaxModelPages; ++page) {
        QUrl url = joinUrl(m_baseUrl, QStringLiteral("/v1/models"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1000"));
        if (!after.isEmpty())
            query.addQueryItem(QStringLiteral("after_id"), after);
        url.setQuery(query);
        const HttpResult result = co_await httpGet(&m_network, request(url, apiKey),
                                                   {.idleTimeout = m_modelListTimeout});
        if (!result.isSuccess())
            co_return fallbackModels();
        const auto parsed = parseModelPage(result.body);
        if (!parsed)
            co_return fallbackModels();
        ids += parsed->ids;
        // A cursor equal to the one just sent would fetch the same page again and add its ids
        // twice.
        if (parsed->lastId.isEmpty() || parsed->lastId == after)
            break;
        after = parsed->lastId;
    }
    co_return ids;
}

QByteArray AnthropicProvider::chatRequestBody(const QList<ChatMessage> &history,
                                              const QString &model, const QString &message,
                                              bool promptCaching, const ChatRequestOptions &options,
                                              const QList<MessageAttachment> &attachments)
{
    // Read the settings from sent, not options, from here on: sent is already narrowed to what
    // this model takes.
    const ChatRequestOptions sent
            = applicableOptions(options, modelParameterSupport(QStringLiteral("anthropic"), model));
    using Json = nlohmann::ordered_json;
    // ordered_json writes members in the order they are set; the plain json type would sort them
    // by name.
    Json messages = Json::array();
    // Shared by past turns and the new one, so a file is encoded the same way each time it is sent
    // again. Kinds other than image and PDF go in as text.
    const auto fileBlocks = [](const QList<MessageAttachment> &files) {
        Json blocks = Json::array();
        for (const MessageAttachment &file : files) {
            const AttachmentKind kind = kindOf(file);
            if (kind == AttachmentKind::Image || kind == AttachmentKind::Pdf) {
                blocks.push_back(
                        Json{{"type", kind == AttachmentKind::Image ? "image" : "document"},
                             {"source",
                              Json{{"type", "base64"},
                                   {"media_type", file.mimeType.toStdString()},
                                   {"data", base64Of(file.bytes)}}}});
            } else {
                blocks.push_back(
                        Json{{"type", "text"}, {"text", attachmentAsText(file).toStdString()}});
            }
        }
        return blocks;
    };
    const auto turn = [](const char *role, const QString &text) {
        return Json{{"role", role}, {"content", text.toStdString()}};
    };
    for (const ChatMessage &entry : history) {
        // Files need a list of blocks, while turn() below sends plain text as a bare string. A
        // turn with files but no text is kept, since its blocks are content enough.
        if (!entry.attachments.isEmpty()) {
            Json blocks = fileBlocks(entry.attachments);
            if (!entry.content.trimmed().isEmpty())
                blocks.push_back(Json{{"type", "text"}, {"text", entry.content.toStdString()}});
            messages.push_back(Json{{"role", "user"}, {"content", std::move(blocks)}});
            continue;
        }
        // The service refuses a text block without text; an answer that never came has none.
        if (entry.content.trimmed().isEmpty())
            continue;
        messages.push_back(
                turn(entry.role == MessageRole::user ? "user" : "assistant", entry.content));
    }
    Json blocks = fileBlocks(attachments);
    // The second condition adds a text block even for an empty message without files, so blocks
    // always has a last element for blocks.back() to mark.
    if (!message.trimmed().isEmpty() || blocks.empty()) {
        Json last = Json::object();
        last["type"] = "text";
        last["text"] = message.toStdString();
        blocks.push_back(std::move(last));
    }
    // Marking the newest turn caches the whole conversation up to it: the next turn reads all of
    // it back, and a prompt too short to be cached is simply not cached (and not charged extra).
    if (promptCaching)
        blocks.back()["cache_control"] = Json{{"type", "ephemeral"}};
    messages.push_back(Json{{"role", "user"}, {"content", std::move(blocks)}});

    Json body = Json::object();
    body["model"] = model.toStdString();
    const qint64 ceiling = defaultMaxTokens(model);
    qint64 maxTokens = sent.maxOutputTokens ? *sent.maxOutputTokens : ceiling;
    const std::optional<qint64> budget = claudeThinkingBudget(sent.reasoningEffort);
    // With a ceiling of 4096 and a budget of 10000, thinking is cut to 3072 and max_tokens becomes
    // 4096. With a ceiling of 64000, the same budget and a chosen limit of 2000, thinking stays
    // 10000 and max_tokens is raised to 11024. Either way 1024 tokens remain for the answer.
    if (budget) {
        // The answer's limit covers the thinking and must stay above its budget.
        const qint64 thinking = std::min(*budget, ceiling - 1024);
        maxTokens = std::min(std::max(maxTokens, thinking + 1024), ceiling);
        body["thinking"] = Json{{"type", "enabled"}, {"budget_tokens", thinking}};
    }
    body["max_tokens"] = maxTokens;
    if (!sent.systemPrompt.isEmpty()) {
        // A breakpoint on the instructions too: a chat whose turns change keeps them cached.
        Json system = Json{{"type", "text"}, {"text", sent.systemPrompt.toStdString()}};
        if (promptCaching)
            system["cache_control"] = Json{{"type", "ephemeral"}};
        body["system"] = Json::array({std::move(system)});
    }
    // Thinking takes no temperature of its own choosing.
    if (sent.temperature && !budget)
        body["temperature"] = std::clamp(*sent.temperature, 0.0, 1.0);
    body["stream"] = true;
    body["messages"] = std::move(messages);
    // Replace rather than throw on text that is not valid UTF-16 (a lone surrogate).
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Not a coroutine itself: the body is built during the call, and the generator returned is the one
// from streamServerSentEvents(). That stream gets a pointer to m_network, so the provider must
// outlive it.
QCoro::AsyncGenerator<QString> AnthropicProvider::sendMessageStream(
        QString apiKey, QList<ChatMessage> history, QString model, QString message,
        StreamCancellationPtr cancellation, StreamReportPtr report, ChatRequestOptions options,
        QList<MessageAttachment> attachments)
{
    // The local variable hides the member function of the same name, hence this->.
    QNetworkRequest request
            = this->request(joinUrl(m_baseUrl, QStringLiteral("/v1/messages")), apiKey);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return streamServerSentEvents(
            &m_network, request,
            chatRequestBody(history, model, message, m_promptCaching, options, attachments),
            &interpretAnthropicPayload, apiKey, std::move(cancellation), std::move(report),
            m_streamIdleTimeout);
}

} // namespace orvanto
