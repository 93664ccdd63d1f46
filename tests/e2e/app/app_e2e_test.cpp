// Starts the real orvanto program under the test desktop (Xvfb, a private D-Bus session and an
// unlocked GNOME Keyring) against the mock LLM server, lets it create a chat and send a message
// through its own screens, and checks what the program stored.
#include "core/utils/cost_estimator.h"
#include "infrastructure/storage/assistant_book.h"
#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/message_tree.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/usage_bloc.h"
#include "mock_llm_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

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
// both services pointed at the mock server (unless `environment` says otherwise). `whileRunning`
// sees the output so far.
RunResult runProgram(const QString &driver, const QList<QPair<QString, QString>> &fill,
                     const QTemporaryDir &home, const mock::MockLlmServer &server,
                     const QList<QPair<QString, QString>> &environment = {},
                     const QStringList &launcher = {},
                     const std::function<void(QProcess &, const QByteArray &)> &whileRunning = {})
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
    env.insert(QStringLiteral("ORVANTO_ANTHROPIC_BASE_URL"), server.baseUrl().toString());
    env.insert(QStringLiteral("ORVANTO_TEST_SCRIPT"), scriptPath);
    for (const auto &[name, value] : environment)
        env.insert(name, value);

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QByteArray output;
    QObject::connect(&app, &QProcess::readyRead, [&] {
        output += app.readAll();
        if (whileRunning)
            whileRunning(app, output);
    });
    QObject::connect(&app, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&app, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // A guard against a hung program, not a measurement: a run normally takes a few seconds.
    QTimer::singleShot(100'000, &loop, &QEventLoop::quit);
    if (launcher.isEmpty())
        app.start(QStringLiteral(ORVANTO_PROGRAM), {});
    else
        app.start(launcher.first(), launcher.mid(1) + QStringList{QStringLiteral(ORVANTO_PROGRAM)});
    loop.exec();
    RunResult result;
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
        result.output = output + app.readAll();
        return result;
    }
    result.finished = app.exitStatus() == QProcess::NormalExit;
    result.exitCode = app.exitCode();
    result.output = output + app.readAll();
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
    // Named after the first line of its question.
    EXPECT_EQ(session.title, QStringLiteral("#mock: fragment=4"));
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

// A 1 MB log pasted under a typed line waits as a chip, not in the field; the send-cost hint counts
// it, and the question stored and sent is the typed line, a blank line and the log, exactly. The
// chip is saved as build/<dir>/screenshots/e2e_pasted_chip.png.
TEST(AppEndToEnd, ALargePasteIsSentAfterTheTypedTextExactlyAsPasted)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-paste-key")));

    const QString typed = QStringLiteral("Why does this log end early?");
    const QString pasted
            = QStringLiteral("0123456789 abcdef\n").repeated(58255) + QStringLiteral("end");
    const QString screenshot
            = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots/e2e_pasted_chip.png");
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    QFile::remove(screenshot);
    const RunResult run = runProgram(
            QStringLiteral("PasteDriver.qml"),
            {{QStringLiteral("@TYPED@"), typed}, {QStringLiteral("@SCREENSHOT@"), screenshot}},
            home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("chip \"Pasted text \xC2\xB7 1.0 MB \xC2\xB7 58,256 lines\""))
            << run.output.toStdString();

    const QString message = typed + QStringLiteral("\n\n") + pasted;
    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    ASSERT_EQ(sessions.first().messages.size(), 2);
    EXPECT_TRUE(sessions.first().messages.at(0).content == message);
    EXPECT_EQ(sessions.first().title, typed);

    int sent = 0;
    for (const mock::RecordedRequest &request : server.requests()) {
        if (!request.target.startsWith("/v1/chat/completions"))
            continue;
        ++sent;
        const QJsonArray turns = QJsonDocument::fromJson(request.body)["messages"].toArray();
        ASSERT_FALSE(turns.isEmpty());
        EXPECT_TRUE(turns.last()["content"].toString() == message);
    }
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(QFileInfo(screenshot).size() > 0);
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

// A request from outside to stop (a kill or a shutdown, Ctrl+C in the terminal, the session
// going away) or the window closed while an answer streams: the program stops the answer the way
// Stop does, stores what came and ends cleanly.
TEST(AppEndToEnd, StoppedFromOutsideDuringAnAnswerItStoresWhatCameAndEnds)
{
    const QString answer = QStringLiteral(
            "This answer never ends: the service stops sending after its first few words and "
            "keeps the connection open until the program gives up on it.");
    // A signal to send, or none: the window is closed.
    const QList<std::pair<const char *, int>> stops
            = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"window closed", 0}};
    for (const auto &[name, number] : stops) {
        SCOPED_TRACE(name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        mock::MockLlmServer server;
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        SecureStorageService keys;
        test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-stop-key")));

        bool streamed = false;
        const RunResult run = runProgram(
                QStringLiteral("StopDriver.qml"),
                {{QStringLiteral("@MESSAGE@"),
                  QStringLiteral("#mock: fragment=6 hang-after=800\n") + answer},
                 {QStringLiteral("@CLOSE@"), number == 0 ? QStringLiteral("close") : QString()}},
                home, server, {}, {},
                [&, number = number](QProcess &app, const QByteArray &output) {
                    if (!streamed && output.contains("E2E streaming ")) {
                        streamed = true;
                        if (number != 0)
                            ::kill(pid_t(app.processId()), number);
                    }
                });
        EXPECT_TRUE(streamed) << run.output.toStdString();
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

        auto store = ObjectBoxStore::openStore(
                QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
        const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
        ASSERT_EQ(sessions.size(), 1);
        ASSERT_EQ(sessions.first().messages.size(), 2) << "only the question was stored";
        const QString stored = sessions.first().messages.at(1).content;
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_TRUE(answer.startsWith(stored)) << stored.toStdString();
        EXPECT_LT(stored.size(), answer.size());
        // Its usage goes with it, as after Stop: the service reported none, so the estimate.
        EXPECT_GT(sessions.first().messages.at(1).estimatedTokens.value_or(0), 0);
        // At least what the window had shown when it was told to stop.
        const QString shown = reported(run.output, QStringLiteral("streaming"));
        EXPECT_TRUE(stored.startsWith(shown)) << shown.toStdString();
    }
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
    EXPECT_EQ(reasons, QStringList({"deleted chat", "question asked again"}));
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

// From the keyboard in the real program: Ctrl+N, a question typed straight into the new chat, the
// service's refusal shown as an error with a Retry that asks again, and a second answer stopped
// with Esc, then Ctrl+Q to quit. The store keeps the answer the Retry brought, the stopped answer
// marked so, and the chat named after its first question.
TEST(AppEndToEnd, FailedAnswerRetriedStoppedAnswerMarkedAndTheChatNamed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    server.options().failingAnswers = 1;
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-errors")));

    const QString question = QStringLiteral("How do lighthouses keep their lamps lit all night?");
    const QString outDir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const RunResult run = runProgram(
            QStringLiteral("ErrorsAndTitlesDriver.qml"),
            {{QStringLiteral("@OUTDIR@"), outDir}, {QStringLiteral("@QUESTION@"), question}}, home,
            server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // The service's words, as it sent them, in the error panel.
    EXPECT_EQ(reported(run.output, QStringLiteral("error-text")),
              QStringLiteral("\"HTTP 429 Too Many Requests: Rate limit reached for requests. Try "
                             "again in 20s.\""))
            << run.output.toStdString();
    QList<QByteArray> bodies;
    for (const mock::RecordedRequest &request : server.requests()) {
        if (request.target.startsWith("/v1/chat/completions"))
            bodies.append(request.body);
    }
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies.at(0), bodies.at(1)) << "Retry sends the same request again";

    const QString title = QStringLiteral("How do lighthouses keep their lamps lit all…");
    EXPECT_EQ(reported(run.output, QStringLiteral("title")), '"' + title + '"');
    EXPECT_EQ(reported(run.output, QStringLiteral("sidebar-title")), '"' + title + '"');
    EXPECT_EQ(reported(run.output, QStringLiteral("sidebar-provider")),
              QStringLiteral("\"OPENAI\""));
    EXPECT_EQ(reported(run.output, QStringLiteral("stopped-note")), QStringLiteral("\"Stopped\""));

    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().title, title);
    // The failed answer stays as an alternative of the Retry's; the chat shows the new one.
    ASSERT_EQ(sessions.first().messages.size(), 5);
    EXPECT_TRUE(sessions.first().messages.at(1).content.contains(QStringLiteral("Error: ")));
    const QList<ChatMessageEntity> messages = currentBranch(sessions.first());
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.at(0).content, question);
    EXPECT_FALSE(messages.at(1).content.contains(QStringLiteral("Error: ")))
            << "the Retry's answer is the one on screen";
    EXPECT_TRUE(messages.at(1).finishNote.isEmpty());
    EXPECT_EQ(messages.at(3).finishNote, QStringLiteral("Stopped"));
    EXPECT_FALSE(messages.at(3).content.isEmpty());
    for (const char *name : {"errors_01_failed_answer", "errors_02_retried", "errors_03_stopped"})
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
    for (const char *name :
         {"chat_01_empty", "chat_02_new_chat_dialog", "chat_04_wide_2560", "chat_05_streaming",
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
    std::uint64_t pricedId = 0;
    QString endpointId;
    {
        auto store = ObjectBoxStore::openStore(dataDir);
        ChatSessionEntity priced;
        priced.title = QStringLiteral("Thread summary");
        priced.selectedProvider = QStringLiteral("openai");
        priced.selectedModel = QStringLiteral("gpt-4.1");
        store->box<ChatSessionEntity>().put(priced);
        pricedId = priced.id;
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
                                      {QStringLiteral("@PRICED_ID@"), QString::number(pricedId)},
                                      {QStringLiteral("@ENDPOINT_ID@"), endpointId}},
                                     home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *name :
         {"billing_01_billed_and_estimated_new_month",
          "billing_02_settings_month_spend_and_model_prices", "billing_03_settings_switches",
          "billing_04_cached_reasoning_and_send_cost"})
        EXPECT_TRUE(QFileInfo::exists(outDir + QLatin1Char('/') + QLatin1String(name) + ".png"))
                << name;

    auto store = ObjectBoxStore::openStore(dataDir);
    const ChatSessionEntity session = *store->box<ChatSessionEntity>().get(sessionId);
    ASSERT_EQ(session.messages.size(), 6);
    // The model has no price: its tokens are kept, no money is borrowed from another model.
    EXPECT_EQ(session.messages.at(4).billedTokens, 1834);
    EXPECT_FALSE(session.messages.at(4).billedCost);
    EXPECT_FALSE(session.messages.at(4).estimatedCost);
    EXPECT_EQ(session.messages.at(5).billedTokens, 61);
    EXPECT_FALSE(session.messages.at(3).billedCost);
    // gpt-4.1: 2,000 uncached at $2, 8,000 cached at $0.50 and 500 out at $8 per million, with
    // the split kept on the question and the answer.
    const ChatSessionEntity thread = *store->box<ChatSessionEntity>().get(pricedId);
    ASSERT_EQ(thread.messages.size(), 2);
    EXPECT_EQ(thread.messages.at(0).billedTokens, 10000);
    EXPECT_EQ(thread.messages.at(0).cachedTokens, 8000);
    EXPECT_DOUBLE_EQ(*thread.messages.at(0).billedCost, (2000 * 2.0 + 8000 * 0.5) / 1e6);
    EXPECT_EQ(thread.messages.at(1).reasoningTokens, 200);
    EXPECT_DOUBLE_EQ(*thread.messages.at(1).billedCost, 500 * 8.0 / 1e6);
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

// A model's reasoning streamed from the local server into the window: the Thinking block open
// while it streams, closed once the answer comes, opened by a click, and a reasoning model that
// shows none. Screenshots in build/<dir>/screenshots/thinking_*; the store keeps the reasoning
// apart from the answer.
TEST(AppEndToEnd, ReasoningStreamsIntoAThinkingBlockAboveTheAnswer)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-thinking-key")));
    test::await(keys.saveApiKey(QStringLiteral("gemini"), QStringLiteral("g-e2e-thinking-key")));
    const QString dataDir = QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    QString endpoint;
    {
        auto store = ObjectBoxStore::openStore(dataDir);
        CustomEndpointEntity local;
        local.name = QStringLiteral("Local");
        local.baseUrl = server.baseUrl().toString();
        local.needsKey = false;
        store->box<CustomEndpointEntity>().put(local);
        endpoint = store->box<CustomEndpointEntity>().getAll().constFirst().providerId;
    }
    const QString outDir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const RunResult run = runProgram(
            QStringLiteral("ThinkingTour.qml"),
            {{QStringLiteral("@OUTDIR@"), outDir}, {QStringLiteral("@ENDPOINT@"), endpoint}}, home,
            server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *name :
         {"thinking_01_streaming", "thinking_02_collapsed", "thinking_03_opened",
          "thinking_04_reasoning", "thinking_05_reasoned", "thinking_06_closing_tag_only"})
        EXPECT_TRUE(QFileInfo::exists(outDir + QLatin1Char('/') + QLatin1String(name) + ".png"))
                << name;

    auto store = ObjectBoxStore::openStore(dataDir);
    QList<ChatMessageEntity> answers;
    for (const ChatMessageEntity &message : store->box<ChatMessageEntity>().getAll()) {
        if (message.role == u"assistant")
            answers.append(message);
    }
    ASSERT_EQ(answers.size(), 3);
    EXPECT_TRUE(answers.at(0).content.startsWith(u"Take the **TGV**"));
    EXPECT_TRUE(answers.at(0).thinking.startsWith(u"**Reading the question.**"));
    EXPECT_FALSE(answers.at(0).content.contains(u"Reading the question"));
    EXPECT_TRUE(answers.at(1).thinking.isEmpty());
    EXPECT_EQ(answers.at(1).reasoningTokens, 380);
    EXPECT_TRUE(answers.at(1).thinkingMs);
    // Reasoning that came in the answer's text with only its closing tag: kept apart the same.
    EXPECT_EQ(answers.at(2).content, answers.at(0).content);
    EXPECT_EQ(answers.at(2).thinking, answers.at(0).thinking);
}

// A chat's system prompt and model settings set through the screens reach the service: the
// default of the settings in the new-chat dialog with a temperature, then a prompt edited on the
// chat's line and an output limit from its menu. Screenshots in build/<dir>/screenshots/system_*.
TEST(AppEndToEnd, SystemPromptAndModelSettingsSetOnScreenGoWithTheRequests)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-system-key")));
    const QString dataDir = QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    server.options().openaiModels
            = R"({"object":"list","data":[{"id":"gpt-4o"},{"id":"gpt-5-mini"}]})";
    const QString defaultPrompt = QStringLiteral("You are a patient tutor. Explain step by step.");
    {
        auto store = ObjectBoxStore::openStore(dataDir);
        AppSettingsEntity settings;
        settings.defaultSystemPrompt = defaultPrompt;
        store->box<AppSettingsEntity>().put(settings);
    }

    const QString outDir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const RunResult run = runProgram(QStringLiteral("SystemPromptTour.qml"),
                                     {{QStringLiteral("@OUTDIR@"), outDir}}, home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *name :
         {"system_01_new_chat_dialog", "system_01b_reasoning_model_settings",
          "system_02_collapsed_line", "system_03_editing", "system_04_model_settings",
          "system_05_header_settings", "system_06_settings_default"})
        EXPECT_TRUE(QFileInfo::exists(outDir + QLatin1Char('/') + QLatin1String(name) + ".png"))
                << name;

    QList<QJsonObject> chats;
    for (const mock::RecordedRequest &request : server.requests()) {
        if (request.target.endsWith("/v1/chat/completions"))
            chats.append(QJsonDocument::fromJson(request.body).object());
    }
    ASSERT_EQ(chats.size(), 2);
    const auto instructions = [](const QJsonObject &body) {
        const QJsonObject first = body["messages"].toArray().at(0).toObject();
        return first["role"].toString() == u"system" ? first["content"].toString() : QString();
    };
    EXPECT_EQ(instructions(chats.at(0)), defaultPrompt);
    EXPECT_DOUBLE_EQ(chats.at(0)["temperature"].toDouble(), 0.3);
    EXPECT_FALSE(chats.at(0).contains("max_tokens"));
    EXPECT_TRUE(instructions(chats.at(1)).startsWith(u"Answer like a ship's captain.\n"));
    EXPECT_DOUBLE_EQ(chats.at(1)["temperature"].toDouble(), 0.3);
    EXPECT_EQ(chats.at(1)["max_tokens"].toInteger(), 1200);
    // The system message comes before the history: question, answer, then the new question.
    EXPECT_EQ(chats.at(1)["messages"].toArray().size(), 4);

    auto store = ObjectBoxStore::openStore(dataDir);
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_TRUE(sessions.at(0).systemPrompt.startsWith(u"Answer like a ship's captain."));
    EXPECT_EQ(sessions.at(0).maxOutputTokens, 1200);
    // The prompt goes with each question's estimate: the first one counts it.
    const ChatMessageEntity first = sessions.at(0).messages.at(0);
    EXPECT_GE(*first.estimatedTokens, CostEstimator::estimateTokens(defaultPrompt));
}

