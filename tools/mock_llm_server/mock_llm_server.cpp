#include "mock_llm_server.h"

#include "mock_behaviour.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>

#include <zlib.h>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace orvanto::mock {
namespace {

// The text of a user turn: a plain string, or the text parts of a list of parts (OpenAI content
// parts, Claude blocks, Gemini parts), joined by line breaks; files in between are skipped.
QString textOfContent(const nlohmann::ordered_json &content)
{
    if (content.is_string())
        return QString::fromStdString(content.get<std::string>());
    QStringList texts;
    for (const auto &part : content) {
        const auto text = part.find("text");
        if (text != part.end() && text->is_string())
            texts.append(QString::fromStdString(text->get<std::string>()));
    }
    return texts.join(u'\n');
}

} // namespace

namespace {

using Json = nlohmann::ordered_json;

enum class Api { OpenAI, Gemini, Anthropic };

std::string str(const QString &text)
{
    return text.toStdString();
}

QByteArray statusLine(int status, const char *version = "HTTP/1.1")
{
    const char *reason = "Error";
    switch (status) {
    case 200:
        reason = "OK";
        break;
    case 301:
        reason = "Moved Permanently";
        break;
    case 302:
        reason = "Found";
        break;
    case 307:
        reason = "Temporary Redirect";
        break;
    case 308:
        reason = "Permanent Redirect";
        break;
    case 400:
        reason = "Bad Request";
        break;
    case 401:
        reason = "Unauthorized";
        break;
    case 403:
        reason = "Forbidden";
        break;
    case 404:
        reason = "Not Found";
        break;
    case 429:
        reason = "Too Many Requests";
        break;
    case 500:
        reason = "Internal Server Error";
        break;
    case 503:
        reason = "Service Unavailable";
        break;
    case 529:
        reason = "Overloaded";
        break;
    default:
        break;
    }
    return version + (' ' + QByteArray::number(status)) + ' ' + reason + "\r\n";
}

QByteArray jsonResponse(int status, const QByteArray &body)
{
    return statusLine(status) + "Content-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray errorBody(Api api, int status, const QString &message)
{
    Json error;
    if (api == Api::OpenAI) {
        error = {{"error",
                  {{"message", str(message)},
                   {"type", status == 401 ? "invalid_request_error" : "mock_error"},
                   {"param", nullptr},
                   {"code", status == 401 ? "invalid_api_key" : "mock_error"}}}};
    } else if (api == Api::Anthropic) {
        const char *type = status == 401 ? "authentication_error"
                : status == 429          ? "rate_limit_error"
                : status == 529          ? "overloaded_error"
                                         : "api_error";
        error = {{"type", "error"}, {"error", {{"type", type}, {"message", str(message)}}}};
    } else {
        error = {{"error",
                  {{"code", status},
                   {"message", str(message)},
                   {"status", status == 401 ? "UNAUTHENTICATED" : "MOCK_ERROR"}}}};
    }
    return QByteArray::fromStdString(error.dump(2));
}

QString maskedKey(const QString &key)
{
    return key.left(5) + QStringLiteral("***...") + key.right(3);
}

QByteArray builtInModels(Api api, const QString &pageToken)
{
    if (api == Api::Anthropic) {
        // Two pages, so that clients see the paging (after_id names the last id of a page).
        const auto page = [](std::initializer_list<const char *> ids, bool more) {
            Json data = Json::array();
            for (const char *id : ids)
                data.push_back({{"type", "model"},
                                {"id", id},
                                {"display_name", id},
                                {"created_at", "2025-10-01T00:00:00Z"}});
            return Json{{"data", data},
                        {"has_more", more},
                        {"first_id", data.front()["id"]},
                        {"last_id", data.back()["id"]}};
        };
        const Json body = pageToken.isEmpty()
                ? page({"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805"}, true)
                : page({"claude-haiku-4-5-20251001", "claude-3-5-haiku-20241022"}, false);
        return QByteArray::fromStdString(body.dump(2));
    }
    if (api == Api::OpenAI) {
        Json data = Json::array();
        for (const char *id : {"gpt-4o", "dall-e-3", "gpt-4o-mini", "whisper-1", "gpt-3.5-turbo",
                               "text-embedding-3-small"})
            data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "system"}});
        return QByteArray::fromStdString(Json{{"object", "list"}, {"data", data}}.dump(2));
    }
    // Two pages, so that clients see the paging.
    const auto model = [](const char *name) {
        return Json{{"name", std::string("models/") + name}, {"displayName", name}};
    };
    Json body;
    if (pageToken.isEmpty()) {
        body = {{"models",
                 {model("gemini-1.5-pro"), model("embedding-001"), model("gemini-1.5-flash")}},
                {"nextPageToken", "page-2"}};
    } else {
        body = {{"models", {model("aqa"), model("gemini-2.0-flash")}}};
    }
    return QByteArray::fromStdString(body.dump(2));
}

