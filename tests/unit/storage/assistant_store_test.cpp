// Assistants in the real store: their stored form, their unique names, a file import that adds
// all or nothing, and stores written before assistants existed.
#include "infrastructure/storage/assistant_book.h"
#include "infrastructure/storage/objectbox_model.h"
#include "infrastructure/storage/objectbox_store.h"

#include "raw_lmdb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvanto;

namespace {

// Sets only the three fields an assistant needs. The id stays 0 until put() writes the given one
// into the entity, which the tests below use to see whether a put took effect.
AssistantEntity assistant(const QString &name, const QString &provider = QStringLiteral("openai"),
                          const QString &model = QStringLiteral("gpt-4o"))
{
    AssistantEntity a;
    a.name = name;
    a.provider = provider;
    a.model = model;
    return a;
}

QStringList names(const QList<AssistantEntity> &list)
{
    QStringList result;
    for (const AssistantEntity &a : list)
        result.append(a.name);
    return result;
}

class AssistantStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = ObjectBoxStore::openStore(m_dir.path());
    }
    void reopen()
    {
        // The old store must be closed before the folder is opened again; plain assignment would
        // open the new one first. References from box() and books built on the old store are
        // invalid afterwards.
        m_store.reset();
        m_store = ObjectBoxStore::openStore(m_dir.path());
    }
    Box<AssistantEntity> &box() { return m_store->box<AssistantEntity>(); }

    // Has to stay above m_store: members are destroyed in reverse order, so the store closes
    // before the folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<ObjectBoxStore> m_store;
};

TEST_F(AssistantStoreTest, EveryFieldRoundTripsAndUnsetStaysApartFromZero)
{
    AssistantEntity full = assistant(QStringLiteral("Editor"), QStringLiteral("gemini"),
                                     QStringLiteral("gemini-2.5-pro"));
    full.systemPrompt = QStringLiteral("Tighten the prose.\nKeep the voice.");
    // Zero is a chosen value here and must come back as a set optional; the bare assistant below
    // covers the unset side.
    full.temperature = 0.0;
    full.topP = 0.9;
    full.maxOutputTokens = 4000;
    full.reasoningEffort = QStringLiteral("high");
    full.lastUsedAt = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000);
    full.createdAt = QDateTime::fromMSecsSinceEpoch(1'770'000'000'000);
    box().put(full);
    AssistantEntity bare = assistant(QStringLiteral("Plain"));
    box().put(bare);
    // Reading from a newly opened store shows what was written to disk rather than what the first
    // store still held.
    reopen();

    const AssistantEntity read = *box().get(full.id);
    EXPECT_EQ(read.name, "Editor");
    EXPECT_EQ(read.provider, "gemini");
    EXPECT_EQ(read.model, "gemini-2.5-pro");
    EXPECT_EQ(read.systemPrompt, full.systemPrompt);
    EXPECT_EQ(read.temperature, std::optional<double>(0.0));
    EXPECT_EQ(read.topP, std::optional<double>(0.9));
    EXPECT_EQ(read.maxOutputTokens, std::optional<std::int64_t>(4000));
    EXPECT_EQ(read.reasoningEffort, "high");
    EXPECT_EQ(read.lastUsedAt, full.lastUsedAt);
    EXPECT_EQ(read.createdAt, full.createdAt);

    const AssistantEntity plain = *box().get(bare.id);
    EXPECT_FALSE(plain.temperature);
    EXPECT_FALSE(plain.topP);
    EXPECT_FALSE(plain.maxOutputTokens);
    EXPECT_FALSE(plain.lastUsedAt.isValid());
    EXPECT_TRUE(plain.reasoningEffort.isEmpty());

    // remove() reports whether there was something to remove, so the second call for the same id
    // gives false and does not throw.
    EXPECT_TRUE(box().remove(full.id));
    EXPECT_FALSE(box().remove(full.id));
    reopen();
    EXPECT_EQ(names(box().getAll()), QStringList{"Plain"});
}

