// A custom OpenAI-compatible endpoint against the mock server on 127.0.0.1, through Qt's real
// network stack: with and without a key, servers that leave out parts of the protocol, and where
// the key may and may not go.
#include "fixture_streams.h"
#include "infrastructure/providers/custom/custom_endpoint_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTcpServer>

using namespace orvanto;
using namespace orvanto::test;
using orvanto::mock::MockLlmServer;

namespace {

// Each test points a provider at a mock server in the same process, sends a chat or model-list
// request, and compares both the result and the server's request log with exact expectations. The
// first line of a chat message can carry a "#mock:" directive that steers the server's reply,
// while model lists are steered through server options or a queued raw response. Options and log
// persist within a test, so a test that indexes the log by position clears it first.
const QString kKey = QStringLiteral("sk-local-Qx71MnB2vC9zLp04TaWe");

// The strings are taken by value so that the coroutine owns them across suspensions. The provider
// is only a pointer and must outlive the task, which holds because ask() waits for the result.
// Fragments stay separate, so callers can check how an answer was split.
QCoro::Task<QStringList> collect(BaseAIProvider *provider, QString key, QString model,
                                 QString message)
{
    QStringList out;
    auto stream = provider->sendMessageStream(key, {}, model, message);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        out.append(*it);
    co_return out;
}

// Shows fragment boundaries in failure messages: "Hel" and "lo" print as "Hel|lo".
std::string text(const QStringList &list)
{
    return list.join(QStringLiteral("|")).toStdString();
}

// GoogleTest builds a new fixture for each test, so every test gets its own server with default
// options and an empty log.
class EndpointNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.options().fixturesDir = QStringLiteral(ORVANTO_FIXTURES_DIR);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // server that isn't listening.
        ASSERT_TRUE(m_server.listen()) << m_server.errorString().toStdString();
    }

    CustomEndpointProvider endpoint(bool withKey, QUrl url = {})
    {
        return CustomEndpointProvider(QStringLiteral("custom-3"),
                                      url.isEmpty() ? m_server.baseUrl() : url, withKey);
    }

    QStringList ask(BaseAIProvider &provider, const QString &key, const QString &message,
                    const QString &model = QStringLiteral("llama3.1:8b"))
    {
        return await(collect(&provider, key, model, message));
    }

    MockLlmServer m_server;
};

TEST_F(EndpointNetwork, ChatsWithAndWithoutAKey)
{
    for (const bool withKey : {false, true}) {
        SCOPED_TRACE(withKey ? "with a key" : "without a key");
        // Both passes share one server; clearing makes the indexes 0 and 1 below refer to this
        // pass.
        m_server.clearRequests();
        m_server.options().requiredKey = withKey ? kKey : QString();
        CustomEndpointProvider provider = endpoint(withKey);
        const QString key = withKey ? kKey : QString();

        const QStringList got = ask(provider, key, QStringLiteral("#mock:\nHello from my box."));
        EXPECT_EQ(got.join(QString()), QStringLiteral("Hello from my box.")) << text(got);
        // Every listed model counts, in the server's order: no "gpt" filter.
        EXPECT_EQ(await(provider.getAvailableModels(key)),
                  (QStringList{"gpt-4o", "dall-e-3", "gpt-4o-mini", "whisper-1", "gpt-3.5-turbo",
                               "text-embedding-3-small"}));

        // Must be fatal, since the lines below index both entries. The order is that of the calls:
        // chat first, then the model list.
        ASSERT_EQ(m_server.requests().size(), 2);
        const auto &chat = m_server.requests().at(0);
        EXPECT_EQ(chat.target, "/v1/chat/completions");
        // Compared byte for byte, so field order matters too. In a raw string \n is a backslash
        // and an n, which is how JSON escapes the line break in the message; the two adjacent
        // pieces form one literal.
        EXPECT_EQ(chat.body,
                  R"({"model":"llama3.1:8b","messages":[{"role":"user","content":"#mock:\nHello )"
                  R"(from my box."}],"stream":true,"stream_options":{"include_usage":true}})");
        EXPECT_EQ(m_server.requests().at(1).target, "/v1/models");
        // Without a key the header has to be absent altogether, not merely empty.
        for (const auto &request : m_server.requests()) {
            if (withKey)
                EXPECT_EQ(request.headers.value("authorization"), "Bearer " + kKey.toUtf8());
            else
                EXPECT_FALSE(request.headers.contains("authorization"));
        }
    }
}

