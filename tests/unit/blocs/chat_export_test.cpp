#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/chat_export.h"
#include "presentation/blocs/provider_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Two different files of one name must not overwrite each other in the export's folder; the same
// file sent twice is written once; names that would leave the folder stay inside it.
TEST(ChatExportFiles, FolderNamesKeepDifferentFilesApart)
{
    const auto file = [](std::uint64_t id, const char *name, const char *sha) {
        AttachmentEntity attachment;
        attachment.id = id;
        attachment.fileName = QString::fromUtf8(name);
        attachment.sha256 = QString::fromLatin1(sha);
        return attachment;
    };
    const QHash<std::uint64_t, QList<AttachmentEntity>> byMessage{
            {1, {file(1, "shot.png", "a"), file(2, "shot.png", "b")}},
            {3, {file(3, "shot.png", "a"), file(4, "../../etc/passwd", "c"), file(5, ".env", "d")}},
    };
    const QHash<std::uint64_t, QString> names = ChatExport::folderNames(byMessage);
    EXPECT_EQ(names.value(1), "shot.png");
    EXPECT_EQ(names.value(2), "shot (2).png");
    EXPECT_EQ(names.value(3), "shot.png");
    EXPECT_FALSE(names.value(4).contains(u'/'));
    EXPECT_FALSE(names.value(5).startsWith(u'.'));
}

class ChatExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = ObjectBoxStore::openStore(dir.path());
        ChatSessionEntity session;
        session.title = QStringLiteral("Trip: Paris/Lyon?");
        session.selectedProvider = QStringLiteral("gemini");
        session.selectedModel = QStringLiteral("gemini-1.5-flash");
        session.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
        session.systemPrompt = QStringLiteral("Plan trips.\n```\nno markdown\n```");
        session.temperature = 0.0;
        session.maxOutputTokens = 700;
        ChatMessageEntity question;
        question.role = QStringLiteral("user");
        // Typed text with a fence of its own and a heading that must stay text.
        question.content = QStringLiteral("# not a heading\n```\ncode\n```");
        question.timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 1));
        question.estimatedTokens = 12;
        question.estimatedCost = 0.000015;
        ChatMessageEntity answer;
        answer.role = QStringLiteral("assistant");
        answer.content = QStringLiteral("**Take** the train.");
        answer.timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 2));
        answer.estimatedTokens = 30;
        answer.estimatedCost = 0.0009;
        // What the service billed stands in for the estimate.
        answer.billedTokens = 40;
        answer.billedCost = 0.001;
        // Reasoning that tries to end its quote and start a heading of its own.
        answer.thinking = QStringLiteral("Weigh **train** and car.\n\n# Not a heading\n  \n> x");
        answer.thinkingMs = 4200;
        answer.firstTokenMs = 800;
        answer.durationMs = 6300;
        session.messages.add(question);
        session.messages.add(answer);
        store->box<ChatSessionEntity>().put(session);
        stored = *store->box<ChatSessionEntity>().get(session.id);
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
    ChatSessionEntity stored;
};

TEST_F(ChatExportTest, MarkdownHasTitleModelAndEachMessageWithAuthorTimeAndCost)
{
    const QString md = ChatExport::toMarkdown(stored);
    const QStringList expected = {
            "# Trip: Paris/Lyon?\n",
            "- Provider: gemini\n- Model: gemini-1.5-flash\n- Started: 2026-03-01 09:00\n",
            "- Messages: 2, cost $0.001015\n- Settings: temperature 0, max 700 output tokens\n",
            "### System prompt\n\n````text\nPlan trips.\n```\nno markdown\n```\n````\n",
            "### You · 2026-03-01 09:01 · 12 tokens · $0.000015\n\n````text\n# not a heading\n"
            "```\ncode\n```\n````\n",
            // The reasoning as a quote above the answer, each of its lines inside it.
            "### Orvanto · 2026-03-01 09:02 · 40 tokens · $0.001000 billed\n\n> **Thinking** · "
            "4.2 s\n>\n> Weigh **train** and car.\n>\n> # Not a heading\n>\n> > x\n\n**Take** the "
            "train.\n",
    };
    for (const QString &part : expected)
        EXPECT_TRUE(md.contains(part)) << part.toStdString() << "\nin\n" << md.toStdString();
    EXPECT_LT(md.indexOf("### System prompt"), md.indexOf("### You"));
    EXPECT_LT(md.indexOf("### You"), md.indexOf("### Orvanto"));
}

