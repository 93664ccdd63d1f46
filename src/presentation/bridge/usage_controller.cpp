#include "presentation/bridge/usage_controller.h"

#include "presentation/bridge/app_services.h"
#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/usage_bloc.h"
#include "presentation/blocs/usage_csv.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <functional>

namespace orvanto {

namespace {

const UsageState &emptyState()
{
    static const UsageState state;
    return state;
}

QVariantMap splitMap(const SpendSplit &split)
{
    return {{QStringLiteral("billed"), split.billed},
            {QStringLiteral("estimated"), split.estimated},
            {QStringLiteral("removed"), split.removed},
            {QStringLiteral("unpriced"), qint64(split.unpriced)},
            {QStringLiteral("messages"), qint64(split.messages)}};
}

// A share table's entries with their labels and how their money is known.
QVariantList shareEntries(const CostTable &table, const QList<SpendSplit> &splits,
                          const std::function<QString(const QString &)> &label)
{
    QVariantList list;
    list.reserve(table.size());
    for (qsizetype row = 0; row < table.size(); ++row) {
        const auto &[key, value] = table.entries().at(row);
        QVariantMap entry = splitMap(splits.value(row));
        entry.insert(QStringLiteral("key"), key);
        entry.insert(QStringLiteral("label"), label(key));
        entry.insert(QStringLiteral("value"), value);
        list.append(entry);
    }
    return list;
}

// Every day from the first to the last, those without spend at 0: a chart that leaves empty
// days out draws two busy days a week apart as neighbours. A filtered range runs from its start
// to its end (not past today); without one, from the first day with spend to the last.
QVariantList everyDay(const CostTable &daily, const std::optional<QDateTime> &start,
                      const std::optional<QDateTime> &end)
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    QDate first;
    QDate last;
    for (const auto &[key, value] : daily.entries()) {
        const QDate day = QDate::fromString(key, format);
        if (!day.isValid())
            continue;
        if (!first.isValid() || day < first)
            first = day;
        if (!last.isValid() || day > last)
            last = day;
    }
    if (start && end) {
        const QDate today = QDate::currentDate();
        const QDate from = start->toLocalTime().date();
        const QDate to = std::min(end->toLocalTime().date(), std::max(today, last));
        if (from.isValid() && to.isValid() && from <= to) {
            first = first.isValid() ? std::min(first, from) : from;
            last = last.isValid() ? std::max(last, to) : to;
        }
    }
    QVariantList list;
    if (!first.isValid())
        return list;
    // Ten years of days at most: a stray timestamp must not make the chart a million bars.
    constexpr qint64 kMostDays = 3660;
    if (first.daysTo(last) > kMostDays)
        first = last.addDays(-kMostDays);
    list.reserve(qsizetype(first.daysTo(last) + 1));
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const QString key = day.toString(format);
        list.append(QVariantMap{{QStringLiteral("day"), key},
                                {QStringLiteral("value"), daily.value(key)}});
    }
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
    if (provider == u"openai")
        return QStringLiteral("OpenAI");
    if (provider == u"gemini")
        return QStringLiteral("Gemini");
    if (provider == u"anthropic")
        return QStringLiteral("Claude");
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

QStringList UsageController::providers() const
{
    return state().providers();
}

QVariantMap UsageController::totalSplit() const
{
    return splitMap(state().totalSplit());
}

QVariantMap UsageController::costParts() const
{
    const CostParts &parts = state().parts();
    return {{QStringLiteral("input"), parts.input},
            {QStringLiteral("cachedInput"), parts.cachedInput},
            {QStringLiteral("output"), parts.output},
            {QStringLiteral("removed"), parts.removed}};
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

void UsageController::load(const QVariant &start, const QVariant &end, const QVariant &providers)
{
    if (!m_bloc)
        return;
    LoadUsage event;
    event.start = dateFrom(start);
    event.end = dateFrom(end);
    const QStringList ids = providers.canConvert<QStringList>() && !providers.isNull()
            ? providers.toStringList()
            : QStringList();
    for (const QString &id : ids) {
        if (id.isEmpty() || id == u"all") {
            event.providers.clear();
            break;
        }
        if (!event.providers.contains(id))
            event.providers.append(id);
    }
    m_bloc->add(std::move(event));
}

QString UsageController::exportCsv(const QUrl &file) const
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty())
        return QStringLiteral("No file was chosen.");
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(path, out.errorString());
    const QByteArray csv = usageCsv(state(), [this](const QString &provider) {
                               return providerName(provider);
                           }).toUtf8();
    if (out.write(csv) != csv.size() || !out.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, out.errorString());
    return {};
}

QUrl UsageController::exportFolder() const
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString UsageController::exportFileName() const
{
    const UsageState &current = state();
    const QString format = QStringLiteral("yyyy-MM-dd");
    if (current.start() && current.end())
        return QStringLiteral("orvanto-usage-%1-to-%2.csv")
                .arg(current.start()->toLocalTime().date().toString(format),
                     current.end()->toLocalTime().date().toString(format));
    return QStringLiteral("orvanto-usage-%1.csv").arg(QDate::currentDate().toString(format));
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
    m_costByProvider = shareEntries(current.costByProvider(), current.providerSplits(),
                                    [this](const QString &key) { return providerName(key); });
    m_costByModel = shareEntries(current.costByModel(), current.modelSplits(),
                                 [](const QString &key) { return key; });
    m_dailyCost = everyDay(current.dailyCost(), current.start(), current.end());
    m_log.sync(current.items(), current.sessions(), current.ledger());
    Q_EMIT stateChanged();
}

} // namespace orvanto
