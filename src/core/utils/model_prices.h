#pragma once

#include "core/utils/cost_estimator.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace orvanto {

// A price as the services publish it and as the user enters it: US dollars per million tokens.
struct PerMillionPrice
{
    PerMillionPrice() = default;
    PerMillionPrice(double inputPrice, double outputPrice,
                    std::optional<double> cachedInputPrice = std::nullopt,
                    std::optional<double> cacheWritePrice = std::nullopt)
        : input(inputPrice),
          output(outputPrice),
          cachedInput(cachedInputPrice),
          cacheWrite(cacheWritePrice)
    { }

    double input = 0.0;
    double output = 0.0;
    // Input the service read from its prompt cache; absent when the model has no cache price, and
    // cached input is then billed as input.
    std::optional<double> cachedInput;
    // Input the service wrote to its prompt cache, for services that bill writing apart; absent
    // when the model has no such price.
    std::optional<double> cacheWrite;

    friend bool operator==(const PerMillionPrice &, const PerMillionPrice &) = default;

    [[nodiscard]] ModelPricing perThousand() const { return {input / 1000.0, output / 1000.0}; }
    [[nodiscard]] double cachedInputOrInput() const { return cachedInput.value_or(input); }
};

// The prices a service charges instead once a request's prompt is longer than a threshold (the
// whole request, input and output, is billed at the higher rates).
struct LongPromptTier
{
    std::int64_t aboveTokens = 0; // prompts of more than this many tokens
    PerMillionPrice price;

    friend bool operator==(const LongPromptTier &, const LongPromptTier &) = default;
};

// One row of a price list: the price of one model of one provider.
struct ModelPriceRow
{
    QString providerId;
    QString modelId;
    PerMillionPrice price;
    std::optional<LongPromptTier> longPrompt;
    QString source; // where a list price was read; empty for the user's own rows

    friend bool operator==(const ModelPriceRow &, const ModelPriceRow &) = default;
};

// Where a resolved price came from, strongest first.
enum class PriceSource {
    User,            // a price the user set for this model (or the model it is a version of)
    List,            // the services' published list price
    ProviderDefault, // no row: the provider's default (custom endpoints cost nothing until priced)
    Unpriced,        // no row for a model of a built-in service: its cost is not known
};

struct ResolvedPrice
{
    ModelPricing pricing;       // per 1,000 tokens, as costs are computed (short prompts)
    PerMillionPrice perMillion; // the same price as shown
    PriceSource source = PriceSource::Unpriced;
    QString matchedModel; // the row's model id; empty for a provider default and no price
    std::optional<LongPromptTier> longPrompt;

    // False when nobody has a price for this model: its messages carry tokens but no cost.
    [[nodiscard]] bool isKnown() const { return source != PriceSource::Unpriced; }
    // Known to cost nothing at any prompt length: a budget has nothing to hold back.
    [[nodiscard]] bool isFree() const
    {
        const auto costless = [](const PerMillionPrice &rates) {
            return rates.input == 0.0 && rates.output == 0.0
                    && rates.cachedInput.value_or(0.0) == 0.0;
        };
        return isKnown() && costless(perMillion) && (!longPrompt || costless(longPrompt->price));
    }
    // The rates a request with this many prompt tokens is billed at.
    [[nodiscard]] const PerMillionPrice &forPrompt(std::int64_t promptTokens) const
    {
        return longPrompt && promptTokens > longPrompt->aboveTokens ? longPrompt->price
                                                                    : perMillion;
    }
};

// Resolves a provider id and a model id to a price. In this order: a user price for exactly that
// model, the list price of exactly that model, then the longest user or list row of which the
// model id is a dated or versioned variant ("gpt-4o-2024-08-06" of "gpt-4o"; a user row wins
// over a list row of the same length), then the provider's default. List prices belong to the
// built-in services only; any other provider costs 0 until the user prices its models, unless
// another default is set for it. A model of a built-in service without any row has no price:
// nothing is borrowed from another model.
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
    // The day the list prices were last checked against the services' price pages.
    [[nodiscard]] static QString listPricesAsOf();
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
