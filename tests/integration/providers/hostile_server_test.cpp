// Servers that misbehave on purpose: the streams and model lists must end with a clear result,
// with bounded memory and stack, and without handing the API key to anyone else.
#include "infrastructure/net/http_helpers.h"
#include "infrastructure/net/sse_stream.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/gemini/gemini_stream_parser.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <qcoro/qcorosignal.h>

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
        QNetworkRequest request = makeRequest(joinUrl(m_server.baseUrl(), service.path));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        return streamServerSentEvents(&m_manager, request, service.body, service.interpret, kKey,
                                      nullptr);
    }

    MockLlmServer m_server;
    QNetworkAccessManager m_manager;
};

// Takes the first fragment, lets the whole rest of the body arrive, then takes the rest: everything
// after the first read is buffered and handed out in one go, as after a busy moment of the UI.
QCoro::Task<QString> readRestInOneGo(QNetworkAccessManager *manager,
                                     QCoro::AsyncGenerator<QString> stream)
{
    auto finished = std::make_shared<bool>(false);
    const auto connection = QObject::connect(manager, &QNetworkAccessManager::finished,
                                             [finished] { *finished = true; });
    QString text;
    auto it = co_await stream.begin();
    if (it != stream.end()) {
        text += *it;
        if (!*finished)
            co_await qCoro(manager, &QNetworkAccessManager::finished);
        for (co_await ++it; it != stream.end(); co_await ++it)
            text += *it;
    }
    QObject::disconnect(connection);
    co_return text;
}

TEST_F(HostileServer, ManyBufferedEventsAreDeliveredWithoutDeepeningTheStack)
{
    constexpr int kEvents = 100000;
    for (const Service &service :
         chatServices(QStringLiteral("#mock: burst=%1\nA ").arg(kEvents))) {
        SCOPED_TRACE(service.name);
        const QString text = await(readRestInOneGo(&m_manager, stream(service)));
        EXPECT_EQ(text, QStringLiteral("A ") + QString(kEvents, u'x'))
                << text.left(200).toStdString();
    }
}

} // namespace
