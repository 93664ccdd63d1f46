#include "bloc_test_support.h"
#include "fake_provider.h"

#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/settings_bloc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

using test::FakeProvider;
using test::waitForIdle;
using test::waitUntil;

class SettingsBlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = ObjectBoxStore::openStore(dir.path());
        credentials = std::make_shared<InMemoryCredentialStore>();
        keys = std::make_unique<SecureStorageService>(credentials);
        openai = std::make_shared<FakeProvider>(QStringLiteral("openai"),
                                                QStringList{"gpt-4o", "gpt-4o-mini"});
        gemini = std::make_shared<FakeProvider>(QStringLiteral("gemini"),
                                                QStringList{"gemini-1.5-pro"});
        bloc = std::make_unique<SettingsBloc>(*keys, *store, ProviderList{openai, gemini});
        QObject::connect(bloc.get(), &BlocBase::stateChanged,
                         [this] { states.append(bloc->state()); });
        BlocBase::setErrorReporter([this](const QString &line) { reports.append(line); });
    }
    void TearDown() override
    {
        bloc.reset();
        BlocBase::setErrorReporter({});
    }

    void load()
    {
        bloc->add(LoadSettings{});
        waitForIdle(*bloc);
    }

    [[nodiscard]] QList<AppSettingsEntity> records() const
    {
        return store->box<AppSettingsEntity>().getAll();
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
    std::shared_ptr<InMemoryCredentialStore> credentials;
    std::unique_ptr<SecureStorageService> keys;
    std::shared_ptr<FakeProvider> openai;
    std::shared_ptr<FakeProvider> gemini;
    std::unique_ptr<SettingsBloc> bloc;
    QList<SettingsState> states;
    QStringList reports;
};

TEST_F(SettingsBlocTest, FirstLoadCreatesTheSettingsRecord)
{
    load();
    ASSERT_EQ(states.size(), 2);
    EXPECT_TRUE(states.at(0).isLoading());
    const SettingsState &loaded = states.at(1);
    EXPECT_FALSE(loaded.isLoading());
    EXPECT_TRUE(loaded.apiKeys().isEmpty());
    EXPECT_TRUE(loaded.availableModels().isEmpty());
    EXPECT_EQ(loaded.budgetLimit(), 0.0);
    EXPECT_FALSE(loaded.blockOnLimit());
    EXPECT_FALSE(loaded.error());
    ASSERT_EQ(records().size(), 1);

    load();
    EXPECT_EQ(records().size(), 1) << "the one record is reused";
}

TEST_F(SettingsBlocTest, ModelsAreFetchedOnlyForProvidersWithAKey)
{
    credentials->write(QStringLiteral("orvanto_key_gemini"), QStringLiteral("g-key"));
    load();
    EXPECT_EQ(bloc->state().configuredProviders(), QStringList({"gemini"}));
    EXPECT_EQ(bloc->state().availableModels().keys(), QStringList({"gemini"}));
    EXPECT_EQ(bloc->state().availableModels().value("gemini"), QStringList({"gemini-1.5-pro"}));
    EXPECT_TRUE(openai->modelRequests.isEmpty());
    EXPECT_EQ(gemini->modelRequests, QStringList({"g-key"}));

    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("o-key"));
    load();
    EXPECT_EQ(bloc->state().configuredProviders(), QStringList({"gemini", "openai"}))
            << "the key store's order";
    EXPECT_EQ(bloc->state().availableModels().size(), 2);
    EXPECT_EQ(openai->modelRequests, QStringList({"o-key"}));
}

