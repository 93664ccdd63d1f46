// orvanto-cli's assistants: added, listed, used to start chats (with typed options over them),
// removed, and moved between data folders as JSON files, on real data folders.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Drives the command-line program as a child process and checks what it prints, how it exits and
// what it stores. A test builds its state with run() or ok(), then reads it back through the
// program's own JSON output, so no internal class is touched. Each call is a new process, so
// whatever one command leaves for the next has to come from the data folder it is pointed at. The
// folders and the exchanged files share one temporary root, and the number passed as the last
// argument picks the data folder.
struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The build's program, or the wrapper that runs the Windows one under wine.
QString cliProgram()
{
    // Unset and empty both fall back to the path compiled in. The value goes to QProcess::start()
    // as the program name, which is not split at spaces, so it cannot carry arguments of its own.
    const QString command = qEnvironmentVariable("ORVANTO_CLI_COMMAND");
    return command.isEmpty() ? QStringLiteral(ORVANTO_CLI_PATH) : command;
}

// GoogleTest builds a new fixture for each test, so the tests share no assistants or chats and may
// run in any order.
class CliAssistantsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    [[nodiscard]] QString folder(int which = 0) const
    {
        // Number 0 gives "data0" and 1 gives "data1", side by side under the root. A test that
        // needs a second, unrelated installation just passes 1.
        return m_root.filePath(QStringLiteral("data%1").arg(which));
    }

    Result run(QStringList arguments, int which = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the developer's shell must not compete with --data-dir, which is
        // put in front of the arguments below.
        env.remove(QStringLiteral("ORVANTO_DATA_DIR"));
        arguments = QStringList{QStringLiteral("--data-dir"), folder(which)} + arguments;
        QProcess process;
        process.setProcessEnvironment(env);
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // A program that cannot be started never emits finished, so without this second connection
        // the loop would have nothing to end it.
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        process.start(cliProgram(), arguments);
        // Nothing is typed to the program; closing its input gives it end-of-file instead of a
        // wait if it reads.
        process.closeWriteChannel();
        loop.exec();
        Result result;
        // Windows line ends are folded to "\n" so that the exact comparisons, such as the two-line
        // import report, hold on each platform.
        result.out
                = QString::fromUtf8(process.readAllStandardOutput()).replace(u"\r\n"_qs, u"\n"_qs);
        result.err
                = QString::fromUtf8(process.readAllStandardError()).replace(u"\r\n"_qs, u"\n"_qs);
        // A crash has no meaningful exit code, so it becomes -1, which matches neither success nor
        // the codes 1 and 2 expected of refusals.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    // For steps that must succeed. A failed ASSERT here leaves only this helper, not the test that
    // called it; where a test must stop, it calls run() and asserts itself.
    void ok(const QStringList &arguments, int which = 0)
    {
        const Result result = run(arguments, which);
        ASSERT_EQ(result.exitCode, 0)
                << arguments.join(u' ').toStdString() << ": " << result.err.toStdString();
    }

    QJsonArray list(int which = 0)
    {
        const Result result = run({"assistants", "list", "--json"}, which);
        // EXPECT and not ASSERT, because the ASSERT macros need a function returning void. Output
        // that is not a JSON array comes back as an empty one.
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return QJsonDocument::fromJson(result.out.toUtf8()).array();
    }

    // Keeps the order of the list, which the tests rely on to check what is listed first.
    static QStringList names(const QJsonArray &list)
    {
        QStringList result;
        for (const QJsonValue &a : list)
            result.append(a["name"].toString());
        return result;
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // An existing file of that name is overwritten. The QFile closes when the function
        // returns, so the bytes are on disk before the caller starts the program.
        const QString path = m_root.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Deleted with everything in it when the fixture goes.
    QTemporaryDir m_root;
};

TEST_F(CliAssistantsTest, MistakesAreClearLinesWithAnExitCodeAndChangeNothing)
{
    // This entry must exist first: the "EDITOR" case below collides with it, which shows that
    // names are compared without regard to case.
    ok({"assistants", "add", "Editor", "--provider", "openai", "--model", "gpt-4o"});
    struct Case
    {
        QStringList arguments;
        int exitCode;
        // A fragment that standard error must contain, not the whole message.
        const char *error;
    };
    // Exit code 2 marks a command that is wrong as typed: a missing or misplaced option, an
    // unknown provider, a top-p of 2 where 1 is the most. Exit code 1 marks a well-formed command
    // that could not be carried out, such as a name already taken or a file that is not there.
    const QList<Case> cases = {
            {{"assistants", "frobnicate"},
             2,
             "assistants takes list, add, remove, export or import."},
            {{"assistants", "add", "X", "--provider", "openai"},
             2,
             "needs --provider and --model."},
            {{"assistants", "add", "--provider", "openai", "--model", "m"}, 2, "needs one NAME"},
            {{"assistants", "add", "X", "--provider", "mistral", "--model", "m"},
             2,
             "Unknown provider \"mistral\""},
            {{"assistants", "add", "X", "--provider", "openai", "--model", "m", "--top-p", "2"},
             2,
             "Top-p must be a number from 0 to 1."},
            {{"assistants", "add", "EDITOR", "--provider", "openai", "--model", "m"},
             1,
             "An assistant named \"Editor\" already exists."},
            {{"assistants", "add", " ", "--provider", "openai", "--model", "m"},
             1,
             "An assistant needs a name."},
            {{"assistants", "remove", "Nobody"}, 1, "No assistant named \"Nobody\"."},
            {{"assistants", "remove"}, 2, "assistants remove needs exactly one NAME."},
            {{"assistants", "export", "--json"}, 2, "Only assistants list has --json output."},
            {{"assistants", "list", "--model", "m"}, 2, "Only assistants add takes --provider"},
            {{"new", "--assistant", "Nobody"}, 1, "No assistant named \"Nobody\""},
            {{"sessions", "--assistant", "Editor"}, 2, "Only new takes --assistant."},
            {{"assistants", "import", "/no/such/file.json"}, 1, "nothing was imported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Result result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(QLatin1String(c.error))) << result.err.toStdString();
        // Standard output stays empty on failure, so a script reading it never takes an error for
        // a result.
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
    EXPECT_EQ(names(list()), QStringList{"Editor"});
    EXPECT_TRUE(
            QJsonDocument::fromJson(run({"sessions", "--json"}).out.toUtf8()).array().isEmpty());
}

TEST_F(CliAssistantsTest, NewTakesTheAssistantsSettingsAndTypedOptionsOverrideThem)
{
    // Sets every option that is read back below, so a setting lost between the assistant and the
    // chat shows up.
    ok({"assistants", "add", "Copy editor", "--provider", "gemini", "--model", "gemini-2.5-flash",
        "--system", "Tighten the prose.", "--temperature", "0.3", "--max-tokens", "900",
        "--reasoning-effort", "low"});
    ok({"assistants", "add", "Planner", "--provider", "openai", "--model", "gpt-4o"});
    const Result table = run({"assistants", "list"});
    EXPECT_TRUE(table.out.startsWith(u"NAME"));
    EXPECT_TRUE(table.out.contains(u"Tighten the prose.")) << table.out.toStdString();
    EXPECT_TRUE(table.out.contains(u"temperature 0.3, max 900 tokens, effort low"))
            << table.out.toStdString();

    // Lower case on purpose: the assistant was added as "Copy editor" and must still be found.
    const Result plain = run({"new", "--assistant", "copy editor"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // new prints the chat's id and a line end; trimmed, it is the argument for show.
    const QJsonObject first
            = QJsonDocument::fromJson(run({"show", plain.out.trimmed(), "--json"}).out.toUtf8())
                      .object();
    EXPECT_EQ(first["provider"].toString(), "gemini");
    EXPECT_EQ(first["model"].toString(), "gemini-2.5-flash");
    EXPECT_EQ(first["systemPrompt"].toString(), "Tighten the prose.");
    EXPECT_DOUBLE_EQ(first["parameters"]["temperature"].toDouble(), 0.3);
    EXPECT_EQ(first["parameters"]["maxOutputTokens"].toInteger(), 900);
    EXPECT_EQ(first["parameters"]["reasoningEffort"].toString(), "low");

    // An empty --system counts as typed and clears the prompt rather than falling back to the
    // assistant's. Provider and token limit are not typed, so they must still come out as "gemini"
    // and 900.
    const Result overridden = run({"new", "--assistant", "Copy editor", "--model", "gemini-2.5-pro",
                                   "--system", "", "--temperature", "1"});
    ASSERT_EQ(overridden.exitCode, 0) << overridden.err.toStdString();
    const QJsonObject second
            = QJsonDocument::fromJson(
                      run({"show", overridden.out.trimmed(), "--json"}).out.toUtf8())
                      .object();
    EXPECT_EQ(second["provider"].toString(), "gemini");
    EXPECT_EQ(second["model"].toString(), "gemini-2.5-pro");
    EXPECT_EQ(second["systemPrompt"].toString(), "");
    EXPECT_DOUBLE_EQ(second["parameters"]["temperature"].toDouble(), 1.0);
    EXPECT_EQ(second["parameters"]["maxOutputTokens"].toInteger(), 900);

    // The assistant used last comes first; removing it leaves its chats as they are.
    ok({"new", "--assistant", "PLANNER"});
    // "Copy editor" started two chats earlier, yet "Planner" leads because its only use is the
    // latest.
    EXPECT_EQ(names(list()), (QStringList{"Planner", "Copy editor"}));
    EXPECT_FALSE(list().at(0)["lastUsedAt"].isNull());
    ok({"assistants", "remove", "copy editor"});
    EXPECT_EQ(names(list()), QStringList{"Planner"});
    // Two chats from "Copy editor" and one from "Planner" make three, although the first assistant
    // is gone by now.
    EXPECT_EQ(QJsonDocument::fromJson(run({"sessions", "--json"}).out.toUtf8()).array().size(), 3);
}

TEST_F(CliAssistantsTest, ExportedAssistantsImportElsewhereAndABadFileAddsNothing)
{
    // The line break in the prompt and the fractional top-p are there to be checked after the trip
    // through the file.
    ok({"assistants", "add", "Reviewer", "--provider", "anthropic", "--model", "claude-sonnet-4",
        "--system", "Point out risks first.\nThen the rest.", "--top-p", "0.8"});
    ok({"assistants", "add", "Local", "--provider", "openai", "--model", "gpt-4o-mini"});
    const QString file = m_root.filePath(QStringLiteral("assistants.json"));
    ok({"assistants", "export", file});
    // Called on the spot, so the result can be const and the file is closed again before the
    // import reads it.
    const QJsonObject exported = [&] {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }();
    EXPECT_EQ(exported["format"].toString(), "orvanto-assistants");
    EXPECT_EQ(exported["version"].toInt(), 1);
    EXPECT_EQ(exported["assistants"].toArray().size(), 2);

    // Another data folder, which already has a "reviewer".
    ok({"assistants", "add", "reviewer", "--provider", "openai", "--model", "gpt-4o"}, 1);
    const Result imported = run({"assistants", "import", file}, 1);
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // Compared whole, so a further note would fail. "Reviewer" clashes with "reviewer" despite the
    // capital, and the newcomer gets the number while the existing entry keeps its name.
    EXPECT_EQ(imported.out,
              "Imported 2 assistants.\n"
              "\"Reviewer\" is imported as \"Reviewer (2)\": the name was taken.\n");
    const QJsonArray there = list(1);
    ASSERT_EQ(there.size(), 3);
    // An unknown name gives an empty object, whose fields read as empty or zero and so fail the
    // checks below.
    const auto find = [&](const QString &name) {
        for (const QJsonValue &a : there)
            if (a["name"].toString() == name)
                return a.toObject();
        return QJsonObject();
    };
    EXPECT_EQ(find("Reviewer (2)")["systemPrompt"].toString(),
              "Point out risks first.\nThen the rest.");
    EXPECT_DOUBLE_EQ(find("Reviewer (2)")["topP"].toDouble(), 0.8);
    // Having been imported is not having been used. The key must be there and hold null, since
    // isNull() is false for a missing one.
    EXPECT_TRUE(find("Reviewer (2)")["lastUsedAt"].isNull());

    // A provider this computer lacks is kept and marked, in the notes and in the list.
    const QString foreign = writeFile(
            "foreign.json",
            R"({"format":"orvanto-assistants","version":1,"assistants":[{"name":"Gateway",)"
            R"("provider":"custom-9","model":"llama3"}]})");
    const Result marked = run({"assistants", "import", foreign}, 1);
    ASSERT_EQ(marked.exitCode, 0) << marked.err.toStdString();
    EXPECT_TRUE(marked.out.contains(
            u"\"Gateway\" uses the provider \"custom-9\", which is not set up"));
    EXPECT_TRUE(run({"assistants", "list"}, 1).out.contains(u"custom-9 ?"));
    // Covers all four entries by now in the folder: only "Gateway" may be marked as unknown.
    for (const QJsonValue &a : list(1))
        EXPECT_EQ(a["providerKnown"].toBool(), a["name"].toString() != u"Gateway");
    // Exit code 2, unlike the 1 for an assistant that does not exist: typing the two options named
    // in the message is enough to make this command work.
    const Result unusable = run({"new", "--assistant", "gateway"}, 1);
    EXPECT_EQ(unusable.exitCode, 2);
    EXPECT_TRUE(
            unusable.err.startsWith(u"The assistant \"Gateway\" uses the provider \"custom-9\", "
                                    u"which is not set up here; give --provider and --model."))
            << unusable.err.toStdString();
    // Named on the command line, the provider and model stand in for the missing ones.
    EXPECT_EQ(run({"new", "--assistant", "gateway", "--provider", "openai", "--model", "gpt-4o"}, 1)
                      .exitCode,
              0);

    // Four ways to be unusable: not JSON, a version other than 1, a good entry followed by one
    // whose temperature is text, and 5 MiB of brackets that are never closed. The third proves
    // that import is all or nothing, as "Fine" comes first and must not be kept.
    for (const QByteArray &bad :
         {QByteArray("not json at all"),
          QByteArray(R"({"format":"orvanto-assistants","version":7,"assistants":[]})"),
          QByteArray(
                  R"({"format":"orvanto-assistants","version":1,"assistants":[)"
                  R"({"name":"Fine","provider":"openai","model":"gpt-4o"},)"
                  R"({"name":"Hot","provider":"openai","model":"gpt-4o","temperature":"hot"}]})"),
          QByteArray(5 * 1024 * 1024, '[')}) {
        // Cut to 60 bytes so that a failure does not print five megabytes.
        SCOPED_TRACE(bad.left(60).toStdString());
        const Result refused = run({"assistants", "import", writeFile("bad.json", bad)}, 1);
        EXPECT_EQ(refused.exitCode, 1);
        // Only the ending is common to all four; the reason before it differs.
        EXPECT_TRUE(refused.err.endsWith(u"Nothing was imported.\n")) << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty());
    }
    // The two imported, the local "reviewer" and "Gateway" make four, so none of the refused files
    // added an entry.
    EXPECT_EQ(list(1).size(), 4);
}

} // namespace
} // namespace orvanto
