#pragma once

#include <QString>

#include <cstdint>

namespace orvanto {

// A total of money as it may be shown to a person: "$1.2300" when every part of it was billed,
// "≈ $1.2300" when part of it is an estimate, and " + 3 unpriced" after it when that many
// messages have no price and so are not in it ("$0.0000 + 3 unpriced" when none has one).
[[nodiscard]] QString spendText(double total, int decimals, bool estimated,
                                std::int64_t unpricedMessages);

// " + 3 unpriced", or "" for none.
[[nodiscard]] QString unpricedSuffix(std::int64_t unpricedMessages);

} // namespace orvanto
