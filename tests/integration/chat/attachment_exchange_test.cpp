// Questions with files, through the chat controller and the real providers to the local server,
// over a real store: the exact request each service gets, what is resent with the history, and
// what is refused before any request.
#include "bloc_test_support.h"
#include "infrastructure/media/pdf_text.h"
#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "mock_llm_server.h"
#include "presentation/blocs/chat_bloc.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using mock::MockLlmServer;
using test::waitForIdle;

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(ORVANTO_FIXTURES_DIR "/attachments/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QString dataUri(const char *mime, const QByteArray &bytes)
{
    return QStringLiteral("data:%1;base64,%2")
            .arg(QLatin1String(mime), QString::fromLatin1(bytes.toBase64()));
}

class AttachmentExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.listen());
        m_store = ObjectBoxStore::openStore(m_dir.path());
        auto credentials = std::make_shared<InMemoryCredentialStore>();
        for (const char *provider : {"openai", "gemini", "anthropic"})
            credentials->write(QStringLiteral("orvanto_key_") + QLatin1String(provider),
                               QStringLiteral("k-test"));
        m_keys = std::make_unique<SecureStorageService>(credentials);
        m_bloc = std::make_unique<ChatBloc>(
                *m_store, *m_keys,
                ProviderList{std::make_shared<OpenAIProvider>(m_server.baseUrl()),
                             std::make_shared<GeminiProvider>(m_server.baseUrl()),
                             std::make_shared<AnthropicProvider>(m_server.baseUrl(), false)});
        BlocBase::setErrorReporter([this](const QString &line) { m_reports.append(line); });
        m_image = pngOf(40, 30);
        m_pdf = fixture("one_page.pdf");
        m_files = {{QStringLiteral("shot.png"), QStringLiteral("image/png"), m_image},
                   {QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), m_pdf},
                   {QStringLiteral("notes.md"), QStringLiteral("text/markdown"),
                    QByteArray("# Notes\n```cpp\nint x;\n```\n")}};
    }
    void TearDown() override
    {
        m_bloc.reset();
        BlocBase::setErrorReporter({});
        EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join('\n').toStdString();
    }

    std::uint64_t openSession(const QString &provider, const QString &model)
    {
        m_bloc->add(NewSession{provider, model});
        waitForIdle(*m_bloc);
        m_provider = provider;
        m_model = model;
        return m_bloc->state().currentSession()->id;
    }
    void send(const QString &text, const QList<AttachmentDraft> &files = {})
    {
        m_bloc->add(SendMessage{text, m_provider, m_model, std::nullopt, files});
        waitForIdle(*m_bloc);
    }
    [[nodiscard]] QJsonObject lastRequestBody() const
    {
        return QJsonDocument::fromJson(m_server.requests().last().body).object();
    }
    [[nodiscard]] QString endpointId()
    {
        CustomEndpointEntity endpoint{
                0, {}, QStringLiteral("Local"), m_server.baseUrl().toString(), false};
        m_store->box<CustomEndpointEntity>().put(endpoint);
        return endpoint.providerId;
    }
    // The fenced block a text file goes as; its fence is longer than the file's own.
    static QString notesText() { return "notes.md\n````\n# Notes\n```cpp\nint x;\n```\n````"; }

    QTemporaryDir m_dir;
    MockLlmServer m_server;
    std::unique_ptr<ObjectBoxStore> m_store;
    std::unique_ptr<SecureStorageService> m_keys;
    std::unique_ptr<ChatBloc> m_bloc;
    QString m_provider;
    QString m_model;
    QStringList m_reports;
    QByteArray m_image;
    QByteArray m_pdf;
    QList<AttachmentDraft> m_files;
};

