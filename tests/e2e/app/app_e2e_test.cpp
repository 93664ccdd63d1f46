// Starts the real orvanto program under the test desktop (Xvfb, a private D-Bus session and an
// unlocked GNOME Keyring) against the mock LLM server, lets it create a chat and send a message
// through its own screens, and checks what the program stored.
#include "core/utils/cost_estimator.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/usage_bloc.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanto {
namespace {

const QString answerText = QStringLiteral("The **stored** answer, in `four` character steps.");

QString qmlString(QString text)
{
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("\""), QLatin1String("\\\""))
            .replace(QLatin1String("\n"), QLatin1String("\\n"));
    return text;
}

struct RunResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// The program with a driver script from this folder (placeholders filled in), a fresh HOME and
// both services pointed at the mock server.
RunResult runProgram(const QString &driver, const QList<QPair<QString, QString>> &fill,
                     const QTemporaryDir &home, const mock::MockLlmServer &server)
{
    QFile source(QStringLiteral(ORVANTO_E2E_DIR "/") + driver);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QString script = QString::fromUtf8(source.readAll());
    for (const auto &[placeholder, value] : fill)
        script.replace(placeholder, qmlString(value));
    const QString scriptPath = home.filePath(driver);
    QFile target(scriptPath);
    if (!target.open(QIODevice::WriteOnly))
        return {};
    target.write(script.toUtf8());
    target.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("ORVANTO_OPENAI_BASE_URL"), server.baseUrl().toString());
    env.insert(QStringLiteral("ORVANTO_GEMINI_BASE_URL"), server.baseUrl().toString());
    env.insert(QStringLiteral("ORVANTO_TEST_SCRIPT"), scriptPath);

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&app, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&app, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // A guard against a hung program, not a measurement: a run normally takes a few seconds.
    QTimer::singleShot(100'000, &loop, &QEventLoop::quit);
    app.start(QStringLiteral(ORVANTO_PROGRAM), {});
    loop.exec();
    RunResult result;
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
        result.output = app.readAll();
        return result;
    }
    result.finished = app.exitStatus() == QProcess::NormalExit;
    result.exitCode = app.exitCode();
    result.output = app.readAll();
    return result;
}

TEST(AppEndToEnd, SendsAMessageAndStoresTheStreamedAnswer)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    mock::ServerOptions options;
    options.delayMs = 5;
    mock::MockLlmServer server(options);
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();

    // The key goes into the real keyring the program reads, in the key store's own format.
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-test-key")));

    const QString message = QStringLiteral("#mock: fragment=4\n") + answerText;
    const QString screenshot
            = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots/e2e_chat_answer.png");
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    QFile::remove(screenshot);

    const RunResult run = runProgram(
            QStringLiteral("ChatDriver.qml"),
            {{QStringLiteral("@MESSAGE@"), message}, {QStringLiteral("@SCREENSHOT@"), screenshot}},
            home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Nothing the program printed may hold the key.
    EXPECT_FALSE(run.output.contains("sk-e2e-test-key"));
    // The send read the key once: each read may unlock the keyring and prints a line.
    EXPECT_EQ(run.output.count("SecureStorage: Read key for openai"), 1)
            << run.output.toStdString();

    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    const ChatSessionEntity &session = sessions.first();
    EXPECT_EQ(session.selectedProvider, QStringLiteral("openai"));
    EXPECT_FALSE(session.selectedModel.isEmpty());
    EXPECT_EQ(session.title, QStringLiteral("New Chat"));
    ASSERT_EQ(session.messages.size(), 2);
    const ChatMessageEntity &question = session.messages.at(0);
    const ChatMessageEntity &answer = session.messages.at(1);
    EXPECT_EQ(question.role, QStringLiteral("user"));
    EXPECT_EQ(question.content, message);
    EXPECT_EQ(answer.role, QStringLiteral("assistant"));
    EXPECT_EQ(answer.content, answerText);
    EXPECT_TRUE(answer.estimatedTokens.has_value());
    EXPECT_TRUE(answer.estimatedCost.has_value());

    // The request reached the mock with the key and the message as the last user turn.
    bool streamed = false;
    for (const mock::RecordedRequest &request : server.requests()) {
        if (request.target.startsWith("/v1/chat/completions")) {
            streamed = true;
            EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer sk-e2e-test-key"));
        }
    }
    EXPECT_TRUE(streamed);
    EXPECT_TRUE(QFileInfo(screenshot).size() > 0)
            << "no screenshot at " << screenshot.toStdString();
}

