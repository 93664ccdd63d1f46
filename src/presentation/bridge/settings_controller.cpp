#include "presentation/bridge/settings_controller.h"

#include "presentation/blocs/settings_bloc.h"
#include "presentation/bridge/app_services.h"

#include <QJSEngine>

namespace orvanto {

SettingsController::SettingsController(std::unique_ptr<SettingsBloc> bloc, QObject *parent)
    : QObject(parent), m_bloc(std::move(bloc))
{
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &SettingsController::applyState);
    m_bloc->add(LoadSettings{});
}

SettingsController::~SettingsController()
{
    disconnect(m_bloc.get(), nullptr, this, nullptr);
    m_bloc->close();
}

void SettingsController::applyState()
{
    ++m_revision;
    QVariantList endpoints;
    for (const CustomEndpointEntity &endpoint : m_bloc->state().endpoints()) {
        endpoints.append(QVariantMap{{QStringLiteral("providerId"), endpoint.providerId},
                                     {QStringLiteral("name"), endpoint.name},
                                     {QStringLiteral("baseUrl"), endpoint.baseUrl},
                                     {QStringLiteral("needsKey"), endpoint.needsKey}});
    }
    const bool listChanged = endpoints != m_endpoints;
    m_endpoints = std::move(endpoints);
    if (listChanged)
        Q_EMIT endpointsChanged();
    Q_EMIT stateChanged();
}

SettingsController *SettingsController::create(QQmlEngine *, QJSEngine *jsEngine)
{
    AppServices *services = AppServices::current();
    if (!services) {
        jsEngine->throwError(
                QStringLiteral("SettingsController: the app's services are not set up"));
        return nullptr;
    }
    auto bloc = services->providers().isEmpty()
            ? std::make_unique<SettingsBloc>(services->keyStore(), services->store())
            : std::make_unique<SettingsBloc>(services->keyStore(), services->store(),
                                             services->providers());
    // The program's first start also offers the model servers already running here.
    bloc->setDiscoverOnFirstStart(true);
    return new SettingsController(std::move(bloc));
}

QStringList SettingsController::providers() const
{
    return m_bloc->state().configuredProviders();
}

bool SettingsController::hasProviders() const
{
    return !m_bloc->state().configuredProviders().isEmpty();
}

QVariantMap SettingsController::availableModels() const
{
    QVariantMap models;
    const QMap<QString, QStringList> &available = m_bloc->state().availableModels();
    for (auto it = available.cbegin(); it != available.cend(); ++it)
        models.insert(it.key(), it.value());
    return models;
}

QVariantMap SettingsController::providerLabels() const
{
    QVariantMap labels;
    for (const QString &provider : m_bloc->state().configuredProviders())
        labels.insert(provider, providerLabel(provider));
    return labels;
}

double SettingsController::budgetLimit() const
{
    return m_bloc->state().budgetLimit();
}

QString SettingsController::defaultSystemPrompt() const
{
    return m_bloc->state().defaultSystemPrompt();
}

void SettingsController::updateDefaultSystemPrompt(const QString &systemPrompt)
{
    m_bloc->add(UpdateDefaultSystemPrompt{systemPrompt});
}

bool SettingsController::blockOnLimit() const
{
    return m_bloc->state().blockOnLimit();
}

bool SettingsController::autoTitle() const
{
    return m_bloc->state().autoTitle();
}

void SettingsController::setAutoTitle(bool on)
{
    if (on != autoTitle())
        m_bloc->add(SetAutoTitle{on});
}

bool SettingsController::promptCaching() const
{
    return m_bloc->state().promptCaching();
}

void SettingsController::setPromptCaching(bool enabled)
{
    m_bloc->add(UpdatePromptCaching{enabled});
}

QVariantList SettingsController::localServers() const
{
    QVariantList servers;
    for (const FoundLocalServer &server : m_bloc->state().localServerOffers())
        servers.append(QVariantMap{{QStringLiteral("name"), server.name},
                                   {QStringLiteral("baseUrl"), server.baseUrl.toString()},
                                   {QStringLiteral("modelCount"), server.modelCount}});
    return servers;
}

