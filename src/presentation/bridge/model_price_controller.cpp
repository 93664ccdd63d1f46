#include "presentation/bridge/model_price_controller.h"

#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/user_prices.h"
#include "presentation/bridge/app_services.h"

#include <QJSEngine>
#include <QLocale>

#include <cmath>
#include <exception>

namespace orvanto {

namespace {

// A price typed into the card: dollars per million tokens, "$" allowed in front.
std::optional<double> parsePrice(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'$'))
        text = text.mid(1).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value;
}

const char *sourceName(PriceSource source)
{
    switch (source) {
    case PriceSource::User:
        return "user";
    case PriceSource::List:
        return "list";
    case PriceSource::ProviderDefault:
        return "default";
    case PriceSource::Unpriced:
        return "unknown";
    }
    return "unknown";
}

} // namespace

ModelPriceController::ModelPriceController(ObjectBoxStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
    reload();
}

ModelPriceController *ModelPriceController::create(QQmlEngine *, QJSEngine *jsEngine)
{
    AppServices *services = AppServices::current();
    if (!services) {
        jsEngine->throwError(
                QStringLiteral("ModelPriceController: the app's services are not set up"));
        return nullptr;
    }
    return new ModelPriceController(services->store());
}

void ModelPriceController::reload()
{
    m_book = UserPrices(m_store).priceBook();
    QStringList ids;
    QHash<QString, QString> names;
    const auto addId = [&](const QString &id, const QString &name) {
        if (id.isEmpty() || ids.contains(id))
            return;
        ids.append(id);
        names.insert(id, name);
    };
    for (const QString &id :
         {QStringLiteral("openai"), QStringLiteral("gemini"), QStringLiteral("anthropic")})
        addId(id, id.toUpper());
    for (const CustomEndpointEntity &endpoint : m_store.box<CustomEndpointEntity>().getAll())
        addId(endpoint.providerId, endpoint.name.isEmpty() ? endpoint.providerId : endpoint.name);
    for (const ChatSessionEntity &session : m_store.box<ChatSessionEntity>().getAll())
        addId(session.selectedProvider, session.selectedProvider);
    for (const ModelPriceRow &row : m_book.userPrices())
        addId(row.providerId, row.providerId);
    m_providerIds = ids;
    m_providerNames = names;
    m_userPrices.setRows(m_book.userPrices());
}

void ModelPriceController::refresh()
{
    const QStringList ids = m_providerIds;
    const QHash<QString, QString> names = m_providerNames;
    try {
        reload();
    } catch (const std::exception &) {
        return; // the card keeps what it shows
    }
    if (ids == m_providerIds && names == m_providerNames)
        return;
    ++m_revision;
    Q_EMIT pricesChanged();
}

QStringList ModelPriceController::providerIds() const
{
    return m_providerIds;
}

QVariantList ModelPriceController::providers() const
{
    QVariantList list;
    list.reserve(m_providerIds.size());
    for (const QString &id : m_providerIds)
        list.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), m_providerNames.value(id, id)}});
    return list;
}

QString ModelPriceController::providerName(const QString &providerId) const
{
    return m_providerNames.value(providerId, providerId);
}

QString ModelPriceController::priceNote(const QString &providerId, const QString &modelId) const
{
    if (providerId.isEmpty() || modelId.isEmpty())
        return {};
    switch (m_book.resolve(providerId, modelId).source) {
    case PriceSource::User:
    case PriceSource::List:
        return {};
    case PriceSource::ProviderDefault:
        return QStringLiteral("no price set: costs count as $0 until you set one in Settings");
    case PriceSource::Unpriced:
        return QStringLiteral("no price: its costs are not counted until you set one in Settings");
    }
    return {};
}

bool ModelPriceController::isFree(const QString &providerId, const QString &modelId) const
{
    return !providerId.isEmpty() && !modelId.isEmpty()
            && m_book.resolve(providerId, modelId).isFree();
}

QVariantMap ModelPriceController::priceOf(const QString &providerId, const QString &modelId) const
{
    const ResolvedPrice price = m_book.resolve(providerId, modelId);
    return {{QStringLiteral("input"), price.perMillion.input},
            {QStringLiteral("output"), price.perMillion.output},
            {QStringLiteral("cachedInput"), price.perMillion.cachedInputOrInput()},
            {QStringLiteral("source"), QString::fromLatin1(sourceName(price.source))},
            {QStringLiteral("matched"), price.matchedModel}};
}

QString ModelPriceController::setPrice(const QString &providerId, const QString &modelId,
                                       const QString &inputText, const QString &outputText,
                                       const QString &cachedInputText,
                                       const QString &cacheWriteText)
{
    if (providerId.isEmpty())
        return QStringLiteral("Choose a provider.");
    if (modelId.trimmed().isEmpty())
        return QStringLiteral("Enter the model id, for example gpt-4o.");
    const std::optional<double> input = parsePrice(inputText);
    const std::optional<double> output = parsePrice(outputText);
    const std::optional<double> cachedInput
            = cachedInputText.trimmed().isEmpty() ? std::nullopt : parsePrice(cachedInputText);
    const std::optional<double> cacheWrite
            = cacheWriteText.trimmed().isEmpty() ? std::nullopt : parsePrice(cacheWriteText);
    if (!input || !output || (!cachedInputText.trimmed().isEmpty() && !cachedInput)
        || (!cacheWriteText.trimmed().isEmpty() && !cacheWrite))
        return QStringLiteral("Prices are dollars per million tokens, such as 2.50 (0 or more).");
    try {
        UserPrices(m_store).set(providerId, modelId, {*input, *output, cachedInput, cacheWrite});
        reload();
    } catch (const std::exception &error) {
        return QStringLiteral("Could not save the price: %1").arg(QString::fromUtf8(error.what()));
    }
    ++m_revision;
    Q_EMIT pricesChanged();
    return {};
}

bool ModelPriceController::removePrice(const QString &providerId, const QString &modelId)
{
    bool removed = false;
    try {
        removed = UserPrices(m_store).remove(providerId, modelId);
        reload();
    } catch (const std::exception &) {
        return false;
    }
    ++m_revision;
    Q_EMIT pricesChanged();
    return removed;
}

QString ModelPriceController::formatPrice(double perMillion)
{
    QString text = QString::number(perMillion, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        text += QStringLiteral(".00");
    else if (text.size() - point - 1 < 2)
        text += QString(2 - (text.size() - point - 1), u'0');
    return QLatin1Char('$') + text;
}

} // namespace orvanto
