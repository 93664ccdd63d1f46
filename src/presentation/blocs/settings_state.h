#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanto {

// Provider id -> API key, in the key store's order.
using ApiKeyList = QList<QPair<QString, QString>>;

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
        std::optional<bool> isLoading{};
        std::optional<QString> error{};
        std::optional<QString> savedProviderId{};
        std::optional<QString> removedProviderId{};
    };

    [[nodiscard]] SettingsState copyWith(Update update) const;

    [[nodiscard]] const ApiKeyList &apiKeys() const { return m_apiKeys; }
    // The providers that have a key, in the key store's order.
    [[nodiscard]] QStringList configuredProviders() const;
    [[nodiscard]] bool hasApiKey(const QString &providerId) const;
    [[nodiscard]] std::optional<QString> apiKey(const QString &providerId) const;
    // Provider id -> model ids, for exactly the providers with a key at the last successful load.
    [[nodiscard]] const QMap<QString, QStringList> &availableModels() const
    {
        return m_availableModels;
    }
    [[nodiscard]] double budgetLimit() const { return m_budgetLimit; }
    [[nodiscard]] bool blockOnLimit() const { return m_blockOnLimit; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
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
    bool m_isLoading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_savedProviderId;
    std::optional<QString> m_removedProviderId;
};

} // namespace orvanto