TEST_F(EndpointNetwork, ServersThatLeaveOutPartsOfTheProtocolStillWork)
{
    CustomEndpointProvider provider = endpoint(false);
    // No [DONE]: the answer ends with the body, without an error.
    const QStringList unmarked
            = ask(provider, {}, QStringLiteral("#mock: no-done fragment=4\nNo end marker here."));
    // Joined before comparing, because the text may arrive in several fragments.
    EXPECT_EQ(unmarked.join(QString()), QStringLiteral("No end marker here.")) << text(unmarked);
    EXPECT_FALSE(unmarked.join(QString()).contains(u"Error")) << text(unmarked);

    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        QStringList models;
        const char *error; // nullptr: a list without failure
    };
    // The second and fourth rows both answer 200 and give no models, but only a body without the
    // expected list counts as an error. An empty list is a valid answer.
    const Case cases[] = {
            {"no model list", 404, {}, {}, "HTTP 404 Not Found"},
            {"an empty list", 200, R"({"object":"list","data":[]})", {}, nullptr},
            {"the server's own order",
             200,
             R"({"data":[{"id":"zeta"},{"id":"alpha"}]})",
             {"zeta", "alpha"},
             nullptr},
            {"not a model list", 200, R"({"models":["x"]})", {}, "not an OpenAI-style"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.options().modelsStatus = c.status;
        m_server.options().openaiModels = c.body;
        const ModelListing listing = await(provider.listModels({}));
        EXPECT_EQ(listing.models, c.models);
        if (c.error) {
            ASSERT_TRUE(listing.error);
            EXPECT_TRUE(listing.error->contains(QString::fromUtf8(c.error)))
                    << listing.error->toStdString();
        } else {
            // The streamed message is evaluated only when the check fails, that is when there is
            // an error to dereference.
            EXPECT_FALSE(listing.error) << listing.error->toStdString();
        }
        // This call drops the error and returns just the models, so a 404 gives an empty list here
        // and not a built-in set of names.
        EXPECT_EQ(await(provider.getAvailableModels({})), c.models);
        // Without a list the typed model id is what goes out, and the chat still answers.
        m_server.clearRequests();
        EXPECT_EQ(ask(provider, {}, QStringLiteral("#mock:\nok"), QStringLiteral("typed-model"))
                          .join(QString()),
                  QStringLiteral("ok"));
        // Index 0 is the chat request because the log was cleared after the two model-list calls.
        EXPECT_TRUE(m_server.requests().at(0).body.startsWith(R"({"model":"typed-model")"));
    }
}

TEST_F(EndpointNetwork, RecordedServiceStreamsDecodeAsForTheBuiltInService)
{
    CustomEndpointProvider provider = endpoint(true);
    OpenAIProvider builtIn(m_server.baseUrl());
    const QJsonObject expected = expectedStreams(QStringLiteral("openai"));
    // An empty set would let the loop run zero times and the test pass without checking anything.
    ASSERT_FALSE(expected.isEmpty());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QString file = QStringLiteral("openai/") + it.key();
        SCOPED_TRACE(file.toStdString());
        const QString message = QStringLiteral("#mock: fixture=%1 write=97").arg(file);
        // The reference decodes the whole file as one chunk, without a network. Equal lists
        // therefore show that the split into network reads changes neither the text nor the
        // fragment boundaries.
        const QStringList reference
                = decodeServerSentEvents({readFixture(file)}, &interpretOpenAIPayload);
        EXPECT_EQ(ask(provider, kKey, message), reference);
        EXPECT_EQ(ask(builtIn, kKey, message, QStringLiteral("gpt-4o")), reference);
    }
}

TEST_F(EndpointNetwork, FailuresAreExactAndNeverShowTheKey)
{
    // Listening briefly yields a port that was free a moment ago. The URL has to be built before
    // close(), after which serverPort() returns 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl gone(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    CustomEndpointProvider refused = endpoint(true, gone);
    // Comparing the optional with a string also fails when no error is set.
    EXPECT_EQ(await(refused.listModels(kKey)).error, QStringLiteral("the connection was refused"));
    EXPECT_EQ(ask(refused, kKey, QStringLiteral("Hi")),
              QStringList{QStringLiteral("Error: the connection was refused")});

    m_server.options().requiredKey = QStringLiteral("another-key");
    CustomEndpointProvider wrongKey = endpoint(true);
    const ModelListing listing = await(wrongKey.listModels(kKey));
    ASSERT_TRUE(listing.error);
    EXPECT_TRUE(listing.error->startsWith(u"HTTP 401 Unauthorized: Incorrect API key"))
            << listing.error->toStdString();
    // The error passes on the server's own explanation, a place where the sent key could surface.
    EXPECT_FALSE(listing.error->contains(kKey));
    const QStringList answer = ask(wrongKey, kKey, QStringLiteral("Hi"));
    ASSERT_EQ(answer.size(), 1);
    EXPECT_TRUE(answer.first().startsWith(u"Error: HTTP 401")) << text(answer);
    EXPECT_FALSE(answer.first().contains(kKey));
}