TEST_F(SettingsBlocTest, SavingAndRemovingAKeyReportSuccessThenReload)
{
    load();
    const qsizetype first = states.size();
    bloc->add(SaveApiKey{QStringLiteral("openai"), QStringLiteral("sk-secret")});
    waitForIdle(*bloc);
    ASSERT_EQ(states.size() - first, 3);
    EXPECT_EQ(states.at(first).savedProviderId(), QStringLiteral("openai"));
    EXPECT_FALSE(states.at(first).isLoading());
    EXPECT_TRUE(states.at(first + 1).isLoading());
    EXPECT_FALSE(states.at(first + 1).savedProviderId()) << "only on the one state";
    EXPECT_EQ(bloc->state().apiKey("openai"), QStringLiteral("sk-secret"));
    EXPECT_EQ(bloc->state().availableModels().value("openai"),
              QStringList({"gpt-4o", "gpt-4o-mini"}));

    bloc->add(DeleteApiKey{QStringLiteral("openai")});
    waitForIdle(*bloc);
    EXPECT_EQ(states.at(first + 3).removedProviderId(), QStringLiteral("openai"));
    EXPECT_TRUE(bloc->state().apiKeys().isEmpty());
    EXPECT_TRUE(bloc->state().availableModels().isEmpty());
}

TEST_F(SettingsBlocTest, KeyStoreFailuresAreReportedInTheState)
{
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-old"));
    bloc->add(UpdateBudget{25.0, true});
    load();
    credentials->setFailure(QStringLiteral("The keyring is locked."));

    struct Case
    {
        const char *what;
        std::function<void()> act;
        QString error;
    };
    const QList<Case> cases = {
            {"save",
             [&] {
                 bloc->add(SaveApiKey{"gemini", "sk-new-secret"});
             },
             QStringLiteral("Could not save the gemini key: The keyring is locked.")},
            {"delete", [&] { bloc->add(DeleteApiKey{"openai"}); },
             QStringLiteral("Could not remove the openai key: The keyring is locked.")},
            {"load", [&] { bloc->add(LoadSettings{}); }, QStringLiteral("The keyring is locked.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        waitForIdle(*bloc);
        const SettingsState &state = bloc->state();
        EXPECT_EQ(state.error(), c.error);
        EXPECT_FALSE(state.isLoading());
        EXPECT_FALSE(state.savedProviderId());
        EXPECT_EQ(state.apiKey("openai"), QStringLiteral("sk-old")) << "old data kept";
        EXPECT_EQ(state.budgetLimit(), 25.0);
        EXPECT_FALSE(state.error()->contains(QLatin1String("secret")));
    }

    credentials->setFailure(std::nullopt);
    bloc->add(UpdateBudget{30.0, false});
    waitForIdle(*bloc);
    EXPECT_FALSE(bloc->state().error()) << "the next state carries no error";
}

TEST_F(SettingsBlocTest, BudgetUpdatesAreStoredAndNeverUndoneByALoad)
{
    bloc->add(UpdateBudget{12.5, true});
    waitForIdle(*bloc);
    ASSERT_EQ(records().size(), 1) << "created by the first update";
    EXPECT_EQ(records().at(0).budgetLimit, 12.5);
    EXPECT_TRUE(records().at(0).blockOnLimit);
    EXPECT_EQ(bloc->state().budgetLimit(), 12.5);

    // The load waits for the key store; the update lands in between.
    credentials->setAsynchronous(true);
    bloc->add(LoadSettings{});
    waitUntil(*bloc, [&] { return bloc->state().isLoading(); });
    bloc->add(UpdateBudget{40.0, false});
    waitForIdle(*bloc);
    EXPECT_FALSE(bloc->state().isLoading());
    EXPECT_EQ(bloc->state().budgetLimit(), 40.0);
    EXPECT_FALSE(bloc->state().blockOnLimit());
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records().at(0).budgetLimit, 40.0);
}

TEST_F(SettingsBlocTest, OverlappingLoadsEachEmitTheirOwnStates)
{
    credentials->setAsynchronous(true);
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("o-key"));
    bloc->add(LoadSettings{});
    bloc->add(LoadSettings{});
    waitForIdle(*bloc);
    ASSERT_EQ(states.size(), 4);
    EXPECT_TRUE(states.at(0).isLoading());
    EXPECT_TRUE(states.at(1).isLoading());
    EXPECT_FALSE(states.at(3).isLoading());
    EXPECT_EQ(bloc->state().configuredProviders(), QStringList({"openai"}));
    EXPECT_EQ(records().size(), 1);
    EXPECT_TRUE(reports.isEmpty());
}

} // namespace
} // namespace orvanto
