// Looking for model servers on this computer: what answers with a model list on one of the usual
// ports is found, what does not is not, and nothing but 127.0.0.1 is ever asked.
#include "infrastructure/net/http_helpers.h"
#include "infrastructure/providers/custom/local_server_discovery.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTcpServer>

using namespace orvanto;
using namespace orvanto::test;
using orvanto::mock::MockLlmServer;

namespace {

TEST(LocalDiscovery, OnlyTheLoopbackAddressIsEverProbed)
{
    const QList<LocalServerKind> kinds = usualLocalServers();
    QList<quint16> ports;
    for (const LocalServerKind &kind : kinds)
        ports.append(kind.port);
    EXPECT_EQ(ports, (QList<quint16>{11434, 1234, 8080, 8000}));
    for (const quint16 port : {quint16(1), quint16(8080), quint16(65535)}) {
        const QUrl url = localProbeUrl(port);
        EXPECT_EQ(url.host(), "127.0.0.1");
        EXPECT_EQ(url.scheme(), "http");
        EXPECT_EQ(url.port(), port);
    }
}

TEST(LocalDiscovery, ServersThatListModelsAreFoundAndNamed)
{
    using namespace std::chrono_literals;
    MockLlmServer ollama; // answers with an OpenAI-style list of models
    ASSERT_TRUE(ollama.listen());
    MockLlmServer vllm;
    vllm.options().openaiModels = R"({"object":"list","data":[{"id":"m","owned_by":"vllm"}]})";
    ASSERT_TRUE(vllm.listen());
    MockLlmServer refusing; // a web server of another kind
    refusing.options().modelsStatus = 404;
    ASSERT_TRUE(refusing.listen());
    MockLlmServer garbled;
    garbled.options().openaiModels = "<html>not a model list</html>";
    ASSERT_TRUE(garbled.listen());
    MockLlmServer silent;
    silent.options().modelsHang = true;
    ASSERT_TRUE(silent.listen());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    QNetworkAccessManager manager;
    configureManager(manager);
    const QList<FoundLocalServer> found
            = await(discoverLocalServers(&manager,
                                         {{QStringLiteral("Ollama"), ollama.port()},
                                          {QStringLiteral("LM Studio"), refusing.port()},
                                          {QStringLiteral("llama.cpp server"), closedPort},
                                          {QStringLiteral("LM Studio"), vllm.port()},
                                          {QStringLiteral("LM Studio"), garbled.port()},
                                          {QStringLiteral("vLLM"), silent.port()}},
                                         300ms));
    EXPECT_EQ(found,
              (QList<FoundLocalServer>{{QStringLiteral("Ollama"), ollama.baseUrl(), 6},
                                       {QStringLiteral("vLLM"), vllm.baseUrl(), 1}}));
    // Asked without a key: nothing of the user's goes to whatever listens there.
    ASSERT_EQ(ollama.requests().size(), 1);
    EXPECT_EQ(ollama.requests().first().target, "/v1/models");
    EXPECT_FALSE(ollama.requests().first().headers.contains("authorization"));
}

} // namespace
