/*
 * Turns raw numbers, titles and times into the chat screen's texts. The functions keep no state:
 * the budget ones take their verdicts from BudgetStatus::evaluate, and the message cost ones share
 * hasNumber, so a caller may pass undefined or null for a figure it lacks. Month names and the
 * digit groups of billed tokens are US English, whatever the system's locale.
 */
#include "presentation/bridge/chat_format.h"

#include <QLocale>

#include <cmath>

namespace orvanto {

namespace {

// A 0 counts as a figure; undefined, null, NaN, infinity and text that is no number do not.
bool hasNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number);
}

} // namespace

QString ChatFormat::sessionCost(double cost)
{
    return QLatin1Char('$') + QString::number(cost, 'f', 5);
}

QString ChatFormat::totalSpend(double spend)
{
    return QString::number(spend, 'f', 4);
}

QString ChatFormat::budgetLimit(double limit)
{
    // The shortest form drops a zero fraction, so 25 comes out as "25" and gets its ".0", while
    // 12.5 already has a point. Infinity and NaN have no point either, hence the isfinite test.
    QString text = QString::number(limit, 'f', QLocale::FloatingPointShortest);
    if (std::isfinite(limit) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString ChatFormat::budgetBanner(double spend, double limit)
{
    const BudgetStatus status = BudgetStatus::evaluate(spend, limit, false);
    // nearLimit gates both texts; overLimit only chooses the wording once nearLimit is set.
    if (!status.nearLimit)
        return {};
    const QString figures
            = QStringLiteral("($%1 / $%2)").arg(totalSpend(spend), ChatFormat::budgetLimit(limit));
    return status.overLimit ? QStringLiteral("Budget limit exceeded! ") + figures
                            : QStringLiteral("Approaching budget limit! ") + figures;
}

bool ChatFormat::nearLimit(double spend, double limit)
{
    return BudgetStatus::evaluate(spend, limit, false).nearLimit;
}

bool ChatFormat::overLimit(double spend, double limit)
{
    return BudgetStatus::evaluate(spend, limit, false).overLimit;
}

bool ChatFormat::inputBlocked(double spend, double limit, bool block)
{
    return BudgetStatus::evaluate(spend, limit, block).inputBlocked;
}

QString ChatFormat::estimate(const QVariant &tokens, const QVariant &cost)
{
    if (!hasNumber(tokens) || !hasNumber(cost))
        return {};
    return QStringLiteral("· %1 tokens ($%2)")
            .arg(tokens.toLongLong())
            .arg(QString::number(cost.toDouble(), 'f', 6));
}

QString ChatFormat::messageCost(const QVariant &estimatedTokens, const QVariant &estimatedCost,
                                const QVariant &billedTokens, const QVariant &billedCost)
{
    // Both billed figures are needed: with one missing, the estimate is shown rather than a mix of
    // the two.
    if (!hasNumber(billedTokens) || !hasNumber(billedCost))
        return estimate(estimatedTokens, estimatedCost);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("· %1 tokens billed ($%2)")
            .arg(english.toString(billedTokens.toLongLong()),
                 QString::number(billedCost.toDouble(), 'f', 6));
}

QString ChatFormat::messageCostSource(const QVariant &estimatedTokens,
                                      const QVariant &estimatedCost, const QVariant &billedTokens,
                                      const QVariant &billedCost)
{
    // Tests in the same order as messageCost, so that the tooltip describes the figures the label
    // shows. Change the two together.
    if (hasNumber(billedTokens) && hasNumber(billedCost))
        return QStringLiteral("As billed by the service");
    if (!estimate(estimatedTokens, estimatedCost).isEmpty())
        return QStringLiteral("Estimated from the length of the text");
    return {};
}

QString ChatFormat::displayTitle(const QString &title)
{
    return title.isEmpty() ? QStringLiteral("Untitled Chat") : title;
}

QString ChatFormat::activityLabel(double msSinceEpoch)
{
    // Zero and negative times count as not set. The finite test also keeps NaN and infinity away
    // from the integer cast below, where they would be undefined behaviour.
    if (!std::isfinite(msSinceEpoch) || msSinceEpoch <= 0)
        return {};
    return activityLabel(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msSinceEpoch)),
                         QDateTime::currentDateTime());
}

QString ChatFormat::activityLabel(const QDateTime &when, const QDateTime &now)
{
    if (!when.isValid())
        return {};
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = when.toLocalTime();
    // Days are compared as local calendar dates, not as spans of 24 hours: at 00:10, a chat from
    // 23:50 reads "Yesterday".
    const QDate day = local.date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return english.toString(local.time(), QStringLiteral("HH:mm"));
    // Comes before the year test, so that on January 1 a chat of December 31 reads "Yesterday" and
    // not a date with its year.
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    if (day.year() == today.year())
        return english.toString(day, QStringLiteral("MMM d"));
    return english.toString(day, QStringLiteral("MMM d, yyyy"));
}

bool ChatFormat::isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace orvanto