// An answer in several scripts goes through the stream, the store and the Markdown view intact; the
// screenshot (build/<dir>/screenshots/e2e_chat_scripts.png) shows whether each has glyphs.
TEST(AppEndToEnd, AnswerMixingScriptsIsStoredAndShown)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-scripts-key")));

    const QString answer
            = QStringLiteral("## Greetings 🌍\n\n"
                             "- **Chinese**: 你好，世界！欢迎使用。\n"
                             "- **Japanese**: こんにちは、世界。カタカナと漢字。\n"
                             "- **Korean**: 안녕하세요, 세계!\n"
                             "- **Arabic**: مرحبا بالعالم، كيف حالك؟\n"
                             "- **Emoji**: 😀 🚀 👍🏽 ❤️ 🎉\n\n"
                             "Mixed in one line: Hello 你好 こんにちは 안녕 مرحبا 👋 — done.");
    const QString screenshot
            = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots/e2e_chat_scripts.png");
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    QFile::remove(screenshot);
    const RunResult run = runProgram(
            QStringLiteral("ChatDriver.qml"),
            {{QStringLiteral("@MESSAGE@"), QStringLiteral("#mock: fragment=3 delay=1\n") + answer},
             {QStringLiteral("@SCREENSHOT@"), screenshot}},
            home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    ASSERT_EQ(sessions.first().messages.size(), 2);
    EXPECT_EQ(sessions.first().messages.at(1).content, answer);
    EXPECT_TRUE(QFileInfo(screenshot).size() > 0);
}

