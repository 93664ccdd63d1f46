#include "core/utils/cost_estimator.h"

#include <cmath>
#include <iterator>

namespace orvanto {

namespace {

struct TableRow
{
    const char16_t *model;
    ModelPricing pricing;
};

const TableRow table[] = {
        {u"gpt-4o", {0.005, 0.015}},
        {u"gpt-4o-mini", {0.00015, 0.0006}},
        {u"gpt-3.5-turbo", {0.0005, 0.0015}},
        {u"gemini-1.5-pro", {0.0035, 0.0105}},
        {u"gemini-1.5-flash", {0.000075, 0.0003}},
};

} // namespace

std::int64_t CostEstimator::estimateTokens(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // QString::size() counts UTF-16 code units, so characters outside the BMP count twice.
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(text.size()) / 4.0));
}

ModelPricing CostEstimator::fallbackPricing()
{
    return table[1].pricing;
}

ModelPricing CostEstimator::pricingFor(const QString &model)
{
    for (const TableRow &row : table) {
        if (model == QStringView(row.model))
            return row.pricing;
    }
    return fallbackPricing();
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

} // namespace orvanto
