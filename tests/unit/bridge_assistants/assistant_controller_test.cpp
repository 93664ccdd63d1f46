// The assistants' facade on a real store: what the form sends is checked and kept, the list
// follows every change, and files go out and come back through it.
#include "infrastructure/storage/assistant_book.h"
#include "infrastructure/storage/objectbox_store.h"
#include "presentation/bridge/assistant_controller.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Gives each test an empty store in its own temporary folder, which also holds the files it
// exports and imports.
class AssistantControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = ObjectBoxStore::openStore(m_dir.path());
    }

    // Only builds the URL and creates nothing, so a name never written stands for a missing file.
    QUrl file(const QString &name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }

    QTemporaryDir m_dir;
    // Declared after m_dir so that it is destroyed first: the store closes before its folder is
    // deleted.
    std::unique_ptr<ObjectBoxStore> m_store;
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList names(const QVariantList &list)
{
    QStringList result;
    for (const QVariant &entry : list)
        result.append(entry.toMap().value(QStringLiteral("name")).toString());
    return result;
}

TEST_F(AssistantControllerTest, TheFormsTextsAreCheckedAndAnEditReplacesTheAssistant)
{
    AssistantController assistants(*m_store);
    QSignalSpy changed(&assistants, &AssistantController::assistantsChanged);
    const QVariantMap settings{{"temperature", " 0.4 "},
                               {"maxOutputTokens", "1200"},
                               {"topP", ""},
                               {"reasoningEffort", ""}};
    // An id of -1 adds an assistant, and an empty string returned means success. The form sends
    // its settings as text: " 0.4 " is stored as the number 0.4, and a blank field is accepted.
    EXPECT_EQ(assistants.save(-1, " Editor ", "openai", "gpt-4o", "Be terse.", settings), "");
    // Names clash regardless of case, and the message quotes the stored spelling, already trimmed.
    EXPECT_EQ(assistants.save(-1, "editor", "openai", "gpt-4o", "", {}),
              "An assistant named \"Editor\" already exists.");
    EXPECT_EQ(assistants.save(-1, "Hot", "openai", "gpt-4o", "", {{"temperature", "9"}}),
              "The temperature must be a number from 0 to 2.");
    EXPECT_EQ(assistants.save(-1, "Half", "openai", "gpt-4o", "", {{"maxOutputTokens", "1.5"}}),
              "The maximum output tokens must be a whole number of at least 1.");
    // Only the first save changed anything; the three refused ones emit no signal.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(assistants.count(), 1);
    const QVariantMap stored = assistants.assistants().at(0).toMap();
    EXPECT_EQ(stored["name"].toString(), "Editor");
    EXPECT_EQ(stored["parameters"].toMap()["temperature"].toDouble(), 0.4);
    EXPECT_EQ(stored["parameters"].toMap()["maxOutputTokens"].toDouble(), 1200);
    EXPECT_TRUE(stored["providerKnown"].toBool());
    EXPECT_FALSE(stored["used"].toBool());

    // Ids travel as doubles in the maps and go back unchanged to save, markUsed and remove.
    const double id = stored["id"].toDouble();
    // Keeping its own name is no clash for an edit. The empty settings replace the old ones
    // instead of merging with them, so the temperature is gone afterwards.
    EXPECT_EQ(assistants.save(id, "Editor", "gemini", "gemini-2.5-pro", "Be terse.", {}), "");
    ASSERT_EQ(assistants.count(), 1);
    EXPECT_EQ(assistants.assistants().at(0).toMap()["provider"].toString(), "gemini");
    EXPECT_FALSE(
            assistants.assistants().at(0).toMap()["parameters"].toMap().contains("temperature"));
    // An id that is not in the store is refused; the save does not fall back to adding a new
    // assistant.
    EXPECT_EQ(assistants.save(id + 50, "Ghost", "openai", "gpt-4o", "", {}),
              "This assistant was removed meanwhile.");

    EXPECT_EQ(assistants.save(-1, "Second", "openai", "gpt-4o", "", {}), "");
    EXPECT_EQ(names(assistants.assistants()), (QStringList{"Editor", "Second"}));
    // Using an assistant moves it to the front, so the list must be read again before relying on a
    // position.
    assistants.markUsed(assistants.assistants().at(1).toMap()["id"].toDouble());
    EXPECT_EQ(names(assistants.assistants()), (QStringList{"Second", "Editor"}));
    EXPECT_TRUE(assistants.remove(id));
    EXPECT_FALSE(assistants.remove(id));
    EXPECT_EQ(names(assistants.assistants()), QStringList{"Second"});
}

TEST_F(AssistantControllerTest, ExportedFilesImportAgainAndAFaultyOneAddsNothing)
{
    AssistantController assistants(*m_store);
    ASSERT_EQ(assistants.save(-1, "Editor", "openai", "gpt-4o", "Be terse.", {}), "");
    // An unknown provider does not stop a save; the entry is only flagged through providerKnown.
    ASSERT_EQ(assistants.save(-1, "Gateway", "custom-4", "llama3", "", {}), "");
    EXPECT_FALSE(assistants.assistants().at(1).toMap()["providerKnown"].toBool());
    EXPECT_EQ(assistants.exportTo(file("out.json")), "");
    EXPECT_EQ(assistants.exportTo(QUrl("https://example.org/a.json")),
              "Choose a file on this computer.");

    // The originals are still in the store, so both imported names clash and are changed, and
    // nothing is overwritten: 2 + 2 = 4 assistants.
    const QVariantMap imported = assistants.importFrom(file("out.json"));
    EXPECT_EQ(imported["error"].toString(), "");
    EXPECT_EQ(imported["count"].toInt(), 2);
    EXPECT_EQ(imported["notes"].toStringList().size(), 3); // two renamed, one unknown provider
    EXPECT_EQ(assistants.count(), 4);

    QFile bad(m_dir.filePath("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"format":"orvanto-assistants","version":1,"assistants":[{"name":"X"}]})");
    // Closing flushes the buffered text to disk; the import opens the file by its path and could
    // otherwise find it empty.
    bad.close();
    const QVariantMap refused = assistants.importFrom(file("bad.json"));
    EXPECT_EQ(refused["error"].toString(),
              "Assistant 1 (\"X\"): It has no \"provider\". Nothing was imported.");
    EXPECT_EQ(refused["count"].toInt(), 0);
    // Only the ending is compared, which leaves the wording of the reason before it open.
    EXPECT_TRUE(assistants.importFrom(file("missing.json"))["error"].toString().endsWith(
            "Nothing was imported."));
    // Neither failed import left a partial result behind.
    EXPECT_EQ(assistants.count(), 4);
}

} // namespace
} // namespace orvanto