// Assistants through the screens: listed and edited in the settings, offered in the new-chat
// dialog the last used first, and the one chosen starts a chat whose request carries its
// instructions and settings. Screenshots in build/<dir>/screenshots/assistants_*.
TEST(AppEndToEnd, AnAssistantChosenInTheNewChatDialogStartsTheChatWithItsSettings)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-assistant-key")));
    const QString dataDir = QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    server.options().openaiModels
            = R"({"object":"list","data":[{"id":"gpt-4o"},{"id":"gpt-5-mini"}]})";
    {
        auto store = ObjectBoxStore::openStore(dataDir);
        AssistantBook book(*store);
        AssistantEntity reviewer;
        reviewer.name = QStringLiteral("Reviewer");
        reviewer.provider = QStringLiteral("openai");
        reviewer.model = QStringLiteral("gpt-4o");
        reviewer.systemPrompt = QStringLiteral("Point out risks first, then the rest.");
        reviewer.temperature = 0.2;
        reviewer.maxOutputTokens = 900;
        AssistantEntity thinker;
        thinker.name = QStringLiteral("Thinker");
        thinker.provider = QStringLiteral("openai");
        thinker.model = QStringLiteral("gpt-5-mini");
        thinker.reasoningEffort = QStringLiteral("high");
        thinker.lastUsedAt = QDateTime::currentDateTime().addDays(-1);
        AssistantEntity gateway;
        gateway.name = QStringLiteral("Gateway");
        gateway.provider = QStringLiteral("custom-9");
        gateway.model = QStringLiteral("llama3.1:70b");
        gateway.systemPrompt = QStringLiteral("Answer from the team's handbook.");
        for (AssistantEntity *a : {&reviewer, &thinker, &gateway})
            ASSERT_EQ(book.save(*a), QString());
    }

    const QString outDir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const RunResult run = runProgram(QStringLiteral("AssistantTour.qml"),
                                     {{QStringLiteral("@OUTDIR@"), outDir}}, home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *name : {"assistants_01_settings_list", "assistants_02_edit_dialog",
                             "assistants_03_picker_open", "assistants_04_picker_chosen"})
        EXPECT_TRUE(QFileInfo::exists(outDir + QLatin1Char('/') + QLatin1String(name) + ".png"))
                << name;

    QList<QJsonObject> chats;
    for (const mock::RecordedRequest &request : server.requests()) {
        if (request.target.endsWith("/v1/chat/completions"))
            chats.append(QJsonDocument::fromJson(request.body).object());
    }
    ASSERT_EQ(chats.size(), 1);
    const QJsonObject first = chats.at(0)["messages"].toArray().at(0).toObject();
    EXPECT_EQ(first["role"].toString(), "system");
    EXPECT_EQ(first["content"].toString(), "Point out risks first, then the rest.");
    EXPECT_EQ(chats.at(0)["model"].toString(), "gpt-4o");
    EXPECT_DOUBLE_EQ(chats.at(0)["temperature"].toDouble(), 0.2);
    EXPECT_EQ(chats.at(0)["max_tokens"].toInteger(), 900);

    auto store = ObjectBoxStore::openStore(dataDir);
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.at(0).systemPrompt, "Point out risks first, then the rest.");
    EXPECT_EQ(sessions.at(0).maxOutputTokens, 900);
    const QList<AssistantEntity> listed = AssistantBook(*store).list();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.at(0).name, "Reviewer");
    EXPECT_EQ(listed.at(1).name, "Thinker");
}

