#include "presentation/blocs/settings_state.h"

namespace orvanto {

SettingsState SettingsState::copyWith(Update update) const
{
    SettingsState next = *this;
    if (update.apiKeys)
        next.m_apiKeys = std::move(*update.apiKeys);
    if (update.availableModels)
        next.m_availableModels = std::move(*update.availableModels);
    if (update.budgetLimit)
        next.m_budgetLimit = *update.budgetLimit;
    if (update.blockOnLimit)
        next.m_blockOnLimit = *update.blockOnLimit;
    if (update.isLoading)
        next.m_isLoading = *update.isLoading;
    next.m_error = std::move(update.error);
    next.m_savedProviderId = std::move(update.savedProviderId);
    next.m_removedProviderId = std::move(update.removedProviderId);
    return next;
}

QStringList SettingsState::configuredProviders() const
{
    QStringList ids;
    ids.reserve(m_apiKeys.size());
    for (const auto &entry : m_apiKeys)
        ids.append(entry.first);
    return ids;
}

bool SettingsState::hasApiKey(const QString &providerId) const
{
    return apiKey(providerId).has_value();
}

std::optional<QString> SettingsState::apiKey(const QString &providerId) const
{
    for (const auto &entry : m_apiKeys) {
        if (entry.first == providerId)
            return entry.second;
    }
    return std::nullopt;
}

} // namespace orvanto
