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
    if (update.autoTitle)
        next.m_autoTitle = *update.autoTitle;
    if (update.defaultSystemPrompt)
        next.m_defaultSystemPrompt = *update.defaultSystemPrompt;
    if (update.isLoading)
        next.m_isLoading = *update.isLoading;
    if (update.loadingModels)
        next.m_loadingModels = std::move(*update.loadingModels);
    next.m_error = std::move(update.error);
    next.m_savedProviderId = std::move(update.savedProviderId);
    next.m_removedProviderId = std::move(update.removedProviderId);
    if (update.endpoints)
        next.m_endpoints = std::move(*update.endpoints);
    if (update.openaiBaseUrl)
        next.m_openaiBaseUrl = std::move(*update.openaiBaseUrl);
    if (update.geminiBaseUrl)
        next.m_geminiBaseUrl = std::move(*update.geminiBaseUrl);
    if (update.anthropicBaseUrl)
        next.m_anthropicBaseUrl = std::move(*update.anthropicBaseUrl);
    if (update.promptCaching)
        next.m_promptCaching = *update.promptCaching;
    if (update.localServers) {
        next.m_localServers = std::move(*update.localServers);
        next.m_localSearchDone = true;
    }
    if (update.lookingForLocalServers)
        next.m_lookingForLocalServers = *update.lookingForLocalServers;
    if (update.endpointTest)
        next.m_endpointTest = std::move(update.endpointTest);
    next.m_endpointError = std::move(update.endpointError);
    next.m_savedEndpointId = std::move(update.savedEndpointId);
    return next;
}

QStringList SettingsState::configuredProviders() const
{
    QStringList ids;
    ids.reserve(m_apiKeys.size() + m_endpoints.size());
    for (const auto &entry : m_apiKeys) {
        const std::optional<CustomEndpointEntity> stored = endpoint(entry.first);
        // A key left behind by an endpoint that is gone starts nothing.
        if (entry.first.startsWith(u"custom-") && (!stored || !stored->needsKey))
            continue;
        ids.append(entry.first);
    }
    for (const CustomEndpointEntity &stored : m_endpoints) {
        if (!stored.needsKey)
            ids.append(stored.providerId);
    }
    return ids;
}

QString SettingsState::displayName(const QString &providerId) const
{
    const std::optional<CustomEndpointEntity> stored = endpoint(providerId);
    return stored ? stored->name : providerId;
}

std::optional<CustomEndpointEntity> SettingsState::endpoint(const QString &providerId) const
{
    for (const CustomEndpointEntity &stored : m_endpoints) {
        if (stored.providerId == providerId)
            return stored;
    }
    return std::nullopt;
}

QList<FoundLocalServer> SettingsState::localServerOffers() const
{
    // An endpoint already reaches the server when it names the same port on this computer.
    const auto added = [this](const FoundLocalServer &server) {
        for (const CustomEndpointEntity &stored : m_endpoints) {
            const QUrl url(stored.baseUrl);
            const QString host = url.host().toLower();
            const bool local = host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
            if (local && url.port(url.scheme() == u"https" ? 443 : 80) == server.baseUrl.port())
                return true;
        }
        return false;
    };
    QList<FoundLocalServer> offers;
    for (const FoundLocalServer &server : m_localServers) {
        if (!added(server))
            offers.append(server);
    }
    return offers;
}

QString SettingsState::serviceBaseUrl(const QString &providerId) const
{
    if (providerId == u"openai")
        return m_openaiBaseUrl;
    if (providerId == u"gemini")
        return m_geminiBaseUrl;
    if (providerId == u"anthropic")
        return m_anthropicBaseUrl;
    return {};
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
