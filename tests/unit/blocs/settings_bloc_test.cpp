#include "bloc_test_support.h"
#include "fake_provider.h"

#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/settings_bloc.h"

#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "support/test_support.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "mock_llm_server.h"

#include <QTcpServer>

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
    // Saved, loading, keys and budget, the model list.
    ASSERT_EQ(states.size() - first, 4);
    EXPECT_EQ(states.at(first).savedProviderId(), QStringLiteral("openai"));
    EXPECT_FALSE(states.at(first).isLoading());
    EXPECT_TRUE(states.at(first + 1).isLoading());
    EXPECT_FALSE(states.at(first + 1).savedProviderId()) << "only on the one state";
    EXPECT_EQ(bloc->state().apiKey("openai"), QStringLiteral("sk-secret"));
    EXPECT_EQ(bloc->state().availableModels().value("openai"),
              QStringList({"gpt-4o", "gpt-4o-mini"}));

    bloc->add(DeleteApiKey{QStringLiteral("openai")});
    waitForIdle(*bloc);
    EXPECT_EQ(states.at(first + 4).removedProviderId(), QStringLiteral("openai"));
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

TEST_F(SettingsBlocTest, KeysAndBudgetArriveBeforeSlowModelLists)
{
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("o-key"));
    credentials->write(QStringLiteral("orvanto_key_gemini"), QStringLiteral("g-key"));
    bloc->add(UpdateBudget{12.0, true});
    waitForIdle(*bloc);
    openai->modelGate = std::make_shared<StreamCancellation>();

    // The OpenAI list stalls: keys and budget are there for the page all the same.
    bloc->add(LoadSettings{});
    waitUntil(*bloc,
              [&] { return !bloc->state().isLoading() && bloc->state().hasApiKey("openai"); });
    EXPECT_EQ(bloc->state().configuredProviders(), QStringList({"openai", "gemini"}));
    EXPECT_EQ(bloc->state().budgetLimit(), 12.0);
    EXPECT_TRUE(bloc->state().blockOnLimit());
    EXPECT_EQ(bloc->state().loadingModels(), QStringList({"openai", "gemini"}));
    EXPECT_TRUE(bloc->state().availableModels().isEmpty());

    openai->modelGate->cancel();
    waitForIdle(*bloc);
    EXPECT_TRUE(bloc->state().loadingModels().isEmpty());
    EXPECT_EQ(bloc->state().availableModels().value("openai"),
              QStringList({"gpt-4o", "gpt-4o-mini"}));
    EXPECT_EQ(bloc->state().availableModels().value("gemini"), QStringList({"gemini-1.5-pro"}));

    // On a reload a provider keeps its last list until the new one is in.
    openai->modelGate = std::make_shared<StreamCancellation>();
    bloc->add(LoadSettings{});
    waitUntil(*bloc, [&] { return !bloc->state().loadingModels().isEmpty(); });
    EXPECT_FALSE(bloc->state().isLoading());
    EXPECT_EQ(bloc->state().loadingModels(), QStringList({"openai", "gemini"}));
    EXPECT_EQ(bloc->state().availableModels().value("openai"),
              QStringList({"gpt-4o", "gpt-4o-mini"}));
    openai->modelGate->cancel();
    waitForIdle(*bloc);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(SettingsBlocTest, AListFromALoadThatWasOvertakenIsDropped)
{
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("o-key"));
    openai->modelGate = std::make_shared<StreamCancellation>();
    bloc->add(LoadSettings{});
    waitUntil(*bloc, [&] { return bloc->state().hasApiKey("openai"); });

    // The key goes while its list is still on the way; the late list must not bring it back.
    bloc->add(DeleteApiKey{QStringLiteral("openai")});
    waitUntil(*bloc, [&] { return !bloc->state().hasApiKey("openai"); });
    openai->modelGate->cancel();
    waitForIdle(*bloc);
    EXPECT_TRUE(bloc->state().apiKeys().isEmpty());
    EXPECT_TRUE(bloc->state().availableModels().isEmpty());
    EXPECT_TRUE(bloc->state().loadingModels().isEmpty());
}

TEST_F(SettingsBlocTest, OverlappingLoadsEndWithTheLastOneStarted)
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

