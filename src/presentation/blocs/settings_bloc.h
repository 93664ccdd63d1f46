#pragma once

#include "core/bloc/bloc.h"
#include "presentation/blocs/provider_catalog.h"
#include "presentation/blocs/settings_events.h"
#include "presentation/blocs/settings_state.h"

#include <QNetworkAccessManager>

#include <chrono>
#include <cstdint>

namespace orvanto {

class ObjectBoxStore;
class SecureStorageService;
struct AppSettingsEntity;

// API keys, the model lists of the configured providers and the budget. The key store and the
// object store must outlive the controller.
class SettingsBloc : public Bloc<SettingsState>
{
public:
    // Creates its own providers: the three built-in services and one per custom endpoint.
    SettingsBloc(SecureStorageService &keys, ObjectBoxStore &store, QObject *parent = nullptr);
    // `providers` stand for the built-in services; custom endpoints still come from the store.
    SettingsBloc(SecureStorageService &keys, ObjectBoxStore &store, ProviderList providers,
                 QObject *parent = nullptr);
    ~SettingsBloc() override;

    // The servers DiscoverLocalServers asks for (usualLocalServers() unless set) and how long
    // each may take to answer.
    void setLocalServerKinds(QList<LocalServerKind> kinds,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(1500))
    {
        m_localKinds = std::move(kinds);
        m_localTimeout = timeout;
    }
    // Whether the first load of a store that holds no settings yet (the program's first start)
    // also looks for local model servers. Off unless set.
    void setDiscoverOnFirstStart(bool discover) { m_discoverOnFirstStart = discover; }

private:
    QCoro::Task<> onLoadSettings(LoadSettings event);
    QCoro::Task<> onSaveApiKey(SaveApiKey event);
    QCoro::Task<> onDeleteApiKey(DeleteApiKey event);
    QCoro::Task<> onUpdateBudget(UpdateBudget event);
    QCoro::Task<> onUpdateDefaultSystemPrompt(UpdateDefaultSystemPrompt event);
    QCoro::Task<> onAddEndpoint(AddEndpoint event);
    QCoro::Task<> onUpdateEndpoint(UpdateEndpoint event);
    QCoro::Task<> onRemoveEndpoint(RemoveEndpoint event);
    QCoro::Task<> onTestEndpoint(TestEndpoint event);
    QCoro::Task<> onUpdateServiceAddress(UpdateServiceAddress event);
    QCoro::Task<> onSetAutoTitle(SetAutoTitle event);
    QCoro::Task<> onUpdatePromptCaching(UpdatePromptCaching event);
    QCoro::Task<> onDiscoverLocalServers(DiscoverLocalServers event);

    void registerHandlers();
    // Stores the endpoint and sets or removes its key; reports a refusal or failure in the state.
    QCoro::Task<> saveEndpoint(CustomEndpointEntity endpoint, QString apiKey);

    // The first settings record; a default one is stored at once when there is none.
    AppSettingsEntity settingsRecord();

    SecureStorageService &m_keys;
    ObjectBoxStore &m_store;
    ProviderCatalog m_providers;
    std::uint64_t m_lastLoad = 0; // a load that is no longer the last one started stops emitting
    QList<LocalServerKind> m_localKinds = usualLocalServers();
    std::chrono::milliseconds m_localTimeout{1500};
    bool m_discoverOnFirstStart = false;
    QNetworkAccessManager m_localNetwork;
};

} // namespace orvanto