bool SettingsController::lookingForLocalServers() const
{
    return m_bloc->state().lookingForLocalServers();
}

bool SettingsController::localSearchDone() const
{
    return m_bloc->state().localSearchDone();
}

void SettingsController::lookForLocalServers()
{
    m_bloc->add(DiscoverLocalServers{});
}

bool SettingsController::isLoading() const
{
    return m_bloc->state().isLoading();
}

QStringList SettingsController::loadingModels() const
{
    return m_bloc->state().loadingModels();
}

QString SettingsController::error() const
{
    return m_bloc->state().error().value_or(QString());
}

QString SettingsController::savedProviderId() const
{
    return m_bloc->state().savedProviderId().value_or(QString());
}

QString SettingsController::removedProviderId() const
{
    return m_bloc->state().removedProviderId().value_or(QString());
}

QStringList SettingsController::modelsFor(const QString &provider) const
{
    return m_bloc->state().availableModels().value(provider);
}

bool SettingsController::hasApiKey(const QString &provider) const
{
    return m_bloc->state().hasApiKey(provider);
}

QString SettingsController::apiKey(const QString &provider) const
{
    return m_bloc->state().apiKey(provider).value_or(QString());
}

QString SettingsController::endpointTestTarget() const
{
    const auto &test = m_bloc->state().endpointTest();
    return test ? test->target : QString();
}

bool SettingsController::endpointTestRunning() const
{
    const auto &test = m_bloc->state().endpointTest();
    return test && test->running;
}

bool SettingsController::endpointTestOk() const
{
    const auto &test = m_bloc->state().endpointTest();
    return test && test->ok;
}

QString SettingsController::endpointTestMessage() const
{
    const auto &test = m_bloc->state().endpointTest();
    return test ? test->message : QString();
}

QString SettingsController::endpointError() const
{
    return m_bloc->state().endpointError().value_or(QString());
}

QString SettingsController::savedEndpointId() const
{
    return m_bloc->state().savedEndpointId().value_or(QString());
}

QString SettingsController::providerLabel(const QString &provider) const
{
    if (const auto endpoint = m_bloc->state().endpoint(provider))
        return endpoint->name;
    return provider.toUpper();
}

bool SettingsController::isEndpoint(const QString &provider) const
{
    return provider.startsWith(u"custom-");
}

QString SettingsController::serviceBaseUrl(const QString &provider) const
{
    return m_bloc->state().serviceBaseUrl(provider);
}

void SettingsController::addEndpoint(const QString &name, const QString &baseUrl,
                                     const QString &apiKey)
{
    m_bloc->add(AddEndpoint{name, baseUrl, apiKey});
}

void SettingsController::updateEndpoint(const QString &provider, const QString &name,
                                        const QString &baseUrl, const QString &apiKey)
{
    m_bloc->add(UpdateEndpoint{provider, name, baseUrl, apiKey});
}

void SettingsController::removeEndpoint(const QString &provider)
{
    m_bloc->add(RemoveEndpoint{provider});
}

void SettingsController::testEndpoint(const QString &target, const QString &baseUrl,
                                      const QString &apiKey)
{
    m_bloc->add(TestEndpoint{target, baseUrl, apiKey});
}

void SettingsController::updateServiceAddress(const QString &provider, const QString &baseUrl)
{
    m_bloc->add(UpdateServiceAddress{provider, baseUrl});
}

void SettingsController::reload()
{
    m_bloc->add(LoadSettings{});
}

void SettingsController::saveApiKey(const QString &provider, const QString &apiKey)
{
    m_bloc->add(SaveApiKey{provider, apiKey});
}

void SettingsController::deleteApiKey(const QString &provider)
{
    m_bloc->add(DeleteApiKey{provider});
}

void SettingsController::updateBudget(double limit, bool blockOnLimit)
{
    m_bloc->add(UpdateBudget{limit, blockOnLimit});
}

} // namespace orvanto