// A stored chat with branches on screen: its switchers, the first version shown, Up in the empty
// field opening the last question in its bubble and the edit going out as a new branch with only
// the history before it. Screenshots in build/<dir>/screenshots/branches_*.
TEST(AppEndToEnd, BranchesAreSwitchedAndAnEditGoesOutWithItsBranchOnly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-branch-key")));
    const QString dataDir = QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    server.options().openaiModels = R"({"object":"list","data":[{"id":"gpt-4o"}]})";
    std::uint64_t sessionId = 0;
    {
        auto store = ObjectBoxStore::openStore(dataDir);
        ChatSessionEntity session;
        session.title = QStringLiteral("Two days in Lisbon");
        session.selectedProvider = QStringLiteral("openai");
        session.selectedModel = QStringLiteral("gpt-4o");
        sessionId = store->box<ChatSessionEntity>().put(session);
        // Each message is put on its own so that the next one can name it as its parent.
        const auto add = [&](const QString &role, const QString &text, std::uint64_t parent) {
            ChatMessageEntity message;
            message.role = role;
            message.content = text;
            message.estimatedTokens = CostEstimator::estimateTokens(text);
            message.estimatedCost = *message.estimatedTokens * 2.5 / 1e6;
            message.parentId = parent;
            message.session.setTargetId(sessionId);
            return store->box<ChatMessageEntity>().put(message);
        };
        const QString user = QStringLiteral("user");
        const QString model = QStringLiteral("assistant");
        const std::uint64_t q1 = add(user, QStringLiteral("Plan two easy days in Lisbon."), 0);
        const std::uint64_t a1 = add(
                model,
                QStringLiteral("**Day 1:** Alfama and the castle in the morning, tram 28 to "
                               "Estrela, sunset at a *miradouro*.\n\n**Day 2:** Belém — the "
                               "tower, the monastery and pastéis de nata — then the riverside "
                               "to the LX Factory."),
                q1);
        const std::uint64_t q2
                = add(user, QStringLiteral("Which neighbourhood should we stay in?"), a1);
        add(model,
            QStringLiteral("**Baixa** puts you between the hills, with flat streets and the "
                           "metro at the door."),
            q2);
        const std::uint64_t q2b = add(
                user, QStringLiteral("Which neighbourhood is quiet enough for small children?"),
                a1);
        add(model,
            QStringLiteral("**Campo de Ourique**: a village feel, a covered market and a park "
                           "with a playground."),
            q2b);
        add(model,
            QStringLiteral("**Príncipe Real**: calm streets, a garden with a huge cedar and "
                           "cafés with room for a pram."),
            q2b);
    }

    const QString outDir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const RunResult run = runProgram(QStringLiteral("BranchTour.qml"),
                                     {{QStringLiteral("@OUTDIR@"), outDir},
                                      {QStringLiteral("@SESSION@"), QString::number(sessionId)}},
                                     home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *name : {"branches_01_switcher", "branches_02_first_version",
                             "branches_03_editing", "branches_04_after_edit"})
        EXPECT_TRUE(QFileInfo::exists(outDir + QLatin1Char('/') + QLatin1String(name) + ".png"))
                << name;

    QList<QJsonObject> chats;
    for (const mock::RecordedRequest &request : server.requests()) {
        if (request.target.endsWith("/v1/chat/completions"))
            chats.append(QJsonDocument::fromJson(request.body).object());
    }
    ASSERT_EQ(chats.size(), 1);
    QStringList sent;
    for (const QJsonValue &turn : chats.at(0)["messages"].toArray())
        sent.append(turn["role"].toString() + ": "
                    + turn["content"].toString().section(u' ', 0, 1));
    EXPECT_EQ(sent,
              QStringList({"user: Plan two", "assistant: **Day 1:**", "user: Which neighbourhood"}))
            << "the edit goes with the branch before the question only";

    auto store = ObjectBoxStore::openStore(dataDir);
    const ChatSessionEntity stored = *store->box<ChatSessionEntity>().get(sessionId);
    ASSERT_EQ(stored.messages.size(), 9) << "every version stays";
    const QList<ChatMessageEntity> branch = currentBranch(stored);
    ASSERT_EQ(branch.size(), 4);
    EXPECT_EQ(branch.at(2).content, "Which neighbourhood has the best views at sunset?");
    EXPECT_EQ(chats.at(0)["messages"].toArray().last()["content"].toString(), branch.at(2).content);
}

