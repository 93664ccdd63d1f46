// orvanto-cli end to end: the real program, a data folder on disk, the user's keyring (the test
// environment provides a throwaway GNOME Keyring) and the mock model service on 127.0.0.1.
#include "mock_llm_server.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <ostream>

// Must stay in the global namespace: GoogleTest finds PrintTo by argument-dependent lookup, and
// QString is a global type. With it, a failed comparison of two QStrings shows both as quoted
// text, so stray spaces and line ends at the edges are visible.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace orvanto {
namespace {

// The build's orvanto-cli, or the command ORVANTO_CLI_COMMAND names: the Windows stage runs the
// same cases against orvanto-cli.exe under wine through a wrapper.
QString cliProgram()
{
    // An unset variable and one set to nothing both read as an empty string, so either way the
    // path fixed at build time is used.
    const QString command = qEnvironmentVariable("ORVANTO_CLI_COMMAND");
    return command.isEmpty() ? QStringLiteral(ORVANTO_CLI_PATH) : command;
}

// Windows programs end their console lines with CR LF.
QString consoleText(QString text)
{
    // Works on its own copy of the text and turns only the pair CR LF into LF; a CR standing alone
    // is kept.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

struct CliResult
{
    // Stays out of the range a program can return on Linux, so it never equals the 0, 1 or 2 a
    // test expects. run() also reports it when the program was ended by a signal.
    int exitCode = -1;
    QString out;
    QString err;
};

class CliTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against an invalid
    // folder or a server that does not listen.
    void SetUp() override
    {
        ASSERT_TRUE(dataDir.isValid());
        ASSERT_TRUE(server.listen());
    }

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTO_DATA_DIR"), dataDir.path());
        env.insert(QStringLiteral("ORVANTO_OPENAI_BASE_URL"), server.baseUrl().toString());
        env.insert(QStringLiteral("ORVANTO_GEMINI_BASE_URL"), server.baseUrl().toString());
        env.insert(QStringLiteral("ORVANTO_ANTHROPIC_BASE_URL"), server.baseUrl().toString());
        return env;
    }

    // Runs the program with the event loop turning, so the in-process server can answer.
    // `whileRunning` sees the output so far and may act on the process.
    CliResult run(const QStringList &arguments, const QByteArray &input = {},
                  const std::function<void(QProcess &, const QString &)> &whileRunning = {})
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        if (fileSizeLimit || standardOutputFd >= 0) {
            // The program's files may not grow past the limit, as on a disk that is full. SIGXFSZ
            // and SIGPIPE as a shell leaves them: their default action ends the program unless
            // the program sees to it.
            const std::optional<rlim_t> limit
                    = fileSizeLimit ? std::optional(rlim_t(*fileSizeLimit)) : std::nullopt;
            const int out = standardOutputFd;
            process.setChildProcessModifier([limit, out] {
                std::signal(SIGXFSZ, SIG_DFL);
                std::signal(SIGPIPE, SIG_DFL);
                if (limit) {
                    rlimit value{};
                    getrlimit(RLIMIT_FSIZE, &value);
                    value.rlim_cur = *limit;
                    setrlimit(RLIMIT_FSIZE, &value);
                }
                if (out >= 0)
                    ::dup2(out, STDOUT_FILENO);
            });
        }
        const QMetaObject::Connection onRequest
                = QObject::connect(&server, &mock::MockLlmServer::requestReceived, [&] {
                      if (whenRequested)
                          whenRequested(process);
                  });
        CliResult result;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            result.out += QString::fromUtf8(process.readAllStandardOutput());
            if (whileRunning)
                whileRunning(process, result.out);
        });
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                loop.quit();
        });
        if (standardOutputFile)
            process.setStandardOutputFile(*standardOutputFile);
        process.start(cliProgram(), arguments);
        process.write(input);
        process.closeWriteChannel();
        loop.exec();
        result.out = consoleText(result.out + QString::fromUtf8(process.readAllStandardOutput()));
        result.err = consoleText(QString::fromUtf8(process.readAllStandardError()));
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        QObject::disconnect(onRequest);
        return result;
    }

    // Runs a command that prints JSON and returns its top-level array or object. Output that does
    // not parse records a failure and yields an empty object, so a caller that goes on reading
    // gets undefined values and empty arrays. The checks are EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    QJsonValue json(const QStringList &arguments)
    {
        const CliResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }

    // Relies on new printing nothing but the id on standard output. A failure is recorded but the
    // test goes on with whatever was printed.
    QString newSession(const QString &provider, const QString &model)
    {
        const CliResult result = run({"new", "--provider", provider, "--model", model});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return result.out.trimmed();
    }

    // Passes the key on standard input, since keys set refuses one given as an argument. The
    // ASSERT leaves only this helper: after a failure the calling test still continues.
    void setKey(const QString &provider, const QByteArray &key)
    {
        const CliResult result = run({"keys", "set", provider}, key);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }

    QTemporaryDir dataDir;
    mock::MockLlmServer server;
    std::optional<qint64> fileSizeLimit;           // for the program's files, when set
    std::function<void(QProcess &)> whenRequested; // runs when the server gets a request
    std::optional<QString> standardOutputFile;     // where standard output goes instead of a pipe
    int standardOutputFd = -1;                     // or this descriptor, when set
};

TEST_F(CliTest, HelpVersionAndCommandLineMistakes)
{
    const CliResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QLatin1String("Usage: orvanto-cli")));
    const CliResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "orvanto-cli 1.0.0\n");

    struct Case
    {
        QStringList arguments;
        int exitCode;
        const char *error;
    };
    const QList<Case> cases = {
            {{}, 2, "No command given."},
            {{"frobnicate"}, 2, "Unknown command \"frobnicate\"."},
            {{"sessions", "--bogus"}, 2, "Unknown option --bogus."},
            // An empty folder must not fall back to the user's own data.
            {{"sessions", "--data-dir="}, 2, "The option --data-dir needs a value."},
            {{"--data-dir", "", "sessions"}, 2, "The option --data-dir needs a value."},
            {{"sessions", "--data-dir"}, 2, "The option --data-dir needs a value."},
            {{"new", "--provider", "openai", "--model="}, 2, "The option --model needs a value."},
            {{"new", "--provider", "mistral", "--model", "large"}, 2, "Unknown provider"},
            {{"new", "--provider", "openai"}, 2, "new needs --provider and --model."},
            {{"show", "abc"}, 2, "\"abc\" is not a session id."},
            {{"show", "99"}, 1, "No session with id 99."},
            {{"delete"}, 2, "delete needs exactly one session id."},
            {{"delete", "x1"}, 2, "\"x1\" is not a session id."},
            {{"delete", "99"}, 1, "No session with id 99."},
            {{"export", "1", "--format", "pdf"},
             2,
             "Unknown format \"pdf\"; use md, json or json-branches."},
            {{"export", "99"}, 1, "No session with id 99."},
            {{"sessions", "-o", "x"}, 2, "The command sessions takes no such option."},
            {{"search"}, 2, "search needs the text to find."},
            {{"send", "99", "   "}, 2, "The message is empty."},
            {{"usage", "--from", "2026-13-01"}, 2, "is not a date"},
            {{"usage", "--from", "2026-03-02", "--to", "2026-03-01"}, 2, "--from is after --to."},
            {{"keys", "set"}, 2, "keys set needs exactly one provider"},
            {{"keys", "set", "openai", "sk-on-the-command-line"}, 2, "needs exactly one provider"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(QLatin1String(c.error))) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
}