TEST_F(ChatExportTest, JsonHoldsEveryStoredFieldAndAbsentFiguresAsNull)
{
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(ChatExport::toJson(stored), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(root["id"].toInteger(), qint64(stored.id));
    EXPECT_EQ(root["title"].toString(), stored.title);
    EXPECT_EQ(root["selectedProvider"].toString(), "gemini");
    EXPECT_EQ(root["selectedModel"].toString(), "gemini-1.5-flash");
    EXPECT_EQ(root["systemPrompt"].toString(), stored.systemPrompt);
    // A zero is a setting, apart from one left to the service.
    EXPECT_EQ(root["temperature"], QJsonValue(0.0));
    EXPECT_TRUE(root["topP"].isNull());
    EXPECT_EQ(root["maxOutputTokens"].toInteger(), 700);
    EXPECT_EQ(root["reasoningEffort"].toString(), "");
    EXPECT_EQ(QDateTime::fromString(root["createdAt"].toString(), Qt::ISODateWithMs),
              stored.createdAt);
    const QJsonArray messages = root["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    const QJsonObject first = messages.at(0).toObject();
    EXPECT_EQ(
            first.keys(),
            QStringList({"alternatives", "billedCost", "billedTokens", "content", "durationMs",
                         "estimatedCost", "estimatedTokens", "finishNote", "firstTokenMs", "id",
                         "parentId", "role", "sessionId", "thinking", "thinkingMs", "timestamp"}));
    EXPECT_EQ(first["thinking"].toString(), "");
    EXPECT_TRUE(first["durationMs"].isNull());
    EXPECT_EQ(first["content"].toString(), stored.messages.at(0).content);
    EXPECT_EQ(first["estimatedTokens"].toInteger(), 12);
    EXPECT_DOUBLE_EQ(first["estimatedCost"].toDouble(), 0.000015);
    EXPECT_EQ(first["sessionId"].toInteger(), qint64(stored.id));
    EXPECT_TRUE(first["billedCost"].isNull());
    EXPECT_TRUE(first["billedTokens"].isNull());
    EXPECT_EQ(messages.at(1)["billedTokens"].toInteger(), 40);
    EXPECT_DOUBLE_EQ(messages.at(1)["billedCost"].toDouble(), 0.001);
    EXPECT_DOUBLE_EQ(messages.at(1)["estimatedCost"].toDouble(), 0.0009);
    // The reasoning apart from the answer's content, with its times.
    EXPECT_EQ(messages.at(1)["content"].toString(), "**Take** the train.");
    EXPECT_EQ(messages.at(1)["thinking"].toString(), stored.messages.at(1).thinking);
    EXPECT_EQ(messages.at(1)["thinkingMs"].toInteger(), 4200);
    EXPECT_EQ(messages.at(1)["firstTokenMs"].toInteger(), 800);
    EXPECT_EQ(messages.at(1)["durationMs"].toInteger(), 6300);
}

// An endpoint's chat reads by the endpoint's name for people; programs keep its id. A removed
// endpoint, or one named only by blanks, falls back to the id.
TEST_F(ChatExportTest, AnEndpointIsNamedByItsOwnNameAndTheJsonKeepsTheId)
{
    CustomEndpointEntity endpoint;
    endpoint.name = QStringLiteral("Desk server");
    endpoint.baseUrl = QStringLiteral("http://127.0.0.1:9/v1");
    store->box<CustomEndpointEntity>().put(endpoint);
    CustomEndpointEntity blank;
    blank.name = QStringLiteral("  ");
    blank.baseUrl = QStringLiteral("http://127.0.0.1:9/v1");
    store->box<CustomEndpointEntity>().put(blank);
    const QList<CustomEndpointEntity> endpoints = store->box<CustomEndpointEntity>().getAll();
    ASSERT_EQ(endpoints.size(), 2);
    const QString id = endpoints.at(0).providerId;
    ASSERT_TRUE(id.startsWith(u"custom-"));

    const ProviderNames names = ProviderNames::fromStore(*store);
    EXPECT_EQ(names.nameOf(id), "Desk server");
    EXPECT_EQ(names.nameOf(endpoints.at(1).providerId), endpoints.at(1).providerId);
    EXPECT_EQ(names.nameOf("custom-99"), "custom-99");
    EXPECT_EQ(names.nameOf("gemini"), "gemini");

    stored.selectedProvider = id;
    const QString md = ChatExport::toMarkdown(stored, names.nameOf(id));
    EXPECT_TRUE(md.contains("- Provider: Desk server\n")) << md.toStdString();
    EXPECT_FALSE(md.contains(id)) << md.toStdString();
    const QJsonObject root
            = QJsonDocument::fromJson(
                      ChatExport::render(stored, ChatExport::Format::Json, names.nameOf(id)))
                      .object();
    EXPECT_EQ(root["selectedProvider"].toString(), id);
    EXPECT_EQ(root["providerName"].toString(), "Desk server");
    // Without a name given, the id stands in both.
    EXPECT_EQ(QJsonDocument::fromJson(ChatExport::toJson(stored)).object()["providerName"], id);
}

TEST(ChatExportNames, FormatsAndFileNames)
{
    EXPECT_EQ(ChatExport::formatNamed("md"), ChatExport::Format::Markdown);
    EXPECT_EQ(ChatExport::formatNamed("Markdown"), ChatExport::Format::Markdown);
    EXPECT_EQ(ChatExport::formatNamed("JSON"), ChatExport::Format::Json);
    EXPECT_FALSE(ChatExport::formatNamed("pdf"));

    const std::pair<QString, const char *> cases[] = {
            {"Trip: Paris/Lyon?", "Trip Paris Lyon.md"},
            {"  ", "chat-7.md"},
            {"..", "chat-7.md"},
            {"a\nb\tc", "a b c.md"},
    };
    for (const auto &[title, name] : cases) {
        ChatSessionEntity session;
        session.id = 7;
        session.title = title;
        EXPECT_EQ(ChatExport::suggestedFileName(session, ChatExport::Format::Markdown),
                  QLatin1String(name))
                << title.toStdString();
    }
    ChatSessionEntity session;
    session.id = 7;
    session.title = "x";
    EXPECT_EQ(ChatExport::suggestedFileName(session, ChatExport::Format::Json), "x.json");
}

} // namespace
} // namespace orvanto
