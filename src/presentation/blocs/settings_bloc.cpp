#include "presentation/blocs/settings_bloc.h"

#include "infrastructure/net/http_helpers.h"
#include "infrastructure/providers/custom/custom_endpoint_provider.h"
#include "infrastructure/providers/custom/endpoint_address.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"

#include <exception>
#include <utility>

namespace orvanto {

namespace {

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

SettingsBloc::SettingsBloc(SecureStorageService &keys, ObjectBoxStore &store, QObject *parent)
    : Bloc(QStringLiteral("SettingsBloc"), SettingsState{}, parent),
      m_keys(keys),
      m_store(store),
      m_providers(store)
{
    registerHandlers();
}

SettingsBloc::SettingsBloc(SecureStorageService &keys, ObjectBoxStore &store,
                           ProviderList providers, QObject *parent)
    : Bloc(QStringLiteral("SettingsBloc"), SettingsState{}, parent),
      m_keys(keys),
      m_store(store),
      m_providers(store, std::move(providers))
{
    registerHandlers();
}

void SettingsBloc::registerHandlers()
{
    configureManager(m_localNetwork);
    on<LoadSettings>(&SettingsBloc::onLoadSettings);
    on<SaveApiKey>(&SettingsBloc::onSaveApiKey);
    on<DeleteApiKey>(&SettingsBloc::onDeleteApiKey);
    on<UpdateBudget>(&SettingsBloc::onUpdateBudget);
    on<SetAutoTitle>(&SettingsBloc::onSetAutoTitle);
    on<UpdateDefaultSystemPrompt>(&SettingsBloc::onUpdateDefaultSystemPrompt);
    on<AddEndpoint>(&SettingsBloc::onAddEndpoint);
    on<UpdateEndpoint>(&SettingsBloc::onUpdateEndpoint);
    on<RemoveEndpoint>(&SettingsBloc::onRemoveEndpoint);
    on<TestEndpoint>(&SettingsBloc::onTestEndpoint);
    on<UpdateServiceAddress>(&SettingsBloc::onUpdateServiceAddress);
    on<UpdatePromptCaching>(&SettingsBloc::onUpdatePromptCaching);
    on<DiscoverLocalServers>(&SettingsBloc::onDiscoverLocalServers);
}

SettingsBloc::~SettingsBloc()
{
    beginTeardown();
}

AppSettingsEntity SettingsBloc::settingsRecord()
{
    auto &box = m_store.box<AppSettingsEntity>();
    const QList<AppSettingsEntity> all = box.getAll();
    if (!all.isEmpty())
        return all.first();
    AppSettingsEntity record;
    box.put(record);
    return record;
}

QCoro::Task<> SettingsBloc::onLoadSettings(LoadSettings)
{
    const BlocLifetime alive = lifetime();
    // Only the last load started speaks: an older one would bring keys or lists that a later save
    // or removal has replaced.
    const std::uint64_t load = ++m_lastLoad;
    const auto current = [&] { return alive && load == m_lastLoad; };
    bool firstStart = false;
    if (std::exchange(m_discoverOnFirstStart, false)) {
        try {
            firstStart = m_store.box<AppSettingsEntity>().getAll().isEmpty();
        } catch (const std::exception &) {
            // The load below reports what the store says.
        }
    }
    if (firstStart)
        add(DiscoverLocalServers{});
    emitState(state().copyWith({.isLoading = true}));

    struct ModelFetch
    {
        QString providerId;
        std::shared_ptr<BaseAIProvider> provider;
        QString key;
    };
    QList<ModelFetch> fetches;
    try {
        const ApiKeyList keys = co_await m_keys.getAllKeys();
        if (!current())
            co_return;
        const auto keyOf = [&keys](const QString &id) -> std::optional<QString> {
            for (const auto &entry : keys) {
                if (entry.first == id)
                    return entry.second;
            }
            return std::nullopt;
        };
        // One provider after the other: the built-in services in their order, then the endpoints.
        const ProviderList builtIns = m_providers.builtIns();
        for (const auto &provider : builtIns) {
            if (const std::optional<QString> key = keyOf(provider->id()))
                fetches.append({provider->id(), provider, *key});
        }
        const QList<CustomEndpointEntity> endpoints = m_providers.endpoints();
        for (const CustomEndpointEntity &endpoint : endpoints) {
            const std::optional<QString> key = keyOf(endpoint.providerId);
            if (endpoint.needsKey && !key)
                continue;
            // An empty list is kept: the new-chat dialog then takes a typed model id.
            // A named key, not a conditional inside the braces: g++ 12 evaluated both arms of such
            // a conditional inside a coroutine and read an absent key.
            QString endpointKey;
            if (endpoint.needsKey)
                endpointKey = *key;
            fetches.append({endpoint.providerId, m_providers.forEndpoint(endpoint),
                            std::move(endpointKey)});
        }
        // Keys, budget and endpoints are shown at once; a model list can take long (a slow or
        // silent service), so the lists follow one by one. Until then a provider keeps its list of
        // the load before, if it had one.
        QMap<QString, QStringList> models;
        QStringList loading;
        for (const ModelFetch &fetch : fetches) {
            loading.append(fetch.providerId);
            const auto previous = state().availableModels().constFind(fetch.providerId);
            if (previous != state().availableModels().cend())
                models.insert(fetch.providerId, *previous);
        }
        // No wait from here to the emit: a budget update cannot slip in between.
        const AppSettingsEntity record = settingsRecord();
        emitState(state().copyWith({.apiKeys = keys,
                                    .availableModels = std::move(models),
                                    .budgetLimit = record.budgetLimit,
                                    .blockOnLimit = record.blockOnLimit,
                                    .autoTitle = record.autoTitle,
                                    .defaultSystemPrompt = record.defaultSystemPrompt,
                                    .isLoading = false,
                                    .loadingModels = std::move(loading),
                                    .endpoints = endpoints,
                                    .openaiBaseUrl = record.openaiBaseUrl,
                                    .geminiBaseUrl = record.geminiBaseUrl,
                                    .anthropicBaseUrl = record.anthropicBaseUrl,
                                    .promptCaching = !record.promptCachingOff}));
    } catch (const std::exception &error) {
        if (!current())
            co_return;
        emitState(state().copyWith({.isLoading = false, .error = describe(error)}));
        co_return;
    }

    // A provider never fails its model list (a fallback list at worst).
    for (const ModelFetch &fetch : std::as_const(fetches)) {
        QStringList list = co_await fetch.provider->getAvailableModels(fetch.key);
        if (!current())
            co_return;
        QMap<QString, QStringList> models = state().availableModels();
        models.insert(fetch.providerId, std::move(list));
        QStringList loading = state().loadingModels();
        loading.removeAll(fetch.providerId);
        emitState(state().copyWith(
                {.availableModels = std::move(models), .loadingModels = std::move(loading)}));
    }
}

QCoro::Task<> SettingsBloc::onSaveApiKey(SaveApiKey event)
{
    const BlocLifetime alive = lifetime();
    std::optional<QString> failure;
    try {
        co_await m_keys.saveApiKey(event.providerId, event.apiKey);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!alive)
        co_return;
    if (failure) {
        emitState(state().copyWith({.error = QStringLiteral("Could not save the %1 key: %2")
                                                     .arg(event.providerId, *failure)}));
        co_return;
    }
    emitState(state().copyWith({.savedProviderId = event.providerId}));
    add(LoadSettings{});
}

QCoro::Task<> SettingsBloc::onDeleteApiKey(DeleteApiKey event)
{
    const BlocLifetime alive = lifetime();
    std::optional<QString> failure;
    try {
        co_await m_keys.deleteApiKey(event.providerId);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!alive)
        co_return;
    if (failure) {
        emitState(state().copyWith({.error = QStringLiteral("Could not remove the %1 key: %2")
                                                     .arg(event.providerId, *failure)}));
        co_return;
    }
    emitState(state().copyWith({.removedProviderId = event.providerId}));
    add(LoadSettings{});
}

QCoro::Task<> SettingsBloc::onUpdateBudget(UpdateBudget event)
{
    try {
        auto &box = m_store.box<AppSettingsEntity>();
        const QList<AppSettingsEntity> all = box.getAll();
        AppSettingsEntity record = all.isEmpty() ? AppSettingsEntity{} : all.first();
        record.budgetLimit = event.limit;
        record.blockOnLimit = event.blockOnLimit;
        box.put(record);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not save the budget: %1").arg(describe(error))}));
        co_return;
    }
    emitState(state().copyWith({.budgetLimit = event.limit, .blockOnLimit = event.blockOnLimit}));
}

QCoro::Task<> SettingsBloc::onUpdateDefaultSystemPrompt(UpdateDefaultSystemPrompt event)
{
    try {
        auto &box = m_store.box<AppSettingsEntity>();
        const QList<AppSettingsEntity> all = box.getAll();
        AppSettingsEntity record = all.isEmpty() ? AppSettingsEntity{} : all.first();
        record.defaultSystemPrompt = event.systemPrompt;
        box.put(record);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not save the default system prompt: %1")
                                  .arg(describe(error))}));
        co_return;
    }
    emitState(state().copyWith({.defaultSystemPrompt = event.systemPrompt}));
}

