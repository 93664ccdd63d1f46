#include "bloc_test_support.h"
#include "fake_provider.h"

#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/blocs/session_title.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

using test::FakeProvider;
using test::waitForIdle;

TEST(SessionTitle, TheStartOfTheQuestionMakesATitle)
{
    const struct
    {
        const char *question;
        const char *title;
    } cases[] = {
            {"How do I bake bread?", "How do I bake bread?"},
            {"  \n\n  Why is   the\tsky blue?\nTell me more.", "Why is the sky blue?"},
            {"# Plan a trip to `Lisbon`", "Plan a trip to Lisbon"},
            {"- first point\n- second", "first point"},
            {"1. Sort these numbers", "Sort these numbers"},
            {"```cpp\nint main() {}\n```\nWhy does this not print?", "Why does this not print?"},
            {"Explain the difference between processes and threads in operating systems",
             "Explain the difference between processes and…"},
            {"Averyveryverylongwordwithoutanyspacesthatgoesonandonforeverandever",
             "Averyveryverylongwordwithoutanyspacesthatgoesona…"},
            {"   \n\t\n", ""},
            {"```\ncode only\n", "code only"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(titleFromQuestion(QString::fromUtf8(c.question)), QString::fromUtf8(c.title));
    }
    // Never between the two halves of an emoji.
    const QString emoji = QString(47, u'x') + QStringLiteral("😀 more");
    const QString cut = titleFromQuestion(emoji);
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate()) << cut.toStdString();
}

class SessionTitleBlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = ObjectBoxStore::openStore(dir.path());
        auto credentials = std::make_shared<InMemoryCredentialStore>();
        credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
        keys = std::make_unique<SecureStorageService>(credentials);
        openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
        bloc = std::make_unique<ChatBloc>(*store, *keys, ProviderList{openai});
    }

    std::uint64_t openSession()
    {
        bloc->add(NewSession{QStringLiteral("openai"), QStringLiteral("gpt-4o")});
        waitForIdle(*bloc);
        return bloc->state().currentSession()->id;
    }
    void send(const QString &text)
    {
        bloc->add(SendMessage{text, QStringLiteral("openai"), QStringLiteral("gpt-4o")});
        waitForIdle(*bloc);
    }
    [[nodiscard]] QString storedTitle(std::uint64_t session) const
    {
        return store->box<ChatSessionEntity>().get(session)->title;
    }
    [[nodiscard]] QString listedTitle(std::uint64_t session) const
    {
        for (const ChatSessionEntity &listed : bloc->state().sessions()) {
            if (listed.id == session)
                return listed.title;
        }
        return {};
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
    std::unique_ptr<SecureStorageService> keys;
    std::shared_ptr<FakeProvider> openai;
    std::unique_ptr<ChatBloc> bloc;
};

TEST_F(SessionTitleBlocTest, TheFirstQuestionNamesANewChatAndARenameWins)
{
    const std::uint64_t session = openSession();
    send(QStringLiteral("How do lighthouses work?\nIn detail."));
    EXPECT_EQ(storedTitle(session), "How do lighthouses work?");
    EXPECT_EQ(listedTitle(session), "How do lighthouses work?");
    EXPECT_EQ(bloc->state().currentSession()->title, "How do lighthouses work?");
    // Later questions leave it.
    send(QStringLiteral("And the lenses?"));
    EXPECT_EQ(storedTitle(session), "How do lighthouses work?");

    // A chat renamed before its first question keeps the given title.
    const std::uint64_t renamed = openSession();
    bloc->add(RenameSession{renamed, QStringLiteral("Lenses")});
    waitForIdle(*bloc);
    send(QStringLiteral("What is a Fresnel lens?"));
    EXPECT_EQ(storedTitle(renamed), "Lenses");
}

TEST_F(SessionTitleBlocTest, TurnedOffInTheSettingsChatsKeepTheDefaultTitle)
{
    AppSettingsEntity settings;
    settings.autoTitle = false;
    store->box<AppSettingsEntity>().put(settings);
    const std::uint64_t session = openSession();
    send(QStringLiteral("How do lighthouses work?"));
    EXPECT_EQ(storedTitle(session), ChatSessionEntity().title);

    // Turned on again, and read back from the store as a later start reads it.
    settings = store->box<AppSettingsEntity>().getAll().first();
    EXPECT_FALSE(settings.autoTitle);
    settings.autoTitle = true;
    store->box<AppSettingsEntity>().put(settings);
    EXPECT_TRUE(store->box<AppSettingsEntity>().getAll().first().autoTitle);
    const std::uint64_t next = openSession();
    send(QStringLiteral("Who keeps them?"));
    EXPECT_EQ(storedTitle(next), "Who keeps them?");
}

} // namespace
} // namespace orvanto
