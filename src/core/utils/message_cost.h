#pragma once

#include <cstdint>
#include <optional>

namespace orvanto {

// What one stored message counts for wherever money or tokens are shown or summed (bubble,
// session cost, budget, analytics, spend kept for deleted chats): the figure the service billed
// when it reported one, else the estimate; a message with neither counts 0. Billed figures are
// never mixed with estimates within one message.
[[nodiscard]] constexpr double effectiveCost(std::optional<double> billedCost,
                                             std::optional<double> estimatedCost)
{
    return billedCost ? *billedCost : estimatedCost.value_or(0.0);
}

[[nodiscard]] constexpr std::int64_t effectiveTokens(std::optional<std::int64_t> billedTokens,
                                                     std::optional<std::int64_t> estimatedTokens)
{
    return billedTokens ? *billedTokens : estimatedTokens.value_or(0);
}

// How a stored message's money is known, for totals that must say what they leave out.
enum class CostKind {
    Billed,    // the service reported usage and the model has a price (or the service a charge)
    Estimated, // counted from the text, or cached tokens costed at the input price
    Unpriced,  // tokens but no price: its money is in no sum
    None,      // nothing to count (no tokens at all)
};

[[nodiscard]] constexpr CostKind costKind(std::optional<double> billedCost,
                                          std::optional<double> estimatedCost,
                                          std::optional<std::int64_t> billedTokens,
                                          std::optional<std::int64_t> estimatedTokens)
{
    if (billedCost)
        return CostKind::Billed;
    if (estimatedCost)
        return CostKind::Estimated;
    return effectiveTokens(billedTokens, estimatedTokens) > 0 ? CostKind::Unpriced : CostKind::None;
}

} // namespace orvanto
