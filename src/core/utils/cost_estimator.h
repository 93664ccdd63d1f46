#pragma once

#include <QString>

#include <cstdint>

namespace orvanto {

// US dollars per 1,000 tokens.
struct ModelPricing
{
    double inputPrice = 0.0;
    double outputPrice = 0.0;
};

// Token and cost estimates stored with every message. Costs are never re-priced later, so a change
// of the table affects only messages stored after it.
class CostEstimator
{
public:
    [[nodiscard]] static std::int64_t estimateTokens(const QString &text);
    [[nodiscard]] static double estimateCost(std::int64_t inputTokens, const QString &model,
                                             std::int64_t outputTokens);
    [[nodiscard]] static ModelPricing pricingFor(const QString &model);
    // The estimate for a model of one provider. The user's own endpoints ("custom-..." ids) cost
    // nothing: a model on the user's machine is free, and a gateway's prices are the user's to set.
    [[nodiscard]] static double estimateCostFor(const QString &providerId, std::int64_t inputTokens,
                                                const QString &model, std::int64_t outputTokens);
};

} // namespace orvanto
