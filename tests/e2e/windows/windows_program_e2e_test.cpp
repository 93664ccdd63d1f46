// The Windows program end to end under wine: the cross-built orvanto.exe and orvanto-cli.exe from
// their deployed folder, and the NSIS installer, in the throwaway wine prefix of
// tools/windows-test.sh, against the mock LLM server on 127.0.0.1. The stage names what to test:
//   ORVANTO_WINDOWS_DEPLOY_DIR   the deployed folder (orvanto.exe, orvanto-cli.exe, Qt beside them)
//   ORVANTO_WINDOWS_INSTALLER    the installer
//   ORVANTO_WINDOWS_SCREENSHOTS  where screenshots are kept
// Without them (every other run of the tests) the cases are skipped.
#include "mock_llm_server.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace orvanto {
namespace {

const QString apiKey = QStringLiteral("sk-wine-e2e-key");

QString environment(const char *name)
{
    return qEnvironmentVariable(name);
}

// Wine maps drive Z: to the root of the build machine's file system.
QString windowsPath(const QString &path)
{
    return QStringLiteral("Z:")
            + QFileInfo(path).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The wine user's folders, as Linux paths in the wine prefix.
QString wineUserFolder(const QString &relative)
{
    return environment("WINEPREFIX") + QStringLiteral("/drive_c/users/")
            + qEnvironmentVariable("USER", QStringLiteral("root")) + QLatin1Char('/') + relative;
}

struct WineRun
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs a Windows program under wine with the event loop turning (the mock server is in this
// process). A hung program is killed after a generous guard; a run normally takes seconds.
// `whileRunning` sees the output so far, as it comes.
WineRun runWine(const QString &program, const QStringList &arguments,
                const QList<QPair<QString, QString>> &variables, const QByteArray &input = {},
                const std::function<void(QProcess &, const QByteArray &)> &whileRunning = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables)
        env.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&process, &QProcess::readyRead, [&] {
        output += process.readAll();
        if (whileRunning)
            whileRunning(process, output);
    });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(240'000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("wine"), QStringList{program} + arguments);
    process.write(input);
    process.closeWriteChannel();
    loop.exec();
    WineRun run;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    } else {
        run.finished = process.exitStatus() == QProcess::NormalExit;
        run.exitCode = process.exitCode();
    }
    output += process.readAll();
    run.output = QString::fromUtf8(output).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return run;
}

QString filledDriver(const QString &file, const QList<QPair<QString, QString>> &fill)
{
    QFile source(QStringLiteral(ORVANTO_SOURCE_DIR "/tests/e2e/") + file);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QString script = QString::fromUtf8(source.readAll());
    for (auto [placeholder, value] : fill) {
        value.replace(QLatin1String("\\"), QLatin1String("\\\\"))
                .replace(QLatin1String("\""), QLatin1String("\\\""))
                .replace(QLatin1String("\n"), QLatin1String("\\n"));
        script.replace(placeholder, value);
    }
    return script;
}

class WindowsProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        deployDir = environment("ORVANTO_WINDOWS_DEPLOY_DIR");
        if (deployDir.isEmpty() || environment("WINEPREFIX").isEmpty())
            GTEST_SKIP() << "no Windows program to test (tools/windows-test.sh runs these)";
        screenshots = environment("ORVANTO_WINDOWS_SCREENSHOTS");
        if (screenshots.isEmpty())
            screenshots = QDir::temp().filePath(QStringLiteral("orvanto-wine-screenshots"));
        QDir().mkpath(screenshots);
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    }

    [[nodiscard]] QList<QPair<QString, QString>> serviceVariables() const
    {
        return {{QStringLiteral("ORVANTO_OPENAI_BASE_URL"), server.baseUrl().toString()},
                {QStringLiteral("ORVANTO_GEMINI_BASE_URL"), server.baseUrl().toString()},
                {QStringLiteral("ORVANTO_ANTHROPIC_BASE_URL"), server.baseUrl().toString()}};
    }

    // orvanto.exe with a driver script from tests/e2e; the test set-up's graphics back end.
    WineRun runProgram(const QString &driver, const QList<QPair<QString, QString>> &fill,
                       const std::function<void(QProcess &, const QByteArray &)> &whileRunning = {})
    {
        const QString script = scratch.filePath(QFileInfo(driver).fileName());
        QFile target(script);
        if (!target.open(QIODevice::WriteOnly))
            return {};
        target.write(filledDriver(driver, fill).toUtf8());
        target.close();
        auto variables = serviceVariables();
        variables.append({QStringLiteral("ORVANTO_TEST_SCRIPT"), windowsPath(script)});
        // Under wine on Xvfb only Qt Quick's software renderer reaches the screen: OpenGL draws
        // nothing into a child window and Direct3D 11 fails to compile Qt's shaders. wine drops
        // QT_* variables from the environment it passes on, so the older name selects it.
        // ORVANTO_WINE_RHI_BACKEND tries a hardware back end instead.
        const QString backend = environment("ORVANTO_WINE_RHI_BACKEND");
        if (backend.isEmpty())
            variables.append(
                    {QStringLiteral("QMLSCENE_DEVICE"), QStringLiteral("softwarecontext")});
        else
            variables.append({QStringLiteral("QSG_RHI_BACKEND"), backend});
        return runWine(deployDir + QStringLiteral("/orvanto.exe"), {}, variables, {}, whileRunning);
    }

    WineRun runCli(const QStringList &arguments, const QByteArray &input = {})
    {
        return runWine(deployDir + QStringLiteral("/orvanto-cli.exe"), arguments,
                       serviceVariables(), input);
    }

    QJsonDocument cliJson(const QStringList &arguments)
    {
        const WineRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // wine may add its own lines before the program's: the JSON starts at the first bracket.
        const qsizetype start = run.output.indexOf(
                QRegularExpression(QStringLiteral("^[\\[{]"), QRegularExpression::MultilineOption));
        return QJsonDocument::fromJson(run.output.mid(std::max<qsizetype>(start, 0)).toUtf8());
    }

    QString deployDir;
    QString screenshots;
    QTemporaryDir scratch;
    mock::MockLlmServer server;
};

