// orvanto-cli on data folders as people find them: read-only, emptied, behind a dangling link;
// provider ids that the store never saw; and a service address that would carry the key in the
// clear to another computer.
#include "mock_llm_server.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace orvanto {
namespace {

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The build's program, or the wrapper that runs the Windows one under wine.
QString cliProgram()
{
    const QString command = qEnvironmentVariable("ORVANTO_CLI_COMMAND");
    return command.isEmpty() ? QStringLiteral(ORVANTO_CLI_PATH) : command;
}

bool onWindows()
{
    return qEnvironmentVariableIsSet("ORVANTO_CLI_COMMAND");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class CliFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.filePath(QStringLiteral("data"));
    }

    // Runs the program on the folder; `asOther` runs it as the unprivileged user "nobody" when
    // this test runs as root (root may write anything), as the user itself otherwise.
    Result run(QStringList arguments, const QProcessEnvironment &extra = {}, bool asOther = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ORVANTO_DATA_DIR"));
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        arguments.prepend(m_folder);
        arguments.prepend(QStringLiteral("--data-dir"));
        QString program = cliProgram();
        if (asOther && ::geteuid() == 0) {
            arguments.prepend(program);
            arguments
                    = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")}
                    + arguments;
            program = QStringLiteral("setpriv");
        }
        QProcess process;
        process.setProcessEnvironment(env);
        QEventLoop loop; // the program may talk to a server in this process
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        process.start(program, arguments);
        process.closeWriteChannel();
        loop.exec();
        Result result;
        result.out
                = QString::fromUtf8(process.readAllStandardOutput()).replace(u"\r\n"_qs, u"\n"_qs);
        result.err
                = QString::fromUtf8(process.readAllStandardError()).replace(u"\r\n"_qs, u"\n"_qs);
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    QString newSession(const QString &provider)
    {
        const Result made = run({"new", "--provider", provider, "--model", "gpt-4o"});
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        return made.out.trimmed();
    }

    // Makes the folder and its files read-only for the user that `run(..., true)` runs as.
    void makeReadOnly()
    {
        const QStringList paths = {m_folder, m_folder + QStringLiteral("/data.mdb"),
                                   m_folder + QStringLiteral("/lock.mdb")};
        for (const QString &path : paths) {
            const QByteArray native = QFile::encodeName(path);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
            }
            ASSERT_EQ(::chmod(native.constData(), path == m_folder ? 0500 : 0400), 0);
        }
        // "nobody" must be able to reach the folder.
        ASSERT_EQ(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0);
    }

    QTemporaryDir m_root;
    QString m_folder;
};

TEST_F(CliFolderTest, AReadOnlyFolderIsReadAndRefusesChangesClearly)
{
    if (onWindows())
        GTEST_SKIP() << "POSIX modes";
    const QString id = newSession(QStringLiteral("openai"));
    ASSERT_EQ(run({"rename", id, "Read", "me", "later"}).exitCode, 0);
    makeReadOnly();
    const QByteArray before = readFile(m_folder + QStringLiteral("/data.mdb"));
    const QString note = QStringLiteral("Note: the data folder %1 can only be read; what would "
                                        "change it fails.\n")
                                 .arg(m_folder);

    struct Case
    {
        QStringList arguments;
        const char *shows;
    };
    const Case reads[] = {
            {{"sessions"}, "Read me later"},
            {{"show", id}, "Session 1: Read me later (openai, gpt-4o)"},
            {{"search", "later"}, "Read me later (title)"},
            {{"export", id}, "# Read me later"},
            {{"usage"}, "Total: $0.0000 in 0 messages"},
    };
    for (const Case &c : reads) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Result read = run(c.arguments, {}, true);
        EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
        EXPECT_TRUE(read.out.contains(QLatin1String(c.shows))) << read.out.toStdString();
        EXPECT_EQ(read.err, note);
    }
    const QString refusal = QStringLiteral("the data folder %1 can only be read (its files are not "
                                           "writable), so nothing was changed")
                                    .arg(m_folder);
    for (const QStringList &change : {QStringList{"rename", id, "Other"}, QStringList{"delete", id},
                                      QStringList{"new", "--provider", "openai", "--model", "m"}}) {
        SCOPED_TRACE(change.join(u' ').toStdString());
        const Result refused = run(change, {}, true);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains(refusal)) << refused.err.toStdString();
    }
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/data.mdb")), before);
}

