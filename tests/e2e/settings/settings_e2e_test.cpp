// Starts the real orvanto program under the test desktop (Xvfb, a private D-Bus session and an
// unlocked GNOME Keyring) against the mock LLM server. Through its own screens it saves an OpenAI
// key on the settings page, chats with that provider, and opens the analytics page; the test then
// checks the keyring, the store and the totals the page showed.
#include "core/utils/message_cost.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanto {
namespace {

const QString apiKey = QStringLiteral("sk-e2e-settings-key");

QString driverScript(const QString &message, const QString &screenshots)
{
    QFile file(QStringLiteral(ORVANTO_E2E_DIR "/SettingsDriver.qml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString script = QString::fromUtf8(file.readAll());
    QString escaped = message;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("\""), QLatin1String("\\\""))
            .replace(QLatin1String("\n"), QLatin1String("\\n"));
    script.replace(QLatin1String("@KEY@"), apiKey);
    script.replace(QLatin1String("@MESSAGE@"), escaped);
    script.replace(QLatin1String("@SCREENSHOT_DIR@"), screenshots);
    return script;
}

// The value after "E2E <name> " in the program's output.
QString reported(const QString &output, const QString &name)
{
    const QRegularExpression line(QStringLiteral("E2E %1 ([^\\n]*)").arg(name));
    const auto match = line.match(output);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

struct ProgramRun
{
    int exitCode = -1;
    QString output;
};

// Runs the program in a fresh home folder with a driver script, against the server.
ProgramRun runProgram(const QTemporaryDir &home, const QString &script, const QUrl &server)
{
    ProgramRun run;
    const QString scriptPath = home.filePath(QStringLiteral("Driver.qml"));
    {
        QFile file(scriptPath);
        if (!file.open(QIODevice::WriteOnly))
            return run;
        file.write(script.toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("ORVANTO_OPENAI_BASE_URL"), server.toString());
    env.insert(QStringLiteral("ORVANTO_GEMINI_BASE_URL"), server.toString());
    env.insert(QStringLiteral("ORVANTO_ANTHROPIC_BASE_URL"), server.toString());
    env.insert(QStringLiteral("ORVANTO_TEST_SCRIPT"), scriptPath);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qml.info=true"));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&app, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&app, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // A guard against a hung program, not a measurement: the run normally takes a few seconds.
    QTimer::singleShot(100'000, &loop, &QEventLoop::quit);
    app.start(QStringLiteral(ORVANTO_PROGRAM), {});
    loop.exec();
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
        run.output = QStringLiteral("orvanto did not finish: ") + QString::fromUtf8(app.readAll());
        return run;
    }
    run.output = QString::fromUtf8(app.readAll());
    if (app.exitStatus() == QProcess::NormalExit)
        run.exitCode = app.exitCode();
    return run;
}

TEST(SettingsEndToEnd, SavedKeyChatsAndTheAnalyticsShowTheCost)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    mock::ServerOptions options;
    options.delayMs = 2;
    mock::MockLlmServer server(options);
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();

    // The keyring starts without an OpenAI key: the settings page has to store it.
    SecureStorageService keys;
    test::await(keys.deleteApiKey(QStringLiteral("openai")));

    // A long enough answer that the cost shows in the four decimals of the total.
    QString answer;
    for (int i = 0; i < 400; ++i)
        answer += QStringLiteral("Tokens cost money, so this answer runs long on purpose. ");
    const QString message = QStringLiteral("#mock: fragment=2000 delay=0\n") + answer;
    const QString screenshots = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(screenshots);
    const QString scriptPath = home.filePath(QStringLiteral("SettingsDriver.qml"));
    {
        QFile script(scriptPath);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        const QString text = driverScript(message, screenshots);
        ASSERT_FALSE(text.isEmpty());
        script.write(text.toUtf8());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("ORVANTO_OPENAI_BASE_URL"), server.baseUrl().toString());
    env.insert(QStringLiteral("ORVANTO_GEMINI_BASE_URL"), server.baseUrl().toString());
    env.insert(QStringLiteral("ORVANTO_ANTHROPIC_BASE_URL"), server.baseUrl().toString());
    env.insert(QStringLiteral("ORVANTO_TEST_SCRIPT"), scriptPath);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qml.info=true"));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&app, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&app, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // A guard against a hung program, not a measurement: the run normally takes a few seconds.
    QTimer::singleShot(100'000, &loop, &QEventLoop::quit);
    app.start(QStringLiteral(ORVANTO_PROGRAM), {});
    loop.exec();
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
        FAIL() << "orvanto did not finish: " << app.readAll().toStdString();
    }
    const QString output = QString::fromUtf8(app.readAll());
    ASSERT_EQ(app.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(app.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(apiKey)) << "the key leaked into the output";

    // The card saw its key stored, and the key is in the real keyring.
    EXPECT_EQ(reported(output, QStringLiteral("CONFIGURED")), QStringLiteral("true"));
    EXPECT_EQ(test::await(keys.getApiKey(QStringLiteral("openai"))), std::optional(apiKey));

    // The analytics totals are the stored costs of the exchange: what the service billed, which
    // the mock server reports for every answer.
    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    const QList<ChatMessageEntity> messages = store->box<ChatMessageEntity>().getAll();
    ASSERT_EQ(messages.size(), 2);
    double cost = 0.0;
    for (const ChatMessageEntity &stored : messages) {
        ASSERT_TRUE(stored.billedCost.has_value());
        cost += effectiveCost(stored.billedCost, stored.estimatedCost);
    }
    ASSERT_GT(cost, 0.0002);
    EXPECT_DOUBLE_EQ(reported(output, QStringLiteral("TOTAL_COST")).toDouble(), cost);
    EXPECT_EQ(reported(output, QStringLiteral("TOTAL_COST_TEXT")),
              QStringLiteral("$") + QString::number(cost, 'f', 4));
    EXPECT_EQ(reported(output, QStringLiteral("MESSAGES_TEXT")), QStringLiteral("2"));
    EXPECT_EQ(reported(output, QStringLiteral("ITEMS_TEXT")), QStringLiteral("2 items found"));
    EXPECT_TRUE(reported(output, QStringLiteral("OPENED_FROM_LOG")).startsWith(u"1 "))
            << "back on the chat screen, the only page left";

    test::await(keys.deleteApiKey(QStringLiteral("openai")));
}

TEST(SettingsEndToEnd, ClaudeKeySavedAndAChatBilledFromItsPromptCache)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::ServerOptions options;
    options.delayMs = 2;
    mock::MockLlmServer server(options);
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.deleteApiKey(QStringLiteral("anthropic")));

    QFile file(QStringLiteral(ORVANTO_E2E_DIR "/ClaudeDriver.qml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(file.readAll());
    const QString screenshots = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(screenshots);
    const QString claudeKey = QStringLiteral("sk-ant-e2e-claude-key");
    script.replace(QLatin1String("@KEY@"), claudeKey);
    script.replace(QLatin1String("@MESSAGE@"),
                   QStringLiteral("#mock: usage=20000,300,15000 cache-write=2000\\n"
                                  "The earlier turns came from the **cache**."));
    script.replace(QLatin1String("@SCREENSHOT_DIR@"), screenshots);

    const ProgramRun run = runProgram(home, script, server.baseUrl());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(claudeKey)) << "the key leaked into the output";
    EXPECT_EQ(reported(run.output, QStringLiteral("CONFIGURED")), QStringLiteral("true"));
    EXPECT_EQ(reported(run.output, QStringLiteral("CACHING")), QStringLiteral("true"));
    EXPECT_EQ(test::await(keys.getApiKey(QStringLiteral("anthropic"))), std::optional(claudeKey));
    // The question's line tells the cached share of its billed tokens.
    const QString questionLine = reported(run.output, QStringLiteral("QUESTION_LINE"));
    EXPECT_TRUE(questionLine.contains(QStringLiteral("15,000 cached, 2,000 written to cache")))
            << questionLine.toStdString();

    // The request went to the Messages API with the key in its header and a cache breakpoint.
    const auto chat = std::find_if(server.requests().cbegin(), server.requests().cend(),
                                   [](const auto &r) { return r.target == "/v1/messages"; });
    ASSERT_NE(chat, server.requests().cend());
    EXPECT_EQ(chat->headers.value("x-api-key"), claudeKey.toUtf8());
    EXPECT_TRUE(chat->body.contains(R"("cache_control":{"type":"ephemeral"})"));

    // 3,000 plain at $3 + 2,000 written at $3.75 + 15,000 read at $0.30, and 300 out at $15.
    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.at(0).selectedProvider, QStringLiteral("anthropic"));
    const QList<ChatMessageEntity> messages = sessions.at(0).messages.toList();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).cachedTokens, 15000);
    EXPECT_EQ(messages.at(0).cacheWriteTokens, 2000);
    EXPECT_NEAR(messages.at(0).billedCost.value_or(-1), 0.009 + 0.0075 + 0.0045, 1e-12);
    EXPECT_NEAR(messages.at(1).billedCost.value_or(-1), 0.0045, 1e-12);
    test::await(keys.deleteApiKey(QStringLiteral("anthropic")));
}

