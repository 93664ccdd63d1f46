#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include "infrastructure/providers/custom/local_server_discovery.h"
#include "infrastructure/storage/objectbox_entities.h"

#include <optional>

namespace orvanto {

// Provider id -> API key, in the key store's order.
using ApiKeyList = QList<QPair<QString, QString>>;

// The outcome of asking a server for its model list.
struct EndpointTestResult
{
    QString target; // as given in TestEndpoint
    bool running = true;
    bool ok = false;
    int modelCount = 0;
    QString message; // "3 models" or the exact failure
};

// The settings controller's state.
class SettingsState
{
public:
    // Fields to replace in copyWith. A field not given keeps its value, except `error`,
    // `savedProviderId` and `removedProviderId`, which are set only on the one state that
    // reports them and cleared otherwise.
    struct Update
    {
        std::optional<ApiKeyList> apiKeys{};
        std::optional<QMap<QString, QStringList>> availableModels{};
        std::optional<double> budgetLimit{};
        std::optional<bool> blockOnLimit{};
        std::optional<bool> autoTitle{};
        std::optional<QString> defaultSystemPrompt{};
        std::optional<bool> isLoading{};
        std::optional<QStringList> loadingModels{};
        std::optional<QString> error{};
        std::optional<QString> savedProviderId{};
        std::optional<QString> removedProviderId{};
        std::optional<QList<CustomEndpointEntity>> endpoints{};
        std::optional<QString> openaiBaseUrl{};
        std::optional<QString> geminiBaseUrl{};
        std::optional<QString> anthropicBaseUrl{};
        std::optional<bool> promptCaching{};
        std::optional<QList<FoundLocalServer>> localServers{};
        std::optional<bool> lookingForLocalServers{};
        std::optional<EndpointTestResult> endpointTest{};
        // Cleared unless given, like `error`.
        std::optional<QString> endpointError{};
        std::optional<QString> savedEndpointId{};
    };

    [[nodiscard]] SettingsState copyWith(Update update) const;

    [[nodiscard]] const ApiKeyList &apiKeys() const { return m_apiKeys; }
    // The providers a chat can start with: those with a key in the key store's order (endpoints
    // that are gone left out), then every endpoint that needs no key, in the order they were added.
    [[nodiscard]] QStringList configuredProviders() const;
    // What the user calls a provider: an endpoint's name, else the id itself.
    [[nodiscard]] QString displayName(const QString &providerId) const;
    [[nodiscard]] const QList<CustomEndpointEntity> &endpoints() const { return m_endpoints; }
    [[nodiscard]] std::optional<CustomEndpointEntity> endpoint(const QString &providerId) const;
    // The address a built-in service is configured with; "" for its own.
    [[nodiscard]] QString serviceBaseUrl(const QString &providerId) const;
    // The last connection test, until the next one starts.
    [[nodiscard]] const std::optional<EndpointTestResult> &endpointTest() const
    {
        return m_endpointTest;
    }
    // Why an endpoint or address was refused; set on the one state that reports it.
    [[nodiscard]] const std::optional<QString> &endpointError() const { return m_endpointError; }
    // Set on the state right after an endpoint was added or changed.
    [[nodiscard]] const std::optional<QString> &savedEndpointId() const
    {
        return m_savedEndpointId;
    }
    [[nodiscard]] bool hasApiKey(const QString &providerId) const;
    [[nodiscard]] std::optional<QString> apiKey(const QString &providerId) const;
    // Provider id -> model ids, for exactly the providers with a key at the last successful load.
    [[nodiscard]] const QMap<QString, QStringList> &availableModels() const
    {
        return m_availableModels;
    }
    [[nodiscard]] double budgetLimit() const { return m_budgetLimit; }
    [[nodiscard]] bool blockOnLimit() const { return m_blockOnLimit; }
    [[nodiscard]] bool autoTitle() const { return m_autoTitle; }
    [[nodiscard]] const QString &defaultSystemPrompt() const { return m_defaultSystemPrompt; }
    // The model servers found on this computer at the last search that are not endpoints yet, in
    // the order of the usual ports.
    [[nodiscard]] QList<FoundLocalServer> localServerOffers() const;
    [[nodiscard]] bool lookingForLocalServers() const { return m_lookingForLocalServers; }
    // A search has ended since the controller started.
    [[nodiscard]] bool localSearchDone() const { return m_localSearchDone; }
    // Claude requests carry cache breakpoints (on unless the user turned it off).
    [[nodiscard]] bool promptCaching() const { return m_promptCaching; }
    // Keys and budget are being read. Model lists load after them, see loadingModels().
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // The providers whose model list is still being fetched, in the order they are asked. Their
    // entry in availableModels() is missing or holds the list of the load before.
    [[nodiscard]] const QStringList &loadingModels() const { return m_loadingModels; }
    // What failed: a load, a key save or removal, a budget update.
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    // Set on the state right after a key was saved (before the load that follows).
    [[nodiscard]] const std::optional<QString> &savedProviderId() const
    {
        return m_savedProviderId;
    }
    // Set on the state right after a key was removed (before the load that follows).
    [[nodiscard]] const std::optional<QString> &removedProviderId() const
    {
        return m_removedProviderId;
    }

private:
    ApiKeyList m_apiKeys;
    QMap<QString, QStringList> m_availableModels;
    double m_budgetLimit = 0.0;
    bool m_blockOnLimit = false;
    bool m_autoTitle = true;
    QString m_defaultSystemPrompt;
    bool m_isLoading = false;
    QStringList m_loadingModels;
    std::optional<QString> m_error;
    std::optional<QString> m_savedProviderId;
    std::optional<QString> m_removedProviderId;
    QList<CustomEndpointEntity> m_endpoints;
    QString m_openaiBaseUrl;
    QString m_geminiBaseUrl;
    QString m_anthropicBaseUrl;
    bool m_promptCaching = true;
    QList<FoundLocalServer> m_localServers;
    bool m_lookingForLocalServers = false;
    bool m_localSearchDone = false;
    std::optional<EndpointTestResult> m_endpointTest;
    std::optional<QString> m_endpointError;
    std::optional<QString> m_savedEndpointId;
};

} // namespace orvanto
