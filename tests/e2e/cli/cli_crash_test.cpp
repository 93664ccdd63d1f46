// orvanto-cli killed with SIGKILL at random moments while it sends messages and renames sessions
// against the mock service: afterwards the store opens, every exchange that completed is there
// in full, and no half-streamed answer was stored. They run the program ORVANTO_CLI_COMMAND names
// when it is set, as the other CLI cases do (the Windows stage's orvanto-cli.exe under wine).
#include "mock_llm_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#ifdef ORVANTO_PAUSE_STORE_OPEN
#include <sys/stat.h>
#endif
#include <optional>
#include <vector>

namespace orvanto {
namespace {

// A few hundred kills, bounded in time whatever the speed of the machine or the build.
constexpr int kKillTarget = 300;
constexpr qint64 kTimeBudgetMs = 40000;

// The build's orvanto-cli, or the wrapper that runs the Windows one under wine.
QString cliProgram()
{
    const QString command = qEnvironmentVariable("ORVANTO_CLI_COMMAND");
    return command.isEmpty() ? QStringLiteral(ORVANTO_CLI_PATH) : command;
}

struct Outcome
{
    bool killed = false;
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
    QString processError; // what QProcess says went wrong, if anything
};

class CliCrashTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dataDir.isValid());
        m_server.options().delayMs = 0;
        ASSERT_TRUE(m_server.listen());
    }

    struct Command
    {
        QStringList arguments;
        std::optional<int> killAfterMs; // kill it this long after it was started
        QByteArray input;
    };

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTO_DATA_DIR"), m_dataDir.path());
        env.insert(QStringLiteral("ORVANTO_OPENAI_BASE_URL"), m_server.baseUrl().toString());
        env.insert(QStringLiteral("ORVANTO_GEMINI_BASE_URL"), m_server.baseUrl().toString());
        env.insert(QStringLiteral("ORVANTO_ANTHROPIC_BASE_URL"), m_server.baseUrl().toString());
        return env;
    }

    // Runs the programs side by side with the event loop turning (the mock service lives in this
    // process) and returns their outcomes in order.
    std::vector<Outcome> runTogether(const std::vector<Command> &commands)
    {
        const QProcessEnvironment env = environment();
        const std::size_t count = commands.size();
        std::vector<std::unique_ptr<QProcess>> processes;
        std::vector<std::unique_ptr<QTimer>> killers;
        std::vector<Outcome> outcomes(count);
        std::vector<bool> done(count, false);
        std::size_t running = 0;
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        for (std::size_t i = 0; i < count; ++i) {
            auto &process = *processes.emplace_back(std::make_unique<QProcess>());
            process.setProcessEnvironment(env);
            const auto finish = [&, i] {
                if (done[i])
                    return;
                done[i] = true;
                outcomes[i].elapsedMs = clock.elapsed();
                if (--running == 0)
                    loop.quit();
            };
            QObject::connect(&process, &QProcess::finished, &loop, finish);
            QObject::connect(&process, &QProcess::errorOccurred, &loop,
                             [finish](QProcess::ProcessError e) {
                                 if (e == QProcess::FailedToStart)
                                     finish();
                             });
            auto &killer = *killers.emplace_back(std::make_unique<QTimer>());
            killer.setSingleShot(true);
            killer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&killer, &QTimer::timeout, &process, [&process] {
                if (process.state() != QProcess::NotRunning)
                    process.kill();
            });
            ++running;
            process.start(cliProgram(), commands[i].arguments);
            if (commands[i].killAfterMs)
                killer.start(*commands[i].killAfterMs);
            process.write(commands[i].input);
            process.closeWriteChannel();
        }
        if (running > 0)
            loop.exec();
        for (std::size_t i = 0; i < count; ++i) {
            QProcess &process = *processes[i];
            // Windows programs end their console lines with CR LF.
            outcomes[i].out = QString::fromUtf8(process.readAllStandardOutput())
                                      .replace(QLatin1String("\r\n"), QLatin1String("\n"));
            outcomes[i].err = QString::fromUtf8(process.readAllStandardError());
            outcomes[i].killed = process.exitStatus() == QProcess::CrashExit;
            outcomes[i].exitCode = outcomes[i].killed ? -1 : process.exitCode();
            if (process.error() != QProcess::UnknownError)
                outcomes[i].processError = process.errorString();
        }
        return outcomes;
    }

    Outcome run(const QStringList &arguments, const QByteArray &input = {})
    {
        return runTogether({{arguments, std::nullopt, input}}).front();
    }

    void setKey(const QString &provider)
    {
        const Outcome set = run({"keys", "set", provider}, "sk-crash-test");
        ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    }

    QJsonObject show(const QString &id)
    {
        const Outcome shown = run({"show", "--json", id});
        EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        return QJsonDocument::fromJson(shown.out.toUtf8()).object();
    }

    QTemporaryDir m_dataDir;
    mock::MockLlmServer m_server;
};