// Answers that once froze the window while they streamed, so that the answer never reached the
// store: each streams into the real window and is stored whole when it ends, which the driver
// waits for. A window that freezes again runs into the run's guard and fails here.
TEST(AppEndToEnd, HostileAnswersStreamIntoTheWindowAndAreStoredWhole)
{
    const QString table = QStringLiteral("| head | head | head | head |\n|---|---|---|---|\n")
            + QStringLiteral("| cell | cell | cell | cell |\n").repeated(130);
    struct Case
    {
        const char *name;
        // What the mock streams over and over.
        QString text;
        qsizetype bytes;
    };
    const Case cases[] = {
            {"a 5 MB table", table, 5 * 1024 * 1024},
            {"1 MB of quote and list lines",
             QStringLiteral("> - a\n- > b\n> > - c\n> text\n").repeated(120), 1024 * 1024},
            {"100,000 links", QStringLiteral("[a link](https://example.com/a/page) ").repeated(100),
             100000 * 38},
            {"one 2 MB line", QStringLiteral("word ").repeated(800), 2 * 1024 * 1024},
    };
    for (const Case &hostile : cases) {
        SCOPED_TRACE(hostile.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        mock::MockLlmServer server;
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        SecureStorageService keys;
        test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-hostile")));

        // The mock repeats the answer's events until its body holds `volume` bytes; one event for
        // each repeat keeps the events' own bytes small beside the answer.
        const QString message = QStringLiteral("#mock: fragment=%1 volume=%2\n%3")
                                        .arg(hostile.text.size())
                                        .arg(hostile.bytes)
                                        .arg(hostile.text);
        const QString screenshot
                = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots/e2e_hostile.png");
        QDir().mkpath(QFileInfo(screenshot).absolutePath());
        const RunResult run = runProgram(QStringLiteral("ChatDriver.qml"),
                                         {{QStringLiteral("@MESSAGE@"), message},
                                          {QStringLiteral("@SCREENSHOT@"), screenshot}},
                                         home, server);
        ASSERT_TRUE(run.finished) << run.output.right(4000).toStdString();
        ASSERT_EQ(run.exitCode, 0) << run.output.right(4000).toStdString();

        auto store = ObjectBoxStore::openStore(
                QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
        const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
        ASSERT_EQ(sessions.size(), 1);
        ASSERT_EQ(sessions.first().messages.size(), 2);
        const ChatMessageEntity &answer = sessions.first().messages.at(1);
        EXPECT_EQ(answer.role, QStringLiteral("assistant"));
        // Whole: the text over and over, most of the body's bytes (escaped line breaks take two),
        // nothing added.
        EXPECT_GT(answer.content.size(), hostile.bytes * 3 / 4);
        const qsizetype repeats = answer.content.size() / hostile.text.size();
        EXPECT_EQ(answer.content, hostile.text.repeated(repeats));
    }
}

// A reported line "E2E <name> <value>" of the driver's output.
QString reported(const QByteArray &output, const QString &name)
{
    const QByteArray prefix = ("E2E " + name + " ").toUtf8();
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype at = line.indexOf(prefix);
        if (at >= 0)
            return QString::fromUtf8(line.mid(at + prefix.size())).trimmed();
    }
    return {};
}

// A day's chat work from the keyboard in the real program: a two-line question with Shift+Enter,
// the answer, regenerate, search for a word of the answer, delete the chat. Afterwards the store
// holds nothing of the chat, and the spend (chat screen, store and analytics) is what it was.
TEST(AppEndToEnd, EverydayChatWorkFromTypingToDeleting)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-everyday")));

    const QString outDir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const RunResult run = runProgram(QStringLiteral("EverydayDriver.qml"),
                                     {{QStringLiteral("@OUTDIR@"), outDir}}, home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // The question went out twice, each time as two lines with the same history.
    QList<QByteArray> bodies;
    for (const mock::RecordedRequest &request : server.requests()) {
        if (request.target.startsWith("/v1/chat/completions"))
            bodies.append(request.body);
    }
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies.at(0), bodies.at(1)) << "regenerate sends the same request again";
    EXPECT_TRUE(bodies.at(0).contains("Tell me about\\nthe lighthouse keepers"))
            << bodies.at(0).toStdString();
    EXPECT_GE(reported(run.output, QStringLiteral("search-hits")).toInt(), 1);

    // The chat went out through the save dialog as Markdown, question and answer.
    QFile exported(QUrl(reported(run.output, QStringLiteral("export-file"))).toLocalFile());
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly)) << exported.fileName().toStdString();
    const QString markdown = QString::fromUtf8(exported.readAll());
    EXPECT_TRUE(markdown.contains(QStringLiteral("the lighthouse keepers")))
            << markdown.toStdString();
    EXPECT_TRUE(exported.fileName().startsWith(home.path())) << exported.fileName().toStdString();

    const double before = reported(run.output, QStringLiteral("spend-before-delete")).toDouble();
    const double after = reported(run.output, QStringLiteral("spend-after-delete")).toDouble();
    EXPECT_GT(before, 0.0);
    EXPECT_DOUBLE_EQ(after, before) << "deleting a chat does not unspend its money";

    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    EXPECT_TRUE(store->box<ChatSessionEntity>().getAll().isEmpty());
    EXPECT_EQ(store->box<ChatMessageEntity>().count(), 0u);
    QStringList reasons;
    for (const SpendLedgerEntity &entry : store->box<SpendLedgerEntity>().getAll())
        reasons.append(entry.reason);
    reasons.sort();
    EXPECT_EQ(reasons, QStringList({"deleted chat", "replaced answer"}));
    EXPECT_NEAR(store->ledgerTotal(), before, 1e-12);

    UsageBloc usage(*store);
    usage.add(LoadUsage{});
    QEventLoop loop;
    QObject::connect(&usage, &BlocBase::idle, &loop, &QEventLoop::quit);
    if (usage.pendingWork() > 0)
        loop.exec();
    EXPECT_NEAR(usage.state().totalCost(), before, 1e-12);
    EXPECT_NEAR(usage.state().costByProvider().value(QStringLiteral("openai")), before, 1e-12);

    for (const char *name :
         {"everyday_01_two_line_prompt", "everyday_02_answer", "everyday_03_regenerated",
          "everyday_04_search_results", "everyday_05_result_opened", "everyday_05b_export_dialog",
          "everyday_06_delete_confirmation", "everyday_07_after_delete"})
        EXPECT_TRUE(QFileInfo::exists(outDir + QLatin1Char('/') + QLatin1String(name) + ".png"))
                << name;
}

// Not a check of behaviour but of looks: every state of the chat screen in a real window, saved
// under build/<dir>/screenshots/chat_*.png for a person to look at.
TEST(AppEndToEnd, ScreenshotTourOfTheChatScreen)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-tour-key")));

    QFile longAnswer(QStringLiteral(ORVANTO_E2E_DIR "/long_answer.md"));
    ASSERT_TRUE(longAnswer.open(QIODevice::ReadOnly));
    const QString outDir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const RunResult run = runProgram(
            QStringLiteral("ScreenshotTour.qml"),
            {{QStringLiteral("@OUTDIR@"), outDir},
             {QStringLiteral("@LONG_ANSWER@"), QString::fromUtf8(longAnswer.readAll())}},
            home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *name : {"chat_01_empty", "chat_02_new_chat_dialog", "chat_05_streaming",
                             "chat_08_input_blocked", "chat_12_missing_key_snackbar"})
        EXPECT_TRUE(QFileInfo::exists(outDir + QLatin1Char('/') + QLatin1String(name) + ".png"))
                << name;
}