TEST_F(CliTest, SessionsAreCreatedRenamedAndListed)
{
    const QString first = newSession("gemini", "gemini-1.5-flash");
    const QString second = newSession("openai", "gpt-4o-mini");
    EXPECT_NE(first, second);
    // The title is given as two arguments; the listing below must show them joined by one space.
    const CliResult renamed = run({"rename", first, "Trip", "planning"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err.toStdString();

    const QJsonArray sessions = json({"sessions", "--json"}).toArray();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions.at(0)["id"].toInteger(), first.toLongLong());
    EXPECT_EQ(sessions.at(0)["title"].toString(), "Trip planning");
    EXPECT_EQ(sessions.at(0)["provider"].toString(), "gemini");
    // This session was never renamed, so it carries the default title.
    EXPECT_EQ(sessions.at(1)["title"].toString(), "New Chat");
    EXPECT_EQ(sessions.at(1)["model"].toString(), "gpt-4o-mini");

    const QJsonObject shown = json({"show", second, "--json"}).toObject();
    EXPECT_TRUE(shown["messages"].toArray().isEmpty());
    const CliResult text = run({"sessions"});
    EXPECT_TRUE(text.out.contains(QLatin1String("Trip planning")));
}

TEST_F(CliTest, SendStreamsTheAnswerAndStoresBothMessages)
{
    setKey("openai", "sk-e2e-openai\n");
    const CliResult keys = run({"keys", "list"});
    EXPECT_TRUE(keys.out.split(u'\n').contains(QStringLiteral("openai")));
    EXPECT_FALSE(keys.out.contains(QLatin1String("sk-e2e")));

    const QString id = newSession("openai", "gpt-4o-mini");
    const CliResult sent = run({"--verbose", "send", id, "Hello", "there"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    // One keyring read per message: each read may unlock the keyring and prints a line.
    EXPECT_EQ(sent.err.count(QLatin1String("SecureStorage: Read key for openai")), 1)
            << sent.err.toStdString();
    EXPECT_FALSE(sent.err.contains(QLatin1String("sk-e2e-openai")));
    const QString expected = mock::MockLlmServer::demoAnswer(QStringLiteral("Hello there"));
    EXPECT_EQ(sent.out.trimmed(), expected.trimmed());
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer sk-e2e-openai");

    const QJsonArray messages = json({"show", id, "--json"})["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0)["role"].toString(), "user");
    EXPECT_EQ(messages.at(0)["content"].toString(), "Hello there");
    EXPECT_EQ(messages.at(1)["role"].toString(), "assistant");
    EXPECT_EQ(messages.at(1)["content"].toString(), expected);
    EXPECT_GT(messages.at(1)["estimatedTokens"].toInteger(), 0);
    EXPECT_GT(messages.at(1)["estimatedCost"].toDouble(), 0.0);
    // The mock service bills 8 prompt and 42 completion tokens; gpt-4o-mini costs $0.15 and
    // $0.60 per million. The billed figures are what counts.
    EXPECT_EQ(messages.at(0)["billedTokens"].toInteger(), 8);
    EXPECT_DOUBLE_EQ(messages.at(0)["billedCost"].toDouble(), 8 * 0.15 / 1e6);
    EXPECT_EQ(messages.at(1)["billedTokens"].toInteger(), 42);
    EXPECT_DOUBLE_EQ(messages.at(1)["cost"].toDouble(), 42 * 0.60 / 1e6);
    const double billed = (8 * 0.15 + 42 * 0.60) / 1e6;

    const QJsonObject usage = json({"usage", "--provider", "openai", "--json"}).toObject();
    EXPECT_EQ(usage["messages"].toInteger(), 2);
    EXPECT_EQ(usage["tokens"].toInteger(), 50);
    EXPECT_DOUBLE_EQ(usage["byProvider"]["openai"].toDouble(), usage["totalCost"].toDouble());
    EXPECT_DOUBLE_EQ(usage["totalCost"].toDouble(), billed);
    const QJsonArray items = usage["items"].toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(1)["billedTokens"].toInteger(), 42);
    EXPECT_EQ(items.at(1)["estimatedTokens"], messages.at(1)["estimatedTokens"]);
    EXPECT_EQ(items.at(1)["model"].toString(), "gpt-4o-mini");

    // The month's spend against the limit: none is set, so nothing warns.
    const QJsonObject budget = json({"budget", "--json"}).toObject();
    EXPECT_DOUBLE_EQ(budget["spend"].toDouble(), billed);
    EXPECT_EQ(budget["limit"].toDouble(), 0.0);
    EXPECT_EQ(budget["blockOnLimit"].toBool(), false);
    EXPECT_EQ(budget["status"].toString(), "ok");
    EXPECT_EQ(budget["month"].toString(), QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
    const CliResult budgetText = run({"budget"});
    EXPECT_EQ(budgetText.exitCode, 0);
    EXPECT_TRUE(budgetText.out.contains(QLatin1String("Status: ok")))
            << budgetText.out.toStdString();

    // A model's reasoning stays off standard output (that is the answer) and is kept apart.
    const CliResult reasoned
            = run({"send", id, "#mock: thinking\nPonder *first*.\n#answer\nDone."});
    ASSERT_EQ(reasoned.exitCode, 0) << reasoned.err.toStdString();
    EXPECT_EQ(reasoned.out.trimmed(), "Done.");
    EXPECT_FALSE(reasoned.out.contains(QLatin1String("Ponder")));
    const QJsonArray withThinking = json({"show", id, "--json"})["messages"].toArray();
    ASSERT_EQ(withThinking.size(), 4);
    EXPECT_EQ(withThinking.at(3)["content"].toString(), "Done.");
    EXPECT_EQ(withThinking.at(3)["thinking"].toString(), "Ponder *first*.");
    EXPECT_TRUE(withThinking.at(3)["thinkingMs"].isDouble());
    EXPECT_TRUE(withThinking.at(3)["firstTokenMs"].isDouble());
    EXPECT_TRUE(withThinking.at(3)["durationMs"].isDouble());
    EXPECT_TRUE(withThinking.at(1)["thinking"].isNull());
    EXPECT_TRUE(withThinking.at(1)["thinkingMs"].isNull());
    EXPECT_TRUE(withThinking.at(0)["durationMs"].isNull()); // a question is not timed

    // Without a key nothing is sent and nothing is stored.
    EXPECT_EQ(run({"keys", "remove", "openai"}).exitCode, 0);
    const qsizetype requests = server.requests().size();
    const CliResult keyless = run({"send", id, "Anyone?"});
    EXPECT_EQ(keyless.exitCode, 1);
    EXPECT_TRUE(keyless.err.contains(QLatin1String("No API key for openai")));
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_EQ(json({"show", id, "--json"})["messages"].toArray().size(), 4);
}

TEST_F(CliTest, NewTakesASystemPromptAndModelSettingsThatGoWithEachSend)
{
    setKey("openai", "sk-e2e-openai\n");
    const CliResult made = run({"new", "--provider", "openai", "--model", "o3-mini", "--system",
                                "Answer in one line.", "--temperature", "0.4", "--max-tokens",
                                "800", "--reasoning-effort", "HIGH"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QString id = made.out.trimmed();
    // Kept with the chat, but the user hears at once that this model will never get it.
    EXPECT_TRUE(made.err.contains(QLatin1String("o3-mini does not take --temperature")))
            << made.err.toStdString();

    const QJsonObject shown = json({"show", id, "--json"}).toObject();
    EXPECT_EQ(shown["systemPrompt"].toString(), "Answer in one line.");
    EXPECT_DOUBLE_EQ(shown["parameters"]["temperature"].toDouble(), 0.4);
    EXPECT_EQ(shown["parameters"]["maxOutputTokens"].toInteger(), 800);
    EXPECT_EQ(shown["parameters"]["reasoningEffort"].toString(), "high");
    EXPECT_TRUE(shown["parameters"]["topP"].isNull());
    const CliResult text = run({"show", id});
    EXPECT_TRUE(text.out.contains(QLatin1String("[system]\nAnswer in one line.")))
            << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QLatin1String("temperature 0.4 (not sent to this model)")))
            << text.out.toStdString();

    ASSERT_EQ(run({"send", id, "Hi"}).exitCode, 0);
    ASSERT_FALSE(server.requests().isEmpty());
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    const QJsonObject instructions = body["messages"].toArray().at(0).toObject();
    EXPECT_EQ(instructions["role"].toString(), "developer");
    EXPECT_EQ(instructions["content"].toString(), "Answer in one line.");
    EXPECT_EQ(body["max_completion_tokens"].toInteger(), 800);
    EXPECT_EQ(body["reasoning_effort"].toString(), "high");
    EXPECT_FALSE(body.contains("temperature"));

    // Values no service takes are refused before anything is stored.
    const qsizetype before = json({"sessions", "--json"}).toArray().size();
    for (const QStringList &bad : QList<QStringList>{{"--temperature", "3"},
                                                     {"--top-p", "x"},
                                                     {"--max-tokens", "0"},
                                                     {"--reasoning-effort", "extreme"}}) {
        const CliResult refused
                = run(QStringList{"new", "--provider", "openai", "--model", "gpt-4o"} + bad);
        EXPECT_EQ(refused.exitCode, 2) << bad.join(u' ').toStdString();
        EXPECT_FALSE(refused.err.isEmpty());
    }
    EXPECT_EQ(run({"send", id, "--system", "x"}).exitCode, 2);
    EXPECT_EQ(json({"sessions", "--json"}).toArray().size(), before);
}

TEST_F(CliTest, EditSendsAQuestionAgainAsABranchAndShowTellsTheTree)
{
    setKey("openai", "sk-e2e-openai");
    const QString id = newSession("openai", "gpt-4o");
    ASSERT_EQ(run({"send", id, "#mock: usage=10,2\nFirst answer"}).exitCode, 0);
    ASSERT_EQ(run({"send", id, "#mock: usage=20,3\nSecond answer"}).exitCode, 0);
    const QJsonArray before = json({"show", id, "--json"})["messages"].toArray();
    ASSERT_EQ(before.size(), 4);
    EXPECT_EQ(before[0]["parentId"].toInteger(), 0);
    EXPECT_EQ(before[2]["parentId"], before[1]["id"]);
    EXPECT_EQ(before[2]["alternatives"].toInteger(), 1);
    const QString second = QString::number(before[2]["id"].toInteger());

    // The edit streams its answer as send does, with only the history before the question.
    const CliResult edited = run({"edit", id, second, "#mock: usage=25,4\nEdited answer"});
    ASSERT_EQ(edited.exitCode, 0) << edited.err.toStdString();
    EXPECT_EQ(edited.out, "Edited answer\n");
    const QJsonArray sent
            = QJsonDocument::fromJson(server.requests().last().body).object()["messages"].toArray();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1]["content"].toString(), "First answer");

    // show gives the branch on screen, each message with what it follows and its alternatives;
    // --all-branches the whole tree.
    const QJsonObject shown = json({"show", id, "--json"}).toObject();
    const QJsonArray branch = shown["messages"].toArray();
    ASSERT_EQ(branch.size(), 4);
    EXPECT_EQ(branch[3]["content"].toString(), "Edited answer");
    EXPECT_EQ(branch[2]["parentId"], before[1]["id"]);
    EXPECT_EQ(branch[2]["alternatives"].toInteger(), 2);
    EXPECT_EQ(branch[3]["parentId"], branch[2]["id"]);
    EXPECT_EQ(shown["currentLeafId"], branch[3]["id"]);
    const QJsonArray all = json({"show", id, "--json", "--all-branches"})["messages"].toArray();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[3]["content"].toString(), "Second answer") << "the first version stays";
    EXPECT_EQ(all[2]["parentId"], all[4]["parentId"]);
    EXPECT_TRUE(run({"show", id}).out.contains(u"[user] (2/2)"));
    EXPECT_TRUE(run({"show", id, "--all-branches"})
                        .out.contains(QStringLiteral("[user] (1/2) #") + second));
    // Export takes the branch on screen, or every branch in JSON.
    const QString markdown = run({"export", id}).out;
    EXPECT_TRUE(markdown.contains(u"Edited answer") && !markdown.contains(u"Second answer"));
    const QJsonArray exported
            = QJsonDocument::fromJson(run({"export", id, "--format", "json-branches"}).out.toUtf8())
                      .object()["messages"]
                      .toArray();
    EXPECT_EQ(exported.size(), 6);

    // Mistakes say what is wrong and send nothing; the budget refuses an edit as it does a send.
    const qsizetype requests = server.requests().size();
    const struct
    {
        QStringList arguments;
        int exitCode;
        const char *error;
    } mistakes[] = {
            {{"edit", id, second},
             2,
             "edit needs a session id, the id of a question and the new text."},
            {{"edit", id, "x", "text"}, 2, "\"x\" is not a message id."},
            {{"edit", id, QString::number(before[1]["id"].toInteger()), "text"},
             1,
             "has no question with id"},
            {{"edit", id, "99999", "text"}, 1, "has no question with id 99999"},
            {{"sessions", "--all-branches"}, 2, "Only show takes --all-branches."},
    };
    for (const auto &c : mistakes) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(QLatin1String(c.error))) << result.err.toStdString();
    }
    ASSERT_EQ(run({"budget", "set", "0.0001", "--block", "on"}).exitCode, 0);
    const CliResult refused = run({"edit", id, second, QString(4000, u'x')});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"budget")) << refused.err.toStdString();
    EXPECT_EQ(server.requests().size(), requests) << "nothing was sent";
    EXPECT_EQ(json({"show", id, "--json", "--all-branches"})["messages"].toArray().size(), 6);
}

