#include "core/utils/spend_text.h"

#include <cmath>

namespace orvanto {

QString unpricedSuffix(std::int64_t unpricedMessages)
{
    return unpricedMessages > 0 ? QStringLiteral(" + %1 unpriced").arg(unpricedMessages)
                                : QString();
}

QString spendText(double total, int decimals, bool estimated, std::int64_t unpricedMessages)
{
    const QString amount = std::isfinite(total)
            ? QStringLiteral("$") + QString::number(total, 'f', qBound(0, decimals, 12))
            : QStringLiteral("$?");
    return (estimated ? QStringLiteral("≈ ") : QString()) + amount
            + unpricedSuffix(unpricedMessages);
}

} // namespace orvanto
