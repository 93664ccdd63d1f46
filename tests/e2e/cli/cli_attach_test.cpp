// orvanto-cli send --attach and what follows from it: the files on the wire, the same limits and
// messages as the window, the export that carries them and the search that finds them.
#include "mock_llm_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvanto {
namespace {

// Runs the command-line program against a mock server inside the test process, so a test can
// compare what the user sees with what went over the wire. SetUp() starts the server and stores a
// key; after that each run() is a separate process that finds the same data folder and server
// through environment variables. Tests create files with file(), a chat with newSession(), and
// pass both to send. The results are then read from the recorded requests, the exports and the
// search.
struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

class CliAttachTest : public ::testing::Test
{
protected:
    // The order matters: run() hands the server's address to the program, so the server has to
    // listen before the first call. The key is given on standard input, not as an argument.
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_files.isValid());
        ASSERT_TRUE(m_server.listen());
        ASSERT_EQ(run({"keys", "set", "openai"}, "sk-attach\n").exitCode, 0);
    }

    Result run(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTO_DATA_DIR"), m_data.path());
        env.insert(QStringLiteral("ORVANTO_OPENAI_BASE_URL"), m_server.baseUrl().toString());
        process.setProcessEnvironment(env);
        // A running event loop, unlike a blocking wait, keeps delivering events to other Qt
        // objects of this thread while the program works.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(ORVANTO_CLI_PATH), arguments);
        process.write(input);
        // Takes effect once the written input has gone out, so the program reads all of it and
        // then end-of-file.
        process.closeWriteChannel();
        loop.exec();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        // Closed on return, so the content is complete before a command reads it. The full path is
        // returned, ready for --attach.
        QFile out(m_files.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }

    QString newSession(const char *model)
    {
        // The model decides whether images are accepted, so each test picks its own. new prints
        // the id, which is returned without its line end.
        const Result made = run({"new", "--provider", "openai", "--model", model});
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        return made.out.trimmed();
    }

    // A complete image held in the source, so the tests can compare bytes on the wire and in
    // exports with the original.
    static QByteArray onePixelPng()
    {
        return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                                      "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    }

    QTemporaryDir m_data;
    // Kept apart from the data folder, so the user's files and the exports never lie among the
    // program's own.
    QTemporaryDir m_files;
    mock::MockLlmServer m_server;
};

TEST_F(CliAttachTest, FilesGoWithTheQuestionAndComeOutOfTheExport)
{
    const QString id = newSession("gpt-4o");
    const QString image = file("dot.png", onePixelPng());
    const QString notes = file("notes.txt", "remember the milk\n");
    const Result sent = run({"send", id, "What is this?", "--attach", image, "--attach", notes});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    // The content of the first message is an array here: the question first, then one part per
    // file in the order of the --attach options, which makes three.
    const QJsonArray parts = QJsonDocument::fromJson(m_server.requests().last().body)
                                     .object()["messages"][0]["content"]
                                     .toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts.at(1)["image_url"]["url"].toString(),
              "data:image/png;base64," + QString::fromLatin1(onePixelPng().toBase64()));
    // Text files travel as text: the name, then the content in a code fence. The line break before
    // the closing fence is the file's own last one.
    EXPECT_EQ(parts.at(2)["text"].toString(), "notes.txt\n```\nremember the milk\n```");

    // Markdown to a file: the files in a folder beside it, linked.
    const QString document = m_files.filePath("out/chat.md");
    // The target folder is made beforehand; the folder for the attachments is left to the export.
    QDir().mkpath(m_files.filePath("out"));
    ASSERT_EQ(run({"export", id, "-o", document}).exitCode, 0);
    QFile markdown(document);
    ASSERT_TRUE(markdown.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(markdown.readAll());
    // "chat.md" gives the folder "chat files". Its name has a space, so the link targets stand in
    // angle brackets, without which Markdown would not read them as links.
    EXPECT_TRUE(text.contains("- ![dot.png](<chat files/dot.png>) (")) << text.toStdString();
    // "remember the milk" is 17 characters and the line end makes 18 bytes.
    EXPECT_TRUE(text.contains("- [notes.txt](<chat files/notes.txt>) (18 bytes)"));
    QFile copied(m_files.filePath("out/chat files/dot.png"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), onePixelPng());

    // JSON: what each file is, and with --with-attachments its bytes.
    const auto jsonExport = [&](const QStringList &extra) {
        // Returns the attachments of the first message, the one that was sent with the files.
        const Result out = run(QStringList{"export", id, "--format", "json"} + extra);
        EXPECT_EQ(out.exitCode, 0) << out.err.toStdString();
        return QJsonDocument::fromJson(out.out.toUtf8())
                .object()["messages"][0]["attachments"]
                .toArray();
    };
    const QJsonArray described = jsonExport({});
    ASSERT_EQ(described.size(), 2);
    // The whole object is compared, so a plain export that also carried the bytes, or any other
    // extra key, would fail.
    EXPECT_EQ(described.at(1).toObject(),
              (QJsonObject{{"fileName", "notes.txt"},
                           {"mimeType", "text/plain"},
                           {"size", 18},
                           {"sha256",
                            QString::fromLatin1(QCryptographicHash::hash("remember the milk\n",
                                                                         QCryptographicHash::Sha256)
                                                        .toHex())}}));
    const QJsonArray withBytes = jsonExport({"--with-attachments"});
    EXPECT_EQ(QByteArray::fromBase64(withBytes.at(0)["data"].toString().toLatin1()), onePixelPng());
    // Every branch's export carries them the same way.
    const Result branches = run({"export", id, "--format", "json-branches", "--with-attachments"});
    ASSERT_EQ(branches.exitCode, 0) << branches.err.toStdString();
    const QJsonArray branchFiles = QJsonDocument::fromJson(branches.out.toUtf8())
                                           .object()["messages"][0]["attachments"]
                                           .toArray();
    ASSERT_EQ(branchFiles.size(), 2);
    EXPECT_EQ(QByteArray::fromBase64(branchFiles.at(0)["data"].toString().toLatin1()),
              onePixelPng());

    // The chat is found by the file's name.
    const Result found = run({"search", "milk", "--json"});
    ASSERT_EQ(found.exitCode, 0);
    // The file's text never mentions its own name, so this match can only come from the name.
    const Result byName = run({"search", "notes.txt", "--json"});
    EXPECT_TRUE(byName.out.contains("Attached: notes.txt")) << byName.out.toStdString();
}

TEST_F(CliAttachTest, RefusalsNameTheFileAndNothingIsSent)
{
    // A model that cannot read images, needed for the first case. The other cases fail on the file
    // itself, whatever the model.
    const QString id = newSession("gpt-3.5-turbo");
    const QString image = file("dot.png", onePixelPng());
    struct Case
    {
        QStringList arguments;
        QString error;
    };
    // The eight-byte PNG signature followed by 31 × 1,048,576 zero bytes: a PNG by its start, and
    // over the limit of 20 MB. It is an image for a model that takes none, yet the message
    // expected is the one about size.
    const QString big
            = file("photo.png", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(31 << 20, 0));
    // The file() calls run while the list is built, so the files exist before the first command.
    // Messages name a file by its last path component, except for a missing one, which is given
    // with its full path.
    QList<Case> cases{
            {{"send", id, "Hi", "--attach", image},
             "Nothing was sent: gpt-3.5-turbo cannot read images; choose a model that can, such "
             "as gpt-4o, or remove the attachment."},
            {{"send", id, "Hi", "--attach", big},
             "photo.png is 31 MB; the limit is 20 MB. Nothing was sent or stored."},
            {{"send", id, "Hi", "--attach", file("empty.txt", {})},
             "empty.txt is empty. Nothing was sent or stored."},
            {{"send", id, "Hi", "--attach", file("a.zip", "PK\x03\x04zip")},
             "a.zip is not an image, a PDF or a text file. Nothing was sent or stored."},
            {{"send", id, "Hi", "--attach", m_files.filePath("missing.png")},
             m_files.filePath("missing.png") + " does not exist. Nothing was sent or stored."},
            {{"send", id, "Hi", "--attach", m_files.path()},
             QDir(m_files.path()).dirName()
                     + " is not a regular file. Nothing was sent or stored."},
    };
#ifndef _WIN32
    // Opening a named pipe for reading normally blocks until someone writes to it, and nobody does
    // here. The program therefore has to look at the kind of file before opening it, or this case
    // would hang. Windows has no mkfifo, hence the condition.
    const QString fifo = m_files.filePath("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    cases.append({{"send", id, "Hi", "--attach", fifo},
                  "pipe.txt is not a regular file. Nothing was sent or stored."});
#endif
    for (const Case &c : cases) {
        const Result result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.error.toStdString();
        // Compared in full, apart from surrounding white space, so wording and file name are both
        // fixed.
        EXPECT_EQ(result.err.trimmed(), c.error);
    }
    // Holds for the whole test: setting the key and creating the chat send no request either.
    EXPECT_TRUE(m_server.requests().isEmpty());
    const Result shown = run({"show", id, "--json"});
    // A refused send must not leave the question behind in the chat.
    EXPECT_TRUE(QJsonDocument::fromJson(shown.out.toUtf8())["messages"].toArray().isEmpty());
    EXPECT_EQ(run({"sessions"}).exitCode, 0);
    // The file is fine, but export does not take --attach, so this is the usage code 2 and not the
    // 1 of a refused file.
    EXPECT_EQ(run({"export", id, "--attach", image}).exitCode, 2);
}

} // namespace
} // namespace orvanto
