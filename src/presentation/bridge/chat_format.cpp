/*
 * Turns costs, token counts, durations and dates into short English strings, and answers the
 * budget questions by asking BudgetStatus::evaluate. Figures that may be missing arrive as
 * QVariant and pass through hasNumber first, so an absent value selects another wording or an
 * empty string instead of showing as 0. messageCost and messageCostSource walk the same cases, one
 * for the figure and one for its explanation, so a case changed in one needs the same change in
 * the other; answerInfo and answerInfoSource are paired likewise. Nothing here keeps state between
 * calls, so order does not matter.
 */
#include "presentation/bridge/chat_format.h"

#include "core/utils/answer_speed.h"

#include <QLocale>

#include <cmath>

namespace orvanto {

namespace {

// True for anything QVariant can convert to a finite double, numeric strings included. Zero counts
// as a number, so callers that want a positive count test for that themselves.
bool hasNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // NaN and infinity convert with ok set, so they need their own test to count as missing.
    return ok && std::isfinite(number);
}

} // namespace

QString ChatFormat::sessionCost(double cost)
{
    return QLatin1Char('$') + QString::number(cost, 'f', 5);
}

QString ChatFormat::totalSpend(double spend)
{
    // No dollar sign here, unlike sessionCost: budgetBanner puts its own in front.
    return QString::number(spend, 'f', 4);
}