TEST_F(CliTest, DeleteRemovesTheChatButNotWhatItCost)
{
    setKey("openai", "sk-e2e-openai");
    const QString doomed = newSession("openai", "gpt-4o-mini");
    const QString kept = newSession("openai", "gpt-4o-mini");
    ASSERT_EQ(run({"send", doomed, "Spend", "something"}).exitCode, 0);
    const QJsonObject before = json({"usage", "--json"}).toObject();
    // Without a cost above zero, the comparisons after the delete would hold even if the spending
    // had been lost.
    ASSERT_GT(before["totalCost"].toDouble(), 0.0);

    const CliResult deleted = run({"delete", doomed});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    const QJsonArray sessions = json({"sessions", "--json"}).toArray();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.at(0)["id"].toInteger(), kept.toLongLong());
    EXPECT_EQ(run({"show", doomed}).exitCode, 1);

    const QJsonObject after = json({"usage", "--json"}).toObject();
    EXPECT_DOUBLE_EQ(after["totalCost"].toDouble(), before["totalCost"].toDouble());
    EXPECT_EQ(after["byDay"].toObject(), before["byDay"].toObject());
    EXPECT_EQ(after["byModel"].toObject(), before["byModel"].toObject());
    // Counts messages that still exist, so it drops to 0: the deleted chat held the only ones, and
    // the kept chat was never used. The money totals above do not follow it.
    EXPECT_EQ(after["messages"].toInteger(), 0);
    EXPECT_EQ(run({"delete", doomed}).exitCode, 1);
    // The key lives in the keyring and not in the temporary folder, so it would outlast this test
    // if it were not removed here.
    run({"keys", "remove", "openai"});
}