TEST_F(CliFolderTest, AnEmptiedDataFileIsReportedAndAFolderThatCannotBeMadeSaysWhy)
{
    newSession(QStringLiteral("openai"));
    QFile data(m_folder + QStringLiteral("/data.mdb"));
    ASSERT_TRUE(data.resize(0));
    const Result emptied = run({"sessions"});
    EXPECT_EQ(emptied.exitCode, 1);
    EXPECT_TRUE(emptied.out.isEmpty()) << "not \"No sessions yet\": " << emptied.out.toStdString();
    EXPECT_TRUE(emptied.err.contains(QLatin1String("is empty; your chats are not there")))
            << emptied.err.toStdString();
    EXPECT_EQ(QFileInfo(data.fileName()).size(), 0);

    if (onWindows())
        return;
    m_folder = m_root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("gone")), m_folder));
    const Result dangling = run({"sessions"});
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_EQ(dangling.err,
              QStringLiteral("Cannot create the data folder %1: it is a symbolic "
                             "link to %2, which does not exist.\n")
                      .arg(m_folder, m_root.filePath(QStringLiteral("gone"))));
}

TEST_F(CliFolderTest, UsageRefusesAProviderIdTheStoreNeverSaw)
{
    mock::MockLlmServer server;
    ASSERT_TRUE(server.listen());
    const Result added = run({"endpoints", "add", "Desk", server.baseUrl().toString()});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString endpoint = added.out.trimmed();
    newSession(endpoint);
    ASSERT_EQ(run({"endpoints", "remove", endpoint}).exitCode, 0);

    for (const QString &known : {QStringLiteral("gemini"), endpoint}) {
        SCOPED_TRACE(known.toStdString());
        const Result usage = run({"usage", "--provider", known});
        EXPECT_EQ(usage.exitCode, 0) << usage.err.toStdString();
    }
    const Result unknown = run({"usage", "--provider", "GEMINI"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.out.isEmpty()) << unknown.out.toStdString();
    EXPECT_EQ(
            unknown.err,
            QStringLiteral(
                    "Unknown provider \"GEMINI\"; use openai, gemini, anthropic or an endpoint id "
                    "from orvanto-cli endpoints list. Run orvanto-cli --help for the "
                    "usage.\n"));
}

TEST_F(CliFolderTest, SendRefusesAServiceAddressThatWouldCarryTheKeyInTheClear)
{
    std::optional<QHostAddress> address;
    for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback())
            address = candidate;
    }
    if (!address)
        GTEST_SKIP() << "this machine has no address besides loopback";
    QTcpServer listener; // reachable from the program: a leak would arrive here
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

    const QString id = newSession(QStringLiteral("gemini"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("ORVANTO_GEMINI_BASE_URL"), url);
    const Result sent = run({"send", id, "Hello"}, env);
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_EQ(sent.err,
              QStringLiteral("ORVANTO_GEMINI_BASE_URL is refused: an API key is sent "
                             "only over https:// (or plain http:// to this computer); "
                             "%1 would carry it unencrypted. Use an https:// address. "
                             "Nothing was sent or stored.\n")
                      .arg(url));
    EXPECT_EQ(connections, 0);
    const Result shown = run({"show", id, "--json"});
    EXPECT_FALSE(shown.out.contains(QLatin1String("Hello"))) << shown.out.toStdString();
}

} // namespace
} // namespace orvanto