TEST(AppEndToEnd, TheModelListAtStartUpNeverTakesTheKeyOverPlainHttpToAnotherComputer)
{
    std::optional<QHostAddress> address;
    for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback())
            address = candidate;
    }
    if (!address)
        GTEST_SKIP() << "this machine has no address besides loopback";
    QTcpServer listener; // reachable from the program: a leaked key would arrive here
    ASSERT_TRUE(listener.listen(*address));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    const QString url
            = QStringLiteral("http://%1:%2").arg(address->toString()).arg(listener.serverPort());

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-plain-http")));

    const RunResult run = runProgram(QStringLiteral("ModelListDriver.qml"), {}, home, server,
                                     {{QStringLiteral("ORVANTO_OPENAI_BASE_URL"), url}});
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(
            QStringLiteral("ORVANTO_OPENAI_BASE_URL is refused: an API key is sent only over "
                           "https:// (or plain http:// to this computer); %1 would carry it "
                           "unencrypted. Use an https:// address.\n")
                    .arg(url)
                    .toUtf8()))
            << run.output.toStdString();
    // The fixed list stands in; nothing went to the address.
    EXPECT_TRUE(run.output.contains("models: gpt-4o,gpt-4o-mini,gpt-3.5-turbo"))
            << run.output.toStdString();
    EXPECT_EQ(connections, 0);
    EXPECT_FALSE(run.output.contains("sk-e2e-plain-http"));
}

