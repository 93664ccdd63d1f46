#include "core/utils/cost_estimator.h"

#include <gtest/gtest.h>

using orvanto::CostEstimator;

TEST(CostEstimatorTest, EstimatesTokensFromUtf16Length)
{
    const struct
    {
        QString text;
        std::int64_t tokens;
    } cases[] = {
            {QString(), 0},
            {QStringLiteral("abcd"), 1},
            {QStringLiteral("abcde"), 2},
            {QStringLiteral("abcdefgh"), 2},
            // One emoji outside the BMP is two UTF-16 code units.
            {QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 2},
            {QString::fromUtf8("\xC3\xA9"), 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CostEstimator::estimateTokens(c.text), c.tokens) << c.text.toStdString();
}

TEST(CostEstimatorTest, PricesByItsFiveRowTableWithMiniAsDefault)
{
    const struct
    {
        std::int64_t input;
        const char *model;
        std::int64_t output;
        double cost;
    } cases[] = {
            {1000, "gpt-4o", 0, 0.005},
            {0, "gpt-4o", 1000, 0.015},
            {250, "gpt-4o-mini", 0, 0.0000375},
            {1000, "gpt-3.5-turbo", 1000, 0.0005 + 0.0015},
            {2000, "gemini-1.5-pro", 0, 0.007},
            {0, "gemini-1.5-flash", 1000, 0.0003},
            // Any other id, a dated variant or another letter case: the gpt-4o-mini row. What
            // the user sees is priced elsewhere, never at this default.
            {0, "gpt-4o-2024-08-06", 500, 0.0003},
            {0, "gemini-2.0-flash", 500, 0.0003},
            {0, "GPT-4O", 500, 0.0003},
            {0, "gemini-1.5-flash-exp-experimental", 500, 0.0003},
            {0, "", 500, 0.0003},
            {0, "gpt-4o", 0, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(CostEstimator::estimateCost(c.input, QString::fromUtf8(c.model), c.output),
                         c.cost)
                << c.model;
}

TEST(CostEstimatorTest, SumsInputThenOutputAtFullPrecision)
{
    const double expected = 123.0 / 1000.0 * 0.005 + 456.0 / 1000.0 * 0.015;
    EXPECT_EQ(CostEstimator::estimateCost(123, QStringLiteral("gpt-4o"), 456), expected);
}
