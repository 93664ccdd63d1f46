#include "core/utils/cost_estimator.h"

#include "core/utils/model_prices.h"

#include <cmath>

namespace orvanto {

std::int64_t CostEstimator::estimateTokens(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // QString::size() counts UTF-16 code units, so characters outside the BMP count twice.
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(text.size()) / 4.0));
}

ModelPricing CostEstimator::fallbackPricing()
{
    return {0.00015, 0.0006};
}

ModelPricing CostEstimator::pricingFor(const QString &model)
{
    return PriceBook::listPricing(model).value_or(fallbackPricing());
}

double CostEstimator::estimateCost(std::int64_t inputTokens, const QString &model,
                                   std::int64_t outputTokens)
{
    return estimateCost(inputTokens, pricingFor(model), outputTokens);
}

double CostEstimator::estimateCost(std::int64_t inputTokens, const ModelPricing &pricing,
                                   std::int64_t outputTokens)
{
    const double input = static_cast<double>(inputTokens) / 1000.0 * pricing.inputPrice;
    const double output = static_cast<double>(outputTokens) / 1000.0 * pricing.outputPrice;
    return input + output;
}

double CostEstimator::estimateCostFor(const QString &providerId, std::int64_t inputTokens,
                                      const QString &model, std::int64_t outputTokens)
{
    return estimateCost(inputTokens, PriceBook().resolve(providerId, model).pricing, outputTokens);
}

} // namespace orvanto