TEST(AppEndToEnd, AReadOnlyDataFolderOpensWithItsChatsAndSaysSo)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    const QString folder = home.filePath(QStringLiteral("Documents/orvanto_data"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        auto store = ObjectBoxStore::openStore(folder);
        ChatSessionEntity session;
        session.title = QStringLiteral("Kept for reading");
        session.selectedProvider = QStringLiteral("openai");
        session.selectedModel = QStringLiteral("gpt-4o");
        store->box<ChatSessionEntity>().put(session);
    }
    // Root may write anything: the program then runs as "nobody", whose folder it is.
    const bool asRoot = ::geteuid() == 0;
    for (const QString &path :
         {folder, folder + QStringLiteral("/data.mdb"), folder + QStringLiteral("/lock.mdb")}) {
        const QByteArray native = QFile::encodeName(path);
        if (asRoot) {
            ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(native.constData(), path == folder ? 0500 : 0400), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QByteArray before = [&] {
        QFile data(folder + QStringLiteral("/data.mdb"));
        return data.open(QIODevice::ReadOnly) ? data.readAll() : QByteArray();
    }();

    const QStringList launcher = asRoot
            ? QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                          QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")}
            : QStringList{};
    const RunResult run
            = runProgram(QStringLiteral("ReadOnlyDriver.qml"), {}, home, server, {}, launcher);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("chats: 1")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("banner visible: true")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(
            QStringLiteral("banner: Read-only: the data folder %1 cannot be written. Your chats "
                           "can be read; nothing new can be saved.")
                    .arg(folder)
                    .toUtf8()))
            << run.output.toStdString();
    QFile data(folder + QStringLiteral("/data.mdb"));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), before);
}

