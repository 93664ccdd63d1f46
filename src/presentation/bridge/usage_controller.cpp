#include "presentation/bridge/usage_controller.h"

#include "presentation/bridge/app_services.h"
#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/usage_bloc.h"

#include <QDateTime>
#include <QQmlEngine>

#include <algorithm>

namespace orvanto {

namespace {

const UsageState &emptyState()
{
    static const UsageState state;
    return state;
}

QVariantList entriesOf(const CostTable &table, const QString &keyName)
{
    QVariantList list;
    list.reserve(table.size());
    for (const auto &[key, value] : table.entries())
        list.append(QVariantMap{{keyName, key}, {QStringLiteral("value"), value}});
    return list;
}

QVariant dateOrNull(const std::optional<QDateTime> &value)
{
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

std::optional<QDateTime> dateFrom(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

UsageController::UsageController(ObjectBoxStore *store, QObject *parent)
    : QObject(parent), m_store(store)
{
    if (!store)
        return;
    m_bloc = std::make_unique<UsageBloc>(*store);
    m_log.setPreviewSource([store](std::uint64_t messageId) {
        try {
            if (const std::optional<ChatMessageEntity> message
                = store->box<ChatMessageEntity>().get(messageId))
                return message->content;
        } catch (const StoreError &) {
            // The row shows no text; the next load reports the store's failure.
        }
        return QString();
    });
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &UsageController::applyState);
    m_bloc->add(LoadUsage{});
}

UsageController::~UsageController()
{
    if (m_bloc)
        m_bloc->close();
}

UsageController *UsageController::create(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(scriptEngine);
    AppServices *services = AppServices::current();
    auto *controller = new UsageController(services ? &services->store() : nullptr);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    controller->setParent(engine);
    return controller;
}

QString UsageController::providerName(const QString &provider) const
{
    return m_endpointNames.value(provider, provider);
}

const UsageState &UsageController::state() const
{
    return m_bloc ? m_bloc->state() : emptyState();
}

bool UsageController::isLoading() const
{
    return state().isLoading();
}

QString UsageController::error() const
{
    if (!m_bloc)
        return QStringLiteral("the data store is not open");
    return state().error().value_or(QString());
}

QVariant UsageController::start() const
{
    return dateOrNull(state().start());
}

QVariant UsageController::end() const
{
    return dateOrNull(state().end());
}

QString UsageController::provider() const
{
    return state().provider().value_or(QString());
}

int UsageController::itemCount() const
{
    return int(state().items().size());
}

double UsageController::totalCost() const
{
    return state().totalCost();
}

double UsageController::totalTokens() const
{
    return double(state().totalTokens());
}

void UsageController::load(const QVariant &start, const QVariant &end, const QString &provider)
{
    if (!m_bloc)
        return;
    LoadUsage event;
    event.start = dateFrom(start);
    event.end = dateFrom(end);
    if (!provider.isEmpty())
        event.provider = provider;
    m_bloc->add(std::move(event));
}

void UsageController::refresh()
{
    if (m_bloc)
        m_bloc->add(LoadUsage{});
}

void UsageController::applyState()
{
    const UsageState &current = state();
    // Endpoints are few; reading them per state keeps names current after a rename in Settings.
    m_endpointNames.clear();
    m_endpointFilters.clear();
    try {
        for (const CustomEndpointEntity &endpoint : m_store->box<CustomEndpointEntity>().getAll()) {
            m_endpointNames.insert(endpoint.providerId, endpoint.name);
            m_endpointFilters.append(QVariantMap{{QStringLiteral("label"), endpoint.name},
                                                 {QStringLiteral("value"), endpoint.providerId}});
        }
    } catch (const StoreError &) {
        // The load reports the store's failure itself; ids stand in for names meanwhile.
    }
    m_costByProvider = entriesOf(current.costByProvider(), QStringLiteral("key"));
    for (QVariant &entry : m_costByProvider) {
        QVariantMap map = entry.toMap();
        map.insert(QStringLiteral("label"),
                   providerName(map.value(QStringLiteral("key")).toString()));
        entry = map;
    }
    m_costByModel = entriesOf(current.costByModel(), QStringLiteral("key"));
    // "yyyy-MM-dd" keys sort as text in date order.
    CostTable days;
    auto byDay = current.dailyCost().entries();
    std::sort(byDay.begin(), byDay.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[day, value] : byDay)
        days.add(day, value);
    m_dailyCost = entriesOf(days, QStringLiteral("day"));
    m_log.sync(current.items(), current.sessions(), current.ledger());
    Q_EMIT stateChanged();
}

} // namespace orvanto
