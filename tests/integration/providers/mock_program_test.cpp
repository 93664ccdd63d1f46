// The orvanto-mock-llm program as scripts and later tests start it.
#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

using namespace orvanto;

namespace {

QCoro::Task<QString> answer(BaseAIProvider *provider, QString message)
{
    QString out;
    auto stream = provider->sendMessageStream(QStringLiteral("sk-demo"), {}, QStringLiteral("m"),
                                              message);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        out += *it;
    co_return out;
}

TEST(MockProgram, ServesEveryServiceOnTheAnnouncedPort)
{
    QProcess program;
    program.start(QStringLiteral(ORVANTO_MOCK_LLM_PROGRAM),
                  {QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("--port"),
                   QStringLiteral("0")});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray line;
    while (!line.contains('\n') && program.waitForReadyRead(30000))
        line += program.readAllStandardOutput();
    const auto match
            = QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"))
                      .match(QString::fromUtf8(line));
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    const QUrl url(match.captured(1));

    OpenAIProvider openai(url);
    GeminiProvider gemini(url);
    AnthropicProvider anthropic(url);
    EXPECT_EQ(test::await(openai.getAvailableModels(QStringLiteral("sk-demo"))),
              (QStringList{"gpt-4o", "gpt-4o-mini", "gpt-3.5-turbo"}));
    EXPECT_EQ(test::await(anthropic.getAvailableModels(QStringLiteral("sk-ant-demo"))).size(), 4);
    for (BaseAIProvider *provider :
         {static_cast<BaseAIProvider *>(&openai), static_cast<BaseAIProvider *>(&gemini),
          static_cast<BaseAIProvider *>(&anthropic)}) {
        const QString text = test::await(answer(provider, QStringLiteral("Hello")));
        EXPECT_TRUE(text.startsWith(u"You said: *Hello*\n\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(u"```cpp\n")) << text.toStdString();
        EXPECT_FALSE(text.contains(u"Error: "));
    }
    program.kill();
    program.waitForFinished();
}

} // namespace
