#pragma once

#include "core/bloc/bloc.h"
#include "presentation/blocs/provider_list.h"
#include "presentation/blocs/settings_events.h"
#include "presentation/blocs/settings_state.h"

namespace orvanto {

class ObjectBoxStore;
class SecureStorageService;
struct AppSettingsEntity;

// API keys, the model lists of the configured providers and the budget. The key store and the
// object store must outlive the controller.
class SettingsBloc : public Bloc<SettingsState>
{
public:
    // Creates its own providers: an OpenAIProvider, then a GeminiProvider.
    SettingsBloc(SecureStorageService &keys, ObjectBoxStore &store, QObject *parent = nullptr);
    SettingsBloc(SecureStorageService &keys, ObjectBoxStore &store, ProviderList providers,
                 QObject *parent = nullptr);
    ~SettingsBloc() override;

private:
    QCoro::Task<> onLoadSettings(LoadSettings event);
    QCoro::Task<> onSaveApiKey(SaveApiKey event);
    QCoro::Task<> onDeleteApiKey(DeleteApiKey event);
    QCoro::Task<> onUpdateBudget(UpdateBudget event);

    // The first settings record; a default one is stored at once when there is none.
    AppSettingsEntity settingsRecord();

    SecureStorageService &m_keys;
    ObjectBoxStore &m_store;
    ProviderList m_providers;
};

} // namespace orvanto
