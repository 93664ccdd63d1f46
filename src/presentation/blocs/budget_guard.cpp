#include "presentation/blocs/budget_guard.h"

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/spend_totals.h"

#include <cmath>

namespace orvanto {

QString approximateDollars(double dollars)
{
    if (!std::isfinite(dollars) || dollars <= 0.0)
        return QStringLiteral("$0.00");
    if (dollars < 0.0001)
        return QStringLiteral("< $0.0001");
    if (dollars >= 1.0)
        return QLatin1Char('$') + QString::number(dollars, 'f', 2);
    // Two significant digits, written out without an exponent.
    const int decimals = 1 - static_cast<int>(std::floor(std::log10(dollars)));
    return QLatin1Char('$') + QString::number(dollars, 'f', decimals);
}

std::optional<QString> budgetRefusal(ObjectBoxStore &store, const QDateTime &now,
                                     std::optional<double> requestCost)
{
    const QList<AppSettingsEntity> settings = store.box<AppSettingsEntity>().getAll();
    if (settings.isEmpty())
        return std::nullopt;
    const double limit = settings.first().budgetLimit;
    if (!settings.first().blockOnLimit || !(limit > 0.0) || !std::isfinite(limit))
        return std::nullopt;
    if (requestCost && *requestCost <= 0.0)
        return std::nullopt;
    const double spend = loadSpendTotals(store, now).month;
    const QString budget = QLatin1Char('$') + QString::number(limit, 'f', 2);
    if (!requestCost) {
        if (spend < limit)
            return std::nullopt;
        return QStringLiteral("This month's spend has reached your %1 budget, and this chat's "
                              "model has no price, so what it would cost is not known.")
                .arg(budget);
    }
    if (spend + *requestCost <= limit)
        return std::nullopt;
    return QStringLiteral("This message would cost ≈ %1 and pass your %2 budget")
            .arg(approximateDollars(*requestCost), budget);
}

} // namespace orvanto