// Saves a key through the settings screen into the DPAPI key file, chats, and ends by closing the
// window; the store is then read back with orvanto-cli.exe. A second run shows a Markdown answer
// for the screenshot.
TEST_F(WindowsProgram, SettingsKeyChatAndStoredAnswer)
{
    if (!QFileInfo::exists(deployDir + QStringLiteral("/orvanto.exe")))
        GTEST_SKIP() << "built without Qt Quick: orvanto-cli.exe only";
    const QString dataDir = wineUserFolder(QStringLiteral("Documents/orvanto_data"));
    const QString keyFile = wineUserFolder(QStringLiteral("AppData/Roaming/orvanto/keys.dat"));
    ASSERT_FALSE(QFileInfo(QFileInfo(dataDir).path()).isSymLink())
            << "the wine user's Documents must be a folder of the throwaway prefix";
    // A first start: the command-line tests before this one save keys for the same wine user.
    QFile::remove(keyFile);
    QDir(dataDir).removeRecursively();

    const QString message = QStringLiteral("#mock: fragment=4\nThe **stored** answer.");
    const WineRun settings
            = runProgram(QStringLiteral("settings/SettingsDriver.qml"),
                         {{QStringLiteral("@KEY@"), apiKey},
                          {QStringLiteral("@MESSAGE@"), message},
                          {QStringLiteral("@SCREENSHOT_DIR@"), windowsPath(screenshots)}});
    ASSERT_TRUE(settings.finished) << settings.output.toStdString();
    EXPECT_EQ(settings.exitCode, 0) << settings.output.toStdString();
    EXPECT_TRUE(settings.output.contains(QLatin1String("Opening ObjectBox at: C:\\users\\")))
            << settings.output.toStdString();
    EXPECT_TRUE(settings.output.contains(QLatin1String("Documents\\orvanto_data")));
    EXPECT_TRUE(settings.output.contains(QLatin1String("E2E CONFIGURED true")));
    EXPECT_FALSE(settings.output.contains(apiKey)) << "the key leaked into the output";

    // Sealed with DPAPI: the file exists and does not hold the key in the clear.
    QFile sealed(keyFile);
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly)) << keyFile.toStdString();
    EXPECT_FALSE(sealed.readAll().contains(apiKey.toUtf8()));

    // The mock's Markdown answer of the mock (headings, lists, code, a table), for the screenshot.
    const QString screenshot = screenshots + QStringLiteral("/wine_chat_markdown.png");
    QFile::remove(screenshot);
    const WineRun chat
            = runProgram(QStringLiteral("app/ChatDriver.qml"),
                         {{QStringLiteral("@MESSAGE@"), QStringLiteral("Hello from wine")},
                          {QStringLiteral("@SCREENSHOT@"), windowsPath(screenshot)}});
    ASSERT_TRUE(chat.finished) << chat.output.toStdString();
    EXPECT_EQ(chat.exitCode, 0) << chat.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(screenshot));

    // Read back through the command-line program, from the same store and key file.
    const QJsonArray sessions
            = cliJson({QStringLiteral("sessions"), QStringLiteral("--json")}).array();
    ASSERT_EQ(sessions.size(), 2);
    const QString first = QString::number(sessions.at(0)[QStringLiteral("id")].toInteger());
    const QJsonArray messages = cliJson({QStringLiteral("show"), first, QStringLiteral("--json")})
                                        .object()[QStringLiteral("messages")]
                                        .toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0)[QStringLiteral("content")].toString(), message);
    EXPECT_EQ(messages.at(1)[QStringLiteral("role")].toString(), QStringLiteral("assistant"));
    EXPECT_EQ(messages.at(1)[QStringLiteral("content")].toString(),
              QStringLiteral("The **stored** answer."));
    const WineRun keys = runCli({QStringLiteral("keys"), QStringLiteral("list")});
    EXPECT_TRUE(keys.output.split(u'\n').contains(QStringLiteral("openai")))
            << keys.output.toStdString();

    EXPECT_EQ(runCli({QStringLiteral("keys"), QStringLiteral("remove"), QStringLiteral("openai")})
                      .exitCode,
              0);
    QDir(dataDir).removeRecursively();
}

