#include "core/utils/usage_cost.h"

#include <algorithm>
#include <cmath>

namespace orvanto {

double perMillionCost(std::int64_t tokens, double pricePerMillion)
{
    return static_cast<double>(tokens) * pricePerMillion / 1'000'000.0;
}

std::optional<double> promptCost(std::int64_t promptTokens, const ResolvedPrice &price)
{
    if (!price.isKnown())
        return std::nullopt;
    return perMillionCost(promptTokens, price.forPrompt(promptTokens).input);
}

std::optional<BilledUsage> billedUsage(const StreamReport &report, const ResolvedPrice &price)
{
    if (!report.promptTokens && !report.completionTokens)
        return std::nullopt;
    BilledUsage usage;
    usage.promptTokens = report.promptTokens.value_or(0);
    usage.cachedTokens
            = std::clamp<std::int64_t>(report.cachedTokens.value_or(0), 0, usage.promptTokens);
    usage.cacheWriteTokens = std::clamp<std::int64_t>(report.cacheWriteTokens.value_or(0), 0,
                                                      usage.promptTokens - usage.cachedTokens);
    usage.outputTokens = report.completionTokens.value_or(0);
    usage.reasoningTokens = report.reasoningTokens;

    std::optional<double> input;
    std::optional<double> output;
    if (price.isKnown()) {
        const PerMillionPrice &rates = price.forPrompt(usage.promptTokens);
        const std::int64_t plain = usage.promptTokens - usage.cachedTokens - usage.cacheWriteTokens;
        input = perMillionCost(plain, rates.input)
                + perMillionCost(usage.cachedTokens, rates.cachedInputOrInput())
                + perMillionCost(usage.cacheWriteTokens, rates.cacheWrite.value_or(rates.input));
        output = perMillionCost(usage.outputTokens, rates.output);
        usage.inputExact = (usage.cachedTokens == 0 || rates.cachedInput.has_value())
                && (usage.cacheWriteTokens == 0 || rates.cacheWrite.has_value());
    }
    if (report.reportedCost) {
        const double charged = *report.reportedCost;
        const double computed = input.value_or(0.0) + output.value_or(0.0);
        if (computed > 0.0) {
            const double inputShare = *input / computed;
            input = charged * inputShare;
            output = charged - *input;
        } else {
            input = 0.0;
            output = charged;
        }
        usage.inputExact = true;
    }
    if (input && output && std::isfinite(*input) && std::isfinite(*output)) {
        usage.inputCost = input;
        usage.outputCost = output;
    }
    return usage;
}

} // namespace orvanto