QCoro::Task<> SettingsBloc::onDiscoverLocalServers(DiscoverLocalServers)
{
    if (state().lookingForLocalServers())
        co_return;
    const BlocLifetime alive = lifetime();
    emitState(state().copyWith({.lookingForLocalServers = true}));
    QList<FoundLocalServer> found
            = co_await discoverLocalServers(&m_localNetwork, m_localKinds, m_localTimeout);
    if (!alive)
        co_return;
    emitState(
            state().copyWith({.localServers = std::move(found), .lookingForLocalServers = false}));
}

QCoro::Task<> SettingsBloc::onUpdatePromptCaching(UpdatePromptCaching event)
{
    try {
        AppSettingsEntity record = settingsRecord();
        record.promptCachingOff = !event.enabled;
        m_store.box<AppSettingsEntity>().put(record);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error
                 = QStringLiteral("Could not save the cache setting: %1").arg(describe(error))}));
        co_return;
    }
    emitState(state().copyWith({.promptCaching = event.enabled}));
}

QCoro::Task<> SettingsBloc::saveEndpoint(CustomEndpointEntity endpoint, QString apiKey)
{
    const BlocLifetime alive = lifetime();
    const QString name = endpoint.name.trimmed();
    if (name.isEmpty()) {
        emitState(state().copyWith({.endpointError = QStringLiteral("The name is empty.")}));
        co_return;
    }
    const EndpointAddress address = parseEndpointAddress(endpoint.baseUrl, !apiKey.isEmpty());
    if (!address.error.isEmpty()) {
        emitState(state().copyWith({.endpointError = address.error}));
        co_return;
    }
    endpoint.name = name;
    endpoint.baseUrl = address.url.toString();
    endpoint.needsKey = !apiKey.isEmpty();
    try {
        m_store.box<CustomEndpointEntity>().put(endpoint);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.endpointError
                 = QStringLiteral("Could not store the endpoint: %1").arg(describe(error))}));
        co_return;
    }
    std::optional<QString> failure;
    try {
        if (apiKey.isEmpty())
            co_await m_keys.deleteApiKey(endpoint.providerId);
        else
            co_await m_keys.saveApiKey(endpoint.providerId, apiKey);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!alive)
        co_return;
    if (failure) {
        emitState(state().copyWith({.endpointError = QStringLiteral("The endpoint was stored, but "
                                                                    "its key was not: %1")
                                                             .arg(*failure)}));
    } else {
        emitState(state().copyWith({.savedEndpointId = endpoint.providerId}));
    }
    add(LoadSettings{});
}

