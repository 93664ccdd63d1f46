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

// Token counts from text length, and a cost from a fixed table of five models. What the user sees
// is priced by the PriceBook instead (today's prices, cached input, long-prompt tiers, no price
// borrowed from another model); this table stays as it is so that figures computed with it never
// drift.
class CostEstimator
{
public:
    [[nodiscard]] static std::int64_t estimateTokens(const QString &text);
    // Priced by the table row of exactly that model id, else at gpt-4o-mini rates.
    [[nodiscard]] static double estimateCost(std::int64_t inputTokens, const QString &model,
                                             std::int64_t outputTokens);
    [[nodiscard]] static double estimateCost(std::int64_t inputTokens, const ModelPricing &pricing,
                                             std::int64_t outputTokens);
    [[nodiscard]] static ModelPricing pricingFor(const QString &model);
    // The table's row for any model it does not list: gpt-4o-mini's.
    [[nodiscard]] static ModelPricing fallbackPricing();
};

} // namespace orvanto