TEST_F(AssistantStoreTest, NamesAreUniqueRegardlessOfCaseAndABatchStoresAllOrNothing)
{
    AssistantEntity writer = assistant(QStringLiteral("Writer"));
    box().put(writer);
    // Trimmed and compared without regard to case, this is the same name as the stored "Writer".
    AssistantEntity clash = assistant(QStringLiteral("  wRITER "));
    EXPECT_THROW(box().put(clash), StoreError);
    // A refused put leaves the id at 0, so the entity does not look as if it had been stored.
    EXPECT_EQ(clash.id, 0u);
    // Replacing an assistant under its own name is no clash.
    writer.model = QStringLiteral("gpt-4.1");
    EXPECT_NO_THROW(box().put(writer));

    // A clash with a stored one, and one between two of the batch: neither stores anything.
    for (const QStringList &batch :
         {QStringList{"Alpha", "writer"}, QStringList{"Beta", "Gamma", "BETA"}}) {
        // In the second batch "Beta" and "Gamma" are free and only "BETA" clashes, with the first
        // entry. The two before it must not stay in the store, and their ids must be 0 after the
        // throw.
        QList<AssistantEntity> list;
        for (const QString &name : batch)
            list.append(assistant(name));
        EXPECT_THROW(box().putAll(list), StoreError) << batch.join(u',').toStdString();
        EXPECT_TRUE(std::all_of(list.cbegin(), list.cend(),
                                [](const AssistantEntity &a) { return a.id == 0; }));
    }
    EXPECT_EQ(names(box().getAll()), QStringList{"Writer"});
    EXPECT_EQ(box().getAll().at(0).model, "gpt-4.1");

    QList<AssistantEntity> good{assistant(QStringLiteral("Alpha")),
                                assistant(QStringLiteral("Beta"))};
    box().putAll(good);
    EXPECT_GT(good.at(1).id, good.at(0).id);
    EXPECT_GT(good.at(0).id, writer.id);
    reopen();
    // These are Writer, Alpha and Beta: the refused batches left nothing behind.
    EXPECT_EQ(box().count(), 3u);
}

TEST_F(AssistantStoreTest, ADamagedAssistantIsAClearErrorThatStopsNoOtherPutAndAPutRepairs)
{
    AssistantEntity broken = assistant(QStringLiteral("Broken"));
    box().put(broken);
    // The store has to let go of the folder first: LMDB must not have the same environment open
    // twice in one process.
    m_store.reset();
    // Puts five bytes in place of the stored assistant, under its id as a big-endian key. The
    // temporary is gone at the end of the statement, so the folder is free when the store opens
    // again.
    test::RawLmdb(m_dir.path()).put("AssistantEntity", test::bigEndian(broken.id), {1, 2, 3, 4, 5});
    m_store = ObjectBoxStore::openStore(m_dir.path());
    try {
        (void)box().getAll();
        ADD_FAILURE() << "a damaged assistant was read";
    } catch (const StoreError &error) {
        EXPECT_NE(std::string(error.what()).find("AssistantEntity"), std::string::npos);
    }
    // A put has to compare its name with those already stored, and the damaged assistant has no
    // readable one. That must not make this put fail.
    AssistantEntity other = assistant(QStringLiteral("Other"));
    EXPECT_NO_THROW(box().put(other));
    // The entity still has its id, so this put replaces the damaged bytes instead of adding an
    // assistant. That is also why "Repaired" comes before "Other" in the list.
    broken.name = QStringLiteral("Repaired");
    box().put(broken);
    EXPECT_EQ(names(box().getAll()), (QStringList{"Repaired", "Other"}));
}

// The model as it was before assistants and attachments, and a file without their tables, as that
// program left it.
void writeOldStore(const QString &folder, std::uint64_t &sessionId)
{
    ObjectBoxModel older = ObjectBoxModel::compiled();
    std::erase_if(older.entities, [](const ObjectBoxEntity &e) {
        return e.name == "AssistantEntity" || e.name == "AttachmentEntity";
    });
    older.lastIndexId = {1, 3643020334604267465ULL};
    // erase_if keeps the order, so the id comes from the last entity left and not from one that
    // was just erased.
    older.lastEntityId = older.entities.back().id;
    StoreOptions options;
    // Only the address is passed, so the model must outlive the store; the block below closes the
    // store while the model still exists.
    options.model = &older;
    {
        auto store = ObjectBoxStore::openStore(folder, options);
        ChatSessionEntity session;
        session.title = QStringLiteral("from before");
        session.systemPrompt = QStringLiteral("Be brief.");
        store->box<ChatSessionEntity>().put(session);
        sessionId = session.id;
    }
    // Leaving entities out of the model is not enough: the tables are dropped from the file
    // itself, so that opening it has to cope without them. The store is closed by now, which the
    // raw access needs.
    test::RawLmdb raw(folder);
    for (const char *table : {"AssistantEntity", "AttachmentEntity", "AttachmentEntity.messageId"})
        raw.drop(table);
}