TEST_F(CliCrashTest, KilledAtRandomMomentsTheStoreKeepsEveryCompletedExchange)
{
    // Where the Windows stage cannot turn address randomisation off, wine fails about one start in
    // several thousand before the program runs (tools/windows-test.sh). This case starts hundreds.
    if (!qEnvironmentVariableIsEmpty("ORVANTO_CLI_COMMAND")
        && qEnvironmentVariable("ORVANTO_WINE_RANDOM_ADDRESSES") == u"1")
        GTEST_SKIP() << "wine with random addresses: left to the Linux program";
    const QStringList providers = {QStringLiteral("openai"), QStringLiteral("gemini")};
    QStringList sessions;
    for (const QString &provider : providers) {
        setKey(provider);
        const Outcome created = run({"new", "--provider", provider, "--model", "m"});
        ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
        sessions.append(created.out.trimmed());
    }

    struct Exchange
    {
        QString session;
        QString message;
        QString answer;
    };
    QList<Exchange> completed;
    QSet<QString> answers; // of every send started, completed or not
    // Per session: the title of the last completed rename and those tried after it, any of which
    // may have been committed before its program was killed.
    QHash<QString, QStringList> titles;

    // Two programs at a time, each on a session of its own (so that each session's exchanges stay
    // in order), share the store: a kill may hit one while the other waits for the write lock.
    struct Lane
    {
        QString session;
        QString provider;
        qint64 typicalMs = 200; // how long a command takes, learned from the completed ones
    };
    std::vector<Lane> lanes = {{sessions[0], providers[0]}, {sessions[1], providers[1]}};

    QRandomGenerator random(QRandomGenerator::global()->generate());
    int kills = 0;
    int step = 0;
    QElapsedTimer budget;
    budget.start();
    while (kills < kKillTarget && budget.elapsed() < kTimeBudgetMs) {
        std::vector<Command> commands;
        std::vector<QString> titleOf(lanes.size()), answerOf(lanes.size());
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            ++step;
            // Every fourth command runs to its end, so that there are exchanges to find later.
            std::optional<int> killAt;
            if (random.bounded(4) != 0)
                killAt = int(random.bounded(lanes[l].typicalMs * 6 / 5 + 1));
            if (random.bounded(3) == 0) {
                titleOf[l] = QStringLiteral("title %1").arg(step);
                commands.push_back({{"rename", lanes[l].session, titleOf[l]}, killAt, {}});
            } else {
                // Answers stream in many events with pauses, so kills land inside the stream.
                answerOf[l] = QStringLiteral("Answer %1: some *Markdown* text that streams in "
                                             "pieces, with ü and 日本.")
                                      .arg(step);
                answers.insert(answerOf[l]);
                commands.push_back({{"send", lanes[l].session,
                                     QStringLiteral("#mock: fragment=4 delay=1\n") + answerOf[l]},
                                    killAt,
                                    {}});
            }
        }
        const std::vector<Outcome> outcomes = runTogether(commands);
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            const Outcome &outcome = outcomes[l];
            const QString &session = lanes[l].session;
            if (outcome.killed) {
                ++kills;
                if (!titleOf[l].isEmpty())
                    titles[session].append(titleOf[l]);
                continue;
            }
            lanes[l].typicalMs = (lanes[l].typicalMs * 7 + outcome.elapsedMs) / 8;
            // A failure says all there is to know of the round.
            const std::string round = "standard error \"" + outcome.err.toStdString()
                    + "\", output \"" + outcome.out.toStdString() + "\", ended after "
                    + std::to_string(outcome.elapsedMs) + " ms of a kill set at "
                    + (commands[l].killAfterMs ? std::to_string(*commands[l].killAfterMs) + " ms"
                                               : std::string("none"))
                    + "; the other program " + (outcomes[1 - l].killed ? "was killed" : "ended")
                    + " after " + std::to_string(outcomes[1 - l].elapsedMs) + " ms"
                    + (outcome.processError.isEmpty()
                               ? std::string()
                               : "; QProcess: " + outcome.processError.toStdString());
            if (!titleOf[l].isEmpty()) {
                ASSERT_EQ(outcome.exitCode, 0) << round;
                titles[session] = {titleOf[l]};
                continue;
            }
            if (outcome.exitCode != 0 && outcome.err.contains(QLatin1String("No API key"))) {
                // Another test of the same keyring removed it; this send stored nothing.
                setKey(lanes[l].provider);
                continue;
            }
            ASSERT_EQ(outcome.exitCode, 0) << round;
            EXPECT_EQ(outcome.out, answerOf[l] + QLatin1Char('\n'));
            completed.append({session, commands[l].arguments.at(2), answerOf[l]});
        }
    }
    std::printf("%d kills and %lld completed sends in %lld ms\n", kills,
                static_cast<long long>(completed.size()), static_cast<long long>(budget.elapsed()));
    EXPECT_GE(kills, 20) << "too few kills to say anything";
    EXPECT_GE(completed.size(), 5);

    for (const QString &session : sessions) {
        SCOPED_TRACE(session.toStdString());
        const QJsonObject shown = show(session);
        const QJsonArray messages = shown.value(QStringLiteral("messages")).toArray();
        const QString title = shown.value(QStringLiteral("title")).toString();
        if (titles.contains(session)) {
            EXPECT_TRUE(titles[session].contains(title)) << title.toStdString();
        }

        // Every stored answer is a whole answer, right after the message it answers.
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const QJsonObject m = messages.at(i).toObject();
            if (m.value(QStringLiteral("role")).toString() != u"assistant")
                continue;
            const QString content = m.value(QStringLiteral("content")).toString();
            EXPECT_TRUE(answers.contains(content)) << "torn answer: " << content.toStdString();
            ASSERT_GT(i, 0);
            EXPECT_TRUE(messages.at(i - 1)
                                .toObject()
                                .value(QStringLiteral("content"))
                                .toString()
                                .endsWith(content));
        }
        // Every completed exchange is there.
        for (const Exchange &exchange : std::as_const(completed)) {
            if (exchange.session != session)
                continue;
            bool found = false;
            for (qsizetype i = 0; i + 1 < messages.size() && !found; ++i) {
                const QJsonObject question = messages.at(i).toObject();
                const QJsonObject reply = messages.at(i + 1).toObject();
                found = question.value(QStringLiteral("content")).toString() == exchange.message
                        && question.value(QStringLiteral("role")).toString() == u"user"
                        && reply.value(QStringLiteral("content")).toString() == exchange.answer;
            }
            EXPECT_TRUE(found) << "lost: " << exchange.answer.toStdString();
        }
    }
}