// --- custom endpoints and service addresses ------------------------------------------------------

class SettingsEndpointTest : public SettingsBlocTest
{
protected:
    void SetUp() override
    {
        SettingsBlocTest::SetUp();
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        server.options().openaiModels = R"({"data":[{"id":"llama3"},{"id":"qwen2"}]})";
    }

    void run(auto event)
    {
        bloc->add(std::move(event));
        waitForIdle(*bloc);
    }

    [[nodiscard]] QList<CustomEndpointEntity> stored() const
    {
        return store->box<CustomEndpointEntity>().getAll();
    }

    [[nodiscard]] std::optional<QString> storedKey(const QString &provider) const
    {
        return credentials->map().value(QStringLiteral("orvanto_key_") + provider);
    }

    [[nodiscard]] QString url() const { return server.baseUrl().toString(); }

    mock::MockLlmServer server;
};

TEST_F(SettingsEndpointTest, AddedEndpointsAreOfferedByNameWithTheirModels)
{
    run(AddEndpoint{QStringLiteral(" Local "), url() + QStringLiteral("/v1/"), {}});
    run(AddEndpoint{QStringLiteral("Gateway"), url(), QStringLiteral("sk-gw")});
    ASSERT_EQ(stored().size(), 2);
    const CustomEndpointEntity local = stored().at(0);
    const CustomEndpointEntity gateway = stored().at(1);
    EXPECT_EQ(local.name, QStringLiteral("Local"));
    EXPECT_EQ(local.baseUrl, url()); // the "/v1" the requests add themselves is dropped
    EXPECT_FALSE(local.needsKey);
    EXPECT_TRUE(gateway.needsKey);
    EXPECT_FALSE(storedKey(local.providerId));
    EXPECT_EQ(storedKey(gateway.providerId), QStringLiteral("sk-gw"));

    const SettingsState &state = bloc->state();
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.configuredProviders(), (QStringList{gateway.providerId, local.providerId}));
    EXPECT_EQ(state.displayName(local.providerId), QStringLiteral("Local"));
    EXPECT_EQ(state.displayName(QStringLiteral("openai")), QStringLiteral("openai"));
    const QStringList models{"llama3", "qwen2"};
    EXPECT_EQ(state.availableModels().value(local.providerId), models);
    EXPECT_EQ(state.availableModels().value(gateway.providerId), models);
    // The fake built-in services without keys were not asked.
    EXPECT_TRUE(openai->modelRequests.isEmpty());
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
}

TEST_F(SettingsEndpointTest, RefusedEndpointsAreReportedAndStoreNothing)
{
    struct Case
    {
        const char *name;
        const char *url;
        const char *key;
        const char *mention;
    };
    const Case cases[] = {
            {"Remote", "http://203.0.113.7:8000", "sk-secret", "https://"},
            {"  ", "http://127.0.0.1:1", "", "name is empty"},
            {"Typo", "htp://127.0.0.1:1", "", "not an http:// or https:// address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        states.clear();
        run(AddEndpoint{QString::fromUtf8(c.name), QString::fromUtf8(c.url),
                        QString::fromUtf8(c.key)});
        ASSERT_EQ(states.size(), 1);
        ASSERT_TRUE(states.at(0).endpointError());
        EXPECT_TRUE(states.at(0).endpointError()->contains(QString::fromUtf8(c.mention)))
                << states.at(0).endpointError()->toStdString();
        EXPECT_FALSE(states.at(0).endpointError()->contains(u"sk-secret"));
    }
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(credentials->map().isEmpty());
}

TEST_F(SettingsEndpointTest, EditingKeepsTheProviderIdAndRemovingTakesTheKeyAlong)
{
    run(AddEndpoint{QStringLiteral("Box"), url(), QStringLiteral("sk-1")});
    const QString id = stored().at(0).providerId;

    run(UpdateEndpoint{id, QStringLiteral("Renamed box"), url(), {}});
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().at(0).providerId, id);
    EXPECT_EQ(stored().at(0).name, QStringLiteral("Renamed box"));
    EXPECT_FALSE(stored().at(0).needsKey);
    EXPECT_FALSE(storedKey(id));                              // no key any more: none is kept
    EXPECT_EQ(bloc->state().savedEndpointId(), std::nullopt); // only on the state that saved

    run(UpdateEndpoint{id, QStringLiteral("Box"), url(), QStringLiteral("sk-2")});
    EXPECT_EQ(storedKey(id), QStringLiteral("sk-2"));

    run(RemoveEndpoint{id});
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_FALSE(storedKey(id));
    EXPECT_TRUE(bloc->state().endpoints().isEmpty());
    EXPECT_FALSE(bloc->state().configuredProviders().contains(id));

    states.clear();
    run(UpdateEndpoint{id, QStringLiteral("Ghost"), url(), {}});
    ASSERT_TRUE(bloc->state().endpointError());
    EXPECT_TRUE(bloc->state().endpointError()->contains(u"no longer exists"));
}

