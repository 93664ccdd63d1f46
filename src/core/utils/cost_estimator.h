#pragma once

#include <QString>

#include <cstdint>

namespace orvanto {

// US dollars per 1,000 tokens.
struct ModelPricing
{
    double inputPrice = 0.0;
    double outputPrice = 0.0;

    friend bool operator==(const ModelPricing &, const ModelPricing &) = default;
};

// Token and cost estimates stored with every message. Costs are never re-priced later, so a change
// of the prices affects only messages stored after it.
class CostEstimator
{
public:
    [[nodiscard]] static std::int64_t estimateTokens(const QString &text);
    // Priced by the list price of the model (exact id, else the model it is a dated or versioned
    // variant of), else at gpt-4o-mini rates.
    [[nodiscard]] static double estimateCost(std::int64_t inputTokens, const QString &model,
                                             std::int64_t outputTokens);
    [[nodiscard]] static double estimateCost(std::int64_t inputTokens, const ModelPricing &pricing,
                                             std::int64_t outputTokens);
    [[nodiscard]] static ModelPricing pricingFor(const QString &model);
    // The rates of a model nobody has a price for: gpt-4o-mini's.
    [[nodiscard]] static ModelPricing fallbackPricing();
    // The estimate for a model of one provider, at the price the price book gives it without the
    // user's own prices: list prices for the built-in services; the user's own endpoints cost
    // nothing until priced (a model on the user's machine is free, a gateway's prices are the
    // user's to set).
    [[nodiscard]] static double estimateCostFor(const QString &providerId, std::int64_t inputTokens,
                                                const QString &model, std::int64_t outputTokens);
};

} // namespace orvanto