// Edits (a question sent again as a new branch) killed at random moments: the tree stays whole,
// with every message following one that is there and every answer after its own question, and
// the branch on screen always a path through it.
TEST_F(CliCrashTest, KilledDuringAResendTheBranchesStayConsistent)
{
    setKey(QStringLiteral("openai"));
    const Outcome created = run({"new", "--provider", "openai", "--model", "gpt-4o"});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    const QString session = created.out.trimmed();
    for (int i = 0; i < 3; ++i) {
        const Outcome sent
                = run({"send", session, QStringLiteral("#mock: delay=0\nStart %1").arg(i)});
        ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    }
    const auto tree = [&] {
        const Outcome shown = run({"show", "--json", "--all-branches", session});
        EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        return QJsonDocument::fromJson(shown.out.toUtf8()).object();
    };

    QRandomGenerator random(QRandomGenerator::global()->generate());
    QSet<QString> answers;
    QStringList completed;
    int kills = 0;
    qint64 typicalMs = 200;
    QElapsedTimer budget;
    budget.start();
    for (int step = 0; kills < 100 && budget.elapsed() < 20000; ++step) {
        // A question of any branch, as the stored tree has it now.
        QStringList questions;
        for (const QJsonValue &m : tree().value("messages").toArray()) {
            if (m["role"].toString() == u"user")
                questions.append(QString::number(m["id"].toInteger()));
        }
        ASSERT_FALSE(questions.isEmpty());
        const QString target = questions.at(int(random.bounded(qsizetype(questions.size()))));
        const QString answer
                = QStringLiteral("Version %1 of an answer that streams in pieces.").arg(step);
        answers.insert(answer);
        std::optional<int> killAt;
        if (random.bounded(4) != 0)
            killAt = int(random.bounded(typicalMs * 6 / 5 + 1));
        const Outcome outcome
                = runTogether({{{"edit", session, target,
                                 QStringLiteral("#mock: fragment=4 delay=1\n") + answer},
                                killAt,
                                {}}})
                          .front();
        if (outcome.killed) {
            ++kills;
            continue;
        }
        typicalMs = (typicalMs * 7 + outcome.elapsedMs) / 8;
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, answer + QLatin1Char('\n'));
        completed.append(answer);
    }
    std::printf("%d kills and %lld completed edits in %lld ms\n", kills,
                static_cast<long long>(completed.size()), static_cast<long long>(budget.elapsed()));
    EXPECT_GE(kills, 10) << "too few kills to say anything";

    const QJsonObject all = tree();
    QHash<qint64, QJsonObject> byId;
    for (const QJsonValue &m : all.value("messages").toArray())
        byId.insert(m["id"].toInteger(), m.toObject());
    for (const QJsonObject &m : std::as_const(byId)) {
        const qint64 parent = m["parentId"].toInteger();
        ASSERT_TRUE(parent == 0 || byId.contains(parent)) << "a message follows a missing one";
        if (m["role"].toString() != u"assistant")
            continue;
        const QString content = m["content"].toString();
        EXPECT_TRUE(answers.contains(content) || content.startsWith(u"Start "))
                << "torn answer: " << content.toStdString();
        ASSERT_NE(parent, 0);
        EXPECT_EQ(byId[parent]["role"].toString(), "user");
        EXPECT_TRUE(byId[parent]["content"].toString().endsWith(content));
    }
    for (const QString &answer : std::as_const(completed)) {
        const bool found = std::any_of(byId.cbegin(), byId.cend(), [&](const QJsonObject &m) {
            return m["content"].toString() == answer;
        });
        EXPECT_TRUE(found) << "lost: " << answer.toStdString();
    }
    // The branch on screen is a path from the start to the chat's leaf.
    const QJsonArray branch = show(session).value("messages").toArray();
    ASSERT_FALSE(branch.isEmpty());
    EXPECT_EQ(branch.first()["parentId"].toInteger(), 0);
    for (qsizetype i = 1; i < branch.size(); ++i)
        EXPECT_EQ(branch.at(i)["parentId"].toInteger(), branch.at(i - 1)["id"].toInteger());
    EXPECT_EQ(all.value("currentLeafId").toInteger(), branch.last()["id"].toInteger());
}