TEST_F(SettingsEndpointTest, TestConnectionReportsTheModelCountOrTheExactFailure)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString gone = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    struct Case
    {
        const char *name;
        QString url;
        QString key;
        QString requiredKey;
        int modelsStatus;
        bool ok;
        QString message;
    };
    const QList<Case> cases = {
            {"listed", url(), {}, {}, 200, true, QStringLiteral("Connected: 2 models")},
            {"refused", gone, {}, {}, 200, false, QStringLiteral("the connection was refused")},
            {"no list",
             url(),
             {},
             {},
             404,
             false,
             QStringLiteral("HTTP 404 Not Found: the model list failed")},
            {"wrong key", url(), QStringLiteral("sk-wrong-key-123456"), QStringLiteral("sk-right"),
             200, false, QStringLiteral("HTTP 401 Unauthorized: Incorrect API key provided")},
            {"plain http elsewhere",
             QStringLiteral("http://203.0.113.7"),
             QStringLiteral("sk-x"),
             {},
             200,
             false,
             QStringLiteral("Refused: an API key is sent only over https://")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.options().requiredKey = c.requiredKey;
        server.options().modelsStatus = c.modelsStatus;
        states.clear();
        run(TestEndpoint{QStringLiteral("dialog"), c.url, c.key});
        const std::optional<EndpointTestResult> &result = bloc->state().endpointTest();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->target, QStringLiteral("dialog"));
        EXPECT_FALSE(result->running);
        EXPECT_EQ(result->ok, c.ok);
        EXPECT_TRUE(result->message.startsWith(c.message)) << result->message.toStdString();
        if (!c.key.isEmpty()) {
            EXPECT_FALSE(result->message.contains(c.key));
        }
    }
    EXPECT_TRUE(stored().isEmpty()); // testing stores nothing
}

// The real built-in services, reached through the address the settings give them.
TEST_F(SettingsEndpointTest, ServiceAddressFromTheSettingsUnlessTheEnvironmentSetsOne)
{
    qunsetenv(OpenAIProvider::kBaseUrlVariable);
    bloc = std::make_unique<SettingsBloc>(*keys, *store);
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("o-key"));
    server.options().openaiModels = R"({"data":[{"id":"gpt-proxy"},{"id":"other"}]})";

    bloc->add(UpdateServiceAddress{QStringLiteral("openai"), url() + QStringLiteral("/")});
    waitForIdle(*bloc);
    EXPECT_EQ(records().at(0).openaiBaseUrl, url());
    EXPECT_EQ(bloc->state().serviceBaseUrl(QStringLiteral("openai")), url());
    EXPECT_EQ(bloc->state().availableModels().value(QStringLiteral("openai")),
              QStringList{"gpt-proxy"});
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).headers.value("authorization"), "Bearer o-key");

    bloc->add(UpdateServiceAddress{QStringLiteral("gemini"), QStringLiteral("http://203.0.113.7")});
    waitForIdle(*bloc);
    ASSERT_TRUE(bloc->state().endpointError());
    EXPECT_EQ(records().at(0).geminiBaseUrl, QString());

    mock::MockLlmServer fromEnvironment;
    ASSERT_TRUE(fromEnvironment.listen());
    qputenv(OpenAIProvider::kBaseUrlVariable, fromEnvironment.baseUrl().toString().toUtf8());
    bloc->add(LoadSettings{});
    waitForIdle(*bloc);
    qunsetenv(OpenAIProvider::kBaseUrlVariable);
    EXPECT_EQ(fromEnvironment.requests().size(), 1);
    EXPECT_EQ(server.requests().size(), 1);
}