TEST_F(CliTest, SearchFindsTitlesAndMessagesAcrossChatsFoldingCaseAndAccents)
{
    setKey("openai", "sk-e2e-openai");
    const QString paris = newSession("openai", "gpt-4o-mini");
    ASSERT_EQ(run({"rename", paris, "Café", "de", "Flore"}).exitCode, 0);
    ASSERT_EQ(run({"send", paris, "Which CAFE serves breakfast?"}).exitCode, 0);
    // This chat also contains the search word, in its question and in the answer that repeats it.
    // If deleted messages were still searched, there would be five hits instead of three.
    const QString gone = newSession("openai", "gpt-4o-mini");
    ASSERT_EQ(run({"send", gone, "A café that closes early"}).exitCode, 0);
    ASSERT_EQ(run({"delete", gone}).exitCode, 0);

    const QJsonObject found = json({"search", "cafe", "--json"}).toObject();
    EXPECT_EQ(found["query"].toString(), "cafe");
    EXPECT_FALSE(found["truncated"].toBool());
    const QJsonArray hits = found["hits"].toArray();
    // The title, then the answer (the stand-in repeats the question), then the question.
    ASSERT_EQ(hits.size(), 3) << QJsonDocument(found).toJson().toStdString();
    // The match is given as it is written in the text, with its capital and accent, not as it was
    // typed in the query.
    EXPECT_EQ(hits.at(0)["match"].toString(), "Café");
    EXPECT_TRUE(hits.at(0)["messageId"].isNull()) << "the title";
    // The answer was stored after the question and has the higher id, so among messages the newer
    // hit comes first.
    EXPECT_GT(hits.at(1)["messageId"].toInteger(), hits.at(2)["messageId"].toInteger());
    EXPECT_EQ(hits.at(2)["match"].toString(), "CAFE");
    EXPECT_EQ(hits.at(2)["snippet"].toString(), "Which CAFE serves breakfast?");
    for (const QJsonValue &hit : hits) {
        EXPECT_EQ(hit["sessionId"].toInteger(), paris.toLongLong());
        EXPECT_EQ(hit["title"].toString(), "Café de Flore");
    }

    const CliResult text = run({"search", "BREAKFAST"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(QLatin1String("Which CAFE serves breakfast?")))
            << text.out.toStdString();
    // The two words are searched as one phrase, which only the deleted chat contained. Finding
    // nothing is a normal result with exit code 0, while the blank search below is a command line
    // mistake with 2.
    const CliResult nothing = run({"search", "closes", "early"});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.out, "Nothing found for \"closes early\".\n");
    const CliResult blank = run({"search", "  "});
    EXPECT_EQ(blank.exitCode, 2);
    EXPECT_TRUE(blank.err.contains(QLatin1String("search needs the text to find.")));
    run({"keys", "remove", "openai"});
}