TEST_F(AttachmentExchangeTest, OpenAIGetsContentPartsAndTheHistoryCarriesThemAgain)
{
    const std::uint64_t session = openSession("openai", "gpt-4o");
    send("What is in these?", m_files);
    const QJsonArray expected{
            QJsonObject{{"type", "text"}, {"text", "What is in these?"}},
            QJsonObject{{"type", "image_url"},
                        {"image_url", QJsonObject{{"url", dataUri("image/png", m_image)}}}},
            QJsonObject{{"type", "file"},
                        {"file",
                         QJsonObject{{"filename", "report.pdf"},
                                     {"file_data", dataUri("application/pdf", m_pdf)}}}},
            QJsonObject{{"type", "text"}, {"text", notesText()}},
    };
    QJsonArray messages = lastRequestBody().value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).toObject().value("content").toArray(), expected);
    // The chat shows them as soon as the question is stored.
    ASSERT_EQ(m_bloc->state().attachments().size(), 1);
    EXPECT_EQ(m_bloc->state().attachments().begin().value().size(), 3);

    send("And now?");
    messages = lastRequestBody().value("messages").toArray();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(0).toObject().value("content").toArray(), expected);
    EXPECT_EQ(messages.at(2).toObject().value("content"), QJsonValue("And now?"));

    // Shown in the chat from the store, after a restart too.
    m_bloc->add(SelectSession{session});
    waitForIdle(*m_bloc);
    const auto shown = m_bloc->state().attachments();
    ASSERT_EQ(shown.size(), 1);
    const QList<AttachmentEntity> files = shown.begin().value();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files.at(0).fileName, "shot.png");
    EXPECT_EQ(files.at(0).width, 40);
    EXPECT_EQ(files.at(0).height, 30);
    EXPECT_EQ(files.at(2).mimeType, "text/markdown");
}

TEST_F(AttachmentExchangeTest, AskingAgainResendsTheQuestionsFiles)
{
    const std::uint64_t session = openSession("openai", "gpt-4o");
    send("What is in these?", m_files);
    const QJsonValue first = lastRequestBody().value("messages");
    m_bloc->add(RegenerateAnswer{session});
    waitForIdle(*m_bloc);
    ASSERT_EQ(m_server.requests().size(), 2);
    EXPECT_EQ(lastRequestBody().value("messages"), first);
    // The question keeps its files when its answer is replaced.
    const ChatMessageEntity question
            = m_store->box<ChatSessionEntity>().get(session)->messages.at(0);
    EXPECT_EQ(m_store->attachmentsOf({question.id}).value(question.id).size(), 3);
}

TEST_F(AttachmentExchangeTest, AnEditedQuestionGoesOutWithTheFilesOfItsBranchOnly)
{
    const std::uint64_t session = openSession("openai", "gpt-4o");
    send("What is in these?", m_files);
    const QJsonValue withFiles
            = lastRequestBody().value("messages").toArray().at(0).toObject().value("content");
    send("And now?");
    const auto questions = [&] {
        const std::optional<ChatSessionEntity> stored
                = m_store->box<ChatSessionEntity>().get(session);
        QList<std::uint64_t> ids;
        for (const ChatMessageEntity &message : stored->messages) {
            if (message.role == QLatin1String("user"))
                ids.append(message.id);
        }
        return ids;
    };
    ASSERT_EQ(questions().size(), 2);

    // A later question edited: the branch before it still carries the first question's files.
    m_bloc->add(SendMessage{.content = QStringLiteral("Instead?"),
                            .provider = m_provider,
                            .model = m_model,
                            .editOf = questions().at(1)});
    waitForIdle(*m_bloc);
    QJsonArray messages = lastRequestBody().value("messages").toArray();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(0).toObject().value("content"), withFiles);
    EXPECT_EQ(messages.at(2).toObject().value("content"), QJsonValue("Instead?"));

    // The question with the files edited: the new version goes with the same files, stored once
    // for both versions.
    const int filesBefore
            = int(QDir(m_store->attachmentFiles().folder()).entryList(QDir::Files).size());
    m_bloc->add(SendMessage{.content = QStringLiteral("Just text"),
                            .provider = m_provider,
                            .model = m_model,
                            .editOf = questions().at(0)});
    waitForIdle(*m_bloc);
    messages = lastRequestBody().value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    QJsonArray expected = withFiles.toArray();
    ASSERT_FALSE(expected.isEmpty());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (expected.at(i).toObject().value("type") == QLatin1String("text")
            && expected.at(i).toObject().value("text") == QLatin1String("What is in these?"))
            expected.replace(i, QJsonObject{{"type", "text"}, {"text", "Just text"}});
    }
    EXPECT_EQ(messages.at(0).toObject().value("content"), QJsonValue(expected));
    const QList<std::uint64_t> asked = questions();
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(m_store->attachmentsOf({asked.at(0)}).value(asked.at(0)).size(), 3);
    EXPECT_EQ(m_store->attachmentsOf({asked.last()}).value(asked.last()).size(), 3);
    EXPECT_EQ(QDir(m_store->attachmentFiles().folder()).entryList(QDir::Files).size(), filesBefore);
}

