#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace orvanto {

class SettingsBloc;

// The settings controller as QML sees it: which providers have a key, their models, the budget,
// and the last failure. Every settings state is published (`revision` counts them), so a view
// that follows each state, like the new-chat dialog, can tell even equal states apart. Key values
// reach QML only through apiKey(), for the settings page's key fields.
class SettingsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList providers READ providers NOTIFY stateChanged)
    Q_PROPERTY(bool hasProviders READ hasProviders NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap availableModels READ availableModels NOTIFY stateChanged)
    // Provider id -> what the user sees for it, for every provider in `providers`.
    Q_PROPERTY(QVariantMap providerLabels READ providerLabels NOTIFY stateChanged)
    Q_PROPERTY(double budgetLimit READ budgetLimit NOTIFY stateChanged)
    // The system prompt a new chat starts with.
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt NOTIFY stateChanged)
    Q_PROPERTY(bool blockOnLimit READ blockOnLimit NOTIFY stateChanged)
    // A chat still called "New Chat" takes its title from the start of its first question.
    Q_PROPERTY(bool autoTitle READ autoTitle WRITE setAutoTitle NOTIFY stateChanged)
    Q_PROPERTY(bool promptCaching READ promptCaching NOTIFY stateChanged)
    // Model servers found on this computer and not added yet, as {name, baseUrl, modelCount}.
    Q_PROPERTY(QVariantList localServers READ localServers NOTIFY stateChanged)
    Q_PROPERTY(bool lookingForLocalServers READ lookingForLocalServers NOTIFY stateChanged)
    Q_PROPERTY(bool localSearchDone READ localSearchDone NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QStringList loadingModels READ loadingModels NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString savedProviderId READ savedProviderId NOTIFY stateChanged)
    Q_PROPERTY(QString removedProviderId READ removedProviderId NOTIFY stateChanged)
    Q_PROPERTY(int revision READ revision NOTIFY stateChanged)
    // The custom endpoints as {providerId, name, baseUrl, needsKey}, in the order they were added;
    // changes only when they do.
    Q_PROPERTY(QVariantList endpoints READ endpoints NOTIFY endpointsChanged)
    // The last connection test: what it was for, whether it still runs, and its outcome.
    Q_PROPERTY(QString endpointTestTarget READ endpointTestTarget NOTIFY stateChanged)
    Q_PROPERTY(bool endpointTestRunning READ endpointTestRunning NOTIFY stateChanged)
    Q_PROPERTY(bool endpointTestOk READ endpointTestOk NOTIFY stateChanged)
    Q_PROPERTY(QString endpointTestMessage READ endpointTestMessage NOTIFY stateChanged)
    // Why an endpoint or an address was refused; "" on every other state.
    Q_PROPERTY(QString endpointError READ endpointError NOTIFY stateChanged)
    Q_PROPERTY(QString savedEndpointId READ savedEndpointId NOTIFY stateChanged)

public:
    // The controller to show; this facade owns it and adds LoadSettings at once.
    explicit SettingsController(std::unique_ptr<SettingsBloc> bloc, QObject *parent = nullptr);
    ~SettingsController() override;

    // The QML engine's factory: a controller on the services the composition root registered.
    static SettingsController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Provider ids with a stored key, in the key store's order.
    [[nodiscard]] QStringList providers() const;
    [[nodiscard]] bool hasProviders() const;
    // Provider id -> list of model ids.
    [[nodiscard]] QVariantMap availableModels() const;
    [[nodiscard]] QVariantMap providerLabels() const;
    [[nodiscard]] double budgetLimit() const;
    [[nodiscard]] QString defaultSystemPrompt() const;
    [[nodiscard]] bool blockOnLimit() const;
    [[nodiscard]] bool autoTitle() const;
    void setAutoTitle(bool on);
    [[nodiscard]] bool promptCaching() const;
    [[nodiscard]] QVariantList localServers() const;
    [[nodiscard]] bool lookingForLocalServers() const;
    [[nodiscard]] bool localSearchDone() const;
    // Keys and budget are being read; the page shows its cards once they are there.
    [[nodiscard]] bool isLoading() const;
    // Providers whose model list is still on its way.
    [[nodiscard]] QStringList loadingModels() const;
    // "" when the last state reports no failure.
    [[nodiscard]] QString error() const;
    [[nodiscard]] QString savedProviderId() const;
    [[nodiscard]] QString removedProviderId() const;
    [[nodiscard]] int revision() const { return m_revision; }
    [[nodiscard]] QVariantList endpoints() const { return m_endpoints; }
    [[nodiscard]] QString endpointTestTarget() const;
    [[nodiscard]] bool endpointTestRunning() const;
    [[nodiscard]] bool endpointTestOk() const;
    [[nodiscard]] QString endpointTestMessage() const;
    [[nodiscard]] QString endpointError() const;
    [[nodiscard]] QString savedEndpointId() const;
    [[nodiscard]] SettingsBloc &bloc() const { return *m_bloc; }

    [[nodiscard]] Q_INVOKABLE QStringList modelsFor(const QString &provider) const;
    [[nodiscard]] Q_INVOKABLE bool hasApiKey(const QString &provider) const;
    // The stored key, for the settings page's key field only (it shows it hidden until the user
    // reveals it); "" when there is none.
    [[nodiscard]] Q_INVOKABLE QString apiKey(const QString &provider) const;
    // What the user sees for a provider: an endpoint's name, a built-in service's id in capitals.
    [[nodiscard]] Q_INVOKABLE QString providerLabel(const QString &provider) const;
    [[nodiscard]] Q_INVOKABLE bool isEndpoint(const QString &provider) const;
    // The address a built-in service is set to reach ("" for its own).
    [[nodiscard]] Q_INVOKABLE QString serviceBaseUrl(const QString &provider) const;

    Q_INVOKABLE void reload();
    Q_INVOKABLE void saveApiKey(const QString &provider, const QString &apiKey);
    Q_INVOKABLE void deleteApiKey(const QString &provider);
    Q_INVOKABLE void updateBudget(double limit, bool blockOnLimit);
    Q_INVOKABLE void updateDefaultSystemPrompt(const QString &systemPrompt);
    Q_INVOKABLE void addEndpoint(const QString &name, const QString &baseUrl,
                                 const QString &apiKey);
    Q_INVOKABLE void updateEndpoint(const QString &provider, const QString &name,
                                    const QString &baseUrl, const QString &apiKey);
    Q_INVOKABLE void removeEndpoint(const QString &provider);
    Q_INVOKABLE void testEndpoint(const QString &target, const QString &baseUrl,
                                  const QString &apiKey);
    Q_INVOKABLE void updateServiceAddress(const QString &provider, const QString &baseUrl);
    // Whether Claude requests carry cache breakpoints.
    Q_INVOKABLE void setPromptCaching(bool enabled);
    // Asks the usual ports on 127.0.0.1 for model servers.
    Q_INVOKABLE void lookForLocalServers();

Q_SIGNALS:
    void stateChanged();
    void endpointsChanged();

private:
    void applyState();

    std::unique_ptr<SettingsBloc> m_bloc;
    int m_revision = 0;
    QVariantList m_endpoints;
};

} // namespace orvanto