// The store of tests/fixtures/damaged_store, whose session 3 holds a damaged message. Opening that
// chat after a readable one once left the readable chat's messages on screen under the damaged
// chat's title; now the chat shows why it cannot be read, with no rows and no input.
TEST(AppEndToEnd, ADamagedChatSaysItCannotBeReadAndShowsNoOtherChat)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString dataDir = QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANTO_FIXTURES_DIR "/damaged_store/data.mdb"),
                            dataDir + QStringLiteral("/data.mdb")));
    QFile::setPermissions(dataDir + QStringLiteral("/data.mdb"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    const QString screenshot
            = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots/e2e_damaged_chat.png");
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    QFile::remove(screenshot);

    const RunResult run = runProgram(QStringLiteral("DamagedChatDriver.qml"),
                                     {{QStringLiteral("@SCREENSHOT@"), screenshot}}, home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(reported(run.output, QStringLiteral("first")), QStringLiteral("4"));
    EXPECT_EQ(reported(run.output, QStringLiteral("current")), QStringLiteral("3"));
    EXPECT_EQ(reported(run.output, QStringLiteral("rows")), QStringLiteral("0"));
    EXPECT_EQ(reported(run.output, QStringLiteral("text")),
              QStringLiteral("This chat could not be read: Stored ChatMessageEntity 9 is damaged "
                             "(bad table header)"));
    EXPECT_EQ(reported(run.output, QStringLiteral("list")), QStringLiteral("false"));
    EXPECT_EQ(reported(run.output, QStringLiteral("input")), QStringLiteral("false"));
    EXPECT_FALSE(run.output.contains("unhandled")) << run.output.toStdString();
    EXPECT_TRUE(QFileInfo(screenshot).size() > 0);
}

#ifdef ORVANTO_CLI_PATH

// The command line on the same data folder; its standard output, trimmed.
QString runCli(const QTemporaryDir &home, const QStringList &arguments)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(ORVANTO_CLI_PATH), arguments);
    if (!cli.waitForFinished(60'000) || cli.exitCode() != 0)
        return {};
    return QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
}

// The window comes back as it was left (place, size, maximised, the chat on screen) with the
// splash first, a place no screen shows any more is moved back onto the screen, and chats the
// command line makes while the window is open appear once the window has the focus again,
// without losing the open chat or the text being typed.
TEST(AppEndToEnd, WindowAndChatComeBackAndChatsFromTheCommandLineAppear)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    const QStringList newChat{QStringLiteral("new"), QStringLiteral("--provider"),
                              QStringLiteral("openai"), QStringLiteral("--model"),
                              QStringLiteral("gpt-4o")};
    const QString older = runCli(home, newChat);
    ASSERT_FALSE(older.isEmpty());
    ASSERT_FALSE(runCli(home, newChat).isEmpty());
    const QString marker = home.filePath(QStringLiteral("cli-done"));
    const QList<QPair<QString, QString>> xhr{{QStringLiteral("QML_XHR_ALLOW_FILE_READ"), "1"}};

    QString third;
    const RunResult first
            = runProgram(QStringLiteral("RestoreDriver.qml"),
                         {{QStringLiteral("@PHASE@"), QStringLiteral("first")},
                          {QStringLiteral("@MARKER@"), marker},
                          {QStringLiteral("@KEEP@"), older}},
                         home, server, xhr, {}, [&](QProcess &, const QByteArray &output) {
                             if (!third.isEmpty() || !output.contains("E2E ready"))
                                 return;
                             third = runCli(home, newChat);
                             QFile done(marker);
                             if (done.open(QIODevice::WriteOnly))
                                 done.write("done");
                         });
    ASSERT_TRUE(first.finished) << first.output.toStdString();
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    ASSERT_FALSE(third.isEmpty());
    // Nothing was read while the window was away; on its return the new chat is there.
    EXPECT_EQ(reported(first.output, QStringLiteral("away-chats")), "2");
    EXPECT_EQ(reported(first.output, QStringLiteral("chats")), "3");
    EXPECT_EQ(reported(first.output, QStringLiteral("current")), older);
    EXPECT_EQ(reported(first.output, QStringLiteral("draft")), "A draft in progress");

    const RunResult second = runProgram(QStringLiteral("RestoreDriver.qml"),
                                        {{QStringLiteral("@PHASE@"), QStringLiteral("second")},
                                         {QStringLiteral("@MARKER@"), marker},
                                         {QStringLiteral("@KEEP@"), older}},
                                        home, server);
    ASSERT_TRUE(second.finished) << second.output.toStdString();
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_EQ(reported(second.output, QStringLiteral("geometry")), "130 90 1400 860");
    EXPECT_EQ(reported(second.output, QStringLiteral("maximized")), "false");
    EXPECT_EQ(reported(second.output, QStringLiteral("current")), older);

    // Closed maximised; meanwhile the screen it was on has gone (the test's screen is 1920×1080).
    const QString statePath
            = QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data/window.json"));
    QFile stateFile(statePath);
    ASSERT_TRUE(stateFile.open(QIODevice::ReadOnly));
    QByteArray state = stateFile.readAll();
    stateFile.close();
    EXPECT_TRUE(state.contains("\"maximized\":true")) << state.toStdString();
    state.replace("\"x\":130", "\"x\":9000");
    ASSERT_TRUE(stateFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stateFile.write(state);
    stateFile.close();

    const RunResult third_ = runProgram(QStringLiteral("RestoreDriver.qml"),
                                        {{QStringLiteral("@PHASE@"), QStringLiteral("third")},
                                         {QStringLiteral("@MARKER@"), marker},
                                         {QStringLiteral("@KEEP@"), older}},
                                        home, server);
    ASSERT_TRUE(third_.finished) << third_.output.toStdString();
    ASSERT_EQ(third_.exitCode, 0) << third_.output.toStdString();
    EXPECT_EQ(reported(third_.output, QStringLiteral("maximized")), "true");
    EXPECT_EQ(reported(third_.output, QStringLiteral("geometry")), "260 110 1400 860");
    EXPECT_EQ(reported(third_.output, QStringLiteral("current")), older);
}
#endif

// A photo to paste: a sky, a sun and hills, so a thumbnail shows whether it is scaled and cropped
// the right way.
QImage landscape()
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 1000);
    sky.setColorAt(0, QColor(0x1d, 0x3b, 0x8a));
    sky.setColorAt(1, QColor(0xf0, 0x9a, 0x5a));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xd8, 0x6b));
    painter.drawEllipse(QPointF(1100, 560), 150, 150);
    painter.setBrush(QColor(0x2e, 0x4a, 0x3a));
    painter.drawPolygon(
            QPolygonF({QPointF(0, 1000), QPointF(0, 700), QPointF(400, 520), QPointF(800, 760),
                       QPointF(1200, 600), QPointF(1600, 720), QPointF(1600, 1000)}));
    return image;
}