QCoro::Task<> SettingsBloc::onAddEndpoint(AddEndpoint event)
{
    CustomEndpointEntity endpoint;
    endpoint.name = event.displayName;
    endpoint.baseUrl = event.baseUrl;
    co_await saveEndpoint(std::move(endpoint), std::move(event.apiKey));
}

QCoro::Task<> SettingsBloc::onUpdateEndpoint(UpdateEndpoint event)
{
    std::optional<CustomEndpointEntity> stored;
    try {
        for (const CustomEndpointEntity &endpoint : m_providers.endpoints()) {
            if (endpoint.providerId == event.providerId)
                stored = endpoint;
        }
    } catch (const std::exception &error) {
        emitState(state().copyWith({.endpointError = describe(error)}));
        co_return;
    }
    if (!stored) {
        emitState(state().copyWith(
                {.endpointError
                 = QStringLiteral("The endpoint %1 no longer exists.").arg(event.providerId)}));
        co_return;
    }
    stored->name = event.displayName;
    stored->baseUrl = event.baseUrl;
    co_await saveEndpoint(std::move(*stored), std::move(event.apiKey));
}

QCoro::Task<> SettingsBloc::onRemoveEndpoint(RemoveEndpoint event)
{
    const BlocLifetime alive = lifetime();
    std::optional<QString> failure;
    try {
        for (const CustomEndpointEntity &endpoint : m_providers.endpoints()) {
            if (endpoint.providerId == event.providerId)
                m_store.box<CustomEndpointEntity>().remove(endpoint.id);
        }
        // The record goes first: a key left behind by a failed delete belongs to nobody.
        co_await m_keys.deleteApiKey(event.providerId);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!alive)
        co_return;
    if (failure) {
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not remove the endpoint: %1").arg(*failure)}));
    }
    add(LoadSettings{});
}