// On the program's first start the usual ports are asked once; what answers is offered until it
// is added as an endpoint, by one click.
TEST_F(SettingsEndpointTest, LocalServersFoundOnFirstStartAreOfferedUntilAdded)
{
    using namespace std::chrono_literals;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    const QList<LocalServerKind> kinds
            = {{QStringLiteral("Ollama"), server.port()}, {QStringLiteral("vLLM"), closedPort}};
    const auto fresh = [&] {
        bloc = std::make_unique<SettingsBloc>(*keys, *store);
        bloc->setLocalServerKinds(kinds, 2000ms);
        bloc->setDiscoverOnFirstStart(true);
    };
    ASSERT_TRUE(records().isEmpty());
    fresh();
    run(LoadSettings{});
    EXPECT_TRUE(bloc->state().localSearchDone());
    EXPECT_FALSE(bloc->state().lookingForLocalServers());
    EXPECT_EQ(bloc->state().localServerOffers(),
              (QList<FoundLocalServer>{{QStringLiteral("Ollama"), server.baseUrl(), 2}}));
    ASSERT_EQ(server.requests().size(), 1);

    // Added as the card's button adds it: free, without a key; it is no longer offered.
    run(AddEndpoint{QStringLiteral("Ollama"), server.baseUrl().toString(), {}});
    ASSERT_EQ(stored().size(), 1);
    EXPECT_FALSE(stored().at(0).needsKey);
    EXPECT_TRUE(bloc->state().localServerOffers().isEmpty());

    // A later start is not a first start: nothing is asked until the user asks.
    server.clearRequests();
    fresh();
    run(LoadSettings{});
    EXPECT_FALSE(bloc->state().localSearchDone());
    EXPECT_EQ(server.requests().size(), 1) << "only the added endpoint's own model list";
    run(DiscoverLocalServers{});
    EXPECT_TRUE(bloc->state().localSearchDone());
    EXPECT_TRUE(bloc->state().localServerOffers().isEmpty()); // the one found is added already
}

// The switch is kept in the store, and the next Claude request goes out without a breakpoint.
TEST_F(SettingsEndpointTest, PromptCachingSwitchReachesTheWire)
{
    qputenv(AnthropicProvider::kBaseUrlVariable, url().toUtf8());
    bloc = std::make_unique<SettingsBloc>(*keys, *store);
    bloc->add(LoadSettings{});
    waitForIdle(*bloc);
    EXPECT_TRUE(bloc->state().promptCaching());

    bloc->add(UpdatePromptCaching{false});
    waitForIdle(*bloc);
    EXPECT_FALSE(bloc->state().promptCaching());
    EXPECT_TRUE(records().at(0).promptCachingOff);

    const auto send = [&](ProviderCatalog &catalog) {
        server.clearRequests();
        const std::shared_ptr<BaseAIProvider> claude = catalog.find(QStringLiteral("anthropic"));
        EXPECT_TRUE(claude);
        auto stream = claude->sendMessageStream(QStringLiteral("k"), {}, QStringLiteral("claude-x"),
                                                QStringLiteral("Hi"));
        test::await([&]() -> QCoro::Task<> {
            for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) { }
        }());
        return server.requests().value(0).body;
    };
    ProviderCatalog catalog(*store);
    EXPECT_FALSE(send(catalog).contains("cache_control"));
    bloc->add(UpdatePromptCaching{true});
    waitForIdle(*bloc);
    EXPECT_TRUE(send(catalog).contains("cache_control"));

    // A new controller reads the switch back from the store.
    bloc->add(UpdatePromptCaching{false});
    waitForIdle(*bloc);
    bloc = std::make_unique<SettingsBloc>(*keys, *store);
    bloc->add(LoadSettings{});
    waitForIdle(*bloc);
    EXPECT_FALSE(bloc->state().promptCaching());
    qunsetenv(AnthropicProvider::kBaseUrlVariable);
}

} // namespace
} // namespace orvanto
