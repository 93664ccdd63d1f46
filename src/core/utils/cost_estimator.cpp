#include "core/utils/cost_estimator.h"

#include <array>
#include <cmath>
#include <utility>

namespace orvanto {

namespace {

struct PriceRow
{
    const char16_t *model;
    ModelPricing pricing;
};

constexpr std::array<PriceRow, 5> priceTable{{
        {u"gpt-4o", {0.005, 0.015}},
        {u"gpt-4o-mini", {0.00015, 0.0006}},
        {u"gpt-3.5-turbo", {0.0005, 0.0015}},
        {u"gemini-1.5-pro", {0.0035, 0.0105}},
        {u"gemini-1.5-flash", {0.000075, 0.0003}},
}};

// Unknown models are priced like this row.
constexpr ModelPricing defaultPricing = priceTable[1].pricing;

} // namespace

std::int64_t CostEstimator::estimateTokens(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // QString::size() counts UTF-16 code units, so characters outside the BMP count twice.
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(text.size()) / 4.0));
}

ModelPricing CostEstimator::pricingFor(const QString &model)
{
    for (const auto &row : priceTable) {
        if (model == QStringView(row.model))
            return row.pricing;
    }
    return defaultPricing;
}

double CostEstimator::estimateCost(std::int64_t inputTokens, const QString &model,
                                   std::int64_t outputTokens)
{
    const ModelPricing pricing = pricingFor(model);
    const double input = static_cast<double>(inputTokens) / 1000.0 * pricing.inputPrice;
    const double output = static_cast<double>(outputTokens) / 1000.0 * pricing.outputPrice;
    return input + output;
}

double CostEstimator::estimateCostFor(const QString &providerId, std::int64_t inputTokens,
                                      const QString &model, std::int64_t outputTokens)
{
    if (providerId.startsWith(u"custom-"))
        return 0.0;
    return estimateCost(inputTokens, model, outputTokens);
}

} // namespace orvanto
