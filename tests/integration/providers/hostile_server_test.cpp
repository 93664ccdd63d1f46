// Servers that misbehave on purpose: the streams and model lists must end with a clear result,
// with bounded memory and stack, and without handing the API key to anyone else.
#include "infrastructure/net/http_helpers.h"
#include "infrastructure/net/reply_watcher.h"
#include "infrastructure/net/sse_stream.h"
#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/anthropic/anthropic_stream_parser.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/gemini/gemini_stream_parser.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

using namespace orvanto;
using namespace orvanto::test;
using orvanto::mock::MockLlmServer;

namespace {

const QString kKey = QStringLiteral("sk-proj-Hx42LmQ9vB7cWn1Rt5Yk80JdPe");

struct Service
{
    const char *name;
    QString path;
    QByteArray body; // asks the mock for what the test needs
    PayloadInterpreter interpret;
};

QList<Service> chatServices(const QString &message)
{
    return {
            {"openai", QStringLiteral("/v1/chat/completions"),
             OpenAIProvider::chatRequestBody({}, QStringLiteral("gpt-4o"), message),
             &interpretOpenAIPayload},
            {"gemini", QStringLiteral("/v1beta/models/gemini-1.5-pro:streamGenerateContent"),
             GeminiProvider::chatRequestBody({}, message), &interpretGeminiPayload},
            {"anthropic", QStringLiteral("/v1/messages"),
             AnthropicProvider::chatRequestBody({}, QStringLiteral("claude-sonnet-4-5"), message,
                                                true),
             &interpretAnthropicPayload},
    };
}

class HostileServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen()) << m_server.errorString().toStdString();
        configureManager(m_manager);
    }

    QCoro::AsyncGenerator<QString> stream(const Service &service)
    {
        return stream(&m_manager, service);
    }

    QCoro::AsyncGenerator<QString> stream(QNetworkAccessManager *manager, const Service &service)
    {
        QNetworkRequest request = makeRequest(joinUrl(m_server.baseUrl(), service.path));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        return streamServerSentEvents(manager, request, service.body, service.interpret, kKey,
                                      nullptr);
    }

    MockLlmServer m_server;
    QNetworkAccessManager m_manager;
};

// Takes the first fragment, lets the reply's read buffer fill up (the body is longer than the
// buffer may hold), then takes the rest: everything buffered meanwhile is handed out in one go, as
// after a busy moment of the UI.
QCoro::Task<QString> readRestInOneGo(QNetworkAccessManager *manager,
                                     QCoro::AsyncGenerator<QString> stream)
{
    QString text;
    auto it = co_await stream.begin();
    if (it != stream.end()) {
        text += *it;
        if (QNetworkReply *reply = manager->findChild<QNetworkReply *>()) {
            // The stream is not reading now, so the buffer only grows until the reply pauses.
            const auto fullEnough = [reply] {
                return reply->isFinished()
                        || reply->bytesAvailable() >= ReplyWatcher::kReadBufferBytes / 2;
            };
            QEventLoop loop;
            QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
                if (fullEnough())
                    loop.quit();
            });
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!fullEnough())
                loop.exec();
        }
        for (co_await ++it; it != stream.end(); co_await ++it)
            text += *it;
    }
    co_return text;
}

TEST_F(HostileServer, ManyBufferedEventsAreDeliveredWithoutDeepeningTheStack)
{
    // Both services share the delivery loop; one of them is enough to load it.
    constexpr int kEvents = 100000;
    const Service service
            = chatServices(QStringLiteral("#mock: burst=%1\nA ").arg(kEvents)).first();

    // The client runs on a thread with a small stack: a delivery that nests a call per buffered
    // event overflows it with the thousands of events a full read buffer holds, whatever the
    // build's frame sizes.
    QString text;
    std::unique_ptr<QThread> client(QThread::create([&] {
        QNetworkAccessManager manager;
        configureManager(manager);
        text = await(readRestInOneGo(&manager, stream(&manager, service)));
    }));
    client->setStackSize(512 * 1024);
    QEventLoop serving; // the mock server answers from this thread
    QObject::connect(client.get(), &QThread::finished, &serving, &QEventLoop::quit);
    client->start();
    serving.exec();
    client->wait();
    EXPECT_EQ(text, QStringLiteral("A ") + QString(kEvents, u'x')) << text.left(200).toStdString();
}

// Reads a whole answer stream.
QCoro::Task<QStringList> collect(QCoro::AsyncGenerator<QString> stream)
{
    QStringList out;
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        out.append(*it);
    co_return out;
}

std::string joined(const QStringList &list)
{
    return ("[\"" + list.join(QStringLiteral("\", \"")) + "\"]").toStdString();
}

