#pragma once

#include "core/bloc/bloc.h"
#include "presentation/blocs/provider_catalog.h"
#include "presentation/blocs/settings_events.h"
#include "presentation/blocs/settings_state.h"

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

private:
    QCoro::Task<> onLoadSettings(LoadSettings event);
    QCoro::Task<> onSaveApiKey(SaveApiKey event);
    QCoro::Task<> onDeleteApiKey(DeleteApiKey event);
    QCoro::Task<> onUpdateBudget(UpdateBudget event);
    QCoro::Task<> onAddEndpoint(AddEndpoint event);
    QCoro::Task<> onUpdateEndpoint(UpdateEndpoint event);
    QCoro::Task<> onRemoveEndpoint(RemoveEndpoint event);
    QCoro::Task<> onTestEndpoint(TestEndpoint event);
    QCoro::Task<> onUpdateServiceAddress(UpdateServiceAddress event);
    QCoro::Task<> onUpdatePromptCaching(UpdatePromptCaching event);

    void registerHandlers();
    // Stores the endpoint and sets or removes its key; reports a refusal or failure in the state.
    QCoro::Task<> saveEndpoint(CustomEndpointEntity endpoint, QString apiKey);

    // The first settings record; a default one is stored at once when there is none.
    AppSettingsEntity settingsRecord();

    SecureStorageService &m_keys;
    ObjectBoxStore &m_store;
    ProviderCatalog m_providers;
    std::uint64_t m_lastLoad = 0; // a load that is no longer the last one started stops emitting
};

} // namespace orvanto
