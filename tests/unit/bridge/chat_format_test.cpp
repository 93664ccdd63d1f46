/*
 * Pins the exact texts and decisions that ChatFormat derives from plain values: the budget banner
 * with its blocking rule, limits, costs, estimates, titles and activity labels. The functions are
 * static and get all their input as arguments, even the current time, so the tests are tables or
 * single calls without any setup. The cases sit on the boundaries where a text or a decision
 * changes.
 */
#include "presentation/bridge/chat_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvanto {
namespace {

// An empty banner stands for no warning; the test also derives the expected nearLimit() from it.
struct BannerCase
{
    double spend;
    double limit;
    bool block;
    const char *banner;
    bool blocked;
};

TEST(ChatFormat, BudgetBannerFollowsThresholds)
{
    // The warning starts at 85 % of the limit: 8.5 of 10 warns, 8.4999 does not. Reaching the
    // limit already counts as exceeded. The choice uses the exact spend, not the rounded text:
    // 9.99999 prints as $10.0000 and is still "approaching". The block flag takes effect once the
    // limit is reached and never changes the banner.
    const BannerCase cases[] = {
            {8.4999, 10.0, true, "", false},
            {8.5, 10.0, true, "Approaching budget limit! ($8.5000 / $10.0)", false},
            {9.99999, 10.0, true, "Approaching budget limit! ($10.0000 / $10.0)", false},
            {10.0, 10.0, false, "Budget limit exceeded! ($10.0000 / $10.0)", false},
            {10.0, 10.0, true, "Budget limit exceeded! ($10.0000 / $10.0)", true},
            {12.34561, 10.0, true, "Budget limit exceeded! ($12.3456 / $10.0)", true},
            {0.3, 0.25, false, "Budget limit exceeded! ($0.3000 / $0.25)", false},
            // No limit in force: nothing warns or blocks, whatever the spend.
            {1000.0, 0.0, true, "", false},
            {1000.0, -5.0, true, "", false},
            {0.0, 2.5, true, "", false},
    };
    for (const BannerCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.spend << " of " << c.limit);
        EXPECT_EQ(ChatFormat::budgetBanner(c.spend, c.limit), QString::fromUtf8(c.banner));
        EXPECT_EQ(ChatFormat::inputBlocked(c.spend, c.limit, c.block), c.blocked);
        // True past the limit as well, not just in the range of the first warning.
        EXPECT_EQ(ChatFormat::nearLimit(c.spend, c.limit), *c.banner != '\0');
    }
}

TEST(ChatFormat, LimitInShortestForm)
{
    // As few digits as identify the value, but at least one decimal and no exponent: 1e6 becomes
    // 1000000.0.
    const std::pair<double, const char *> cases[] = {
            {10.0, "10.0"},
            {2.5, "2.5"},
            {0.25, "0.25"},
            {0.1, "0.1"},
            {0.0, "0.0"},
            {1e6, "1000000.0"},
            {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto &[limit, text] : cases)
        EXPECT_EQ(ChatFormat::budgetLimit(limit), QLatin1String(text)) << limit;
}

TEST(ChatFormat, CostsAndEstimates)
{
    EXPECT_EQ(ChatFormat::sessionCost(0.0), QStringLiteral("$0.00000"));
    EXPECT_EQ(ChatFormat::sessionCost(0.01234), QStringLiteral("$0.01234"));
    // Five decimals, rounded rather than cut; an estimate has six.
    EXPECT_EQ(ChatFormat::sessionCost(0.123456), QStringLiteral("$0.12346"));

    EXPECT_EQ(ChatFormat::estimate(120, 0.00015), QStringLiteral("· 120 tokens ($0.000150)"));
    EXPECT_EQ(ChatFormat::estimate(0, 0.0), QStringLiteral("· 0 tokens ($0.000000)"));
    // Either estimate missing: the header shows the label alone.
    EXPECT_EQ(ChatFormat::estimate(120, QVariant()), QString());
    EXPECT_EQ(ChatFormat::estimate(QVariant(), 0.5), QString());
    // A variant that holds nullptr is valid but null, so a check with isValid() alone would let it
    // through.
    EXPECT_EQ(ChatFormat::estimate(QVariant::fromValue(nullptr), 0.5), QString());
}

TEST(ChatFormat, TitlesAndBlankText)
{
    EXPECT_EQ(ChatFormat::displayTitle(QString()), QStringLiteral("Untitled Chat"));
    // An empty title gets the placeholder; a blank one is kept as it is.
    EXPECT_EQ(ChatFormat::displayTitle(QStringLiteral(" ")), QStringLiteral(" "));
    EXPECT_TRUE(ChatFormat::isBlank(QStringLiteral(" \t\n ")));
    EXPECT_TRUE(ChatFormat::isBlank(QString()));
    EXPECT_FALSE(ChatFormat::isBlank(QStringLiteral("  hi ")));
}

TEST(ChatFormat, ActivityLabelShortensWithDistance)
{
    // Calendar days decide, not elapsed hours: 23:59 and 00:00 of the day before are 9.5 and 33.5
    // hours back, and both read "Yesterday". The year appears when it differs from this one.
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 30));
    const std::pair<QDateTime, const char *> cases[] = {
            {QDateTime(QDate(2026, 12, 16), QTime(14, 2)), "14:02"}, // later today (clock skew)
            {QDateTime(QDate(2026, 12, 16), QTime(0, 0)), "00:00"},
            {QDateTime(QDate(2026, 12, 15), QTime(23, 59)), "Yesterday"},
            {QDateTime(QDate(2026, 12, 15), QTime(0, 0)), "Yesterday"},
            {QDateTime(QDate(2026, 12, 3), QTime(8, 0)), "Dec 3"},
            {QDateTime(QDate(2026, 1, 1), QTime(8, 0)), "Jan 1"},
            {QDateTime(QDate(2025, 12, 31), QTime(23, 0)), "Dec 31, 2025"},
            {QDateTime(), ""},
    };
    for (const auto &[when, label] : cases)
        EXPECT_EQ(ChatFormat::activityLabel(when, now), QLatin1String(label)) << label;
    // On the first of January "yesterday" is in the year before.
    EXPECT_EQ(ChatFormat::activityLabel(QDateTime(QDate(2026, 12, 31), QTime(20, 0)),
                                        QDateTime(QDate(2027, 1, 1), QTime(1, 0))),
              QStringLiteral("Yesterday"));
}

} // namespace
} // namespace orvanto