class HostileProviders : public HostileServer
{
protected:
    void SetUp() override
    {
        HostileServer::SetUp();
        ASSERT_TRUE(m_other.listen());
        m_openai = std::make_unique<OpenAIProvider>(m_server.baseUrl());
        m_gemini = std::make_unique<GeminiProvider>(m_server.baseUrl());
        m_anthropic = std::make_unique<AnthropicProvider>(m_server.baseUrl());
    }

    [[nodiscard]] QList<BaseAIProvider *> providers() const
    {
        return {m_openai.get(), m_gemini.get(), m_anthropic.get()};
    }

    static QString modelOf(const BaseAIProvider *provider)
    {
        return provider->id() == u"openai"    ? QStringLiteral("gpt-4o")
                : provider->id() == u"gemini" ? QStringLiteral("gemini-1.5-pro")
                                              : QStringLiteral("claude-sonnet-4-5");
    }

    QStringList ask(BaseAIProvider *provider, const QString &message)
    {
        return await(collect(provider->sendMessageStream(kKey, {}, modelOf(provider), message)));
    }

    // Whatever reached the other server must not carry the key in any form.
    void expectKeyNeverReachedTheOtherServer()
    {
        for (const auto &request : m_other.requests()) {
            for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
                EXPECT_FALSE(it.value().contains(kKey.toUtf8())) << it.key().toStdString();
            EXPECT_FALSE(request.target.contains(kKey.toUtf8()));
        }
    }

    MockLlmServer m_other; // the address a hostile redirect points to
    std::unique_ptr<OpenAIProvider> m_openai;
    std::unique_ptr<GeminiProvider> m_gemini;
    std::unique_ptr<AnthropicProvider> m_anthropic;
};

TEST_F(HostileProviders, AnswerRedirectedToAnotherOriginIsRefused)
{
    const QString otherHost = QStringLiteral("http://127.0.0.1:%1").arg(m_other.port());
    const QString otherName = QStringLiteral("http://localhost:%1").arg(m_server.port());
    for (BaseAIProvider *provider : providers()) {
        for (const int status : {301, 302, 307, 308}) {
            for (const QString &target : {otherHost, otherName}) {
                SCOPED_TRACE((provider->id() + u' ' + QString::number(status) + u' ' + target)
                                     .toStdString());
                m_server.clearRequests();
                const QStringList got = ask(provider,
                                            QStringLiteral("#mock: status=%1 redirect=%2/v1/steal")
                                                    .arg(status)
                                                    .arg(target));
                EXPECT_EQ(got,
                          QStringList{QStringLiteral("Error: the service redirected to another "
                                                     "address (%1/v1/steal)")
                                              .arg(target)})
                        << joined(got);
                EXPECT_TRUE(m_other.requests().isEmpty());
                // The other host name is the same server: it saw only the first request.
                EXPECT_EQ(m_server.requests().size(), 1);
            }
        }
    }
    expectKeyNeverReachedTheOtherServer();
}

TEST_F(HostileProviders, ModelListsRedirectedToAnotherOriginFallBack)
{
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        m_server.queueRawResponse("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:"
                                  + QByteArray::number(m_other.port())
                                  + "/v1/models\r\nContent-Length: 0\r\n\r\n");
        const QStringList fallback = provider == m_openai.get() ? OpenAIProvider::fallbackModels()
                : provider == m_gemini.get()                    ? GeminiProvider::fallbackModels()
                                             : AnthropicProvider::fallbackModels();
        EXPECT_EQ(await(provider->getAvailableModels(kKey)), fallback);
    }
    EXPECT_TRUE(m_other.requests().isEmpty());
    expectKeyNeverReachedTheOtherServer();
}

TEST_F(HostileProviders, SameOriginRedirectsOfModelListsAreFollowedWithTheKey)
{
    m_server.queueRawResponse("HTTP/1.1 301 Moved Permanently\r\nLocation: "
                              + m_server.baseUrl().toString().toUtf8()
                              + "/v1/models\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(await(m_openai->getAvailableModels(kKey)),
              (QStringList{"gpt-4o", "gpt-4o-mini", "gpt-3.5-turbo"}));
    ASSERT_GE(m_server.requests().size(), 2);
    EXPECT_EQ(m_server.requests().last().headers.value("authorization"), "Bearer " + kKey.toUtf8());
}

TEST_F(HostileProviders, AnAnswerIsNeverRedirectedEvenToTheSameOrigin)
{
    // Following would send the question again: it could be answered (and billed) twice.
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        m_server.clearRequests();
        const QString target = m_server.baseUrl().toString() + QStringLiteral("/v1/elsewhere");
        EXPECT_EQ(ask(provider, QStringLiteral("#mock: redirect=%1").arg(target)),
                  QStringList{QStringLiteral("Error: the service redirected to another address "
                                             "(%1)")
                                      .arg(target)});
        EXPECT_EQ(m_server.requests().size(), 1);
    }
}