TEST_F(AttachmentExchangeTest, GeminiGetsInlineData)
{
    openSession("gemini", "gemini-1.5-flash");
    send("Summarise", m_files);
    const QJsonArray contents = lastRequestBody().value("contents").toArray();
    ASSERT_EQ(contents.size(), 1);
    const QJsonArray expected{
            QJsonObject{{"text", "Summarise"}},
            QJsonObject{{"inline_data",
                         QJsonObject{{"mime_type", "image/png"},
                                     {"data", QString::fromLatin1(m_image.toBase64())}}}},
            QJsonObject{{"inline_data",
                         QJsonObject{{"mime_type", "application/pdf"},
                                     {"data", QString::fromLatin1(m_pdf.toBase64())}}}},
            QJsonObject{{"text", notesText()}},
    };
    EXPECT_EQ(contents.at(0).toObject().value("parts").toArray(), expected);
}

TEST_F(AttachmentExchangeTest, ClaudeGetsImageAndDocumentBlocksBeforeTheText)
{
    openSession("anthropic", "claude-3-5-sonnet-latest");
    send("Read these", m_files);
    const QJsonArray messages = lastRequestBody().value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    const auto source = [](const char *mime, const QByteArray &bytes) {
        return QJsonObject{{"type", "base64"},
                           {"media_type", mime},
                           {"data", QString::fromLatin1(bytes.toBase64())}};
    };
    const QJsonArray expected{
            QJsonObject{{"type", "image"}, {"source", source("image/png", m_image)}},
            QJsonObject{{"type", "document"}, {"source", source("application/pdf", m_pdf)}},
            QJsonObject{{"type", "text"}, {"text", notesText()}},
            QJsonObject{{"type", "text"}, {"text", "Read these"}},
    };
    EXPECT_EQ(messages.at(0).toObject().value("content").toArray(), expected);
}