TEST(AssistantUpgradeTest, StoreWrittenBeforeAssistantsOpensUnchangedAlsoReadOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::uint64_t sessionId = 0;
    writeOldStore(dir.path(), sessionId);
    {
        // Read-only comes first, because the writable part below adds an assistant and the file
        // would then no longer be one without them. A read-only store cannot create the missing
        // table, so reading has to answer as if it were empty, while a put is refused.
        StoreOptions readOnly;
        readOnly.readOnly = true;
        auto store = ObjectBoxStore::openStore(dir.path(), readOnly);
        EXPECT_EQ(store->box<ChatSessionEntity>().get(sessionId)->title, "from before");
        EXPECT_TRUE(store->box<AssistantEntity>().getAll().isEmpty());
        EXPECT_EQ(store->box<AssistantEntity>().count(), 0u);
        EXPECT_FALSE(store->box<AssistantEntity>().get(1));
        EXPECT_FALSE(AssistantBook(*store).find(QStringLiteral("any")));
        AssistantEntity refused = assistant(QStringLiteral("Nope"));
        EXPECT_THROW(store->box<AssistantEntity>().put(refused), StoreError);
        // Nor has it attachments: its chats read as they were written.
        EXPECT_TRUE(store->attachmentsOf({sessionId, 1, 2}).isEmpty());
        EXPECT_TRUE(store->box<AttachmentEntity>().getAll().isEmpty());
        EXPECT_TRUE(store->attachmentChecksums().isEmpty());
    }
    {
        auto store = ObjectBoxStore::openStore(dir.path());
        EXPECT_EQ(store->box<ChatSessionEntity>().get(sessionId)->systemPrompt, "Be brief.");
        EXPECT_TRUE(store->box<AssistantEntity>().getAll().isEmpty());
        AssistantEntity added = assistant(QStringLiteral("New"));
        store->box<AssistantEntity>().put(added);
    }
    auto store = ObjectBoxStore::openStore(dir.path());
    EXPECT_EQ(names(store->box<AssistantEntity>().getAll()), QStringList{"New"});
    EXPECT_EQ(store->box<ChatSessionEntity>().getAll().size(), 1);
}

TEST_F(AssistantStoreTest, TheBookListsTheLastUsedFirstAndRefusesWhatCannotBeStored)
{
    AssistantBook book(*m_store);
    for (const char *name : {"Coder", "analyst", "Editor"}) {
        AssistantEntity a = assistant(QString::fromUtf8(name));
        // save() returns an empty string on success and an error message otherwise.
        ASSERT_EQ(book.save(a), QString());
    }
    // With none used yet, the names go in alphabetical order without regard to case, so "analyst"
    // stands before "Coder". Marking "Editor" as used moves it to the front and leaves the others
    // in their order.
    EXPECT_EQ(names(book.list()), (QStringList{"analyst", "Coder", "Editor"}));
    book.markUsed(book.find(QStringLiteral("editor"))->id);
    EXPECT_EQ(names(book.list()), (QStringList{"Editor", "analyst", "Coder"}));

    struct Case
    {
        AssistantEntity assistant;
        const char *error;
    };
    AssistantEntity hot = assistant(QStringLiteral("Hot"));
    hot.temperature = 2.5;
    AssistantEntity effort = assistant(QStringLiteral("Effort"));
    effort.reasoningEffort = QStringLiteral("extreme");
    AssistantEntity longPrompt = assistant(QStringLiteral("Long"));
    longPrompt.systemPrompt = QString(assistantlimits::systemPromptLength + 1, u'x');
    // The texts are parts of the expected messages. In the last case the message gives the stored
    // spelling "Coder", not the " CODER " that was passed in.
    const QList<Case> cases = {
            {assistant(QStringLiteral("   ")), "An assistant needs a name."},
            {assistant(QString(81, u'n')), "The name is longer than 80 characters."},
            {assistant(QStringLiteral("Two\nlines")), "one line"},
            {assistant(QStringLiteral("No provider"), QString()), "needs a provider"},
            {assistant(QStringLiteral("No model"), QStringLiteral("openai"), QStringLiteral(" ")),
             "needs a model"},
            {hot, "The temperature must be a number from 0 to 2."},
            {effort, "The reasoning effort must be"},
            {longPrompt, "The system prompt is longer"},
            {assistant(QStringLiteral(" CODER ")), "An assistant named \"Coder\" already exists."},
    };
    // Copied because the list is const and save() gets an entity it can change; a refused one must
    // still have id 0.
    for (Case c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_TRUE(book.save(c.assistant).contains(QLatin1String(c.error)));
        EXPECT_EQ(c.assistant.id, 0u);
    }
    EXPECT_EQ(m_store->box<AssistantEntity>().count(), 3u);

    // An edit keeps when it was made and last used; the trimmed name is what is stored.
    AssistantEntity edited = *book.find(QStringLiteral("Editor"));
    const QDateTime used = edited.lastUsedAt;
    // Cleared to show that save() keeps the stored time when the edited entity carries none. "Copy
    // editor" is therefore still first in the list.
    edited.lastUsedAt = {};
    edited.name = QStringLiteral("  Copy editor ");
    ASSERT_EQ(book.save(edited), QString());
    EXPECT_EQ(book.find(QStringLiteral("copy editor"))->lastUsedAt, used);
    EXPECT_EQ(book.list().at(0).name, "Copy editor");
}