// Files added to a question the ways a user adds them: Ctrl+V of a screenshot (removed and pasted
// again), a PDF and a photo too large to send dropped on the chat. The pasted image and the PDF
// show as chips, the photo is refused with its size and the limit, and the send clears the chips
// as it clears the field; asked again, the question goes with the same files. The screenshots are
// build/<dir>/screenshots/e2e_attachment_chips.png and, of the sent question with its thumbnails
// and the answer's switcher, e2e_attachment_sent.png.
TEST(AppEndToEnd, PastedAndDroppedFilesShowAsChipsAndASendClearsThem)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    SecureStorageService keys;
    test::await(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-e2e-attach-key")));

    const QString imagePath = home.filePath(QStringLiteral("copied.png"));
    ASSERT_TRUE(landscape().save(imagePath));
    const QString pdfPath = home.filePath(QStringLiteral("Quarterly report.pdf"));
    {
        QFile pdf(pdfPath);
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n");
        pdf.write(QByteArray(180 * 1024, ' '));
        pdf.write("\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    }
    const QString bigPath = home.filePath(QStringLiteral("scan.png"));
    {
        QFile big(bigPath);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write("\x89PNG\r\n\x1a\n");
        ASSERT_TRUE(big.resize(31 * 1024 * 1024));
    }
    const QString typed = QStringLiteral("What do these show?");
    const QString screenshot
            = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots/e2e_attachment_chips.png");
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    QFile::remove(screenshot);
    const QString sentShot
            = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots/e2e_attachment_sent.png");
    QFile::remove(sentShot);
    const RunResult run
            = runProgram(QStringLiteral("AttachDriver.qml"),
                         {{QStringLiteral("@TYPED@"), typed},
                          {QStringLiteral("@IMAGE@"), imagePath},
                          {QStringLiteral("@PDF@"), QUrl::fromLocalFile(pdfPath).toString()},
                          {QStringLiteral("@BIG@"), QUrl::fromLocalFile(bigPath).toString()},
                          {QStringLiteral("@SCREENSHOT@"), screenshot},
                          {QStringLiteral("@SENTSHOT@"), sentShot}},
                         home, server);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *seen : {"pasted \"Pasted image.png\" image", "chip \"Pasted image.png\" image",
                             "chip \"Quarterly report.pdf\" pdf 181 KB",
                             "refused \"scan.png is 31 MB; the limit is 20 MB\"",
                             "sent, chips cleared", "asked again, the question shows its files"})
        EXPECT_TRUE(run.output.contains(seen)) << seen << "\n" << run.output.toStdString();

    auto store = ObjectBoxStore::openStore(
            QDir(home.path()).filePath(QStringLiteral("Documents/orvanto_data")));
    const QList<ChatSessionEntity> sessions = store->box<ChatSessionEntity>().getAll();
    ASSERT_EQ(sessions.size(), 1);
    ASSERT_EQ(sessions.first().messages.size(), 3); // the question and both answers
    EXPECT_EQ(sessions.first().messages.at(0).content, typed);
    QList<QByteArray> bodies;
    for (const mock::RecordedRequest &request : server.requests()) {
        if (request.target.startsWith("/v1/chat/completions"))
            bodies.append(request.body);
    }
    ASSERT_EQ(bodies.size(), 2);
    // Asked again, the question went with the same files.
    EXPECT_EQ(bodies.at(1), bodies.at(0));
    EXPECT_TRUE(bodies.at(0).contains("image_url"));
    EXPECT_TRUE(QFileInfo(screenshot).size() > 0);
    EXPECT_TRUE(QFileInfo(sentShot).size() > 0);
}

} // namespace
} // namespace orvanto
