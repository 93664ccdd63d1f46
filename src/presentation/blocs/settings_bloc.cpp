#include "presentation/blocs/settings_bloc.h"

#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"

#include <exception>

namespace orvanto {

namespace {

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

SettingsBloc::SettingsBloc(SecureStorageService &keys, ObjectBoxStore &store, QObject *parent)
    : SettingsBloc(keys, store, createDefaultProviders(), parent)
{ }

SettingsBloc::SettingsBloc(SecureStorageService &keys, ObjectBoxStore &store,
                           ProviderList providers, QObject *parent)
    : Bloc(QStringLiteral("SettingsBloc"), SettingsState{}, parent),
      m_keys(keys),
      m_store(store),
      m_providers(std::move(providers))
{
    on<LoadSettings>(&SettingsBloc::onLoadSettings);
    on<SaveApiKey>(&SettingsBloc::onSaveApiKey);
    on<DeleteApiKey>(&SettingsBloc::onDeleteApiKey);
    on<UpdateBudget>(&SettingsBloc::onUpdateBudget);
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
    emitState(state().copyWith({.isLoading = true}));
    try {
        const ApiKeyList keys = co_await m_keys.getAllKeys();
        if (!alive)
            co_return;
        QMap<QString, QStringList> models;
        // One provider after the other, in the list's order.
        const ProviderList providers = m_providers;
        for (const auto &provider : providers) {
            for (const auto &entry : keys) {
                if (entry.first != provider->id())
                    continue;
                QStringList list = co_await provider->getAvailableModels(entry.second);
                if (!alive)
                    co_return;
                models.insert(provider->id(), std::move(list));
                break;
            }
        }
        // No wait from here to the emit: a budget update cannot slip in between.
        const AppSettingsEntity record = settingsRecord();
        emitState(state().copyWith({.apiKeys = keys,
                                    .availableModels = std::move(models),
                                    .budgetLimit = record.budgetLimit,
                                    .blockOnLimit = record.blockOnLimit,
                                    .isLoading = false}));
    } catch (const std::exception &error) {
        if (!alive)
            co_return;
        emitState(state().copyWith({.isLoading = false, .error = describe(error)}));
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

} // namespace orvanto
