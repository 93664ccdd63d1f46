#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvanto {

class ObjectBoxStore;

// Whether a request may go out under the user's budget. With blocking on, a request is refused
// when this month's spend plus what the request costs at least (its prompt at the model's input
// price) would pass the limit; a request that costs nothing always goes. A model without a price
// is refused only once the limit is reached, as its cost cannot be known. Returns the reason for
// the user, or nothing when the request may go. Throws StoreError.
[[nodiscard]] std::optional<QString> budgetRefusal(ObjectBoxStore &store, const QDateTime &now,
                                                   std::optional<double> requestCost);

// An estimate in dollars for the user: "$0.031", "$1.25", "< $0.0001".
[[nodiscard]] QString approximateDollars(double dollars);

} // namespace orvanto
