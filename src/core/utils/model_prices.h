#pragma once

#include "core/utils/cost_estimator.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvanto {

// A price as the services publish it and as the user enters it: US dollars per million tokens.
struct PerMillionPrice
{
    double input = 0.0;
    double output = 0.0;

    friend bool operator==(const PerMillionPrice &, const PerMillionPrice &) = default;

    [[nodiscard]] ModelPricing perThousand() const { return {input / 1000.0, output / 1000.0}; }
};

// One row of a price list: the price of one model of one provider.
struct ModelPriceRow
{
    QString providerId;
    QString modelId;
    PerMillionPrice price;

    friend bool operator==(const ModelPriceRow &, const ModelPriceRow &) = default;
};

// Where a resolved price came from, strongest first.
enum class PriceSource {
    User,            // a price the user set for this model (or the model it is a version of)
    List,            // the services' published list price
    ProviderDefault, // no row: the provider's default (custom endpoints cost nothing until priced)
    Fallback,        // no row for a model of a built-in service: priced at gpt-4o-mini rates
};

struct ResolvedPrice
{
    ModelPricing pricing;       // per 1,000 tokens, as costs are computed
    PerMillionPrice perMillion; // the same price as shown
    PriceSource source = PriceSource::Fallback;
    QString matchedModel; // the row's model id; empty for a provider default and the fallback

    // False when the cost of this model is only a guess at another model's rates.
    [[nodiscard]] bool isKnown() const { return source != PriceSource::Fallback; }
};

// Resolves a provider id and a model id to a price. In this order: a user price for exactly that
// model, the list price of exactly that model, then the longest user or list row of which the
// model id is a dated or versioned variant ("gpt-4o-2024-08-06" of "gpt-4o"; a user row wins
// over a list row of the same length), then the provider's default. List prices belong to the
// built-in services only; any other provider costs 0 until the user prices its models, unless
// another default is set for it. A model of a built-in service without any row falls back to
// gpt-4o-mini rates and says so.
class PriceBook
{
public:
    PriceBook() = default;
    explicit PriceBook(QList<ModelPriceRow> userPrices);

    [[nodiscard]] ResolvedPrice resolve(const QString &providerId, const QString &modelId) const;

    [[nodiscard]] const QList<ModelPriceRow> &userPrices() const { return m_userPrices; }
    void setProviderDefault(const QString &providerId, PerMillionPrice price);

    // The published list prices this program knows, in a stable order (by provider, then as
    // listed).
    [[nodiscard]] static const QList<ModelPriceRow> &listPrices();
    // The list price of a model by exact id or as a variant, whatever the provider: the price
    // the estimates of the described cost table use. Nothing when no row matches.
    [[nodiscard]] static std::optional<ModelPricing> listPricing(const QString &modelId);
    // Whether the provider is one of the services this program has list prices for.
    [[nodiscard]] static bool isBuiltInProvider(const QString &providerId);
    // Whether `modelId` is `baseId` followed by "-" and a date or version: digits, "latest",
    // "preview", "exp" or "v" + digits, in one or more "-" separated parts.
    [[nodiscard]] static bool isVariantOf(QStringView modelId, QStringView baseId);

private:
    QList<ModelPriceRow> m_userPrices;
    QHash<QString, PerMillionPrice> m_providerDefaults;
};

} // namespace orvanto