TEST_F(EndpointNetwork, KeyIsNeverSentOverPlainHttpToAnotherComputer)
{
    // A non-loopback address; nothing may even be attempted, so the test needs no such host.
    CustomEndpointProvider remote
            = endpoint(true, QUrl(QStringLiteral("http://10.255.255.1:8080")));
    // The same refusal reaches the caller in two forms: a chat delivers it as its single fragment,
    // starting with "Error: ", and a model list puts it in the error field, starting with
    // "Refused: ".
    const QStringList answer = ask(remote, kKey, QStringLiteral("Hi"));
    ASSERT_EQ(answer.size(), 1);
    EXPECT_TRUE(answer.first().startsWith(u"Error: refused to send: an API key is sent only over "
                                          u"https://"))
            << text(answer);
    const ModelListing listing = await(remote.listModels(kKey));
    ASSERT_TRUE(listing.error);
    EXPECT_TRUE(listing.error->startsWith(u"Refused: ")) << listing.error->toStdString();
    EXPECT_TRUE(listing.models.isEmpty());
}

TEST_F(EndpointNetwork, RedirectsNeverTakeTheKeyToAnotherServer)
{
    // Same host but another port, which already makes it a different origin.
    MockLlmServer other; // where a hostile redirect points; its log must stay free of the key
    ASSERT_TRUE(other.listen());
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1").arg(other.port());
    m_server.options().requiredKey = kKey;
    CustomEndpointProvider provider = endpoint(true);

    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        // The queued response answers the next request, here the model list, which has no message
        // to carry a directive.
        m_server.queueRawResponse("HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: "
                                  + elsewhere.toUtf8() + "/v1/models\r\nContent-Length: 0\r\n\r\n");
        const ModelListing listing = await(provider.listModels(kKey));
        ASSERT_TRUE(listing.error);
        EXPECT_EQ(*listing.error,
                  QStringLiteral("the service redirected to another address (%1/v1/models)")
                          .arg(elsewhere));
        EXPECT_EQ(ask(provider, kKey,
                      QStringLiteral("#mock: status=%1 redirect=%2/v1/chat/completions")
                              .arg(status)
                              .arg(elsewhere)),
                  QStringList{QStringLiteral("Error: the service redirected to another address "
                                             "(%1/v1/chat/completions)")
                                      .arg(elsewhere)});
    }
    // Runs only over requests that did arrive, to name the one that leaked; the check after it
    // demands that there were none.
    for (const auto &request : other.requests()) {
        EXPECT_FALSE(request.headers.contains("authorization")) << request.target.toStdString();
        EXPECT_FALSE(request.target.contains(kKey.toUtf8()));
    }
    EXPECT_TRUE(other.requests().isEmpty());

    // A redirect on the endpoint's own address keeps the key: it goes nowhere new.
    m_server.clearRequests();
    // Only the first reply is replaced. The followed request gets the normal model list, and
    // requiredKey is still set, so success depends on the key being sent again.
    m_server.queueRawResponse("HTTP/1.1 308 Permanent Redirect\r\nLocation: "
                              + m_server.baseUrl().toString().toUtf8()
                              + "/v1/models\r\nContent-Length: 0\r\n\r\n");
    const ModelListing followed = await(provider.listModels(kKey));
    EXPECT_FALSE(followed.error) << followed.error->toStdString();
    EXPECT_FALSE(followed.models.isEmpty());
    // Qt may send a request again on a fresh connection when the server closed the one it reused.
    ASSERT_GE(m_server.requests().size(), 2);
    // Uses last() and not index 1, since a repeated request would shift the positions.
    EXPECT_EQ(m_server.requests().last().headers.value("authorization"), "Bearer " + kKey.toUtf8());
}

} // namespace