// --- the file form ------------------------------------------------------------------------------

QByteArray fileWith(const QJsonArray &assistants, const QJsonValue &version = 1)
{
    return QJsonDocument(QJsonObject{{"format", "orvanto-assistants"},
                                     {"version", version},
                                     {"assistants", assistants}})
            .toJson();
}

TEST(AssistantFileTest, ExportReadsBackAsItWas)
{
    AssistantEntity a = assistant(QStringLiteral("Editor"), QStringLiteral("custom-3"),
                                  QStringLiteral("llama3.1:8b"));
    a.systemPrompt = QStringLiteral("Ünïcode \"quotes\"\nand lines");
    a.temperature = 0.0;
    a.maxOutputTokens = 1200;
    a.reasoningEffort = QStringLiteral("low");
    a.lastUsedAt = QDateTime::currentDateTime();
    const AssistantFile read = assistantsFromJson(assistantsToJson({a, assistant("Plain")}));
    ASSERT_EQ(read.error, QString());
    ASSERT_EQ(read.assistants.size(), 2);
    const AssistantEntity &back = read.assistants.at(0);
    EXPECT_EQ(back.name, a.name);
    EXPECT_EQ(back.provider, a.provider);
    EXPECT_EQ(back.model, a.model);
    EXPECT_EQ(back.systemPrompt, a.systemPrompt);
    EXPECT_EQ(back.temperature, std::optional<double>(0.0));
    EXPECT_FALSE(back.topP);
    EXPECT_EQ(back.maxOutputTokens, std::optional<std::int64_t>(1200));
    EXPECT_EQ(back.reasoningEffort, "low");
    EXPECT_FALSE(back.lastUsedAt.isValid()); // when it was used stays on this computer
    EXPECT_FALSE(read.assistants.at(1).temperature);
}

TEST(AssistantFileTest, AFileThatIsNotExactlyTheFormIsRefusedWhole)
{
    const QJsonObject good{{"name", "Good"}, {"provider", "openai"}, {"model", "gpt-4o"}};
    // Puts a valid assistant first and, second, a copy with one key replaced or added. Messages
    // therefore speak of "Assistant 2", and the valid first one shows that a refusal keeps nothing
    // of the file.
    const auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject object = good;
        object.insert(QLatin1String(key), value);
        return fileWith({good, object});
    };
    QJsonArray many;
    // The <= makes one more than the limit, the smallest list that must be refused.
    for (int i = 0; i <= assistantlimits::fileAssistants; ++i)
        many.append(good);
    // Thousands of brackets that never close: the parser has to answer with an error, however deep
    // the nesting goes.
    QByteArray deep(5000, '[');
    struct Case
    {
        const char *tag;
        QByteArray file;
        const char *error;
    };
    // The garbage is given its length because it starts with a zero byte, which would end a C
    // string at once. "huge" is one byte over the limit and made of spaces, so the size must be
    // judged before the content, or it would be called not JSON. A null model counts as missing,
    // while a name of the wrong type gets its own message.
    const QList<Case> cases = {
            {"empty", QByteArray(), "not JSON"},
            {"garbage", QByteArray("\x00\xff{", 3), "not JSON"},
            {"truncated", fileWith({good}).chopped(5), "not JSON"},
            {"deeply nested", deep, "not JSON"},
            {"huge", QByteArray(assistantlimits::fileBytes + 1, ' '), "larger than 4 MB"},
            {"a list", QByteArray("[]"), "not an Orvanto assistants file"},
            {"other format", QByteArray(R"({"format":"chats","version":1,"assistants":[]})"),
             "not an Orvanto assistants file"},
            {"no version", QByteArray(R"({"format":"orvanto-assistants","assistants":[]})"),
             "no valid \"version\""},
            {"version text", fileWith({good}, "1"), "no valid \"version\""},
            {"newer", fileWith({good}, 2), "newer version of Orvanto"},
            {"no list", QByteArray(R"({"format":"orvanto-assistants","version":1})"),
             "no \"assistants\" list"},
            {"too many", fileWith(many), "at most 1000"},
            {"not an object", fileWith({good, 7}), "Assistant 2: It is not an object."},
            {"no name", fileWith({QJsonObject{{"provider", "openai"}, {"model", "m"}}}),
             "It has no \"name\"."},
            {"number name", with("name", 5), "Its \"name\" is not text."},
            {"no model", with("model", QJsonValue()), "It has no \"model\"."},
            {"hot", with("temperature", 9), "Assistant 2 (\"Good\"): The temperature must be"},
            {"text temperature", with("temperature", "0.5"),
             "Its \"temperature\" is not a number."},
            {"top-p", with("topP", -0.1), "Top-p must be"},
            {"fractional tokens", with("maxOutputTokens", 10.5), "maximum output tokens"},
            {"zero tokens", with("maxOutputTokens", 0), "maximum output tokens"},
            {"effort", with("reasoningEffort", "max"), "reasoning effort must be"},
            {"control name", with("name", "a\u0007b"), "one line without control characters"},
            {"long prompt",
             with("systemPrompt", QString(assistantlimits::systemPromptLength + 1, u'p')),
             "system prompt is longer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const AssistantFile read = assistantsFromJson(c.file);
        EXPECT_TRUE(read.error.contains(QLatin1String(c.error))) << read.error.toStdString();
        EXPECT_TRUE(read.assistants.isEmpty());
    }
}