#ifdef ORVANTO_PAUSE_STORE_OPEN
// Whether /proc/locks shows the process waiting for a file lock.
bool waitsForALock(qint64 pid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QRegularExpression waiting(QStringLiteral("^\\d+: -> \\S+ +\\S+ +\\S+ +%1 ").arg(pid),
                                     QRegularExpression::MultilineOption);
    return waiting.match(QString::fromLatin1(locks.readAll())).hasMatch();
}

// The first program to open a store sets up its lock table, and for a moment the table says that
// nothing was ever committed. One killed in that moment while another waits to open left that
// other program committing under ids the data file had passed long before: its answer was reported
// done, and the next program to open the store on its own read the older state, without it.
TEST_F(CliCrashTest, AProgramKilledWhileOpeningTheStoreCostsTheOneWaitingBesideItNothing)
{
    if (!qEnvironmentVariableIsEmpty("ORVANTO_CLI_COMMAND"))
        GTEST_SKIP() << "the moment is found inside the Linux program";
    setKey(QStringLiteral("openai"));
    const Outcome created = run({"new", "--provider", "openai", "--model", "m"});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    const QString session = created.out.trimmed();
    const QString earlier = QStringLiteral("The answer before.");
    const Outcome before = run({"send", session, QStringLiteral("#mock: fragment=4\n") + earlier});
    ASSERT_EQ(before.exitCode, 0) << before.err.toStdString();

    const QString signalPath = m_dataDir.filePath(QStringLiteral("paused"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(signalPath).constData(), 0600), 0);
    QProcessEnvironment pausing = environment();
    pausing.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORVANTO_PAUSE_STORE_OPEN));
    pausing.insert(QStringLiteral("ORVANTO_PAUSE_SIGNAL"), signalPath);
    pausing.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    QProcess opener;
    opener.setProcessEnvironment(pausing);
    opener.start(cliProgram(), {"show", session});
    QFile signal(signalPath);
    ASSERT_TRUE(signal.open(QIODevice::ReadOnly)); // once the program has come to the data file
    ASSERT_EQ(signal.readLine(), "paused\n");

    const QString answer = QStringLiteral("The answer after.");
    QProcess sender;
    sender.setProcessEnvironment(environment());
    QEventLoop loop;
    QObject::connect(&sender, &QProcess::finished, &loop, &QEventLoop::quit);
    sender.start(cliProgram(), {"send", session, QStringLiteral("#mock: fragment=4\n") + answer});
    ASSERT_TRUE(sender.waitForStarted(-1));
    while (!waitsForALock(sender.processId()) && sender.state() == QProcess::Running)
        QThread::yieldCurrentThread();
    ASSERT_EQ(sender.state(), QProcess::Running) << "the second program never waited to open";
    opener.kill();
    ASSERT_TRUE(opener.waitForFinished(-1));
    if (sender.state() != QProcess::NotRunning)
        loop.exec(); // the mock service answers from this event loop
    ASSERT_EQ(sender.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(sender.readAllStandardOutput()), answer + QLatin1Char('\n'));

    const QJsonArray messages = show(session).value(QStringLiteral("messages")).toArray();
    QStringList contents;
    for (const QJsonValue &message : messages)
        contents.append(message.toObject().value(QStringLiteral("content")).toString());
    EXPECT_TRUE(contents.contains(earlier)) << contents.join(u'|').toStdString();
    EXPECT_TRUE(contents.contains(answer)) << contents.join(u'|').toStdString();
}
#endif

} // namespace
} // namespace orvanto