TEST(SettingsEndToEnd, EndpointAddedInSettingsAnswersOverABlockingBudgetAndShowsByName)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::ServerOptions options;
    options.delayMs = 2;
    mock::MockLlmServer server(options);
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    // No key for either built-in service: the endpoint is the only provider on offer.
    SecureStorageService keys;
    test::await(keys.deleteApiKey(QStringLiteral("openai")));
    test::await(keys.deleteApiKey(QStringLiteral("gemini")));

    QFile file(QStringLiteral(ORVANTO_E2E_DIR "/EndpointDriver.qml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(file.readAll());
    const QString screenshots = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(screenshots);
    script.replace(QLatin1String("@URL@"), server.baseUrl().toString());
    script.replace(QLatin1String("@MESSAGE@"), QStringLiteral("#mock:\\nHello from the desk."));
    script.replace(QLatin1String("@SCREENSHOT_DIR@"), screenshots);

    // This month's spend is past a budget that blocks: an endpoint nobody priced costs nothing,
    // so its chat stays open and its message goes out.
    {
        const QString folder = QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data"));
        ASSERT_TRUE(QDir().mkpath(folder));
        auto store = ObjectBoxStore::openStore(folder);
        AppSettingsEntity settings;
        settings.budgetLimit = 0.01;
        settings.blockOnLimit = true;
        store->box<AppSettingsEntity>().put(settings);
        SpendLedgerEntity spent;
        spent.day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        spent.provider = QStringLiteral("custom-1");
        spent.model = QStringLiteral("llama3.1:8b");
        spent.reason = spendreason::deletedChat;
        spent.cost = 1.0;
        spent.messages = 1;
        store->box<SpendLedgerEntity>().put(spent);
    }

    const ProgramRun run = runProgram(home, script, server.baseUrl());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    EXPECT_EQ(reported(run.output, QStringLiteral("OVER_BUDGET")), QStringLiteral("true"));
    EXPECT_EQ(reported(run.output, QStringLiteral("FIELD_SHOWN")), QStringLiteral("true"));
    EXPECT_EQ(reported(run.output, QStringLiteral("TEST")), QStringLiteral("Connected: 6 models"));
    const QString id = reported(run.output, QStringLiteral("ENDPOINT"));
    EXPECT_EQ(id, QStringLiteral("custom-1"));
    EXPECT_EQ(reported(run.output, QStringLiteral("PRICE_PROVIDERS")),
              QStringLiteral("OPENAI|GEMINI|ANTHROPIC|Desk server"));
    EXPECT_EQ(reported(run.output, QStringLiteral("PROVIDER_SHOWN")),
              QStringLiteral("Desk server"));
    EXPECT_EQ(reported(run.output, QStringLiteral("CHIP")),
              QStringLiteral("Desk server · ") + reported(run.output, QStringLiteral("MODEL")));
    EXPECT_EQ(reported(run.output, QStringLiteral("SHARE_LABEL")), QStringLiteral("Desk server"));
    EXPECT_EQ(reported(run.output, QStringLiteral("LOG_PROVIDER")), QStringLiteral("Desk server"));

    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    const QList<CustomEndpointEntity> endpoints = store->box<CustomEndpointEntity>().getAll();
    ASSERT_EQ(endpoints.size(), 1);
    EXPECT_EQ(endpoints.at(0).baseUrl, server.baseUrl().toString());
    EXPECT_FALSE(endpoints.at(0).needsKey);
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.at(0).selectedProvider, id);
    EXPECT_EQ(sessions.at(0).selectedModel, reported(run.output, QStringLiteral("MODEL")));
    const QList<ChatMessageEntity> messages = sessions.at(0).messages.toList();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1).content, QStringLiteral("Hello from the desk."));
    EXPECT_EQ(messages.at(1).estimatedCost, 0.0);
    // Nothing went out with a key: the endpoint takes none.
    for (const auto &request : server.requests())
        EXPECT_FALSE(request.headers.contains("authorization")) << request.target.toStdString();
}

} // namespace
} // namespace orvanto