TEST_F(AssistantStoreTest, ImportRenamesTakenNamesMarksUnknownProvidersAndAddsAllOrNothing)
{
    AssistantBook book(*m_store);
    AssistantEntity editor = assistant(QStringLiteral("Editor"));
    ASSERT_EQ(book.save(editor), QString());
    // Tells which providers count as set up. An id it denies only adds a note; the assistant is
    // imported all the same.
    const auto known = [](const QString &id) { return id == u"openai" || id == u"custom-1"; };

    // The first entry clashes with the stored "Editor" and becomes "editor (2)". " Editor " is
    // trimmed and clashes too; "Editor (2)" is by then taken regardless of case, so it becomes
    // "Editor (3)". "Local" is free and keeps its name.
    const QByteArray file = fileWith(
            {QJsonObject{{"name", "editor"}, {"provider", "openai"}, {"model", "gpt-4o"}},
             QJsonObject{{"name", " Editor "}, {"provider", "mistral"}, {"model", "large"}},
             QJsonObject{{"name", "Local"},
                         {"provider", "custom-1"},
                         {"model", "qwen3"},
                         {"temperature", 0.2},
                         {"reasoningEffort", "Medium"}}});
    const AssistantBook::Import imported = book.importJson(file, known);
    ASSERT_EQ(imported.error, QString());
    EXPECT_EQ(names(imported.added), (QStringList{"editor (2)", "Editor (3)", "Local"}));
    // The provider note uses the name after renaming, "Editor (3)", so it points to the assistant
    // as it is now stored.
    EXPECT_EQ(imported.notes,
              (QStringList{"\"editor\" is imported as \"editor (2)\": the name was taken.",
                           "\"Editor\" is imported as \"Editor (3)\": the name was taken.",
                           "\"Editor (3)\" uses the provider \"mistral\", which is not set up "
                           "here; choose another before starting a chat."}));
    reopen();
    // A new book is needed, since reopening destroyed the store the first one was built on.
    AssistantBook again(*m_store);
    EXPECT_EQ(again.find(QStringLiteral("EDITOR (3)"))->provider, "mistral");
    // The file had "Medium"; the effort is stored in lower case.
    EXPECT_EQ(again.find(QStringLiteral("local"))->reasoningEffort, "medium");
    EXPECT_EQ(again.find(QStringLiteral("local"))->temperature, std::optional<double>(0.2));

    // One bad entry after good ones: nothing of the file is added.
    const AssistantBook::Import refused = again.importJson(
            fileWith({QJsonObject{{"name", "Fine"}, {"provider", "openai"}, {"model", "gpt-4o"}},
                      QJsonObject{{"name", "Broken"}, {"provider", "openai"}}}),
            known);
    EXPECT_EQ(refused.error,
              "Assistant 2 (\"Broken\"): It has no \"model\". Nothing was imported.");
    EXPECT_TRUE(refused.added.isEmpty());
    // These are "Editor" and the three imported before; "Fine" was valid but fell with the entry
    // after it.
    EXPECT_EQ(m_store->box<AssistantEntity>().count(), 4u);
    EXPECT_FALSE(again.find(QStringLiteral("Fine")));
}

} // namespace