TEST_F(CliTest, ClaudeChatsAreBilledFromTheirCacheReport)
{
    setKey("anthropic", "sk-ant-e2e-key");
    const QString id = newSession("anthropic", "claude-sonnet-4-5");
    const CliResult sent
            = run({"send", id, "#mock: usage=10000,500,6000 cache-write=3000\nCached answer."});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_EQ(sent.out.trimmed(), "Cached answer.");
    const auto &request = server.requests().last();
    EXPECT_EQ(request.target, "/v1/messages");
    EXPECT_EQ(request.headers.value("x-api-key"), "sk-ant-e2e-key");
    EXPECT_TRUE(request.body.contains(R"("cache_control":{"type":"ephemeral"})"));
    // 1,000 plain at $3 + 3,000 written at $3.75 + 6,000 read at $0.30 + 500 out at $15 per
    // million.
    const QJsonArray messages = json({"show", id, "--json"})["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_NEAR(messages[0]["cost"].toDouble(), 0.003 + 0.01125 + 0.0018, 1e-12);
    EXPECT_NEAR(messages[1]["cost"].toDouble(), 0.0075, 1e-12);
    EXPECT_EQ(messages[0]["cachedTokens"].toInteger(), 6000);
    EXPECT_TRUE(messages[0]["priced"].toBool());
    run({"keys", "remove", "anthropic"});
}

TEST_F(CliTest, TheBudgetBlocksASendThatWouldPassItAndPricesAreShown)
{
    setKey("openai", "sk-e2e-openai");
    const QString id = newSession("openai", "gpt-4.1");
    ASSERT_EQ(run({"send", id, "#mock: usage=10000,500,8000\nFirst."}).exitCode, 0);
    // 2,000 uncached at $2 + 8,000 cached at $0.50 + 500 out at $8 per million: $0.012.
    const QJsonArray first = json({"show", id, "--json"})["messages"].toArray();
    ASSERT_EQ(first.size(), 2);
    EXPECT_NEAR(first[0]["cost"].toDouble() + first[1]["cost"].toDouble(), 0.012, 1e-12);
    EXPECT_EQ(first[0]["cachedTokens"].toInteger(), 8000);
    EXPECT_TRUE(first[0]["priced"].toBool());

    // A limit just above the spend: a message that would pass it goes nowhere.
    const CliResult set = run({"budget", "set", "0.0121", "--block", "on"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    const qsizetype requestsBefore = server.requests().size();
    const CliResult refused = run({"send", id, QString(4000, u'x')});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"would cost ≈ $0.") && refused.err.contains(u"$0.01 budget"))
            << refused.err.toStdString();
    EXPECT_EQ(server.requests().size(), requestsBefore) << "nothing was sent";
    EXPECT_EQ(json({"show", id, "--json"})["messages"].toArray().size(), 2) << "nothing stored";
    EXPECT_EQ(json({"budget", "--json"})["blockOnLimit"].toBool(), true);

    // Off again: the same message goes out.
    ASSERT_EQ(run({"budget", "set", "0.0121", "--block", "off"}).exitCode, 0);
    EXPECT_EQ(run({"send", id, "Short."}).exitCode, 0);

    // A model nobody has a price for is not priced at another model's rates.
    const QString unpriced = newSession("openai", "gpt-9-preview");
    ASSERT_EQ(run({"send", unpriced, "#mock: usage=1000,1000\nHi"}).exitCode, 0);
    const QJsonArray messages = json({"show", unpriced, "--json"})["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    for (const QJsonValue &message : messages) {
        EXPECT_FALSE(message["priced"].toBool());
        EXPECT_EQ(message["cost"].toDouble(), 0.0);
    }
    EXPECT_TRUE(run({"show", unpriced}).out.contains(u"1000 tokens billed, no price"));

    // The usage says what its total leaves out and what in it is estimated.
    const QJsonObject usage = json({"usage", "--json"}).toObject();
    EXPECT_EQ(usage["unpricedMessages"].toInteger(), 2);
    EXPECT_NEAR(usage["billedCost"].toDouble() + usage["estimatedCost"].toDouble(),
                usage["totalCost"].toDouble(), 1e-12);
    EXPECT_NEAR(usage["parts"]["cachedInput"].toDouble(), 8000 * 0.5 / 1e6, 1e-12)
            << "the cached prompt tokens of the first exchange";
    int unpricedItems = 0;
    for (const QJsonValue &item : usage["items"].toArray())
        unpricedItems += item["figure"].toString() == u"unpriced" && !item["priced"].toBool();
    EXPECT_EQ(unpricedItems, 2);
    bool modelRowSaysSo = false;
    for (const QJsonValue &row : usage["models"].toArray())
        modelRowSaysSo |= row["key"].toString() == u"gpt-9-preview"
                && row["unpricedMessages"].toInteger() == 2;
    EXPECT_TRUE(modelRowSaysSo);
    const QString table = run({"usage"}).out;
    EXPECT_TRUE(table.contains(u" + 2 unpriced in ")) << table.toStdString();
    EXPECT_TRUE(table.contains(u"Paid for: input $")) << table.toStdString();
    // The detailed log as CSV, as the window exports it.
    const CliResult csv = run({"usage", "--format", "csv", "--provider", "openai"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    // consoleText() has made the rows' CRLF ends plain line ends.
    QStringList rows = csv.out.split(u'\n', Qt::SkipEmptyParts);
    for (QString &row : rows)
        row.remove(u'\r');
    ASSERT_GE(rows.size(), 5) << csv.out.toStdString();
    EXPECT_TRUE(rows.at(0).startsWith(u"time,chat,provider,model,tokens_in,tokens_cached"));
    EXPECT_TRUE(rows.at(1).contains(u",openai,gpt-4.1,10000,8000,,0.00800000,billed"))
            << rows.at(1).toStdString();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const QString &row) { return row.endsWith(u",unpriced"); }),
              2);
    EXPECT_EQ(run({"usage", "--format", "xml"}).exitCode, 2);
    EXPECT_EQ(run({"usage", "-o", "x.csv"}).exitCode, 2);
    // The chat list and the budget say the same about their totals.
    const CliResult list = run({"sessions"});
    EXPECT_TRUE(list.out.contains(u"$0.0000 + 2 unpriced")) << list.out.toStdString();
    const QJsonObject month = json({"budget", "--json"}).toObject();
    EXPECT_EQ(month["unpricedMessages"].toInteger(), 2);
    EXPECT_TRUE(run({"budget"}).out.contains(u" + 2 unpriced")) << "the month's total";

    // The price list says where its figures come from; a user price is set and removed.
    const QJsonObject prices = json({"prices", "--json"}).toObject();
    EXPECT_FALSE(prices["asOf"].toString().isEmpty());
    bool listed = false;
    for (const QJsonValue &row : prices["prices"].toArray()) {
        if (row["model"].toString() == u"gpt-4.1") {
            listed = true;
            EXPECT_EQ(row["cachedInput"].toDouble(), 0.5);
            EXPECT_TRUE(row["source"].toString().startsWith(u"https://"));
        }
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(run({"prices", "set", "openai", "gpt-9-preview", "1", "4", "0.1"}).exitCode, 0);
    EXPECT_TRUE(run({"prices"}).out.contains(u"gpt-9-preview"));
    // A service that bills cache writes apart takes their price too.
    EXPECT_EQ(run({"prices", "set", "anthropic", "claude-lab", "2", "10", "0.2", "2.5"}).exitCode,
              0);
    bool written = false;
    for (const QJsonValue &row : json({"prices", "--json"})["prices"].toArray()) {
        if (row["model"].toString() == u"claude-lab" && row["source"].toString() == u"user") {
            written = true;
            EXPECT_EQ(row["cacheWrite"].toDouble(), 2.5);
        }
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(run({"prices", "set", "anthropic", "claude-lab", "2", "10", "0.2", "x"}).exitCode, 2);
    EXPECT_EQ(run({"prices", "remove", "openai", "gpt-9-preview"}).exitCode, 0);
    EXPECT_EQ(run({"prices", "remove", "openai", "gpt-9-preview"}).exitCode, 1);
    EXPECT_EQ(run({"prices", "set", "nobody", "m", "1", "1"}).exitCode, 1);
}

TEST_F(CliTest, SearchAndExportFindAndTakeOutWhatWasSaid)
{
    setKey("openai", "sk-e2e-openai");
    const QString id = newSession("openai", "gpt-4o-mini");
    ASSERT_EQ(run({"rename", id, "Résumé tips"}).exitCode, 0);
    ASSERT_EQ(run({"send", id, "How long should a CV be?"}).exitCode, 0);

    // Case and accents do not count; the title and the message are both found.
    const QJsonObject found = json({"search", "resume", "--json"}).toObject();
    const QJsonArray hits = found["hits"].toArray();
    // The word stands only in the title; neither the question nor the answer that repeats it
    // contains it.
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.at(0)["match"].toString(), "Résumé");
    EXPECT_TRUE(hits.at(0)["messageId"].isNull()) << "a title hit";
    const QJsonArray cv = json({"search", "cv", "--json"})["hits"].toArray();
    ASSERT_EQ(cv.size(), 2) << "the question and the answer, which repeats it";
    for (const QJsonValue &hit : cv) {
        EXPECT_EQ(hit["sessionId"].toInteger(), id.toLongLong());
        EXPECT_EQ(hit["match"].toString(), "CV");
    }
    const CliResult none = run({"search", "zeppelin"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.out.contains(QLatin1String("Nothing found")));

    // Without options, export writes Markdown to standard output; the format and a target file are
    // chosen separately below.
    const CliResult md = run({"export", id});
    ASSERT_EQ(md.exitCode, 0) << md.err.toStdString();
    EXPECT_TRUE(md.out.startsWith(QStringLiteral("# Résumé tips\n")));
    EXPECT_TRUE(md.out.contains(QLatin1String("- Model: gpt-4o-mini")));
    EXPECT_TRUE(md.out.contains(QLatin1String("How long should a CV be?")));

    // Placed in the temporary folder so that it disappears with it.
    const QString file = dataDir.filePath("chat.json");
    const CliResult written = run({"export", id, "--format", "json", "-o", file});
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject exported = QJsonDocument::fromJson(saved.readAll()).object();
    ASSERT_EQ(exported["messages"].toArray().size(), 2);
    EXPECT_EQ(exported["messages"][0]["content"].toString(), "How long should a CV be?");
    EXPECT_EQ(exported["messages"][1]["role"].toString(), "assistant");
    EXPECT_EQ(exported["title"].toString(), "Résumé tips");
    run({"keys", "remove", "openai"});
}

TEST_F(CliTest, InterruptStopsTheStreamAndKeepsThePartialAnswer)
{
    setKey("gemini", "gemini-e2e-key");
    const QString answer = QStringLiteral(
            "This answer never finishes, because the server stops sending after a while.");
    const QString message = QStringLiteral("#mock: fragment=6 hang-after=400\n") + answer;
    // Ctrl+C, a kill or a system shutdown (SIGTERM), the terminal going away (SIGHUP); Windows
    // has only the first (wine turns SIGINT into its Ctrl+C).
    const bool windows = !qEnvironmentVariableIsEmpty("ORVANTO_CLI_COMMAND");
    const QList<std::pair<const char *, int>> stops
            = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto &[name, number] : stops) {
        if (windows && number != SIGINT)
            continue;
        SCOPED_TRACE(name);
        const QString id = newSession("gemini", "gemini-1.5-flash");
        bool interrupted = false;
        const CliResult sent = run({"send", id, message}, {},
                                   [&, number = number](QProcess &process, const QString &out) {
                                       if (!interrupted && !out.isEmpty()) {
                                           interrupted = true;
                                           ::kill(pid_t(process.processId()), number);
                                       }
                                   });
        EXPECT_TRUE(interrupted);
        EXPECT_EQ(sent.exitCode, 1);
        EXPECT_TRUE(sent.err.contains(QLatin1String("Stopped. The answer so far was stored.")))
                << sent.err.toStdString();

        const QJsonArray messages = json({"show", id, "--json"})["messages"].toArray();
        ASSERT_EQ(messages.size(), 2);
        const QString stored = messages.at(1)["content"].toString();
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_TRUE(answer.startsWith(stored)) << stored.toStdString();
        EXPECT_LT(stored.size(), answer.size());
        EXPECT_EQ(sent.out.trimmed(), stored.trimmed()) << "what was shown is what was kept";
    }
    run({"keys", "remove", "gemini"});
}

TEST_F(CliTest, EndpointsAreAddedUsedForChatsAndRemovedWithoutTheirSessions)
{
    const QString url = server.baseUrl().toString();
    const CliResult empty = run({"endpoints", "list"});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_TRUE(empty.out.contains(QLatin1String("No endpoints yet"))) << empty.out.toStdString();

    // A key over plain http to another computer is refused before anything is stored.
    const CliResult refused
            = run({"endpoints", "add", "Remote", "http://203.0.113.7:8000", "--key-from-stdin"},
                  "sk-never-sent\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QLatin1String("https://"))) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(QLatin1String("sk-never-sent")));

    const CliResult added = run({"endpoints", "add", "Desk server", url + "/v1"});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString id = added.out.trimmed();
    EXPECT_TRUE(id.startsWith(QLatin1String("custom-"))) << id.toStdString();
    const QJsonArray listed = json({"endpoints", "list", "--json"}).toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.at(0)["id"].toString(), id);
    EXPECT_EQ(listed.at(0)["name"].toString(), "Desk server");
    EXPECT_EQ(listed.at(0)["baseUrl"].toString(), url);
    EXPECT_FALSE(listed.at(0)["needsKey"].toBool());

    // No key needed: the chat answers with nothing from the key store.
    const QString session = newSession(id, "llama3.1:8b");
    const CliResult sent = run({"send", session, "#mock:\nFrom the desk."});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_EQ(sent.out.trimmed(), QStringLiteral("From the desk."));
    EXPECT_FALSE(server.requests().last().headers.contains("authorization"));
    const QJsonObject usage = json({"usage", "--provider", id, "--json"}).toObject();
    EXPECT_EQ(usage["messages"].toInteger(), 2);
    EXPECT_EQ(usage["totalCost"].toDouble(), 0.0);

    // People read the endpoint by its name in every table; the JSON keeps the id and adds it.
    ASSERT_EQ(run({"prices", "set", id, "llama3.1:8b", "0", "0"}).exitCode, 0);
    const QStringList readable[]
            = {{"sessions"}, {"show", session}, {"usage"}, {"export", session}, {"prices", "list"}};
    for (const QStringList &arguments : readable) {
        const CliResult shown = run(arguments);
        EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        EXPECT_TRUE(shown.out.contains(QLatin1String("Desk server")))
                << arguments.join(' ').toStdString() << "\n"
                << shown.out.toStdString();
        EXPECT_FALSE(shown.out.contains(id)) << arguments.join(' ').toStdString() << "\n"
                                             << shown.out.toStdString();
    }
    const QJsonObject listedSession = json({"sessions", "--json"}).toArray().at(0).toObject();
    EXPECT_EQ(listedSession["provider"].toString(), id);
    EXPECT_EQ(listedSession["providerName"].toString(), "Desk server");
    EXPECT_EQ(json({"show", session, "--json"})["providerName"].toString(), "Desk server");
    EXPECT_EQ(usage["providerName"].toString(), "Desk server");
    EXPECT_EQ(usage["providerNames"][id].toString(), "Desk server");
    EXPECT_EQ(usage["items"][0]["provider"].toString(), id);
    EXPECT_EQ(usage["items"][0]["providerName"].toString(), "Desk server");

    const CliResult removed = run({"endpoints", "remove", id});
    EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
    EXPECT_TRUE(json({"endpoints", "list", "--json"}).toArray().isEmpty());
    // The session stays readable and says why it cannot go on.
    EXPECT_EQ(json({"show", session, "--json"})["messages"].toArray().size(), 2);
    const CliResult orphan = run({"send", session, "Still there?"});
    EXPECT_EQ(orphan.exitCode, 1);
    EXPECT_TRUE(orphan.err.contains(QLatin1String("has been removed"))) << orphan.err.toStdString();
    const CliResult unknown = run({"new", "--provider", id, "--model", "m"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(run({"endpoints", "remove", id}).exitCode, 1);
}

// Runs four kinds of failure through the same checks: exit code 1, the reason on standard error,
// the question always stored. What differs is the second message. Text that arrived is kept with
// the error after it, an error without text is stored alone, and a failed save or an early stop
// stores no answer at all.
TEST_F(CliTest, AFailedAnswerExitsWithOneAndSaysWhyOnStandardError)
{
    setKey("openai", "sk-e2e-openai");
    const QString longText(2000, u'w');
    const QString dataFile = dataDir.filePath(QStringLiteral("data.mdb"));
    struct Case
    {
        const char *name;
        QString message;
        bool fullDisk;
        bool interrupt;
        QString error;  // on standard error
        QString answer; // as stored; none stored when empty
    };
    // In the first case the server sends two events, "one " and "two ", and then breaks off, so
    // the stored answer is "one two " followed by the error. The last two cases leave the answer
    // empty, which means that only the question may be stored.
    const QList<Case> cases = {
            {"cut short after some text", QStringLiteral("#mock: events=2\none two three four"),
             false, false,
             QStringLiteral("Error: the connection ended before the answer was complete"),
             QStringLiteral("one two Error: the connection ended before the answer was complete")},
            {"an error instead of an answer", QStringLiteral("#mock: status=503\nBusy."), false,
             false, QStringLiteral("Error: HTTP 503 Service Unavailable: Busy."),
             QStringLiteral("Error: HTTP 503 Service Unavailable: Busy.")},
            {"no room to save the answer",
             QStringLiteral("#mock: fragment=2000 volume=3000000\n") + longText,
             true,
             false,
             QStringLiteral("Could not save the answer: the disk is full ("),
             {}},
            {"stopped before any text",
             QStringLiteral("#mock: hang"),
             false,
             true,
             QStringLiteral("Stopped before any answer came; only your message was stored."),
             {}},
    };
    // On Windows the data file is grown to its whole map size when the store opens, so a file size
    // limit cannot make a later write run out of room there; the Windows program's disk-full
    // errors are the system's (ERROR_DISK_FULL) and are mapped by the same code.
    const bool fileSizeLimitApplies = qEnvironmentVariableIsEmpty("ORVANTO_CLI_COMMAND");
    for (const Case &c : cases) {
        if (c.fullDisk && !fileSizeLimitApplies)
            continue;
        SCOPED_TRACE(c.name);
        // A new chat for each case, so the message counts below do not depend on the cases before
        // it.
        const QString id = newSession("openai", "gpt-4o-mini");
        // Room for the question, not for an answer of megabytes.
        fileSizeLimit.reset();
        // Measured after the session was created, since that may have enlarged the file. With a
        // file of 100,000 bytes the limit would be 165,536: enough for a question of about 2,000
        // characters, far too little for an answer of three million.
        if (c.fullDisk)
            fileSizeLimit = QFileInfo(dataFile).size() + 64 * 1024;
        // Refers to the current case, so it must not outlive this pass of the loop. In the
        // interrupt case the server hangs after taking the request, so the signal always comes
        // before any text.
        whenRequested = [&c](QProcess &process) {
            if (c.interrupt)
                ::kill(pid_t(process.processId()), SIGINT);
        };
        const CliResult sent = run({"send", id, c.message});
        // Lifted before the chat is read back, so that show and the next case's new session run
        // without the limit.
        fileSizeLimit.reset();
        whenRequested = {};
        EXPECT_EQ(sent.exitCode, 1);
        EXPECT_TRUE(sent.err.contains(c.error)) << sent.err.toStdString();
        EXPECT_FALSE(sent.err.contains(QLatin1String("unhandled"))) << sent.err.toStdString();

        const QJsonArray messages = json({"show", id, "--json"})["messages"].toArray();
        ASSERT_EQ(messages.size(), c.answer.isEmpty() ? 1 : 2);
        // The stored question includes its #mock line, as the program gives that line no special
        // treatment.
        EXPECT_EQ(messages.at(0)["content"].toString(), c.message) << "the question stays";
        if (!c.answer.isEmpty()) {
            EXPECT_EQ(messages.at(1)["content"].toString(), c.answer);
        }
    }
}

TEST_F(CliTest, AWriteToStandardOutputThatFailsSaysWhyAndExitsWithOne)
{
    if (!qEnvironmentVariableIsEmpty("ORVANTO_CLI_COMMAND"))
        GTEST_SKIP() << "file size limits and closed pipes are Linux cases";
    setKey("openai", "sk-e2e-openai");
    const QString id = newSession("openai", "gpt-4o-mini");
    const QString answer = QStringLiteral("A stored answer long enough to need more than a few "
                                          "bytes of standard output, twice over.");
    ASSERT_EQ(run({"send", id, QStringLiteral("#mock:\n") + answer}).exitCode, 0);
    const QString file = dataDir.filePath(QStringLiteral("shown.json"));

    // Past a file size limit (ulimit -f) the write fails with EFBIG instead of SIGXFSZ ending the
    // program.
    standardOutputFile = file;
    fileSizeLimit = 64;
    const CliResult limited = run({"show", id, "--json"});
    fileSizeLimit.reset();
    standardOutputFile.reset();
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_EQ(limited.err,
              "Could not write to standard output: the file may not grow any further (a file size "
              "limit, ulimit -f).\n");
    EXPECT_LE(QFileInfo(file).size(), 64);

    // A reader that has gone: EPIPE, not a silent death by SIGPIPE.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    standardOutputFd = fds[1];
    const CliResult closed = run({"show", id, "--json"});
    standardOutputFd = -1;
    ::close(fds[1]);
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_EQ(closed.err,
              "Could not write to standard output: the program reading it has gone (a closed "
              "pipe).\n");

    // A full disk during a send: the answer is still stored whole, and the run counts as failed.
    standardOutputFd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(standardOutputFd, 0);
    const CliResult sent = run({"send", id, QStringLiteral("#mock: fragment=5\n") + answer});
    ::close(standardOutputFd);
    standardOutputFd = -1;
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_EQ(sent.err, "Could not write to standard output: the disk is full.\n");
    const QJsonArray messages = json({"show", id, "--json"})["messages"].toArray();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.at(3)["content"].toString(), answer);
    run({"keys", "remove", "openai"});
}

// A store with one flipped bit in the record of message 9, the first question of session 3 (see
// tests/fixtures/damaged_store). Reading that chat once waited forever after its header; now every
// command that needs the record says which one is damaged and exits with 1, and the other chats
// stay readable.
TEST_F(CliTest, ADamagedMessageEndsTheReadOfItsChatWithAClearError)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANTO_FIXTURES_DIR "/damaged_store/data.mdb"),
                            dataDir.filePath(QStringLiteral("data.mdb"))));
    QFile::setPermissions(dataDir.filePath(QStringLiteral("data.mdb")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString damaged
            = QStringLiteral("Cannot read session 3: Stored ChatMessageEntity 9 is damaged (bad "
                             "table header)\n");
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QString out; // contained in standard output
        QString err; // all of standard error
    };
    const QList<Case> cases = {
            {{"show", "3"}, 1, {}, damaged},
            {{"show", "3", "--json"}, 1, {}, damaged},
            {{"export", "3"}, 1, {}, damaged},
            {{"export", "3", "--format", "json"}, 1, {}, damaged},
            {{"show", "1"}, 0, QStringLiteral("Hello number 1"), {}},
            {{"export", "2"}, 0, QStringLiteral("Second question in 2"), {}},
            {{"sessions"}, 0, QStringLiteral("\n3      openai"), {}},
            {{"search", "number"}, 0, QStringLiteral("Hello number 1"), {}},
            {{"usage"},
             1,
             {},
             QStringLiteral("Cannot read the usage: Stored ChatMessageEntity 9 is damaged (bad "
                            "table header)\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        if (c.out.isEmpty())
            EXPECT_EQ(result.out, QString());
        else
            EXPECT_TRUE(result.out.contains(c.out)) << result.out.toStdString();
        EXPECT_EQ(result.err, c.err);
    }
}

// A number JSON cannot carry (an unquoted NaN, 1e400) in an event after the service marked the
// answer complete once made the answer count as broken off, with the parser's error glued to its
// text. The complete answer is now stored as it came; before the mark, the answer still breaks off.
TEST_F(CliTest, AnUnreadableEventAfterACompleteAnswerBreaksNothing)
{
    setKey("openai", "sk-e2e-openai");
    setKey("gemini", "gk-e2e-gemini");
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    server.options().fixturesDir = fixtures.path();
    struct Case
    {
        const char *name;
        QString provider;
        QByteArray body;
        int exitCode;
        QString stored;
        QString err; // contained in standard error
    };
    const QList<Case> cases = {
            {"openai, NaN in the usage",
             QStringLiteral("openai"),
             "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hello world\"}}]}\n\n"
             "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
             "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":NaN,\"completion_tokens\":2}}\n\n"
             "data: [DONE]\n\n",
             0,
             QStringLiteral("Hello world"),
             {}},
            {"gemini, 1e400 in the usage",
             QStringLiteral("gemini"),
             "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Hello world\"}]},"
             "\"finishReason\":\"STOP\"}]}\r\n\r\n"
             "data: {\"usageMetadata\":{\"promptTokenCount\":1e400}}\r\n\r\n",
             0,
             QStringLiteral("Hello world"),
             {}},
            {"openai, NaN before the finish reason", QStringLiteral("openai"),
             "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hello \"}}]}\n\n"
             "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":NaN}}]}\n\n"
             "data: [DONE]\n\n",
             1, QStringLiteral("Hello Error: the service sent a chunk that is not valid JSON"),
             QStringLiteral("The answer broke off with this error")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("answer%1.sse").arg(++n);
        QFile file(fixtures.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.body);
        file.close();
        const QString id = newSession(c.provider,
                                      c.provider == u"openai" ? QStringLiteral("gpt-4o-mini")
                                                              : QStringLiteral("gemini-2.0-flash"));
        const CliResult sent = run({"send", id, QStringLiteral("#mock: fixture=") + name});
        EXPECT_EQ(sent.exitCode, c.exitCode) << sent.err.toStdString();
        if (c.err.isEmpty())
            EXPECT_EQ(sent.err, QString());
        else
            EXPECT_TRUE(sent.err.contains(c.err)) << sent.err.toStdString();
        const QJsonArray messages = json({"show", id, "--json"})["messages"].toArray();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages.at(1)["content"].toString(), c.stored);
        EXPECT_TRUE(messages.at(1)["finishNote"].isNull());
    }
    // The keyring is shared with the other tests of the programs.
    run({"keys", "remove", "openai"});
    run({"keys", "remove", "gemini"});
}

} // namespace
} // namespace orvanto