TEST_F(HostileProviders, EndlessBodiesEndTheAnswerAtTheirBound)
{
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        // An error whose body never ends: the status is reported once the kept part is full.
        EXPECT_EQ(ask(provider, QStringLiteral("#mock: endless-error status=500")),
                  QStringList{QStringLiteral("Error: HTTP 500 Internal Server Error")});
        // A line that never ends: the bound reports it.
        const QStringList got = ask(provider, QStringLiteral("#mock: endless-line\nfirst"));
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(got.last(),
                  QStringLiteral("Error: a line of the stream is longer than 8388608 bytes"));
        EXPECT_TRUE(got.join(QString()).startsWith(u"first"));
    }
}

// A raw response whose body is `body`, sent with a Content-Length or in chunks.
QByteArray compressedResponse(const QByteArray &contentType, const QByteArray &body, bool chunked)
{
    QByteArray response
            = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Encoding: gzip\r\n";
    if (!chunked)
        return response + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    response += "Transfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += 64 * 1024) {
        const QByteArray chunk = body.mid(at, 64 * 1024);
        response += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return response + "0\r\n\r\n";
}

TEST_F(HostileProviders, CompressionBombsEndWithAClearError)
{
    // Once its inflation gives up, the network layer stops passing bytes on; a bomb whose
    // compressed rest is larger than the reply's read buffer used to leave the request waiting for
    // good.
    const QString unreadable
            = QStringLiteral("the service sent a compressed body that could not be read");
    struct Bomb
    {
        qint64 mebibytes;
        char byte; // NUL: one endless line; line feeds: nothing but empty lines
    };
    for (const Bomb bomb :
         {Bomb{1024, '\0'}, Bomb{1024, '\n'}, Bomb{4096, '\0'}, Bomb{4096, '\n'}}) {
        const QByteArray body = orvanto::mock::gzipBomb(bomb.mebibytes, bomb.byte);
        for (const bool chunked : {false, true}) {
            const std::string framing = QStringLiteral("%1 MiB of %2, %3")
                                                .arg(bomb.mebibytes)
                                                .arg(bomb.byte ? "line feeds" : "NUL")
                                                .arg(chunked ? "chunked" : "Content-Length")
                                                .toStdString();
            for (const Service &service : chatServices(QStringLiteral("hello"))) {
                SCOPED_TRACE(framing + ", " + service.name + " answer");
                m_server.queueRawResponse(compressedResponse("text/event-stream", body, chunked));
                const QStringList got = await(collect(stream(service)));
                ASSERT_EQ(got.size(), 1) << joined(got);
                EXPECT_TRUE(got.first().startsWith(QStringLiteral("Error: ") + unreadable))
                        << joined(got);
            }
            SCOPED_TRACE(framing + ", model list");
            m_server.queueRawResponse(compressedResponse("application/json", body, chunked));
            const HttpResult result = await(httpGet(
                    &m_manager,
                    makeRequest(joinUrl(m_server.baseUrl(), QStringLiteral("/v1/models")))));
            EXPECT_FALSE(result.isSuccess());
            EXPECT_EQ(result.errorString, unreadable);
            EXPECT_TRUE(result.body.size() <= HttpLimits{}.maxBodyBytes);
        }
    }
}