TEST_F(AttachmentExchangeTest, AnEndpointGetsImagePartsAndAPdfAsItsText)
{
    openSession(endpointId(), "llava");
    if (!pdfTextAvailable()) {
        send("Look", m_files);
        EXPECT_EQ(m_bloc->state().error(), "Nothing was sent: This endpoint cannot take PDFs.");
        EXPECT_TRUE(m_server.requests().isEmpty());
        return;
    }
    send("Look", m_files);
    const QJsonArray expected{
            QJsonObject{{"type", "text"}, {"text", "Look"}},
            QJsonObject{{"type", "image_url"},
                        {"image_url", QJsonObject{{"url", dataUri("image/png", m_image)}}}},
            QJsonObject{{"type", "text"},
                        {"text", "report.pdf\n```\nQuarterly numbers are up\n```"}},
            QJsonObject{{"type", "text"}, {"text", notesText()}},
    };
    QJsonArray messages = lastRequestBody().value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).toObject().value("content").toArray(), expected);

    // The history carries the same parts again, the PDF's text read out once and kept.
    send("Again");
    messages = lastRequestBody().value("messages").toArray();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(0).toObject().value("content").toArray(), expected);
    const QString pdfSha = QString::fromLatin1(
            QCryptographicHash::hash(m_pdf, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(QFile::exists(m_store->attachmentFiles().derivedPath(pdfSha, "text.txt")));
}

TEST_F(AttachmentExchangeTest, ALargeImageGoesScaledAndTheOriginalIsKept)
{
    const std::uint64_t session = openSession("openai", "gpt-4o");
    const QByteArray large = pngOf(2049, 300);
    send("Big", {{QStringLiteral("wide.png"), QStringLiteral("image/png"), large}});
    const QJsonArray parts = lastRequestBody()
                                     .value("messages")
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value("content")
                                     .toArray();
    ASSERT_EQ(parts.size(), 2);
    const QString url
            = parts.at(1).toObject().value("image_url").toObject().value("url").toString();
    ASSERT_TRUE(url.startsWith("data:image/png;base64,"));
    const QImage sent = QImage::fromData(QByteArray::fromBase64(url.mid(22).toLatin1()));
    EXPECT_EQ(sent.size(), QSize(2048, 300));

    const ChatMessageEntity question
            = m_store->box<ChatSessionEntity>().get(session)->messages.at(0);
    const QString sha = m_store->attachmentsOf({question.id}).value(question.id).at(0).sha256;
    EXPECT_EQ(m_store->attachmentFiles().read(sha), large);
    // The image tokens are in the question's estimate: 2048x300 is 4 x 1 tiles.
    EXPECT_GE(question.estimatedTokens.value_or(0), 85 + 170 * 4);
}

TEST_F(AttachmentExchangeTest, AModelWithoutVisionIsRefusedBeforeAnyRequest)
{
    const std::uint64_t session = openSession("openai", "gpt-3.5-turbo");
    send("What is this?", {m_files.at(0)});
    EXPECT_TRUE(m_server.requests().isEmpty());
    EXPECT_EQ(m_bloc->state().error(),
              "Nothing was sent: gpt-3.5-turbo cannot read images; choose a model that can, "
              "such as gpt-4o, or remove the attachment.");
    EXPECT_TRUE(m_store->box<ChatSessionEntity>().get(session)->messages.isEmpty());
    EXPECT_FALSE(QDir(m_dir.filePath("attachments")).exists());

    // Text files go to any model.
    send("Read this", {m_files.at(2)});
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(AttachmentExchangeTest, HostileFilesAreRefusedWithTheirReason)
{
    openSession("openai", "gpt-4o");
    QByteArray bomb = pngOf(8, 8);
    const qsizetype ihdr = bomb.indexOf("IHDR");
    for (int i = 0; i < 4; ++i) {
        bomb[ihdr + 4 + i] = char(0); // width and height 0x000186a0 = 100,000
        bomb[ihdr + 8 + i] = char(0);
    }
    bomb[ihdr + 5] = char(0x01);
    bomb[ihdr + 6] = char(0x86);
    bomb[ihdr + 7] = char(0xa0);
    bomb[ihdr + 9] = char(0x01);
    bomb[ihdr + 10] = char(0x86);
    bomb[ihdr + 11] = char(0xa0);
    send("bomb", {{QStringLiteral("bomb.png"), QStringLiteral("image/png"), bomb}});
    EXPECT_TRUE(m_bloc->state().error().value_or("").contains("bomb.png"))
            << m_bloc->state().error().value_or("").toStdString();
    send("empty", {{QStringLiteral("empty.txt"), QStringLiteral("text/plain"), QByteArray()}});
    EXPECT_EQ(m_bloc->state().error(), "Nothing was sent: empty.txt is empty.");
    send("huge",
         {{QStringLiteral("photo.png"), QStringLiteral("image/png"),
           QByteArray(31 * 1024 * 1024, 'x')}});
    EXPECT_EQ(m_bloc->state().error(), "Nothing was sent: photo.png is 31 MB; the limit is 20 MB.");
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace
} // namespace orvanto
