#pragma once

#include "presentation/blocs/usage_state.h"

#include <QString>

#include <functional>

namespace orvanto {

// The detailed log of a usage state as CSV (RFC 4180, comma separated, CRLF line ends, a header
// row): one row per listed message, in the log's order, then one per ledger entry (what removed
// messages cost; their tokens are not split into input and output). Columns: time (ISO 8601,
// local with its offset), chat, provider (as `providerName` gives it), model, tokens in, tokens
// in read from the cache, tokens out, cost in US dollars, and how the cost is known ("billed",
// "estimated", "unpriced" with an empty cost, or "removed").
[[nodiscard]] QString usageCsv(const UsageState &state,
                               const std::function<QString(const QString &)> &providerName);

} // namespace orvanto