QCoro::Task<> SettingsBloc::onTestEndpoint(TestEndpoint event)
{
    const BlocLifetime alive = lifetime();
    EndpointTestResult result{event.target, false, false, 0, {}};
    const EndpointAddress address = parseEndpointAddress(event.baseUrl, !event.apiKey.isEmpty());
    if (!address.error.isEmpty()) {
        result.message = address.error;
        emitState(state().copyWith({.endpointTest = result}));
        co_return;
    }
    emitState(state().copyWith(
            {.endpointTest = EndpointTestResult{event.target, true, false, 0, {}}}));
    // A provider of its own: what is tested may not be stored yet.
    const auto provider = std::make_shared<CustomEndpointProvider>(
            QStringLiteral("test"), address.url, !event.apiKey.isEmpty());
    const ModelListing listing = co_await provider->listModels(event.apiKey);
    if (!alive)
        co_return;
    if (listing.error) {
        result.message = *listing.error;
    } else {
        result.ok = true;
        result.modelCount = static_cast<int>(listing.models.size());
        result.message = listing.models.size() == 1
                ? QStringLiteral("Connected: 1 model")
                : QStringLiteral("Connected: %1 models").arg(listing.models.size());
    }
    emitState(state().copyWith({.endpointTest = result}));
}

QCoro::Task<> SettingsBloc::onSetAutoTitle(SetAutoTitle event)
{
    try {
        AppSettingsEntity record = settingsRecord();
        record.autoTitle = event.on;
        m_store.box<AppSettingsEntity>().put(record);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not save the setting: %1").arg(describe(error))}));
        co_return;
    }
    emitState(state().copyWith({.autoTitle = event.on}));
}

QCoro::Task<> SettingsBloc::onUpdateServiceAddress(UpdateServiceAddress event)
{
    QString url;
    if (!event.baseUrl.trimmed().isEmpty()) {
        // The built-in services always get a key.
        const EndpointAddress address = parseEndpointAddress(event.baseUrl, true);
        if (!address.error.isEmpty()) {
            emitState(state().copyWith({.endpointError = address.error}));
            co_return;
        }
        url = address.url.toString();
    }
    try {
        AppSettingsEntity record = settingsRecord();
        if (event.providerId == u"openai")
            record.openaiBaseUrl = url;
        else if (event.providerId == u"gemini")
            record.geminiBaseUrl = url;
        else if (event.providerId == u"anthropic")
            record.anthropicBaseUrl = url;
        else
            co_return;
        m_store.box<AppSettingsEntity>().put(record);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not save the address: %1").arg(describe(error))}));
        co_return;
    }
    // The model list now comes from the new address.
    add(LoadSettings{});
}

} // namespace orvanto
