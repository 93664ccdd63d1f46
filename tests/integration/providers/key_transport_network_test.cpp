// Where the built-in services' key may travel, against real listening sockets: never over plain
// http to another computer (this machine's own non-loopback address stands in for one, so a leak
// would really arrive), and a loopback address is never reached through a proxy.
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace orvanto;
using namespace orvanto::test;
using orvanto::mock::MockLlmServer;

namespace {

const QString kKey = QStringLiteral("sk-proj-Tr55KdW1pQ8mZx3Vb7Nc02LaHs");

QCoro::Task<QStringList> collect(BaseAIProvider *provider, QString model)
{
    QStringList out;
    auto stream = provider->sendMessageStream(kKey, {}, model, QStringLiteral("Hi"));
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        out.append(*it);
    co_return out;
}

// A socket that only counts who connects, and drops them: a request that reached it would have
// carried the key.
class Listener
{
public:
    bool listen(const QHostAddress &address)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->abort(); // whatever came, a request ends at once instead of waiting
                socket->deleteLater();
            }
        });
        return m_server.listen(address);
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] int connections() const { return m_connections; }
    void reset() { m_connections = 0; }
    void waitForConnections(int count)
    {
        QEventLoop loop;
        QObject::connect(&m_server, &QTcpServer::newConnection, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        while (m_connections < count)
            loop.exec();
    }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

std::optional<QHostAddress> nonLoopbackAddress()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return std::nullopt;
}

TEST(KeyTransport, BuiltInServicesSendNothingOverPlainHttpToAnotherComputer)
{
    const std::optional<QHostAddress> address = nonLoopbackAddress();
    if (!address)
        GTEST_SKIP() << "this machine has no address besides loopback";
    Listener listener;
    ASSERT_TRUE(listener.listen(*address));
    const QUrl url(QStringLiteral("http://%1:%2").arg(address->toString()).arg(listener.port()));

    // The address is reachable: a leak would arrive.
    QTcpSocket probe;
    probe.connectToHost(*address, listener.port());
    ASSERT_TRUE(probe.waitForConnected(5000)) << probe.errorString().toStdString();
    probe.disconnectFromHost();
    listener.waitForConnections(1);
    ASSERT_EQ(listener.connections(), 1);

    OpenAIProvider openai(url);
    GeminiProvider gemini(url);
    const QString refusal = QStringLiteral("Error: refused to send: an API key is sent only over "
                                           "https:// (or plain http:// to this computer); %1 would "
                                           "carry it unencrypted")
                                    .arg(url.toString());
    EXPECT_EQ(await(collect(&openai, QStringLiteral("gpt-4o"))), QStringList{refusal});
    EXPECT_EQ(await(collect(&gemini, QStringLiteral("gemini-1.5-pro"))), QStringList{refusal});
    EXPECT_EQ(await(openai.getAvailableModels(kKey)), OpenAIProvider::fallbackModels());
    EXPECT_EQ(await(gemini.getAvailableModels(kKey)), GeminiProvider::fallbackModels());
    EXPECT_EQ(listener.connections(), 1) << "a request reached the plain-http address";
}

TEST(KeyTransport, ThisComputerIsReachedDirectlyEvenWithAProxySet)
{
    MockLlmServer server;
    ASSERT_TRUE(server.listen());
    server.options().requiredKey = kKey;
    Listener proxy; // plain http through it would leave the machine in the clear
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    const QByteArray savedProxyVariable = qgetenv("http_proxy");
    const QByteArray proxyAddress = "http://127.0.0.1:" + QByteArray::number(proxy.port());

    struct Case
    {
        const char *name;
        std::function<void()> set;
    };
    const Case cases[] = {
            {"the application's proxy",
             [&] {
                 QNetworkProxy::setApplicationProxy(QNetworkProxy(
                         QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
             }},
            {"the system's proxy (http_proxy)",
             [&] {
                 qputenv("http_proxy", proxyAddress);
                 QNetworkProxyFactory::setUseSystemConfiguration(true);
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        server.clearRequests();
        for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
            QUrl url = server.baseUrl();
            url.setHost(host);
            OpenAIProvider openai(url);
            static_cast<void>(await(openai.getAvailableModels(kKey)));
        }
        // Both reached the server itself, with the key; not a byte went to the proxy.
        ASSERT_EQ(server.requests().size(), 2);
        for (const auto &request : server.requests())
            EXPECT_EQ(request.target, "/v1/models");
        EXPECT_EQ(proxy.connections(), 0);
        // The proxy is in force: a request to another computer goes to it.
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> control(
                manager.get(QNetworkRequest(QUrl(QStringLiteral("http://198.51.100.7/")))));
        proxy.waitForConnections(1);
        // The proxy drops every connection, and the manager tries such a request again: it is
        // left to give up, so that no retry of it is counted in the next case.
        if (!control->isFinished()) {
            QEventLoop loop;
            QObject::connect(control.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        proxy.reset();
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    if (savedProxyVariable.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", savedProxyVariable);
}

} // namespace