// The answer split into event texts.
QStringList splitText(const QString &text, int fragmentChars)
{
    QStringList pieces;
    if (fragmentChars > 0) {
        for (qsizetype i = 0; i < text.size(); i += fragmentChars) {
            qsizetype n = std::min<qsizetype>(fragmentChars, text.size() - i);
            // Never split a surrogate pair: each event must be valid JSON text.
            if (i + n < text.size() && text[i + n - 1].isHighSurrogate())
                ++n;
            pieces.append(text.mid(i, n));
            i += n - fragmentChars;
        }
        return pieces;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u' ' || text[i] == u'\n') {
            pieces.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

QByteArray openaiEvent(const QString &model, const Json &delta, const Json &finish)
{
    const Json chunk = {{"id", "chatcmpl-mock"},
                        {"object", "chat.completion.chunk"},
                        {"created", 1700000000},
                        {"model", str(model)},
                        {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

QByteArray openaiUsageEvent(const QString &model, const Behaviour &behaviour)
{
    // Absurd counts are replayed as they are asked for: the total saturates instead of wrapping.
    const auto total = static_cast<long long>(std::min<double>(
            static_cast<double>(behaviour.promptTokens) + behaviour.completionTokens, 9.0e18));
    Json usage = {{"prompt_tokens", behaviour.promptTokens},
                  {"completion_tokens", behaviour.completionTokens},
                  {"total_tokens", total}};
    if (behaviour.cachedTokens >= 0)
        usage["prompt_tokens_details"] = {{"cached_tokens", behaviour.cachedTokens}};
    if (behaviour.reasoningTokens >= 0)
        usage["completion_tokens_details"] = {{"reasoning_tokens", behaviour.reasoningTokens}};
    if (behaviour.reportedCost >= 0.0)
        usage["cost"] = behaviour.reportedCost;
    const Json chunk = {{"id", "chatcmpl-mock"},    {"object", "chat.completion.chunk"},
                        {"created", 1700000000},    {"model", str(model)},
                        {"choices", Json::array()}, {"usage", usage}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

// `finish` is the last event's finish reason; an empty one marks no event as the last.
QByteArray geminiEvent(const QString &model, const QString &text, const QString &finish,
                       const Behaviour &behaviour, bool thought = false)
{
    Json part = {{"text", str(text)}};
    if (thought)
        part["thought"] = true;
    Json candidate = {{"content", {{"parts", {part}}, {"role", "model"}}}};
    if (!finish.isEmpty())
        candidate["finishReason"] = str(finish);
    Json chunk = {{"candidates", {candidate}}, {"modelVersion", str(model)}};
    if (!finish.isEmpty() && behaviour.usage) {
        // Gemini counts thoughts apart from the candidates' tokens.
        const qint64 thoughts = std::max<qint64>(behaviour.reasoningTokens, 0);
        Json usage = {{"promptTokenCount", behaviour.promptTokens},
                      {"candidatesTokenCount", behaviour.completionTokens - thoughts}};
        if (behaviour.reasoningTokens >= 0)
            usage["thoughtsTokenCount"] = thoughts;
        if (behaviour.cachedTokens >= 0)
            usage["cachedContentTokenCount"] = behaviour.cachedTokens;
        chunk["usageMetadata"] = std::move(usage);
    }
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\r\n\r\n";
}

QByteArray anthropicEvent(const char *type, Json data)
{
    data["type"] = type;
    Json ordered = {{"type", type}};
    for (auto it = data.begin(); it != data.end(); ++it)
        if (it.key() != "type")
            ordered[it.key()] = it.value();
    return QByteArray("event: ") + type + "\ndata: " + QByteArray::fromStdString(ordered.dump())
            + "\n\n";
}

QByteArray anthropicTextEvent(const QString &text, int index)
{
    return anthropicEvent(
            "content_block_delta",
            {{"index", index}, {"delta", {{"type", "text_delta"}, {"text", str(text)}}}});
}

// The input side as the service reports it: input_tokens are the prompt tokens neither read from
// nor written to the cache.
Json anthropicInputUsage(const Behaviour &behaviour)
{
    const qint64 read = std::max<qint64>(behaviour.cachedTokens, 0);
    const qint64 written = std::max<qint64>(behaviour.cacheWriteTokens, 0);
    return {{"input_tokens", std::max<qint64>(behaviour.promptTokens - read - written, 0)},
            {"cache_creation_input_tokens", written},
            {"cache_read_input_tokens", read},
            {"output_tokens", 1}};
}

// Compresses a body as gzip piece by piece; each piece is flushed so that it can be read at once.
class GzipWriter
{
public:
    GzipWriter()
    {
        deflateInit2(&m_zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    }
    ~GzipWriter() { deflateEnd(&m_zs); }
    GzipWriter(const GzipWriter &) = delete;
    GzipWriter &operator=(const GzipWriter &) = delete;

    QByteArray compress(const QByteArray &bytes, bool last)
    {
        QByteArray out;
        m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
        m_zs.avail_in = uInt(bytes.size());
        char buffer[16384];
        do {
            m_zs.next_out = reinterpret_cast<Bytef *>(buffer);
            m_zs.avail_out = sizeof buffer;
            deflate(&m_zs, last ? Z_FINISH : Z_SYNC_FLUSH);
            out.append(buffer, qsizetype(sizeof buffer - m_zs.avail_out));
        } while (m_zs.avail_out == 0);
        return out;
    }

private:
    z_stream m_zs{};
};

} // namespace

QByteArray gzipBomb(qint64 mebibytes, char byte)
{
    constexpr qint64 kBlock = 1024 * 1024;
    const QByteArray block(kBlock, byte);
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const auto deflateBlock = [&zs](QByteArrayView in, int flush) {
        QByteArray out;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        zs.avail_in = uInt(in.size());
        char buffer[16384];
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
        return out;
    };
    // After a full flush the compressor's state depends only on its window, which holds nothing
    // but `byte` from the second block on: every later block compresses to the same bytes.
    QByteArray body = deflateBlock(block, Z_FULL_FLUSH);
    if (mebibytes > 1) {
        const QByteArray steady = deflateBlock(block, Z_FULL_FLUSH);
        body.reserve(body.size() + steady.size() * (mebibytes - 1) + 32);
        for (qint64 i = 1; i < mebibytes; ++i)
            body += steady;
    }
    QByteArray end = deflateBlock({}, Z_FINISH);
    deflateEnd(&zs);
    // The trailer zlib wrote covers the blocks it saw; the body holds more of them.
    const uLong blockCrc = crc32(crc32(0L, nullptr, 0),
                                 reinterpret_cast<const Bytef *>(block.data()), uInt(kBlock));
    uLong crc = crc32(0L, nullptr, 0);
    for (qint64 i = 0; i < std::max<qint64>(mebibytes, 1); ++i)
        crc = crc32_combine(crc, blockCrc, kBlock);
    end.chop(8);
    const quint64 size = quint64(std::max<qint64>(mebibytes, 1)) * kBlock;
    for (const quint32 word : {quint32(crc), quint32(size & 0xffffffffu)})
        for (int i = 0; i < 4; ++i)
            end.append(char((word >> (8 * i)) & 0xff));
    return body + end;
}

namespace {

// Produces the body of a streamed answer piece by piece, so that even a huge body is never held
// whole.
class BodySource
{
public:
    BodySource(Api api, QString model, Behaviour behaviour, QString fixturesDir)
        : m_api(api), m_model(std::move(model)), m_behaviour(std::move(behaviour))
    {
        if (m_behaviour.endlessError) {
            m_queue.append(R"({"error": {"message": ")");
            m_fillLeft = -1;
            return;
        }
        if (!m_behaviour.fixture.isEmpty()) {
            QFile file(fixturesDir + u'/' + m_behaviour.fixture);
            if (file.open(QIODevice::ReadOnly))
                m_queue.append(file.readAll());
            m_exhausted = true;
            return;
        }
        QString text = m_behaviour.text;
        if (m_behaviour.thinking && m_api == Api::OpenAI && m_behaviour.thinkingForm == u"tags")
            text = QStringLiteral("<think>\n") + m_behaviour.thinkingText
                    + QStringLiteral("\n</think>\n\n") + text;
        else if (m_behaviour.thinking && m_api == Api::OpenAI
                 && m_behaviour.thinkingForm == u"close-tag")
            // As a server whose prompt template opened the section sends it.
            text = m_behaviour.thinkingText + QStringLiteral("\n</think>\n\n") + text;
        else if (m_behaviour.thinking)
            m_thoughts = splitText(m_behaviour.thinkingText, m_behaviour.fragmentChars);
        m_pieces = splitText(text, m_behaviour.fragmentChars);
        if (m_pieces.isEmpty())
            m_pieces.append(QString());
        if (m_api == Api::OpenAI)
            m_queue.append(openaiEvent(m_model, {{"role", "assistant"}, {"content", ""}}, nullptr));
        if (m_api == Api::OpenAI) {
            const std::string member
                    = m_behaviour.thinkingForm == u"reasoning" ? "reasoning" : "reasoning_content";
            for (const QString &thought : std::as_const(m_thoughts))
                m_queue.append(openaiEvent(m_model, {{member, str(thought)}}, nullptr));
        }
        if (m_api == Api::Gemini) {
            for (const QString &thought : std::as_const(m_thoughts))
                m_queue.append(geminiEvent(m_model, thought, QString(), m_behaviour, true));
        }
        if (m_api == Api::Anthropic)
            startAnthropicMessage();
    }

    // The next piece of the body; empty at the end.
    QByteArray next()
    {
        if (m_queue.isEmpty() && m_fillLeft != 0)
            return fill();
        while (m_queue.isEmpty() && !m_exhausted)
            produce();
        return m_queue.isEmpty() ? QByteArray() : m_queue.takeFirst();
    }

    // Everything that is left of the body.
    QByteArray rest()
    {
        QByteArray all;
        for (QByteArray piece = next(); !piece.isEmpty(); piece = next())
            all += piece;
        return all;
    }

    // Answer events produced so far; the queue holds nothing beyond the last of them.
    [[nodiscard]] qint64 answerEvents() const { return m_events; }
    [[nodiscard]] bool drained() const { return m_queue.isEmpty(); }

private:
    // The finish reason that ends the answer: the service's normal one unless told otherwise.
    [[nodiscard]] QString finishReason() const
    {
        if (m_behaviour.finishReason == u"none")
            return {};
        if (!m_behaviour.finishReason.isEmpty())
            return m_behaviour.finishReason;
        switch (m_api) {
        case Api::OpenAI:
            return QStringLiteral("stop");
        case Api::Gemini:
            return QStringLiteral("STOP");
        case Api::Anthropic:
            return QStringLiteral("end_turn");
        }
        return {};
    }

    void startAnthropicMessage()
    {
        Json message
                = {{"id", "msg_mock"},        {"type", "message"},        {"role", "assistant"},
                   {"model", str(m_model)},   {"content", Json::array()}, {"stop_reason", nullptr},
                   {"stop_sequence", nullptr}};
        if (m_behaviour.usage)
            message["usage"] = anthropicInputUsage(m_behaviour);
        m_queue.append(anthropicEvent("message_start", {{"message", message}}));
        if (m_behaviour.thinking) {
            m_queue.append(anthropicEvent(
                    "content_block_start",
                    {{"index", 0}, {"content_block", {{"type", "thinking"}, {"thinking", ""}}}}));
            for (const QString &thought : std::as_const(m_thoughts))
                m_queue.append(anthropicEvent(
                        "content_block_delta",
                        {{"index", 0},
                         {"delta", {{"type", "thinking_delta"}, {"thinking", str(thought)}}}}));
            m_queue.append(anthropicEvent(
                    "content_block_delta",
                    {{"index", 0},
                     {"delta", {{"type", "signature_delta"}, {"signature", "c2lnbmF0dXJl"}}}}));
            m_queue.append(anthropicEvent("content_block_stop", {{"index", 0}}));
            m_textIndex = 1;
        }
        m_queue.append("event: ping\ndata: {\"type\": \"ping\"}\n\n");
        m_queue.append(anthropicEvent(
                "content_block_start",
                {{"index", m_textIndex}, {"content_block", {{"type", "text"}, {"text", ""}}}}));
    }

    void finishAnthropicMessage()
    {
        emitPiece(anthropicEvent("content_block_stop", {{"index", m_textIndex}}));
        const QString finish = finishReason();
        Json delta = {{"stop_reason", finish.isEmpty() ? Json(nullptr) : Json(str(finish))},
                      {"stop_sequence", nullptr}};
        Json event = {{"delta", delta}};
        if (m_behaviour.usage)
            event["usage"] = {{"output_tokens", m_behaviour.completionTokens}};
        emitPiece(anthropicEvent("message_delta", event));
        emitPiece(anthropicEvent("message_stop", Json::object()));
    }

    [[nodiscard]] QByteArray answerEvent(const QString &piece, bool last) const
    {
        switch (m_api) {
        case Api::OpenAI:
            return openaiEvent(m_model, {{"content", str(piece)}}, nullptr);
        case Api::Gemini:
            return geminiEvent(m_model, piece, last ? finishReason() : QString(), m_behaviour);
        case Api::Anthropic:
            return anthropicTextEvent(piece, m_textIndex);
        }
        return {};
    }

    void produce()
    {
        if (m_behaviour.events >= 0 && m_events >= m_behaviour.events) {
            m_exhausted = true; // cut short: no finish reason, no [DONE]
            return;
        }
        const bool volumeLeft = m_behaviour.volume > 0 && m_produced < m_behaviour.volume;
        if (m_index >= m_pieces.size() && volumeLeft)
            m_index = 0;
        if (m_index < m_pieces.size()) {
            const bool last = m_index + 1 == m_pieces.size()
                    && !(m_behaviour.volume > 0 && m_produced < m_behaviour.volume);
            const QString &piece = m_pieces[m_index++];
            emitPiece(answerEvent(piece, last));
            if (m_events++ == 0)
                addMischief();
            return;
        }
        if (m_api == Api::OpenAI) {
            if (const QString finish = finishReason(); !finish.isEmpty())
                emitPiece(openaiEvent(m_model, Json::object(), str(finish)));
            if (m_behaviour.usage)
                emitPiece(openaiUsageEvent(m_model, m_behaviour));
            if (!m_behaviour.noDone)
                emitPiece("data: [DONE]\n\n");
            if (m_behaviour.doneThenMore)
                emitPiece(openaiEvent(m_model, {{"content", "AFTER-DONE"}}, nullptr));
        }
        if (m_api == Api::Anthropic)
            finishAnthropicMessage();
        m_exhausted = true;
    }

    void addMischief()
    {
        if (m_behaviour.invalidUtf8) {
            const QByteArray bad = "broken \xc3\x28 text";
            switch (m_api) {
            case Api::OpenAI:
                emitPiece("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + bad
                          + "\"}}]}\n\n");
                break;
            case Api::Gemini:
                emitPiece("data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"" + bad
                          + "\"}]}}]}\r\n\r\n");
                break;
            case Api::Anthropic:
                emitPiece("event: content_block_delta\ndata: {\"type\":\"content_block_delta\","
                          "\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\""
                          + bad + "\"}}\n\n");
                break;
            }
        }
        if (m_behaviour.burst > 0)
            emitPiece(answerEvent(QStringLiteral("x"), false).repeated(m_behaviour.burst));
        if (m_behaviour.errorEvent && m_api == Api::Anthropic) {
            // The service's way of failing once the stream has begun (it is overloaded).
            emitPiece(anthropicEvent(
                    "error",
                    {{"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}}));
            m_exhausted = true;
        }
        if (m_behaviour.hugeLine > 0 || m_behaviour.endlessLine) {
            // Made in slices as the socket takes them: the server never holds the whole line.
            emitPiece("data: ");
            m_fillLeft = m_behaviour.endlessLine ? -1 : m_behaviour.hugeLine;
            m_afterFill = "\n\n";
        }
    }

    // The next slice of a long run of filler bytes (-1 left: endless).
    QByteArray fill()
    {
        constexpr qint64 kSlice = 64 * 1024;
        const qint64 size = m_fillLeft < 0 ? kSlice : std::min(kSlice, m_fillLeft);
        if (m_fillLeft > 0)
            m_fillLeft -= size;
        if (m_fillLeft == 0 && !m_afterFill.isEmpty())
            m_queue.prepend(std::exchange(m_afterFill, {}));
        m_produced += size;
        return QByteArray(size, 'x');
    }

    void emitPiece(const QByteArray &piece)
    {
        m_produced += piece.size();
        m_queue.append(piece);
    }

    Api m_api;
    int m_textIndex = 0; // Anthropic: the index of the text block
    QString m_model;
    Behaviour m_behaviour;
    QStringList m_pieces;
    QStringList m_thoughts; // the reasoning, streamed before the answer
    qsizetype m_index = 0;
    qint64 m_events = 0;
    qint64 m_produced = 0;
    QList<QByteArray> m_queue;
    bool m_exhausted = false;
    qint64 m_fillLeft = 0; // filler bytes still to send before the queue; -1: never stops
    QByteArray m_afterFill;
};

} // namespace

// One client connection: reads requests one after another and answers each.
class MockConnection : public QObject
{
public:
    MockConnection(MockLlmServer *server, QTcpSocket *socket)
        : QObject(server), m_server(server), m_socket(socket)
    {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &MockConnection::onReadyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, &MockConnection::onBytesWritten);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        m_input.append(m_socket->readAll());
        while (!m_busy) {
            const qsizetype headerEnd = m_input.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            RecordedRequest request;
            const QList<QByteArray> lines = m_input.left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            qint64 length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.insert(name, value);
                if (name == "content-length")
                    length = value.toLongLong();
            }
            if (m_input.size() < headerEnd + 4 + length)
                return;
            request.body = m_input.mid(headerEnd + 4, length);
            m_input.remove(0, headerEnd + 4 + length);
            m_server->record(request);
            Q_EMIT m_server->requestReceived();
            handle(request);
        }
    }

    void handle(const RecordedRequest &request)
    {
        if (auto raw = m_server->takeRawResponse()) {
            m_socket->write(*raw);
            return;
        }
        const ServerOptions &options = m_server->options();
        const QUrl url(QString::fromLatin1(request.target));
        const QString path = url.path();
        const QUrlQuery query(url);
        // Anthropic's model list has the same path as OpenAI's; its version header tells them
        // apart.
        const Api api = path.startsWith(u"/v1beta/") ? Api::Gemini
                : path == u"/v1/messages" || request.headers.contains("anthropic-version")
                ? Api::Anthropic
                : Api::OpenAI;
        QString key;
        if (api == Api::Anthropic) {
            key = QString::fromUtf8(request.headers.value("x-api-key"));
        } else if (api == Api::OpenAI) {
            const QByteArray auth = request.headers.value("authorization");
            key = QString::fromUtf8(auth.startsWith("Bearer ") ? auth.mid(7) : auth);
        } else {
            key = QString::fromUtf8(request.headers.value("x-goog-api-key"));
            if (key.isEmpty())
                key = query.queryItemValue(QStringLiteral("key"));
        }
        const auto reject = [&](int status, const QString &message) {
            m_socket->write(jsonResponse(status, errorBody(api, status, message)));
        };
        const QString echo = QStringLiteral("Incorrect API key provided: %1. Key sent: %2.")
                                     .arg(maskedKey(key), key);
        if (!options.requiredKey.isEmpty() && key != options.requiredKey)
            return reject(401, echo);

        if (request.method == "GET" && (path == u"/v1/models" || path == u"/v1beta/models")) {
            if (options.modelsHang) {
                m_busy = true; // never answer; later requests on this connection wait too
                return;
            }
            if (options.modelsStatus != 200)
                return reject(options.modelsStatus, QStringLiteral("the model list failed"));
            QByteArray body = api == Api::OpenAI ? options.openaiModels
                    : api == Api::Gemini         ? options.geminiModels
                                                 : options.anthropicModels;
            if (body.isEmpty())
                body = builtInModels(api,
                                     query.queryItemValue(api == Api::Anthropic
                                                                  ? QStringLiteral("after_id")
                                                                  : QStringLiteral("pageToken")));
            m_socket->write(jsonResponse(200, body));
            return;
        }

        const bool openaiChat = path == u"/v1/chat/completions";
        const bool anthropicChat = path == u"/v1/messages";
        const bool geminiChat
                = path.startsWith(u"/v1beta/models/") && path.endsWith(u":streamGenerateContent");
        if (request.method != "POST" || !(openaiChat || geminiChat || anthropicChat))
            return reject(404, QStringLiteral("no such endpoint: %1").arg(path));

        const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
        QString model;
        QString userText;
        bool usageAsked = geminiChat || anthropicChat; // these two always report usage
        if (!body.is_discarded() && body.is_object()) {
            try {
                if (anthropicChat) {
                    model = QString::fromStdString(body.value("model", std::string()));
                    if (!body.contains("max_tokens"))
                        return reject(400, QStringLiteral("max_tokens: Field required"));
                    for (const Json &message : body.at("messages")) {
                        if (message.value("role", std::string()) != "user")
                            continue;
                        userText = textOfContent(message.at("content"));
                    }
                } else if (openaiChat) {
                    model = QString::fromStdString(body.value("model", std::string()));
                    const auto options = body.find("stream_options");
                    usageAsked = options != body.end() && options->is_object()
                            && options->value("include_usage", false);
                    for (const Json &message : body.at("messages"))
                        if (message.value("role", std::string()) == "user")
                            userText = textOfContent(message.at("content"));
                } else {
                    model = path.mid(qsizetype(std::strlen("/v1beta/models/")));
                    model.chop(qsizetype(std::strlen(":streamGenerateContent")));
                    for (const Json &turn : body.at("contents"))
                        if (turn.value("role", std::string()) == "user")
                            userText = textOfContent(turn.at("parts"));
                }
            } catch (const std::exception &) {
                return reject(400, QStringLiteral("the request body has the wrong shape"));
            }
        } else {
            return reject(400, QStringLiteral("the request body is not JSON"));
        }

        Behaviour defaults;
        defaults.delayMs = options.delayMs;
        defaults.fragmentChars = options.fragmentChars;
        Behaviour behaviour = parseBehaviour(userText, defaults);
        if (!behaviour.problem.isEmpty())
            return reject(400, behaviour.problem);
        behaviour.usage = behaviour.usage && usageAsked;
        if (behaviour.echoKey)
            return reject(401, echo);
        if (!behaviour.redirect.isEmpty()) {
            m_socket->write(statusLine(behaviour.status != 0 ? behaviour.status : 307)
                            + "Location: " + behaviour.redirect.toUtf8()
                            + "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (behaviour.endlessError)
            return startStream(api, model, behaviour, options.fixturesDir,
                               behaviour.status != 0 ? behaviour.status : 500);
        if (m_server->options().failingAnswers > 0) {
            --m_server->options().failingAnswers;
            return reject(429,
                          QStringLiteral("Rate limit reached for requests. Try again in 20s."));
        }
        if (behaviour.status != 0)
            return reject(behaviour.status,
                          behaviour.text.isEmpty() ? QStringLiteral("mock failure")
                                                   : behaviour.text.trimmed());
        if (behaviour.hang) {
            m_busy = true; // never answer; later requests on this connection wait too
            return;
        }
        if (behaviour.text.isEmpty() && behaviour.fixture.isEmpty())
            behaviour.text = MockLlmServer::demoAnswer(userText.startsWith(u"#mock:") ? QString()
                                                                                      : userText);
        startStream(api, model, behaviour, options.fixturesDir);
    }

    void startStream(Api api, const QString &model, const Behaviour &behaviour,
                     const QString &fixturesDir, int status = 200)
    {
        m_busy = true;
        m_behaviour = behaviour;
        m_source = std::make_unique<BodySource>(api, model, behaviour, fixturesDir);
        m_sent = 0;
        m_cutIndex = 0;
        m_pending.clear();
        m_gzip.reset(behaviour.gzip ? new GzipWriter : nullptr);
        m_garbled = false;
        QByteArray head = behaviour.http10 ? statusLine(status, "HTTP/1.0") : statusLine(status);
        head += status == 200 ? "Content-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                              : "Content-Type: application/json\r\n";
        if (behaviour.gzip)
            head += "Content-Encoding: gzip\r\n";
        head += behaviour.http10 ? "Connection: close\r\n\r\n"
                                 : "Transfer-Encoding: chunked\r\n\r\n";
        m_socket->write(head);
        scheduleNext(true);
    }

    // Separate writes only matter when the test asked for them; otherwise fill the socket.
    [[nodiscard]] bool pacedWrites() const
    {
        return m_behaviour.delayMs > 0 || m_behaviour.writeBytes > 0 || !m_behaviour.cuts.isEmpty();
    }

    void scheduleNext(bool first = false)
    {
        if (m_waitingForTimer)
            return;
        if (pacedWrites()) {
            // One write at a time, fully handed to the kernel before the next one.
            if (m_socket->bytesToWrite() > 0)
                return; // onBytesWritten resumes
            m_waitingForTimer = true;
            QTimer::singleShot(first ? 0 : m_behaviour.delayMs, this, [this] {
                m_waitingForTimer = false;
                writeNext();
            });
        } else {
            while (m_busy && m_source && m_socket->bytesToWrite() < 256 * 1024)
                writeNext();
        }
    }

    void onBytesWritten()
    {
        if (m_source && m_busy)
            scheduleNext();
    }

    // The next slice of the body: up to the next cut, the write size or the end of a piece.
    QByteArray nextSlice()
    {
        if (m_pending.isEmpty())
            m_pending = m_source->next();
        if (m_pending.isEmpty())
            return {};
        qint64 take = m_pending.size();
        if (m_behaviour.writeBytes > 0)
            take = std::min<qint64>(take, m_behaviour.writeBytes);
        while (m_cutIndex < m_behaviour.cuts.size() && m_behaviour.cuts[m_cutIndex] <= m_sent)
            ++m_cutIndex;
        if (m_cutIndex < m_behaviour.cuts.size())
            take = std::min<qint64>(take, m_behaviour.cuts[m_cutIndex] - m_sent);
        for (qint64 limit : {m_behaviour.dropAfter, m_behaviour.resetAfter, m_behaviour.hangAfter})
            if (limit >= 0)
                take = std::min<qint64>(take, limit - m_sent);
        const QByteArray slice = m_pending.left(take);
        m_pending.remove(0, take);
        return slice;
    }

    void writeNext()
    {
        if (!m_source)
            return;
        const auto reached = [this](qint64 limit) { return limit >= 0 && m_sent >= limit; };
        if (reached(m_behaviour.hangAfter)) {
            m_source.reset(); // stop sending, keep the connection
            return;
        }
        if (reached(m_behaviour.dropAfter)) {
            m_source.reset();
            m_socket->disconnectFromHost(); // sent bytes are flushed first, then FIN
            return;
        }
        if (reached(m_behaviour.resetAfter)) {
            m_source.reset();
            m_socket->flush();
#ifdef Q_OS_UNIX
            const struct linger hard = {1, 0};
            ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
#endif
            m_socket->abort();
            return;
        }
        const QByteArray slice = nextSlice();
        if (slice.isEmpty()) {
            endBody();
            return;
        }
        m_sent += slice.size();
        const bool afterFirstEvent
                = m_pending.isEmpty() && m_source->drained() && m_source->answerEvents() >= 1;
        QByteArray bytes = m_gzip ? m_gzip->compress(slice, false) : slice;
        if (m_behaviour.brokenGzip && afterFirstEvent && !m_garbled) {
            m_garbled = true;
            bytes += QByteArray(64, '\x5a');
        }
        writeBodyBytes(bytes);
        if (!m_behaviour.chunkSize.isEmpty() && afterFirstEvent) {
            // The rest of the body behind a chunk-size line that is not a usable number.
            m_socket->write(m_behaviour.chunkSize + "\r\n" + m_source->rest() + "\r\n");
            m_source.reset();
            m_socket->disconnectFromHost();
            return;
        }
        if (pacedWrites())
            m_socket->flush();
    }

    void writeBodyBytes(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        if (m_behaviour.http10)
            m_socket->write(bytes);
        else
            m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    }

    void endBody()
    {
        if (m_gzip && !m_garbled)
            writeBodyBytes(m_gzip->compress({}, true));
        m_gzip.reset();
        m_source.reset();
        if (m_behaviour.http10 || m_behaviour.closeAtEnd) {
            m_socket->disconnectFromHost(); // the close is the body's only end
            return;
        }
        m_socket->write("0\r\n\r\n");
        m_busy = false;
        if (!m_input.isEmpty())
            QTimer::singleShot(0, this, &MockConnection::onReadyRead);
    }

    MockLlmServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_input;
    bool m_busy = false;
    bool m_waitingForTimer = false;
    Behaviour m_behaviour;
    std::unique_ptr<BodySource> m_source;
    std::unique_ptr<GzipWriter> m_gzip;
    bool m_garbled = false;
    QByteArray m_pending;
    qint64 m_sent = 0;
    qsizetype m_cutIndex = 0;
};

MockLlmServer::MockLlmServer(ServerOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    connect(&m_server, &QTcpServer::newConnection, this, &MockLlmServer::onNewConnection);
}

MockLlmServer::~MockLlmServer() = default;

bool MockLlmServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 MockLlmServer::port() const
{
    return m_server.serverPort();
}

QUrl MockLlmServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

std::optional<QByteArray> MockLlmServer::takeRawResponse()
{
    if (m_rawResponses.isEmpty())
        return std::nullopt;
    return m_rawResponses.takeFirst();
}

void MockLlmServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new MockConnection(this, socket);
}

QString MockLlmServer::demoAnswer(const QString &userText)
{
    QString echo = userText.simplified();
    if (echo.size() > 80)
        echo = echo.left(77) + QStringLiteral("...");
    QString answer;
    if (!echo.isEmpty())
        answer += QStringLiteral("You said: *%1*\n\n").arg(echo);
    answer += QStringLiteral(
            "This answer comes from the **local mock server**, so no request left this machine.\n\n"
            "### What it shows\n\n"
            "- streamed text, one word at a time\n"
            "- Markdown: **bold**, *italic*, `inline code` and [a link](https://example.org)\n"
            "- non-ASCII text: caf\u00e9, \u00fcber, \u65e5\u672c\u8a9e, \U0001F600\n\n"
            "```cpp\n"
            "int main()\n"
            "{\n"
            "    return 0;\n"
            "}\n"
            "```\n\n"
            "| provider | wire form |\n"
            "|---|---|\n"
            "| OpenAI | chat completions |\n"
            "| Gemini | streamGenerateContent |\n\n"
            "> Tip: start a message with `#mock:` to ask for errors, cuts or delays.\n");
    return answer;
}

} // namespace orvanto::mock