// Looks, and the billed figures the program stores: a chat prepared with last month's big spend
// and this month's smaller one, a new answer that the service bills, and prices set in the
// settings, one of them for a custom endpoint's model. Saved as
// build/<dir>/screenshots/billing_*.png.
TEST(AppEndToEnd, BilledAnswersMonthlyBudgetAndModelPrices)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-billing-key")));

    const QString dataDir = QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    std::uint64_t sessionId = 0;
    QString endpointId;
    {
        auto store = ObjectBoxStore::openStore(dataDir);
        CustomEndpointEntity endpoint{
                0, {}, QStringLiteral("Box under the desk"), server.baseUrl().toString(), false};
        store->box<CustomEndpointEntity>().put(endpoint);
        endpointId = endpoint.providerId;
        AppSettingsEntity settings;
        settings.budgetLimit = 10.0;
        settings.blockOnLimit = true;
        store->box<AppSettingsEntity>().put(settings);
        ChatSessionEntity session;
        session.title = QStringLiteral("Quarterly report");
        session.selectedProvider = QStringLiteral("openai");
        session.selectedModel = QStringLiteral("o9-lab");
        store->box<ChatSessionEntity>().put(session);
        const QDateTime thisMonth = QDateTime(
                QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1), QTime(12, 0));
        const struct
        {
            const char *role;
            const char *content;
            QDateTime at;
            double cost;
        } messages[] = {
                {"user", "Draft the quarterly report from the attached figures.",
                 thisMonth.addDays(-3), 30.0},
                {"assistant", "Here is a first draft of the **quarterly report**.",
                 thisMonth.addDays(-3), 20.0},
                {"user", "Shorten it to one page.", thisMonth, 4.2},
                {"assistant", "Done: the report now fits on one page.", thisMonth, 4.3},
        };
        for (const auto &m : messages) {
            ChatMessageEntity message;
            message.role = QString::fromUtf8(m.role);
            message.content = QString::fromUtf8(m.content);
            message.timestamp = m.at;
            message.estimatedTokens = CostEstimator::estimateTokens(message.content);
            message.estimatedCost = m.cost;
            session.messages.add(message);
        }
        store->box<ChatSessionEntity>().put(session);
        sessionId = session.id;
    }

    const QString outDir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const RunResult run = runProgram(QStringLiteral("BillingTour.qml"),
                                     {{QStringLiteral("@OUTDIR@"), outDir},
                                      {QStringLiteral("@SESSION_ID@"), QString::number(sessionId)},
                                      {QStringLiteral("@ENDPOINT_ID@"), endpointId}},
                                     home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *name : {"billing_01_billed_and_estimated_new_month",
                             "billing_02_settings_month_spend_and_model_prices"})
        EXPECT_TRUE(QFileInfo::exists(outDir + QLatin1Char('/') + QLatin1String(name) + ".png"))
                << name;

    auto store = ObjectBoxStore::openStore(dataDir);
    const ChatSessionEntity session = *store->box<ChatSessionEntity>().get(sessionId);
    ASSERT_EQ(session.messages.size(), 6);
    // The model has no price: billed at gpt-4o-mini rates.
    EXPECT_EQ(session.messages.at(4).billedTokens, 1834);
    EXPECT_DOUBLE_EQ(session.messages.at(4).billedCost.value_or(-1), 1834 * 0.15 / 1e6);
    EXPECT_EQ(session.messages.at(5).billedTokens, 61);
    EXPECT_FALSE(session.messages.at(3).billedCost);
    QList<ModelPriceEntity> prices = store->box<ModelPriceEntity>().getAll();
    ASSERT_EQ(prices.size(), 2);
    std::sort(prices.begin(), prices.end(),
              [](const auto &a, const auto &b) { return a.modelId < b.modelId; });
    EXPECT_EQ(prices.at(0).providerId, endpointId);
    EXPECT_EQ(prices.at(0).modelId, QStringLiteral("llama3"));
    EXPECT_EQ(prices.at(0).outputPrice, 0.6);
    EXPECT_EQ(prices.at(1).providerId, QStringLiteral("openai"));
    EXPECT_EQ(prices.at(1).modelId, QStringLiteral("o9-lab"));
    EXPECT_EQ(prices.at(1).inputPrice, 4.0);
    EXPECT_EQ(prices.at(1).outputPrice, 16.0);
}

} // namespace
} // namespace orvanto