// Uses the fewest digits that still give the same value, with at least one decimal: 10 gives
// "10.0" and 2.25 stays "2.25".
QString ChatFormat::budgetLimit(double limit)
{
    QString text = QString::number(limit, 'f', QLocale::FloatingPointShortest);
    // The finite test keeps ".0" from being added to "inf" or "nan", which have no point either.
    if (std::isfinite(limit) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString ChatFormat::budgetBanner(double spend, double limit)
{
    const BudgetStatus status = BudgetStatus::evaluate(spend, limit, false);
    // Tested before overLimit, so a status has to carry nearLimit for either banner to appear.
    if (!status.nearLimit)
        return {};
    // For a spend of 9.5 and a limit of 10 this reads "($9.5000 / $10.0)".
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

// The one budget helper that hands on the caller's block choice; the others pass false because
// they read only nearLimit or overLimit.
bool ChatFormat::inputBlocked(double spend, double limit, bool block)
{
    return BudgetStatus::evaluate(spend, limit, block).inputBlocked;
}

QString ChatFormat::estimate(const QVariant &tokens, const QVariant &cost)
{
    // Both figures are needed: a token count without a cost gives an empty string, not a partial
    // one.
    if (!hasNumber(tokens) || !hasNumber(cost))
        return {};
    return QStringLiteral("· %1 tokens ($%2)")
            .arg(tokens.toLongLong())
            .arg(QString::number(cost.toDouble(), 'f', 6));
}

namespace {

QString tokenCount(const QVariant &count)
{
    // The locale is fixed, so 8000 reads "8,000" whatever the system's language, in step with the
    // English text around it.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count.toLongLong());
}

QString dollars(const QVariant &cost)
{
    return QStringLiteral("$") + QString::number(cost.toDouble(), 'f', 6);
}

// ", 8,000 cached, 1,500 written to cache, 200 reasoning": the parts of a billed count that are
// billed apart.
QString billedSplit(const QVariant &cachedTokens, const QVariant &reasoningTokens,
                    const QVariant &cacheWriteTokens)
{
    // Each part brings its own leading comma, so the result can follow "tokens billed" directly
    // and is empty when no part applies. Cache writes are printed before reasoning although the
    // parameters come in the other order.
    QString split;
    if (cachedTokens.isValid() && !cachedTokens.isNull() && cachedTokens.toLongLong() > 0)
        split += QStringLiteral(", %1 cached").arg(tokenCount(cachedTokens));
    if (cacheWriteTokens.isValid() && !cacheWriteTokens.isNull()
        && cacheWriteTokens.toLongLong() > 0)
        split += QStringLiteral(", %1 written to cache").arg(tokenCount(cacheWriteTokens));
    if (reasoningTokens.isValid() && !reasoningTokens.isNull() && reasoningTokens.toLongLong() > 0)
        split += QStringLiteral(", %1 reasoning").arg(tokenCount(reasoningTokens));
    return split;
}

} // namespace

// Prefers billed figures to estimated ones and marks each estimated figure with "≈". Billed tokens
// of 12000 with 8000 cached and a billed cost of 0.0123 give "· 12,000 tokens billed, 8,000 cached
// ($0.012300)".
QString ChatFormat::messageCost(const QVariant &estimatedTokens, const QVariant &estimatedCost,
                                const QVariant &billedTokens, const QVariant &billedCost,
                                const QVariant &cachedTokens, const QVariant &reasoningTokens,
                                const QVariant &cacheWriteTokens)
{
    if (hasNumber(billedTokens)) {
        const QString counted
                = QStringLiteral("· %1 tokens billed%2")
                          .arg(tokenCount(billedTokens),
                               billedSplit(cachedTokens, reasoningTokens, cacheWriteTokens));
        if (hasNumber(billedCost))
            return counted + QStringLiteral(" (%1)").arg(dollars(billedCost));
        // The token count is the service's but the cost is not, so only the cost gets the "≈".
        if (hasNumber(estimatedCost))
            return counted + QStringLiteral(" (≈ %1)").arg(dollars(estimatedCost));
        return counted + QStringLiteral(" · no price");
    }
    // Without any token count nothing is shown, even if a cost was passed.
    if (!hasNumber(estimatedTokens))
        return {};
    if (hasNumber(estimatedCost))
        return QStringLiteral("· ≈ %1 tokens (≈ %2)")
                .arg(tokenCount(estimatedTokens), dollars(estimatedCost));
    return QStringLiteral("· ≈ %1 tokens · no price").arg(tokenCount(estimatedTokens));
}

QString ChatFormat::messageCostSource(const QVariant &estimatedTokens,
                                      const QVariant &estimatedCost, const QVariant &billedTokens,
                                      const QVariant &billedCost, const QVariant &cachedTokens,
                                      const QVariant &reasoningTokens,
                                      const QVariant &cacheWriteTokens)
{
    const bool cached = hasNumber(cachedTokens) && cachedTokens.toLongLong() > 0;
    const bool written = hasNumber(cacheWriteTokens) && cacheWriteTokens.toLongLong() > 0;
    const bool reasoning = hasNumber(reasoningTokens) && reasoningTokens.toLongLong() > 0;
    if (hasNumber(billedTokens) && hasNumber(billedCost)) {
        QString source = QStringLiteral("As billed by the service");
        if (cached)
            source += QStringLiteral(". %1 of the prompt's tokens were read from the service's "
                                     "cache and cost the cached-input price")
                              .arg(tokenCount(cachedTokens));
        if (written)
            source += QStringLiteral(". %1 of the prompt's tokens were written to the service's "
                                     "cache and cost the cache-write price")
                              .arg(tokenCount(cacheWriteTokens));
        if (reasoning)
            source += QStringLiteral(". %1 of the tokens were the model's reasoning, billed as "
                                     "output")
                              .arg(tokenCount(reasoningTokens));
        return source;
    }
    if (hasNumber(billedTokens) && hasNumber(estimatedCost)) {
        // The cache-write wording is used only when tokens were written and none were read from
        // the cache; with both, the cached-input wording below applies.
        if (written && !cached)
            return QStringLiteral("Tokens as the service reported them. The cost is an estimate: "
                                  "this model has no cache-write price, so the tokens written "
                                  "to the cache are counted at the input price");
        return QStringLiteral("Tokens as the service reported them. The cost is an estimate: "
                              "this model has no cached-input price, so cached tokens are "
                              "counted at the input price");
    }
    if (hasNumber(billedTokens) || hasNumber(estimatedTokens)) {
        // Billed tokens that get this far have no estimated cost, since the case above would have
        // returned. They always end here, which leaves the last text to purely estimated counts.
        if (!hasNumber(estimatedCost))
            return QStringLiteral("This model has no price, so its cost is not counted in any "
                                  "total. Set one in Settings under Model prices");
        return QStringLiteral("An estimate: the service reported no usage, so the tokens are "
                              "counted from the length of the text sent (for a question, the "
                              "history that went with it too)");
    }
    return {};
}

namespace {

// Keeps a missing count apart from a count of 0 when the figures go to answerSpeed.
std::optional<std::int64_t> optionalCount(const QVariant &value)
{
    if (!hasNumber(value))
        return std::nullopt;
    return value.toLongLong();
}

} // namespace

QString ChatFormat::answerInfo(const QVariant &firstTokenMs, const QVariant &durationMs,
                               const QVariant &billedTokens, const QVariant &estimatedTokens,
                               const QVariant &reasoningTokens, bool reasoningShown)
{
    // The total time is required; the first-token time and the speed are optional, and joining a
    // list leaves no stray separator when either is absent.
    if (!hasNumber(durationMs))
        return {};
    QStringList parts;
    if (hasNumber(firstTokenMs))
        parts.append(
                QStringLiteral("%1 to first token").arg(durationText(firstTokenMs.toLongLong())));
    const std::optional<AnswerSpeed> speed
            = answerSpeed({.billedTokens = optionalCount(billedTokens),
                           .estimatedTokens = optionalCount(estimatedTokens),
                           .reasoningTokens = optionalCount(reasoningTokens),
                           .reasoningShown = reasoningShown,
                           .firstTokenMs = optionalCount(firstTokenMs),
                           .durationMs = optionalCount(durationMs)});
    if (speed) {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // Slow rates keep one decimal, faster ones are whole and grouped: 4.26 gives "4.3" and
        // 1234.4 gives "1,234". The choice is made before rounding, so 9.96 reads "10.0".
        const QString rate = speed->tokensPerSecond < 10.0
                ? QString::number(speed->tokensPerSecond, 'f', 1)
                : english.toString(qRound64(speed->tokensPerSecond));
        parts.append(QStringLiteral("%1%2 tokens/s")
                             .arg(speed->estimated ? QStringLiteral("≈ ") : QString(), rate));
    }
    parts.append(durationText(durationMs.toLongLong()));
    return parts.join(QStringLiteral(" · "));
}

QString ChatFormat::answerInfoSource(const QVariant &billedTokens, const QVariant &reasoningTokens,
                                     bool reasoningShown)
{
    QString source = QStringLiteral("Time from sending until the first token arrived, the speed "
                                    "and how long the whole answer took. ");
    // A billed count of 0 is explained as an estimate, like a missing one.
    if (hasNumber(billedTokens) && billedTokens.toLongLong() > 0) {
        source += QStringLiteral("The speed is the output tokens the service billed");
        // Unseen reasoning is described as measured over the whole time, shown reasoning from the
        // first token. This only words the rule; the speed itself comes from answerSpeed, so the
        // two have to agree.
        if (hasNumber(reasoningTokens) && reasoningTokens.toLongLong() > 0)
            source += reasoningShown ? QStringLiteral(" (reasoning included) from the first token "
                                                      "to the end")
                                     : QStringLiteral(" (its unseen reasoning included) over the "
                                                      "whole time");
        else
            source += QStringLiteral(" from the first token to the end");
        return source + u'.';
    }
    return source
            + QStringLiteral("The service reported no usage: the speed, when shown, is an "
                             "estimate from the answer's length.");
}

QString ChatFormat::duration(const QVariant &ms)
{
    return hasNumber(ms) ? durationText(ms.toLongLong()) : QString();
}

QString ChatFormat::displayTitle(const QString &title)
{
    // Only an empty title is replaced; one made of spaces is returned as it is.
    return title.isEmpty() ? QStringLiteral("Untitled Chat") : title;
}

QString ChatFormat::activityLabel(double msSinceEpoch)
{
    // Zero and negative values mean no time to show. NaN and infinity must be stopped before the
    // cast, which is undefined for them.
    if (!std::isfinite(msSinceEpoch) || msSinceEpoch <= 0)
        return {};
    return activityLabel(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msSinceEpoch)),
                         QDateTime::currentDateTime());
}

// Compares local calendar days, not elapsed hours: 23:50 seen at 00:10 reads "Yesterday". The
// current time is a parameter, so a fixed moment can be passed in.
QString ChatFormat::activityLabel(const QDateTime &when, const QDateTime &now)
{
    if (!when.isValid())
        return {};
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = when.toLocalTime();
    const QDate day = local.date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return english.toString(local.time(), QStringLiteral("HH:mm"));
    // Comes before the year test, so on 1 January the day before still reads "Yesterday" and not a
    // date with its year.
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    if (day.year() == today.year())
        return english.toString(day, QStringLiteral("MMM d"));
    return english.toString(day, QStringLiteral("MMM d, yyyy"));
}

bool ChatFormat::isBlank(const QString &text)
{
    // Text of only spaces, tabs or line breaks counts as blank too.
    return text.trimmed().isEmpty();
}

} // namespace orvanto