// The user logs off or the system shuts down while an answer streams: the program gets
// WM_ENDSESSION and, before it returns, stops the answer the way Stop does and stores what came,
// since Windows ends the process right after. wineboot ends the session as Windows does, without
// ending the processes afterwards: the test does that.
TEST_F(WindowsProgram, TheSessionEndingDuringAnAnswerStoresWhatCame)
{
    if (!QFileInfo::exists(deployDir + QStringLiteral("/orvanto.exe")))
        GTEST_SKIP() << "built without Qt Quick: orvanto-cli.exe only";
    const QString dataDir = wineUserFolder(QStringLiteral("Documents/orvanto_data"));
    QDir(dataDir).removeRecursively();
    ASSERT_EQ(runCli({QStringLiteral("keys"), QStringLiteral("set"), QStringLiteral("openai")},
                     apiKey.toUtf8())
                      .exitCode,
              0);

    const QString answer = QStringLiteral(
            "This answer never ends: the service stops sending after its first few words and "
            "keeps the connection open until the program gives up on it.");
    // wineboot ends the session as Windows does: WM_QUERYENDSESSION and WM_ENDSESSION to every
    // window, then it ends the process that answered. It must run to its end (a wineboot cut
    // short leaves every later wine program waiting for it) and beside the event loop, which
    // keeps the mock server turning.
    QProcess sessionEnd;
    bool streamed = false;
    const WineRun run = runProgram(
            QStringLiteral("app/StopDriver.qml"),
            {{QStringLiteral("@MESSAGE@"),
              QStringLiteral("#mock: fragment=6 hang-after=800\n") + answer},
             {QStringLiteral("@CLOSE@"), QString()}},
            [&](QProcess &program, const QByteArray &output) {
                if (streamed || !output.contains("E2E streaming "))
                    return;
                streamed = true;
                // Should wineboot leave the program running, the program goes once it is done.
                QObject::connect(&sessionEnd, &QProcess::finished, &program,
                                 [&program] { program.kill(); });
                sessionEnd.start(QStringLiteral("wine"),
                                 {QStringLiteral("wineboot"), QStringLiteral("--end-session")});
            });
    ASSERT_TRUE(streamed) << run.output.toStdString();
    if (sessionEnd.state() != QProcess::NotRunning)
        sessionEnd.waitForFinished(240'000);
    EXPECT_EQ(sessionEnd.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sessionEnd.exitCode(), 0) << sessionEnd.readAll().toStdString();
    EXPECT_FALSE(run.output.contains(QLatin1String("chat driver:"))) << run.output.toStdString();

    const QJsonArray sessions
            = cliJson({QStringLiteral("sessions"), QStringLiteral("--json")}).array();
    ASSERT_EQ(sessions.size(), 1) << run.output.toStdString();
    const QString id = QString::number(sessions.at(0)[QStringLiteral("id")].toInteger());
    const QJsonArray messages = cliJson({QStringLiteral("show"), id, QStringLiteral("--json")})
                                        .object()[QStringLiteral("messages")]
                                        .toArray();
    ASSERT_EQ(messages.size(), 2) << "only the question was stored";
    const QString stored = messages.at(1)[QStringLiteral("content")].toString();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_TRUE(answer.startsWith(stored)) << stored.toStdString();
    EXPECT_LT(stored.size(), answer.size());
    // Its usage goes with it, as after Stop: the service reported none, so the estimate.
    EXPECT_GT(messages.at(1)[QStringLiteral("estimatedTokens")].toInteger(), 0);
    // At least what the window had shown when the session ended.
    const qsizetype shownAt = run.output.indexOf(QLatin1String("E2E streaming "));
    const QString shown = run.output.mid(shownAt + 14).section(u'\n', 0, 0);
    EXPECT_TRUE(stored.startsWith(shown)) << shown.toStdString();

    EXPECT_EQ(runCli({QStringLiteral("keys"), QStringLiteral("remove"), QStringLiteral("openai")})
                      .exitCode,
              0);
    QDir(dataDir).removeRecursively();
}

// The installer installs into Program Files with a Start-menu shortcut and an uninstaller entry;
// uninstalling removes the program and leaves the user's chats and keys.
TEST_F(WindowsProgram, InstallerInstallsAndUninstallsKeepingTheUsersData)
{
    const QString installer = environment("ORVANTO_WINDOWS_INSTALLER");
    ASSERT_FALSE(installer.isEmpty());
    const QString drive = environment("WINEPREFIX") + QStringLiteral("/drive_c");
    const QString installed = drive + QStringLiteral("/Program Files/Orvanto");

    const WineRun install = runWine(installer, {QStringLiteral("/S")}, {});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    // Everything deployed is installed.
    const QString deployed = QDir(deployDir).absolutePath();
    QStringList files;
    for (QDirIterator it(deployed, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(QDir(deployed).relativeFilePath(it.next()));
    ASSERT_TRUE(files.contains(QStringLiteral("orvanto-cli.exe")));
    ASSERT_TRUE(files.contains(QStringLiteral("plugins/tls/qschannelbackend.dll")));
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo::exists(installed + QLatin1Char('/') + file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("/Uninstall.exe")));
    // The shortcut and the entry's icon are the program's; a build without Qt Quick has none.
    const bool program = files.contains(QStringLiteral("orvanto.exe"));
    bool shortcut = false;
    for (const QString &menu :
         {drive + QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu"),
          wineUserFolder(QStringLiteral("AppData/Roaming/Microsoft/Windows/Start Menu"))}) {
        shortcut = shortcut
                || QFileInfo::exists(menu + QStringLiteral("/Programs/Orvanto/Orvanto.lnk"));
    }
    EXPECT_EQ(shortcut, program);

    // The uninstaller entry (a 64-bit installer writes the 64-bit view).
    const QString registry
            = runWine(QStringLiteral("reg"),
                      {QStringLiteral("query"),
                       QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                      "Uninstall\\Orvanto")},
                      {})
                      .output;
    EXPECT_TRUE(registry.contains(
            QRegularExpression(QStringLiteral("DisplayVersion\\s+REG_SZ\\s+1\\.0\\.0"))))
            << registry.toStdString();
    if (program) {
        EXPECT_TRUE(registry.contains(
                QRegularExpression(QStringLiteral("DisplayIcon\\s+REG_SZ\\s+.*orvanto\\.exe"))))
                << registry.toStdString();
    }

    // The user's data, as the program leaves it.
    const QString data = wineUserFolder(QStringLiteral("Documents/orvanto_data/data.mdb"));
    const QString keys = wineUserFolder(QStringLiteral("AppData/Roaming/orvanto/keys.dat"));
    for (const QString &path : {data, keys}) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's");
    }

    // _?= keeps the uninstaller in place, so that this waits for it to finish; NSIS reads it only
    // unquoted at the end of the command line, which a batch file passes on as it is written.
    const QString batch = scratch.filePath(QStringLiteral("uninstall.bat"));
    QFile script(batch);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
            "\"C:\\Program Files\\Orvanto\\Uninstall.exe\" /S _?=C:\\Program Files\\Orvanto\r\n"
            "exit /b %errorlevel%\r\n");
    script.close();
    const WineRun uninstall
            = runWine(QStringLiteral("cmd"), {QStringLiteral("/c"), windowsPath(batch)}, {});
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output.toStdString();
    for (const QString &file : files)
        EXPECT_FALSE(QFileInfo::exists(installed + QLatin1Char('/') + file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(data));
    EXPECT_TRUE(QFileInfo::exists(keys));
    QFile::remove(data);
    QFile::remove(keys);
}

} // namespace
} // namespace orvanto
