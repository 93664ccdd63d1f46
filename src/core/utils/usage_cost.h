#pragma once

#include "core/providers/base_ai_provider.h"
#include "core/utils/model_prices.h"

#include <cstdint>
#include <optional>

namespace orvanto {

// What one request cost as the service billed it, split the way the store keeps it: the prompt
// side goes with the question, the output side with the answer.
struct BilledUsage
{
    std::int64_t promptTokens = 0; // cached ones included
    std::int64_t cachedTokens = 0;
    std::int64_t cacheWriteTokens = 0; // of promptTokens, written to the cache
    std::int64_t outputTokens = 0;     // reasoning or thought tokens included
    std::optional<std::int64_t> reasoningTokens;
    // Absent when the model has no price and the service named no charge: the tokens are known,
    // the money is not.
    std::optional<double> inputCost;
    std::optional<double> outputCost;
    // False when the service read part of the prompt from its cache, or wrote part of it there,
    // and the model has no price for that: the input side is then costed at the input price, an
    // estimate, not what was billed.
    bool inputExact = true;
};

// The billed figures of a request from the service's usage report, or nothing when the report
// has no token counts. Prompt tokens neither read from nor written to the cache cost the input
// price, cached ones the cached-input price, those written to the cache the cache-write price,
// output tokens (reasoning included, counted once) the output price; a
// model with a long-prompt tier is billed wholly at the tier's prices once its prompt passes the
// threshold. A charge the service reported itself stands as it is: it goes with the answer, or
// is split in the proportion of the computed prices when the model has one.
[[nodiscard]] std::optional<BilledUsage> billedUsage(const StreamReport &report,
                                                     const ResolvedPrice &price);

// The cost of sending a prompt of this many tokens (before any answer), or nothing without a
// price.
[[nodiscard]] std::optional<double> promptCost(std::int64_t promptTokens,
                                               const ResolvedPrice &price);

// US dollars for a count at a price per million tokens.
[[nodiscard]] double perMillionCost(std::int64_t tokens, double pricePerMillion);

} // namespace orvanto