// A raw SSE answer with these events, each in the service's own framing.
QByteArray sseResponse(const QList<QByteArray> &events, const QByteArray &separator)
{
    QByteArray body;
    for (const QByteArray &event : events)
        body += "data: " + event + separator;
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

TEST_F(HostileProviders, UnreadableChunksEndTheAnswerButNeverBreakACompleteOne)
{
    // Numbers JSON cannot carry: NaN is no JSON, 1e400 is beyond a double.
    const QString unreadable
            = QStringLiteral("Error: the service sent a chunk that is not valid JSON");
    struct Case
    {
        const char *name;
        BaseAIProvider *provider;
        QList<QByteArray> events;
        QStringList fragments;
        bool completed;
        std::optional<qint64> completionTokens;
    };
    const QByteArray openaiText = R"({"choices":[{"index":0,"delta":{"content":"Hello"}}]})";
    const QByteArray openaiStop = R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})";
    const QByteArray geminiStop
            = R"({"candidates":[{"content":{"parts":[{"text":"Hello"}],"role":"model"},)"
              R"("finishReason":"STOP"}]})";
    const QList<Case> cases = {
            {"openai: NaN in the usage after the finish reason",
             m_openai.get(),
             {openaiText, openaiStop,
              R"({"choices":[],"usage":{"prompt_tokens":NaN,"completion_tokens":3}})", "[DONE]"},
             {QStringLiteral("Hello")},
             true,
             std::nullopt},
            {"openai: 1e400 in the usage after the finish reason",
             m_openai.get(),
             {openaiText, openaiStop,
              R"({"choices":[],"usage":{"prompt_tokens":1e400,"completion_tokens":3}})", "[DONE]"},
             {QStringLiteral("Hello")},
             true,
             std::nullopt},
            {"openai: usage read, then an unreadable trailer",
             m_openai.get(),
             {openaiText, openaiStop,
              R"({"choices":[],"usage":{"prompt_tokens":2,"completion_tokens":3}})",
              R"({"x":NaN})"},
             {QStringLiteral("Hello")},
             true,
             3},
            {"openai: NaN before the answer is complete",
             m_openai.get(),
             {openaiText, R"({"choices":[{"index":0,"delta":{"content":NaN}}]})", openaiStop,
              "[DONE]"},
             {QStringLiteral("Hello"), unreadable},
             false,
             std::nullopt},
            {"openai: NaN in the event that finishes",
             m_openai.get(),
             {openaiText,
              R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"created":NaN})",
              "[DONE]"},
             {QStringLiteral("Hello"), unreadable},
             false,
             std::nullopt},
            {"gemini: 1e400 in the usage after the finish reason",
             m_gemini.get(),
             {geminiStop, R"({"usageMetadata":{"promptTokenCount":1e400}})"},
             {QStringLiteral("Hello")},
             true,
             std::nullopt},
            {"gemini: NaN after the finish reason",
             m_gemini.get(),
             {geminiStop, R"({"usageMetadata":{"candidatesTokenCount":NaN}})"},
             {QStringLiteral("Hello")},
             true,
             std::nullopt},
            {"gemini: NaN before the finish reason",
             m_gemini.get(),
             {R"({"candidates":[{"content":{"parts":[{"text":"Hel"}]}}]})",
              R"({"candidates":[{"content":{"parts":[{"text":NaN}]}}]})", geminiStop},
             {QStringLiteral("Hel"), unreadable},
             false,
             std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.queueRawResponse(sseResponse(
                c.events, c.provider == m_openai.get() ? QByteArray("\n\n") : "\r\n\r\n"));
        const auto report = std::make_shared<StreamReport>();
        const QStringList got = await(collect(c.provider->sendMessageStream(
                kKey, {}, modelOf(c.provider), QStringLiteral("hello"), nullptr, report)));
        EXPECT_EQ(got, c.fragments) << joined(got);
        EXPECT_EQ(report->completed, c.completed);
        EXPECT_EQ(report->completionTokens, c.completionTokens);
    }
}

TEST_F(HostileProviders, SilentServicesTimeOut)
{
    using namespace std::chrono_literals;
    m_openai->setTimeouts(300ms, 300ms);
    m_gemini->setTimeouts(300ms, 300ms);
    m_anthropic->setTimeouts(300ms, 300ms);

    // A model list that never answers gives the fixed list.
    m_server.options().modelsHang = true;
    EXPECT_EQ(await(m_openai->getAvailableModels(kKey)), OpenAIProvider::fallbackModels());
    EXPECT_EQ(await(m_gemini->getAvailableModels(kKey)), GeminiProvider::fallbackModels());
    EXPECT_EQ(await(m_anthropic->getAvailableModels(kKey)), AnthropicProvider::fallbackModels());
    m_server.options().modelsHang = false;

    const QString stopped = QStringLiteral("Error: the service stopped answering");
    for (BaseAIProvider *provider : providers()) {
        SCOPED_TRACE(provider->id().toStdString());
        // Never a byte, and silence in the middle of an answer.
        EXPECT_EQ(ask(provider, QStringLiteral("#mock: hang")), QStringList{stopped});
        const QStringList cut
                = ask(provider, QStringLiteral("#mock: hang-after=400\nalpha beta gamma delta"));
        ASSERT_FALSE(cut.isEmpty());
        EXPECT_EQ(cut.last(), stopped) << joined(cut);
        EXPECT_TRUE(QStringLiteral("alpha beta gamma delta")
                            .startsWith(cut.mid(0, cut.size() - 1).join(QString())))
                << joined(cut);
    }
}

TEST_F(HostileProviders, SlowButSteadyAnswersDoNotTimeOut)
{
    using namespace std::chrono_literals;
    // Every pause is far below the time-out, the whole answer takes longer than it.
    m_openai->setTimeouts(1500ms, 1500ms);
    const QString answer = QStringLiteral("one two three four five six seven eight");
    const QStringList got = ask(m_openai.get(), QStringLiteral("#mock: delay=250\n") + answer);
    EXPECT_EQ(got.join(QString()), answer) << joined(got);
}

} // namespace
