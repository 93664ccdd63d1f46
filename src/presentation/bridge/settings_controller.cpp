#include "presentation/bridge/settings_controller.h"

#include "presentation/blocs/settings_bloc.h"
#include "presentation/bridge/app_services.h"

#include <QJSEngine>

namespace orvanto {

SettingsController::SettingsController(std::unique_ptr<SettingsBloc> bloc, QObject *parent)
    : QObject(parent), m_bloc(std::move(bloc))
{
    connect(m_bloc.get(), &BlocBase::stateChanged, this, [this] {
        ++m_revision;
        Q_EMIT stateChanged();
    });
    m_bloc->add(LoadSettings{});
}

SettingsController::~SettingsController()
{
    disconnect(m_bloc.get(), nullptr, this, nullptr);
    m_bloc->close();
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
    return new SettingsController(std::move(bloc));
}

QStringList SettingsController::providers() const
{
    return m_bloc->state().configuredProviders();
}

bool SettingsController::hasProviders() const
{
    return !m_bloc->state().apiKeys().isEmpty();
}

QVariantMap SettingsController::availableModels() const
{
    QVariantMap models;
    const QMap<QString, QStringList> &available = m_bloc->state().availableModels();
    for (auto it = available.cbegin(); it != available.cend(); ++it)
        models.insert(it.key(), it.value());
    return models;
}

double SettingsController::budgetLimit() const
{
    return m_bloc->state().budgetLimit();
}

bool SettingsController::blockOnLimit() const
{
    return m_bloc->state().blockOnLimit();
}

bool SettingsController::isLoading() const
{
    return m_bloc->state().isLoading();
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
